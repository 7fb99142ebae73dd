/*
 * Reads one channel of a sound file with libsndfile, scaled to 16-bit sample values. When the
 * file's rate differs from the requested one, it resamples the whole channel in one libsoxr call.
 * Any failure leaves its reason in error and returns nothing.
 */
#include "audio_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <memory>

namespace tonegate {

std::optional<AudioChannel> ReadAudioChannel(const std::string& path, int channel, double rate,
                                             std::string& error) {
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  if (!file) {
    error = sf_strerror(nullptr);
    return std::nullopt;
  }
  if (channel >= info.channels) {
    error = "the file has no right channel";
    return std::nullopt;
  }
  // One interleaved buffer holds every channel of every frame; the wanted channel is copied out of
  // it below.
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file.get(), frames.data(), info.frames);
  AudioChannel audio;
  audio.FileRate = info.samplerate;
  audio.Rate = rate;
  std::vector<float> samples(static_cast<std::size_t>(read));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        32768.0f * frames[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(channel)];
  }
  if (info.samplerate == rate) {
    audio.Samples = std::move(samples);
    return audio;
  }
  // Rounded up so the resampler never runs out of room: for example, 44100 samples from 44100 to
  // 11025 Hz gives 11025 slots.
  audio.Samples.resize(
      static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * rate / info.samplerate)));
  std::size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  if (const soxr_error_t failure =
          soxr_oneshot(info.samplerate, rate, 1, samples.data(), samples.size(), nullptr,
                       audio.Samples.data(), audio.Samples.size(), &done, &io, &quality, nullptr)) {
    error = failure;
    return std::nullopt;
  }
  // Only the samples soxr reported as produced are kept.
  audio.Samples.resize(done);
  return audio;
}

}  // namespace tonegate
