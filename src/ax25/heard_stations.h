#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The stations this TNC has heard, one entry per station and channel, for the window's list and
// the web page. Kept in memory only, with a bound: a busy APRS channel hears thousands of calls a
// day, and the oldest of them matter least.

namespace tonegate {

inline constexpr std::size_t kHeardStationsBound = 1000;

struct HeardStation {
  std::string Call;  // "CALL-N" of the frame's source
  int Channel = 1;
  std::int64_t FirstHeardMillis = 0;  // Unix time
  std::int64_t LastHeardMillis = 0;
  std::uint64_t Frames = 0;
  // The digipeaters that had repeated the last frame, in path order; empty when it was heard
  // directly.
  std::vector<std::string> Via;
  std::optional<float> LevelDbfs;  // input level while the last frame was on the air
  std::string LastText;            // the last frame's information, control characters as '.'
};

class HeardStations {
 public:
  explicit HeardStations(std::size_t bound = kHeardStationsBound) : bound_(bound) {}

  // A frame (with FCS) heard on a channel. Frames whose source address does not decode are not
  // counted. At the bound, the station heard longest ago makes room.
  void Heard(int channel, const std::string& frame, std::optional<float> levelDbfs, std::int64_t unixMillis);
  void Clear();

  // In the order they were first heard; views sort as they like.
  const std::vector<HeardStation>& Stations() const { return stations_; }
  // Changes with every update, so a view can tell when to redraw.
  std::uint64_t Generation() const { return generation_; }

 private:
  std::size_t bound_;
  std::vector<HeardStation> stations_;
  std::uint64_t generation_ = 0;
};

}  // namespace tonegate
