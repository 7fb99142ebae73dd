#include "ax25/wide_digipeater.h"

#include <algorithm>

#include "ax25/frame_codec.h"
#include "base/text.h"

namespace tonegate {
namespace {

constexpr std::size_t kMaxDigipeaters = 8;
constexpr std::uint8_t kSsidBits = 0x1E;   // the SSID, shifted left by one
constexpr std::uint8_t kReserved = 0x60;   // sent as ones
constexpr std::uint8_t kExtension = 0x01;  // marks the last address
// However much the air repeats, the memory of repeated frames stays bounded.
constexpr std::size_t kMaxRemembered = 4096;

std::uint8_t Octet(const std::string& body, std::size_t at) {
  return static_cast<std::uint8_t>(body[at]);
}

// The n of a WIDEn call at offset in an UnshiftedAddress, 0 for any other call.
int WideNumber(std::string_view path, std::size_t offset) {
  const std::string_view call = path.substr(offset, kCallLength);
  if (!call.starts_with("WIDE") || call[5] != ' ' || call[4] < '1' || call[4] > '9') return 0;
  return call[4] - '0';
}

// A call text as a repeated digipeater address.
std::string RepeatedAddress(const std::string& callText) {
  const std::size_t dash = callText.find('-');
  std::string call = callText.substr(0, dash);
  call.resize(6, ' ');
  const int ssid =
      dash == std::string::npos ? 0 : static_cast<int>(ParseInteger(callText.substr(dash + 1)).value_or(0));
  std::string address;
  for (const char c : call) address += static_cast<char>(static_cast<std::uint8_t>(c) << 1);
  address += static_cast<char>(kHBit | kReserved | ((ssid & 0x0F) << 1));
  return address;
}

}  // namespace

std::optional<std::string> WideDigipeater::Repeat(const ChannelSettings& channel, const std::string& frame) {
  if (channel.DigiWideN == 0 || channel.DigiCalls.empty() || frame.size() < kMinFrameLength)
    return std::nullopt;
  std::string body = frame.substr(0, frame.size() - 2);

  // The address field: the end of each address, up to the one with the extension bit.
  std::size_t addresses = 0;
  while (true) {
    const std::size_t ssid = addresses * kAddressLength + 6;
    if (ssid >= body.size() || addresses == 2 + kMaxDigipeaters) return std::nullopt;
    ++addresses;
    if (Octet(body, ssid) & kExtension) break;
  }
  if (addresses < 2) return std::nullopt;

  // The next unused hop.
  std::size_t hop = 2;
  while (hop < addresses && (Octet(body, hop * kAddressLength + 6) & kHBit) != 0) ++hop;
  if (hop == addresses) return std::nullopt;
  const std::size_t offset = hop * kAddressLength;
  const FrameInfo info = DecodeFrame(frame);
  const int n = WideNumber(info.Path, offset);
  const int hops = (Octet(body, offset + 6) >> 1) & 0x0F;
  if (n == 0 || n > channel.DigiWideN || hops < 1 || hops > 7) return std::nullopt;

  const std::string& myCall = channel.DigiCalls.front();
  const std::string source = CallTextAt(info.Path, kAddressLength);
  if (source == myCall) return std::nullopt;

  const std::string key = source + ">" + FrameDestCall(info.Path) + ":" + info.Info;
  const std::int64_t now = clock_.UnixMillis();
  const std::int64_t dupeMillis = std::int64_t{channel.DigiDupeTime} * 1000;
  while (!recent_.empty() && now - recent_.front().AtMillis >= dupeMillis) recent_.pop_front();
  if (std::any_of(recent_.begin(), recent_.end(), [&](const Repeated& r) { return r.Key == key; })) {
    return std::nullopt;
  }

  std::string mine = RepeatedAddress(myCall);
  if (hops == 1) {
    // The hop is used up: our call takes its place, keeping its extension bit.
    mine.back() = static_cast<char>(Octet(mine, 6) | (Octet(body, offset + 6) & kExtension));
    body.replace(offset, kAddressLength, mine);
  } else {
    const auto decreased =
        static_cast<std::uint8_t>((Octet(body, offset + 6) & ~kSsidBits) | ((hops - 1) << 1));
    body[offset + 6] = static_cast<char>(decreased);
    if (addresses - 2 < kMaxDigipeaters) body.insert(offset, mine);
  }

  if (dupeMillis > 0) {
    recent_.push_back({key, now});
    if (recent_.size() > kMaxRemembered) recent_.pop_front();
  }
  return WithFcs(body);
}

}  // namespace tonegate
