#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ax25/frame_codec.h"
#include "ax25/wide_digipeater.h"
#include "config/settings.h"

namespace tonegate {

inline constexpr int kReceived = 0;  // direction of a monitor line
inline constexpr int kSent = 1;

// Where a received frame goes after the filters; the engine connects each to its subsystem.
class ReceptionOutlets {
 public:
  virtual ~ReceptionOutlets() = default;
  virtual void FrameReceived() = 0;  // the tray shows reception
  virtual void AddMonitorLine(int channel, const std::string& frame, bool excluded, int direction,
                              const std::string& annotation) = 0;
  virtual void AgwRawFeed(int channel, const std::string& frame) = 0;
  virtual void KissSendToClients(int channel, const std::string& frame) = 0;
  virtual void QueueForTransmit(int channel, const std::string& frame) = 0;
  virtual void ReceiveLinkFrame(int channel, const std::string& frame, const FrameInfo& info) = 0;
  virtual void AgwMonitor(int channel, const std::string& frame) = 0;
};

// Every frame the bit layer accepts on a channel: the exclusion lists, the non-AX.25 filter,
// the main monitor, the hosts' raw feeds, the digipeaters (the call list first, then the
// channel's WIDEn-N digipeater), the link layer and the AGWPE monitor.
void ReceiveFrame(const Settings& settings, int channel, const std::string& frame, const std::string& annotation,
                  ReceptionOutlets& outlets, WideDigipeater& wide);

// A frame the main monitor and the hosts see while the non-AX.25 filter is on (the default): two
// addresses, control and FCS at least, printable call signs and a known PID.
bool IsValidAX25Frame(const std::string& frame);

// True when the frame's source call is in the channel's excluded calls, or it is a UI frame
// whose first information octet is an excluded APRS data type.
bool IsExcluded(const ChannelSettings& channel, const FrameInfo& info);

// The frame as this station repeats it (H bit of the first not yet repeated digipeater set, new
// FCS), when that digipeater is one of digiCalls; nothing otherwise.
std::optional<std::string> Digipeat(const std::vector<std::string>& digiCalls, const std::string& frame);

}  // namespace tonegate
