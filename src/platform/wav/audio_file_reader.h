#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonegate {

// Reads an audio file of any rate and channel count that libsndfile knows (WAV, FLAC, ...) as
// 16-bit stereo at a chosen rate. A mono file feeds the left side only, a stereo file both
// sides; further channels are ignored. Files at the chosen rate pass unchanged, others are
// resampled with libsoxr.
class AudioFileReader {
 public:
  // nullptr and the reason when the file cannot be read.
  static std::unique_ptr<AudioFileReader> Open(const std::string& path, unsigned rate, std::string& reason);
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // Fills interleaved stereo frames; fewer than asked only at the end of the file.
  std::size_t Read(std::span<std::int16_t> interleaved);

  unsigned FileRate() const { return fileRate_; }
  int FileChannels() const { return fileChannels_; }

 private:
  struct Handles;
  explicit AudioFileReader(std::unique_ptr<Handles> handles, unsigned fileRate, int fileChannels);
  // Reads up to frames frames of the file as stereo float into stereo_; false at the end.
  bool ReadFile(std::size_t frames);

  std::unique_ptr<Handles> handles_;
  unsigned fileRate_;
  int fileChannels_;
  bool fileEnded_ = false;
  bool flushed_ = false;
  std::vector<float> raw_;     // the file's own interleaved channels
  std::vector<float> stereo_;  // raw_ reduced to stereo
  std::size_t stereoUsed_ = 0;
  std::vector<float> out_;
};

}  // namespace tonegate
