/*
 * Reads one channel of an audio file as float samples scaled to 16-bit values, resamples whole
 * buffers in one shot with libsoxr, and writes mono 16-bit WAV files with libsndfile.
 * ReadAudioChannel delegates any rate change to Resample. Every function reports failure through
 * its error string and an empty result or false, never by throwing. The libsndfile handles are
 * closed by unique_ptr deleters on every return path.
 */
#include "audio_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <memory>

namespace tonegate {

std::optional<std::vector<float>> Resample(std::span<const float> samples, double from, double to,
                                           std::string& error) {
  // The output is sized to the largest count the rate ratio can give, rounded up: for example,
  // 1000 samples from 48000 to 11025 Hz gives ceil(229.6875) = 230 slots.
  std::vector<float> out(
      static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * to / from)));
  std::size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // A non-null soxr_error_t is the library's error text. One channel of interleaved float32 goes
  // in and comes out, so the sample count equals the frame count.
  if (const soxr_error_t failure = soxr_oneshot(from, to, 1, samples.data(), samples.size(), nullptr,
                                                out.data(), out.size(), &done, &io, &quality, nullptr)) {
    error = failure;
    return std::nullopt;
  }
  // done is the number of samples soxr actually produced, so the unused tail of the rounded-up
  // buffer is cut off.
  out.resize(done);
  return out;
}

std::optional<AudioChannel> ReadAudioChannel(const std::string& path, int channel, double rate,
                                             std::string& error) {
  SF_INFO info{};
  // sf_open fills info with the file's channels, frame count and rate. The deleter closes the file
  // on every return.
  const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  if (!file) {
    // With no file handle, libsndfile keeps the reason for the failed open globally, so it is
    // fetched with nullptr.
    error = sf_strerror(nullptr);
    return std::nullopt;
  }
  // Callers pass only 0 or 1, so a missing channel can only be the right one of a mono file.
  if (channel >= info.channels) {
    error = "the file has no right channel";
    return std::nullopt;
  }
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file.get(), frames.data(), info.frames);
  AudioChannel audio;
  audio.FileRate = info.samplerate;
  audio.Rate = rate;
  // Sized to the frames actually read, which may be fewer than info.frames on a short or damaged
  // file.
  std::vector<float> samples(static_cast<std::size_t>(read));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Frames are interleaved, so frame i of channel c is at i * channels + c; for example, stereo,
    // channel 1, frame 3 is index 7. libsndfile gives floats in -1..1, and the factor 32768 puts
    // them on the 16-bit scale.
    samples[i] =
        32768.0f * frames[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(channel)];
  }
  // An integer file rate equal to the requested rate skips the resampler altogether.
  if (info.samplerate == rate) {
    audio.Samples = std::move(samples);
    return audio;
  }
  std::optional<std::vector<float>> resampled = Resample(samples, info.samplerate, rate, error);
  if (!resampled) return std::nullopt;
  audio.Samples = std::move(*resampled);
  return audio;
}

bool WriteWavFile(const std::string& path, std::span<const std::int16_t> samples, int rate,
                  std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_WRITE, &info), sf_close);
  if (!file) {
    error = sf_strerror(nullptr);
    return false;
  }
  const auto count = static_cast<sf_count_t>(samples.size());
  // A write that stores fewer samples than asked is treated as a failure, with the reason taken
  // from the open handle.
  if (sf_write_short(file.get(), samples.data(), count) != count) {
    error = sf_strerror(file.get());
    return false;
  }
  return true;
}

}  // namespace tonegate
