#pragma once

// The level of a channel's received audio, which is the first thing an operator sets: a meter
// for the window and the level of every received frame for the tools and the headless program.
// Levels are peaks in dB relative to a full-scale 16-bit sample (dBFS).

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "config/settings.h"

namespace tonegate {

// A peak of one step of a 16-bit sample; silence reads the same.
inline constexpr float kLevelFloorDbfs = -90.3f;
// Below this the receiver's audio is too low: the sound card's own noise starts to count.
inline constexpr float kLevelLowBelowDbfs = -24;
// From here on the sound card or the radio's audio stage clips, or is about to.
inline constexpr float kLevelClippingFromDbfs = -1;
// How long the meter holds its highest peak, so a short overload stays visible.
inline constexpr double kLevelHoldSeconds = 1.5;

enum class LevelRange { kTooLow, kGood, kClipping };

// The peak magnitude of 16-bit samples in dBFS, never below kLevelFloorDbfs.
float PeakDbfs(float peakMagnitude);
LevelRange RangeOf(float dbfs);
// "-12.3 dBFS", with a decimal point whatever the locale.
std::string LevelText(float dbfs);

// What a level meter shows.
struct LevelReading {
  float Peak = kLevelFloorDbfs;            // the loudest sample since the previous reading
  float Hold = kLevelFloorDbfs;            // the loudest sample of the last kLevelHoldSeconds
  LevelRange Range = LevelRange::kTooLow;  // of Hold

  bool operator==(const LevelReading&) const = default;
};

// How long a frame of this many octets (FCS included) and its closing flag take on the air with
// the channel's modem, without bit stuffing or FEC parity: never longer than the frame really took.
double FrameAirtime(const ChannelSettings& channel, std::size_t frameOctets);

// The peaks of one channel's captured buffers, for the meter and for the frames received.
class InputLevel {
 public:
  // One captured buffer of the channel, as 16-bit sample values.
  void Measure(std::span<const float> samples);
  // The meter's reading, which starts the next reading period; rate in samples per second.
  LevelReading TakeReading(float rate);
  // The loudest sample of the last `seconds` of audio, counted in whole buffers and at least
  // the latest one, as far back as the history reaches.
  float RecentPeak(double seconds, float rate) const;

 private:
  static constexpr std::size_t kHistory = 1024;  // buffers: 47 s at 11025 Hz, 11 s at 48 kHz

  std::array<float, kHistory> peaks_{};  // magnitudes, a ring ending at next_ - 1
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::size_t bufferSamples_ = 1;
  float sinceReading_ = 0;
};

}  // namespace tonegate
