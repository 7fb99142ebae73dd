#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/messages.h"
#include "base/per_channel.h"
#include "config/settings.h"
#include "host/transmit_queue.h"

// The admission gate: every frame a host hands us ('M', 'V', 'K', 'C', 'v', 'D' from AGWPE
// clients, commands 0 and 12 from KISS clients) passes here before it is queued, acknowledged
// or counted. It admits only a well-formed AX.25 frame that fits the channel's modem and the
// room left in the channel's queue, upper-cases the call signs, and says why it refused
// anything else, without flooding the log. The client stays connected either way.

namespace tonegate {

// The longest frame (FCS included) a host may hand us: ten addresses, control, PID and 2048
// bytes of information. Dire Wolf receives frames up to 2125 bytes, our own receiver longer ones.
inline constexpr std::size_t kMaxFrameLength = 2122;
inline constexpr std::size_t kMinAddresses = 2;
inline constexpr std::size_t kMaxAddresses = 10;

// While refusals keep coming, one message per this period says so.
inline constexpr std::int64_t kRefusalQuietMillis = 10000;

// What the gate made of a host's input: the value to use, or why it was refused.
struct GateResult {
  std::string Value;
  std::string Refusal;
  bool Ok() const { return Refusal.empty(); }
};

// A call text as AGWPE clients write it ("n0call", "N0CALL-7"): "CALL-N" upper-cased, with a
// call of 1 to 6 letters and digits and an SSID of 0 to 15.
GateResult CheckCallText(std::string_view text);

// The form of a frame as a host wrote it (without FCS): 2 to 10 addresses each holding a call
// sign of 1 to 6 letters and digits, a control field and, for I and UI frames, a PID. Value is the
// frame with lower-case call letters upper-cased and the FCS appended.
GateResult CheckFrameBody(std::string_view body);

// Who handed a frame in.
struct HostOrigin {
  FrameOrigin Server = FrameOrigin::kAgw;  // kAgw or kKiss
  ConnectionId Client = 0;
};

class AdmissionGate {
 public:
  AdmissionGate(const Settings& settings, PerChannel<TransmitQueue>& queues, const Clock& clock,
                MessageSink& messages);

  // 'M' and 'V': a UI frame to the calls of path (destination, source, digipeaters in order),
  // whose first repeated digipeaters have already repeated it.
  bool QueueUi(int channel, HostOrigin origin, const std::vector<std::string>& path, std::uint8_t pid,
               std::string_view info, std::size_t repeated = 0);
  // 'K' and the KISS data commands: a frame without FCS; KISS frames wait for the channel
  // access, the others join the transmit list. ackId is owed to the client once it has been played.
  bool QueueRaw(int channel, HostOrigin origin, std::string_view body, std::string ackId = {});

  // 'C', 'v' and 'D': the call texts (own, remote, digipeaters) checked and upper-cased.
  std::optional<std::vector<std::string>> CheckCalls(int channel, HostOrigin origin,
                                                     const std::vector<std::string>& calls);
  // 'D': a block of data goes out as I frames of at most PacLen bytes behind this many addresses.
  bool CheckLinkData(int channel, HostOrigin origin, std::size_t addresses, std::size_t dataLength);

  // Says, rate-limited, why a frame of this client was refused.
  void Refuse(int channel, HostOrigin origin, const std::string& why);
  // The 100 ms tick: once refusals have stopped, how many were not told one by one.
  void Tick();
  std::uint64_t RefusedTotal() const { return refused_; }
  // Refusals of frames for one channel.
  std::uint64_t RefusedOn(int channel) const { return refusedOn_[channel]; }

  // This client's frames not yet played on the channel.
  std::size_t Waiting(int channel, HostOrigin origin) const;

 private:
  // Why a frame of this length (FCS included) cannot go out on the channel; empty when it can.
  std::string LengthRefusal(int channel, std::size_t length) const;
  bool Admit(int channel, HostOrigin origin, std::string_view body, std::string ackId, bool optimize);
  bool QuietPeriodOver(std::int64_t now) const;
  void ShowSuppressed();

  const Settings& settings_;
  PerChannel<TransmitQueue>& queues_;
  const Clock& clock_;
  MessageSink& messages_;
  std::optional<std::int64_t> shownAt_;
  std::uint64_t suppressed_ = 0;
  std::uint64_t refused_ = 0;
  PerChannel<std::uint64_t> refusedOn_;
};

}  // namespace tonegate
