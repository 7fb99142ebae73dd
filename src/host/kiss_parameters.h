#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.h"

// The KISS parameter commands: a client sets a channel's transmit delay, persistence, slot time,
// transmit tail and full duplex with one value byte each, for as long as the program runs.

namespace tonegate {

inline constexpr std::uint8_t kKissTxDelay = 1;
inline constexpr std::uint8_t kKissPersistence = 2;
inline constexpr std::uint8_t kKissSlotTime = 3;
inline constexpr std::uint8_t kKissTxTail = 4;
inline constexpr std::uint8_t kKissFullDuplex = 5;

// Applies one parameter command with its value byte: times come in units of 10 ms, a delay or
// tail of 0 becomes 1 ms as the keys do, persistence is held to the Persist key's 32..255, any
// value but 0 turns full duplex on. Says what was set ("TxDelay 300 ms"); nothing for a command
// that sets no parameter.
std::optional<std::string> ApplyKissParameter(KissParameters& parameters, std::uint8_t command,
                                              std::uint8_t value);

}  // namespace tonegate
