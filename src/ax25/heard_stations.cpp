/*
 * Keeps the list of heard stations, keyed by source call and channel. Each frame that passes
 * HasSaneAddresses is decoded; its source updates an existing entry or adds a new one. When the
 * list is at the bound, the entry with the oldest LastHeardMillis is dropped first. Every change,
 * Clear included, increments the generation so views can tell when to redraw.
 */
#include "ax25/heard_stations.h"

#include <algorithm>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

// Bit 6 of an unshifted SSID character: the digipeater has repeated the frame.
constexpr std::uint8_t kUnshiftedHBit = 0x40;

// Unlike the escaping PrintableText of frame_text, this one turns control characters and DEL into
// '.' and leaves octets 0x80 and above unchanged.
std::string PrintableText(std::string_view info) {
  std::string text(info);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '.';
  }
  return text;
}

}  // namespace

void HeardStations::Heard(int channel, const std::string& frame, std::optional<float> levelDbfs,
                          std::int64_t unixMillis) {
  // Rejected frames change nothing, not even the generation.
  if (!HasSaneAddresses(frame)) return;
  const FrameInfo info = DecodeFrame(frame);
  const std::string call = CallTextAt(info.Path, kAddressLength);

  std::vector<std::string> via;
  // Digipeaters start at offset 14, after destination and source; only whole seven-character
  // groups are read.
  for (std::size_t offset = 2 * kAddressLength; offset + kAddressLength <= info.Path.size();
       offset += kAddressLength) {
    const auto ssid = static_cast<std::uint8_t>(info.Path[offset + kCallLength]);
    // Only digipeaters whose H bit is set are listed, in path order.
    if ((ssid & kUnshiftedHBit) != 0) via.push_back(CallTextAt(info.Path, offset));
  }

  auto station = std::find_if(stations_.begin(), stations_.end(),
                              [&](const HeardStation& s) { return s.Channel == channel && s.Call == call; });
  if (station == stations_.end()) {
    // Eviction happens only when a new station arrives. With a bound of 0 the list stays empty
    // before the first push, so one entry is still kept; after that, each new station replaces it.
    // Among equal times, min_element picks the earliest in the list.
    if (stations_.size() >= bound_ && !stations_.empty()) {
      stations_.erase(std::min_element(stations_.begin(), stations_.end(),
                                       [](const HeardStation& a, const HeardStation& b) {
                                         return a.LastHeardMillis < b.LastHeardMillis;
                                       }));
    }
    // Frames starts at 0 and is counted up just below, like any update.
    stations_.push_back({call, channel, unixMillis, unixMillis, 0, {}, {}, {}});
    station = stations_.end() - 1;
  }
  station->LastHeardMillis = unixMillis;
  ++station->Frames;
  // Via, level and text describe only the latest frame; earlier values are replaced, not merged.
  station->Via = std::move(via);
  station->LevelDbfs = levelDbfs;
  station->LastText = PrintableText(info.Info);
  ++generation_;
}

void HeardStations::Clear() {
  stations_.clear();
  ++generation_;
}

}  // namespace tonegate
