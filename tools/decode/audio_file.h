#pragma once

#include <optional>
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

}  // namespace tonegate
