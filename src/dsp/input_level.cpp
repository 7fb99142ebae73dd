/*
 * Turns each captured buffer's peak into meter readings in dBFS. Measure stores every buffer's
 * peak magnitude in a ring and raises a running peak. TakeReading converts that running peak,
 * holds it against the ring's last kLevelHoldSeconds, classifies the held value and resets the
 * running peak. FrameAirtime estimates a frame's time on the air from the modem's bits per symbol.
 */
#include "dsp/input_level.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tonegate {
namespace {

constexpr float kFullScale = 32768;

}  // namespace

float PeakDbfs(float peakMagnitude) {
  // The negated test also catches NaN. For example, 16384 gives 20·log10(0.5) ≈ -6.0 dBFS.
  if (!(peakMagnitude >= 1)) return kLevelFloorDbfs;
  return std::max(kLevelFloorDbfs, static_cast<float>(20 * std::log10(peakMagnitude / kFullScale)));
}

LevelRange RangeOf(float dbfs) {
  // Exactly -1 dBFS counts as clipping, and exactly -24 dBFS counts as good.
  if (dbfs >= kLevelClippingFromDbfs) return LevelRange::kClipping;
  if (dbfs < kLevelLowBelowDbfs) return LevelRange::kTooLow;
  return LevelRange::kGood;
}

std::string LevelText(float dbfs) {
  char text[16];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, dbfs, std::chars_format::fixed, 1);
  return std::string(text, result.ptr) + " dBFS";
}

double FrameAirtime(const ChannelSettings& channel, std::size_t frameOctets) {
  double bitsPerSymbol = 1;
  switch (channel.ModemClass) {
    case ModemFamily::kQpsk:
      bitsPerSymbol = 2;
      break;
    case ModemFamily::kFec:
      bitsPerSymbol = 4;  // one bit on each carrier
      break;
    case ModemFamily::kAfsk:
    case ModemFamily::kBpsk:
    case ModemFamily::kG3ruh:
      break;
  }
  // The 1.0 floor keeps a zero baud rate from dividing by zero. For 20 octets at 1200 baud AFSK:
  // 8·21/1200 = 0.14 s.
  const double bitRate = std::max(1.0, channel.ModemBaud * bitsPerSymbol);
  return 8.0 * static_cast<double>(frameOctets + 1) / bitRate;
}

void InputLevel::Measure(std::span<const float> samples) {
  float peak = 0;
  for (const float s : samples) peak = std::max(peak, std::fabs(s));
  peaks_[next_] = peak;
  next_ = (next_ + 1) % kHistory;
  filled_ = std::min(filled_ + 1, kHistory);
  // Kept at 1 or more so RecentPeak never divides by zero.
  bufferSamples_ = std::max<std::size_t>(samples.size(), 1);
  sinceReading_ = std::max(sinceReading_, peak);
}

LevelReading InputLevel::TakeReading(float rate) {
  LevelReading reading;
  reading.Peak = PeakDbfs(sinceReading_);
  reading.Hold = std::max(reading.Peak, RecentPeak(kLevelHoldSeconds, rate));
  reading.Range = RangeOf(reading.Hold);
  sinceReading_ = 0;
  return reading;
}

float InputLevel::RecentPeak(double seconds, float rate) const {
  // For 1.5 s at 11025 Hz in 512-sample buffers: 16537.5/512 ≈ 32.3, rounded up to 33 buffers.
  const double buffers = std::ceil(seconds * rate / static_cast<double>(bufferSamples_));
  const std::size_t count =
      std::min(filled_, static_cast<std::size_t>(std::clamp(buffers, 1.0, static_cast<double>(kHistory))));
  float peak = 0;
  for (std::size_t i = 1; i <= count; ++i) peak = std::max(peak, peaks_[(next_ + kHistory - i) % kHistory]);
  return PeakDbfs(peak);
}

}  // namespace tonegate
