#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonegate {

struct AudioChannel {
  std::vector<float> Samples;  // scaled like 16-bit sample values, as the sound card delivers them
  double Rate = 0;             // after resampling
  double FileRate = 0;
};

// One channel (0 left or mono, 1 right) of an audio file, resampled to rate unless the file has
// that rate already. Nothing, with the reason in error, when the file cannot be read.
std::optional<AudioChannel> ReadAudioChannel(const std::string& path, int channel, double rate,
                                             std::string& error);

// The samples at another rate (high-quality resampling). Nothing, with the reason in error, when
// the resampler refuses the rates.
std::optional<std::vector<float>> Resample(std::span<const float> samples, double from, double to,
                                           std::string& error);

// A mono 16-bit WAV file; false, with the reason in error, when it cannot be written.
bool WriteWavFile(const std::string& path, std::span<const std::int16_t> samples, int rate,
                  std::string& error);

}  // namespace tonegate
