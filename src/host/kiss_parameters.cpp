/*
 * Turns one KISS parameter command and its value byte into a change of the channel's
 * KissParameters, plus a short text saying what was set.
 */
#include "host/kiss_parameters.h"

#include <algorithm>

namespace tonegate {
namespace {

constexpr std::uint16_t kKissTimeUnit = 10;  // ms
constexpr std::uint16_t kMinPersist = 32;
constexpr std::uint16_t kMaxPersist = 255;

std::string Milliseconds(const char* name, std::uint16_t value) {
  return std::string(name) + " " + std::to_string(value) + " ms";
}

}  // namespace

std::optional<std::string> ApplyKissParameter(KissParameters& parameters, std::uint8_t command,
                                              std::uint8_t value) {
  // The product is computed as int before the cast, and the largest byte, 255, gives 2550 ms,
  // which fits in 16 bits.
  const auto time = static_cast<std::uint16_t>(value * kKissTimeUnit);
  switch (command) {
    case kKissTxDelay:
      parameters.TxDelay = std::max<std::uint16_t>(time, 1);
      return Milliseconds("TxDelay", *parameters.TxDelay);
    case kKissPersistence:
      // Persistence uses the raw byte rather than a time, so 10 becomes 32 and 200 stays 200.
      parameters.Persist = std::clamp<std::uint16_t>(value, kMinPersist, kMaxPersist);
      return "Persist " + std::to_string(*parameters.Persist);
    case kKissSlotTime:
      parameters.SlotTime = time;
      return Milliseconds("SlotTime", time);
    case kKissTxTail:
      parameters.TxTail = std::max<std::uint16_t>(time, 1);
      return Milliseconds("TxTail", *parameters.TxTail);
    case kKissFullDuplex:
      parameters.FullDuplex = value != 0;
      return std::string("full duplex ") + (parameters.FullDuplex ? "on" : "off");
    // An unknown command leaves every parameter untouched.
    default:
      return std::nullopt;
  }
}

}  // namespace tonegate
