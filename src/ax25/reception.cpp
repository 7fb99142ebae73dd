/*
 * Sends each received frame through the exclusion and non-AX.25 checks to the outlets in a fixed
 * order, and repeats frames for the call-list digipeater. Frames below the minimum length are not
 * decoded and can reach only the hosts' raw feeds.
 */
#include "ax25/reception.h"

#include <algorithm>

#include "base/text.h"

namespace tonegate {
namespace {

bool InList(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool IsValidAX25Frame(const std::string& frame) {
  if (frame.size() < kMinFrameLength) return false;
  const FrameInfo info = DecodeFrame(frame);
  return IsAX25Frame(info.Path, info.Pid);
}

bool IsExcluded(const ChannelSettings& channel, const FrameInfo& info) {
  // The source call needs the first two addresses, 14 octets of path; excluded types are matched
  // only against the first information octet of UI frames.
  if (!channel.ExcludedCalls.empty() && info.Path.size() >= 14 && InList(channel.ExcludedCalls, CallTextAt(info.Path, kAddressLength))) {
    return true;
  }
  return !channel.ExcludedTypes.empty() && info.Class == kClassU && info.Kind == kKindUI && !info.Info.empty() &&
         InList(channel.ExcludedTypes, info.Info.substr(0, 1));
}

void ReceiveFrame(const Settings& settings, int channel, const std::string& frame, const std::string& annotation,
                  ReceptionOutlets& outlets, WideDigipeater& wide) {
  const ChannelSettings& c = settings.Channel[channel];
  outlets.FrameReceived();

  FrameInfo info;
  bool excluded = false;
  if (frame.size() >= kMinFrameLength) {
    info = DecodeFrame(frame);
    excluded = IsExcluded(c, info);
  }
  const auto feedHosts = [&] {
    if (settings.AGW.Server) outlets.AgwRawFeed(channel, frame);
    if (KissActive(settings)) outlets.KissSendToClients(channel, frame);
  };
  // With NonAX25Frm set, the hosts get every non-excluded frame here, short and invalid ones
  // included; otherwise they get it below, only after the AX.25 check and the monitor line.
  if (!excluded && c.NonAX25Frm) feedHosts();
  if (frame.size() < kMinFrameLength) return;
  if (!IsAX25Frame(info.Path, info.Pid)) {
    if (c.NonAX25Frm) outlets.AddMonitorLine(channel, frame, excluded, kReceived, "NON-AX25");
    return;
  }
  outlets.AddMonitorLine(channel, frame, excluded, kReceived, annotation);
  // An excluded frame is still shown, marked as excluded, but goes no further.
  if (excluded) return;
  if (!c.NonAX25Frm) feedHosts();
  // The WIDEn-N digipeater is asked only when the call list gives nothing, so a frame is queued at
  // most once.
  std::optional<std::string> repeated = Digipeat(c.DigiCalls, frame);
  if (!repeated) repeated = wide.Repeat(c, frame);
  if (repeated) outlets.QueueForTransmit(channel, *repeated);
  outlets.ReceiveLinkFrame(channel, frame, info);
  if (settings.AGW.Server) outlets.AgwMonitor(channel, frame);
}

std::optional<std::string> Digipeat(const std::vector<std::string>& digiCalls, const std::string& frame) {
  if (digiCalls.empty() || frame.size() < 2) return std::nullopt;
  std::string body = frame.substr(0, frame.size() - 2);
  // The digipeaters start at the third address; the walk ends at the extension bit.
  for (std::size_t ssid = 6; ssid < body.size() && ssid < kMaxAddressField; ssid += kAddressLength) {
    const auto octet = static_cast<unsigned char>(body[ssid]);
    if (ssid >= 2 * kAddressLength && (octet & kHBit) == 0) {
      std::string call;
      for (std::size_t i = ssid - 6; i < ssid; ++i) call += static_cast<char>(static_cast<unsigned char>(body[i]) >> 1);
      // The call always carries an SSID, 0 included: SSID octet 0x62 gives (0x31 & 0x0F) = 1, so
      // "RELAY-1"; digiCalls must use that form.
      call = Trim(call) + "-" + std::to_string((octet >> 1) & 0x0F);
      // Only the first unrepeated digipeater is considered; if it is not in the list, the frame is
      // not repeated.
      if (!InList(digiCalls, call)) return std::nullopt;
      body[ssid] = static_cast<char>(octet | kHBit);
      return WithFcs(body);
    }
    if (octet & 0x01) break;
  }
  return std::nullopt;
}

}  // namespace tonegate
