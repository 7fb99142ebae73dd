/*
 * Decodes an audio file with libsndfile into stereo floats and hands them out as 16-bit frames,
 * resampling through libsoxr when the file's rate differs from the one asked for. Open checks the
 * file and creates the resampler only when it is needed. Read then pulls chunks through ReadFile
 * and either converts them directly or passes them through soxr. Once the file is exhausted, a
 * drain call empties the resampler, and after that Read gives nothing more.
 */
#include "platform/wav/audio_file_reader.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace tonegate {

namespace {

constexpr std::size_t kChunkFrames = 1024;

std::int16_t ToSample(float v) {
  // Full scale 1.0 would give 32768 and is clamped to 32767, while -1.0 gives -32768.
  return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
}

}  // namespace

struct AudioFileReader::Handles {
  SNDFILE* File = nullptr;
  soxr_t Resampler = nullptr;
  // Open returns early on failure, and freeing here closes whatever was made so far. The resampler
  // is deleted before the file.
  ~Handles() {
    if (Resampler) soxr_delete(Resampler);
    if (File) sf_close(File);
  }
};

std::unique_ptr<AudioFileReader> AudioFileReader::Open(const std::string& path, unsigned rate,
                                                       std::string& reason) {
  auto handles = std::make_unique<Handles>();
  SF_INFO info{};
  handles->File = sf_open(path.c_str(), SFM_READ, &info);
  if (!handles->File) {
    // Passing nullptr asks libsndfile for the error of the failed open.
    reason = path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  if (info.samplerate <= 0 || info.channels <= 0) {
    reason = path + ": no audio";
    return nullptr;
  }
  if (static_cast<unsigned>(info.samplerate) != rate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    // Two channels, because ReadFile always hands soxr stereo frames.
    handles->Resampler = soxr_create(info.samplerate, rate, 2, &error, &io, &quality, nullptr);
    if (error) {
      reason = path + ": " + error;
      return nullptr;
    }
  }
  return std::unique_ptr<AudioFileReader>(
      new AudioFileReader(std::move(handles), static_cast<unsigned>(info.samplerate), info.channels));
}

AudioFileReader::AudioFileReader(std::unique_ptr<Handles> handles, unsigned fileRate, int fileChannels)
    : handles_(std::move(handles)), fileRate_(fileRate), fileChannels_(fileChannels) {}

AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::ReadFile(std::size_t frames) {
  if (fileEnded_) return false;
  raw_.resize(frames * static_cast<std::size_t>(fileChannels_));
  const sf_count_t got = sf_readf_float(handles_->File, raw_.data(), static_cast<sf_count_t>(frames));
  if (got <= 0) {
    // The end is final: every later ReadFile returns false at once.
    fileEnded_ = true;
    return false;
  }
  stereo_.assign(static_cast<std::size_t>(got) * 2, 0.0f);
  for (sf_count_t i = 0; i < got; ++i) {
    const float* frame = raw_.data() + i * fileChannels_;
    stereo_[2 * i] = frame[0];
    // A mono file leaves the right side at 0, and channels past the second are dropped.
    if (fileChannels_ > 1) stereo_[2 * i + 1] = frame[1];
  }
  stereoUsed_ = 0;
  return true;
}

std::size_t AudioFileReader::Read(std::span<std::int16_t> interleaved) {
  // wanted counts frames, so an odd last sample in the span is left untouched.
  const std::size_t wanted = interleaved.size() / 2;
  std::size_t done = 0;
  while (done < wanted) {
    const std::size_t left = wanted - done;
    if (!handles_->Resampler) {
      // Refills only when stereo_ is used up, and reads at least kChunkFrames so that many small
      // Read calls share one file read.
      if (stereoUsed_ * 2 >= stereo_.size() && !ReadFile(std::max(left, kChunkFrames))) break;
      const std::size_t take = std::min(left, stereo_.size() / 2 - stereoUsed_);
      for (std::size_t i = 0; i < 2 * take; ++i)
        interleaved[2 * done + i] = ToSample(stereo_[2 * stereoUsed_ + i]);
      stereoUsed_ += take;
      done += take;
      continue;
    }
    if (flushed_) break;
    // If this read reaches the end, fileEnded_ is set at once and the same pass already drains.
    if (stereoUsed_ * 2 >= stereo_.size()) ReadFile(kChunkFrames);
    out_.resize(2 * left);
    std::size_t used = 0;
    std::size_t made = 0;
    // After the end of the file a null input drains what the resampler still holds.
    const bool drain = fileEnded_;
    const float* in = drain ? nullptr : stereo_.data() + 2 * stereoUsed_;
    const std::size_t inFrames = drain ? 0 : stereo_.size() / 2 - stereoUsed_;
    // A soxr error ends the output as if it had been drained.
    if (soxr_process(handles_->Resampler, in, inFrames, &used, out_.data(), left, &made)) {
      flushed_ = true;
      break;
    }
    stereoUsed_ += used;
    for (std::size_t i = 0; i < 2 * made; ++i) interleaved[2 * done + i] = ToSample(out_[i]);
    done += made;
    // Draining yields output over several calls, and a call that makes nothing means the resampler
    // is empty.
    if (drain && made == 0) flushed_ = true;
  }
  return done;
}

}  // namespace tonegate
