/*
 * Free functions check what hosts write, call texts and raw frame bodies, and return either a
 * normalised value or a refusal text. AdmissionGate runs each frame through CheckFrameBody, then
 * the channel's length limit, then the queue's room, and only then hands it to the channel's
 * TransmitQueue. Every refusal passes through Refuse, which counts it and shows at most one
 * message per quiet period. Refusals skipped meanwhile are summed in suppressed_ and told by the
 * next shown refusal, or by Tick once the period is over.
 */
#include "host/admission_gate.h"

#include <algorithm>
#include <utility>

#include "ax25/frame_codec.h"
#include "dsp/fec_block.h"

namespace tonegate {
namespace {

// The low bit of an address octet: it is read on the SSID octet to find the last address, and is
// refused on any call sign octet.
constexpr std::uint8_t kExtensionBit = 0x01;
// An I frame: control, PID and the FCS around its information.
constexpr std::size_t kIFrameOverhead = 4;

bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

GateResult Refused(std::string why) {
  return {{}, std::move(why)};
}

// The call sign of one address (six octets, each a character shifted left by one), upper-cased
// in place; empty when it is well formed.
std::string CheckAddressCall(std::string& body, std::size_t start, std::size_t number) {
  // Once a blank has been seen, only blanks may follow: "AB" padded with spaces passes, "A B" does
  // not.
  bool padding = false;
  for (std::size_t i = start; i < start + kCallLength; ++i) {
    const auto octet = static_cast<std::uint8_t>(body[i]);
    // Shifting right by one recovers the character. After upper-casing it is shifted back into
    // place, so lower-case letters come out upper-case.
    const char c = Upper(static_cast<char>(octet >> 1));
    const bool blank = c == ' ';
    if ((octet & kExtensionBit) != 0 || (!blank && (padding || !IsLetterOrDigit(c)))) {
      return "address " + std::to_string(number) +
             " holds a character other than A-Z and 0-9 in its call sign";
    }
    if (blank && i == start) return "address " + std::to_string(number) + " has no call sign";
    padding = padding || blank;
    body[i] = static_cast<char>(static_cast<std::uint8_t>(c) << 1);
  }
  return {};
}

char ChannelLetter(int channel) {
  // Channel 1 is 'A', and channel 2 is 'B'.
  return static_cast<char>('A' + channel - 1);
}

std::string OriginText(HostOrigin origin) {
  return std::string(origin.Server == FrameOrigin::kKiss ? "KISS" : "AGWPE") + " client " +
         std::to_string(origin.Client);
}

}  // namespace

GateResult CheckCallText(std::string_view text) {
  // Without a hyphen, call is the whole text and the SSID is empty, which counts as 0: "n0call"
  // becomes "N0CALL-0", and so does "n0call-".
  const std::size_t hyphen = text.find('-');
  const std::string_view call = text.substr(0, hyphen);
  const std::string_view ssid =
      hyphen == std::string_view::npos ? std::string_view() : text.substr(hyphen + 1);
  if (call.empty()) return Refused("no call sign");
  if (call.size() > kCallLength) return Refused("call sign " + Quoted(text) + " is longer than 6 characters");
  std::string upper;
  for (const char c : call) {
    if (!IsLetterOrDigit(Upper(c))) {
      return Refused("call sign " + Quoted(text) + " holds a character other than A-Z and 0-9");
    }
    upper += Upper(c);
  }
  int value = 0;
  for (const char c : ssid) {
    // Checking value before each digit keeps it from growing on a long digit string: "1234" is
    // refused at its fourth digit, while "16" and "123" are refused by the check after the loop. A
    // second hyphen or a sign is refused as a non-digit.
    if (c < '0' || c > '9' || value > 15) return Refused("SSID of " + Quoted(text) + " is not 0 to 15");
    value = value * 10 + (c - '0');
  }
  if (value > 15) return Refused("SSID of " + Quoted(text) + " is not 0 to 15");
  return {upper + "-" + std::to_string(value), {}};
}

GateResult CheckFrameBody(std::string_view body) {
  if (body.empty()) return Refused("an empty frame");
  std::string frame(body);
  std::size_t addresses = 0;
  bool ended = false;
  // Walks the address field one address at a time until the extension bit ends it, ten addresses
  // have been read, or the body has no room for another whole address.
  while (!ended && addresses < kMaxAddresses && (addresses + 1) * kAddressLength <= frame.size()) {
    const std::size_t start = addresses * kAddressLength;
    ++addresses;
    if (std::string why = CheckAddressCall(frame, start, addresses); !why.empty()) return Refused(why);
    ended = (static_cast<std::uint8_t>(frame[start + kCallLength]) & kExtensionBit) != 0;
  }
  if (!ended) {
    // Reaching ten addresses without an end means too many; stopping earlier means the body ran
    // out inside the address field.
    return Refused(addresses == kMaxAddresses ? "more than 10 addresses" : "the address field does not end");
  }
  if (addresses < kMinAddresses) return Refused("fewer than 2 addresses");
  const std::size_t control = addresses * kAddressLength;
  if (frame.size() <= control) return Refused("no control field");
  const auto c = static_cast<std::uint8_t>(frame[control]);
  const bool carriesPid = (c & 0x01) == 0 || (c & 0xEF) == kKindUI;
  if (carriesPid && frame.size() <= control + 1) return Refused("no PID");
  // Value holds the copy with the upper-cased call signs, not the caller's body.
  return {WithFcs(frame), {}};
}

AdmissionGate::AdmissionGate(const Settings& settings, PerChannel<TransmitQueue>& queues, const Clock& clock,
                             MessageSink& messages)
    : settings_(settings), queues_(queues), clock_(clock), messages_(messages) {}

bool AdmissionGate::QueueUi(int channel, HostOrigin origin, const std::vector<std::string>& path,
                            std::uint8_t pid, std::string_view info, std::size_t repeated) {
  const std::optional<std::vector<std::string>> calls = CheckCalls(channel, origin, path);
  if (!calls) return false;
  std::string pathText;
  // Calls are joined with commas in path order: destination, source, then digipeaters.
  for (const std::string& call : *calls) pathText += (pathText.empty() ? "" : ",") + call;
  std::string body = BuildFrame(info, pathText, pid, 0, 0, kClassU, kKindUI, 0, 1);
  // Drops the two trailing bytes so that Admit sees the FCS-less form it checks and then completes
  // with WithFcs.
  body.resize(body.size() - 2);
  // Marks the first `repeated` digipeaters, in path order, as having repeated the frame.
  for (std::size_t digipeater = 0; digipeater < repeated; ++digipeater) MarkRepeated(body, digipeater);
  return Admit(channel, origin, body, {}, false);
}

bool AdmissionGate::QueueRaw(int channel, HostOrigin origin, std::string_view body, std::string ackId) {
  // Only raw frames go through the channel's KISS optimisation; QueueUi always passes false.
  return Admit(channel, origin, body, std::move(ackId), settings_.Channel[channel].KISSOptimization);
}

std::string AdmissionGate::LengthRefusal(int channel, std::size_t length) const {
  // A frame longer than the FEC mode's block can announce would be sent and never received.
  if (settings_.Channel[channel].ModemClass == ModemFamily::kFec && length > kFecMaxFrame) {
    return std::to_string(length) + " bytes, too long for the FEC mode's block (at most " +
           std::to_string(kFecMaxFrame) + " bytes)";
  }
  if (length > kMaxFrameLength) {
    return std::to_string(length) + " bytes, longer than the limit of " + std::to_string(kMaxFrameLength) +
           " bytes";
  }
  return {};
}

bool AdmissionGate::Admit(int channel, HostOrigin origin, std::string_view body, std::string ackId,
                          bool optimize) {
  GateResult checked = CheckFrameBody(body);
  // The length limits apply to the frame with its FCS, and only once its form has passed.
  if (checked.Ok()) checked.Refusal = LengthRefusal(channel, checked.Value.size());
  if (!checked.Ok()) {
    Refuse(channel, origin, checked.Refusal);
    return false;
  }
  TransmitQueue& queue = queues_[channel];
  // KISS frames are held for the channel access, while AGWPE frames join the transmit list at
  // once.
  const bool held = origin.Server == FrameOrigin::kKiss;
  // Room is judged by the frame's size and its server kind; the message quotes the bound that
  // applies to that kind's clients.
  if (!queue.HasRoom(origin.Server, checked.Value.size())) {
    Refuse(channel, origin,
           std::string("channel ") + ChannelLetter(channel) + "'s transmit queue is full (" +
               std::to_string(kTransmitBound.Frames) + " frames or " + std::to_string(kTransmitBound.Bytes) +
               " bytes from " + (held ? "KISS" : "AGWPE") + " clients waiting)");
    return false;
  }
  TxFrame tx{std::move(checked.Value), origin.Server, origin.Client, std::move(ackId)};
  // With optimisation on, the queue's own result is returned.
  if (optimize) return queue.AppendOptimized(std::move(tx), held);
  if (held) {
    queue.Hold(std::move(tx));
  } else {
    queue.Append(std::move(tx));
  }
  return true;
}

std::optional<std::vector<std::string>> AdmissionGate::CheckCalls(int channel, HostOrigin origin,
                                                                  const std::vector<std::string>& calls) {
  // The count is checked before any call, and the first bad call ends the check with a single
  // refusal.
  if (calls.size() > kMaxAddresses) {
    Refuse(channel, origin, "more than 10 addresses");
    return std::nullopt;
  }
  std::vector<std::string> checked;
  for (const std::string& call : calls) {
    GateResult result = CheckCallText(call);
    if (!result.Ok()) {
      Refuse(channel, origin, result.Refusal);
      return std::nullopt;
    }
    checked.push_back(std::move(result.Value));
  }
  return checked;
}

bool AdmissionGate::CheckLinkData(int channel, HostOrigin origin, std::size_t addresses,
                                  std::size_t dataLength) {
  // The link layer sends the data in pieces of at most PacLen bytes, one I frame each.
  const std::size_t pacLen =
      std::clamp<std::size_t>(settings_.Channel[channel].PacLen, kMinPacLen, kMaxPacLen);
  // Only the largest piece can break a limit: with PacLen 256, 1000 bytes of data are checked as a
  // 256-byte piece, and 100 bytes as a 100-byte one.
  const std::size_t piece = std::min(dataLength, pacLen);
  const std::string why = LengthRefusal(channel, addresses * kAddressLength + kIFrameOverhead + piece);
  if (why.empty()) return true;
  Refuse(channel, origin, "an I frame of " + why + "; PacLen is " + std::to_string(pacLen));
  return false;
}

std::size_t AdmissionGate::Waiting(int channel, HostOrigin origin) const {
  return queues_[channel].Waiting(origin.Server, origin.Client);
}

bool AdmissionGate::QuietPeriodOver(std::int64_t now) const {
  // A clock set back must not silence the gate for good.
  return !shownAt_ || now - *shownAt_ >= kRefusalQuietMillis || now < *shownAt_;
}

void AdmissionGate::ShowSuppressed() {
  if (suppressed_ == 0) return;
  messages_.ShowMessage(MessageKind::Notice, "Refused " + std::to_string(suppressed_) +
                                                 " more frames from hosts (" + std::to_string(refused_) +
                                                 " since the start)");
  // Resetting here keeps a count from being told twice.
  suppressed_ = 0;
}

void AdmissionGate::Refuse(int channel, HostOrigin origin, const std::string& why) {
  // The total counts every refusal. The per-channel count covers only channels 1 to kChannelCount,
  // so a refusal without a valid channel is counted against none.
  ++refused_;
  const bool aChannel = channel >= 1 && channel <= kChannelCount;
  if (aChannel) ++refusedOn_[channel];
  const std::int64_t now = clock_.UnixMillis();
  if (!QuietPeriodOver(now)) {
    ++suppressed_;
    return;
  }
  // Any pending count is told before the new refusal, so the messages keep their order.
  ShowSuppressed();
  messages_.ShowMessage(MessageKind::Notice, "Refused a frame from " + OriginText(origin) +
                                                 (aChannel ? std::string(" for channel ") + ChannelLetter(channel)
                                                           : std::string()) +
                                                 ": " + why);
  // Starts a new quiet period from this message.
  shownAt_ = now;
}

void AdmissionGate::Tick() {
  const std::int64_t now = clock_.UnixMillis();
  // Example: a refusal is shown at 0 s and five more arrive by 5 s. At the first tick from 10 s
  // on, the message reads "Refused 5 more frames from hosts (6 since the start)".
  if (suppressed_ == 0 || !QuietPeriodOver(now)) return;
  ShowSuppressed();
  // Restarting the period here means refusals that come soon after the summary also wait for the
  // next one.
  shownAt_ = now;
}

}  // namespace tonegate
