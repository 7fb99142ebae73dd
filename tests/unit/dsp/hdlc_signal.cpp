/*
 * Builds test signals and runs them through the real channel code. HdlcBits turns frames into
 * flag-delimited, bit-stuffed bits, NrziLevels turns bits into line levels, and AfskSamples turns
 * levels into tone samples. ModulatedSamples instead drives channel 1's modulator with a
 * FrameQueue as its frame source. ReceiveAll feeds samples to a ChannelReceiver block by block,
 * and both use the settings ModemSettings prepares. AddNoise sits between the two and spoils the
 * signal reproducibly from its seed.
 */
#include "hdlc_signal.h"

#include <array>
#include <cmath>
#include <deque>
#include <numbers>
#include <random>

#include "ax25/frame_codec.h"
#include "config/settings_io.h"
#include "dsp/channel_receiver.h"
#include "dsp/fec_block.h"
#include "dsp/modulator.h"

namespace tonegate::test {

std::vector<int> HdlcBits(const std::vector<std::string>& frames, int leadingFlags, int trailingFlags) {
  std::vector<int> bits;
  const auto flag = [&] {
    for (int i = 0; i < 8; ++i) bits.push_back((0x7E >> i) & 1);
  };
  for (int i = 0; i < leadingFlags; ++i) flag();
  for (const std::string& frame : frames) {
    // The run of ones is counted per frame, so it never carries over from one frame to the next or
    // across a flag.
    int ones = 0;
    for (const char c : frame) {
      for (int i = 0; i < 8; ++i) {
        const int bit = (static_cast<unsigned char>(c) >> i) & 1;
        bits.push_back(bit);
        ones = bit ? ones + 1 : 0;
        // Five ones in a row get a stuffed 0, so data never shows the six ones of a flag; for
        // example a 0xFF byte goes out as nine bits, 1 1 1 1 1 0 1 1 1.
        if (ones == 5) {
          bits.push_back(0);
          ones = 0;
        }
      }
    }
    // The flag after each frame closes it and opens the next, so back-to-back frames share one
    // flag.
    flag();
  }
  // Starts at 1 because, when there are frames, the flag after the last one already counts as the
  // first trailing flag.
  for (int i = 1; i < trailingFlags; ++i) flag();
  return bits;
}

std::optional<std::string> FrameQueue::TakeTxFrame(int channel) {
  // Every request is recorded, including one that finds the queue empty and gets nullopt.
  Channels.push_back(channel);
  if (Frames.empty()) return std::nullopt;
  std::string frame = std::move(Frames.front());
  Frames.pop_front();
  return frame;
}

std::vector<int> NrziLevels(const std::vector<int>& bits, int startLevel) {
  std::vector<int> levels;
  int level = startLevel;
  for (const int bit : bits) {
    // For example, bits 0 1 0 from level 0 give levels 1 1 0.
    if (bit == 0) level ^= 1;
    levels.push_back(level);
  }
  return levels;
}

std::vector<float> AfskSamples(const std::vector<int>& levels, double rate, double baud, double mark,
                               double space, double amplitude) {
  std::vector<float> samples;
  double phase = 0;
  // Whole samples only: 10 levels at 48000 Hz and 1200 baud give 400 samples.
  const auto count = static_cast<std::size_t>(static_cast<double>(levels.size()) * rate / baud);
  for (std::size_t n = 0; n < count; ++n) {
    const auto bit = static_cast<std::size_t>(static_cast<double>(n) * baud / rate);
    // The phase is accumulated rather than restarted, so a change of tone keeps the waveform
    // continuous.
    phase += 2 * std::numbers::pi * (levels[bit] != 0 ? mark : space) / rate;
    samples.push_back(static_cast<float>(amplitude * std::sin(phase)));
  }
  return samples;
}

std::string TestFrame(const std::string& info, const std::string& path) {
  return BuildFrame(info, path, 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}

std::vector<float> ModulatedSamples(const Settings& settings,
                                    const std::vector<std::vector<std::string>>& transmissions,
                                    double amplitude, std::size_t gap) {
  TReedSolomon rs;
  FrameQueue source;
  // The lambda captures rs by reference; rs and the modulator both live to the end of this
  // function.
  ChannelModulator modulator(settings, 1, source,
                             [&rs](const std::string& frame) { return BuildFecBlock(frame, rs); });
  ChannelFilters filters;
  BuildTransmitFilter(filters, settings, 1);

  std::vector<float> samples(gap, 0.0f);
  std::array<float, kReceiveBlockSamples> block{};
  for (const std::vector<std::string>& frames : transmissions) {
    // The queue is refilled before each StartTransmission, so the modulator draws only this
    // transmission's frames from it.
    source.Frames.assign(frames.begin(), frames.end());
    modulator.StartTransmission();
    // A transmission ends by itself; the bound only keeps a broken modulator from hanging a test.
    for (int blocks = 0; blocks < 100000 && modulator.State() != ModulatorState::kComplete; ++blocks) {
      modulator.FillTxBlock(block, filters.Transmit);
      for (const float v : block) samples.push_back(static_cast<float>(amplitude * v));
    }
    samples.insert(samples.end(), gap, 0.0f);
  }
  return samples;
}

void AddNoise(std::vector<float>& samples, double deviation, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0, deviation);
  for (float& v : samples) v = static_cast<float>(v + normal(random));
}

Settings ModemSettings(int modemType) {
  Settings settings;
  settings.Channel[1].ModemType = static_cast<std::uint32_t>(modemType);
  // The 9600-baud modem's settings get 48000 Hz rates before ApplyModemSettings works on them.
  if (kModemTypes[static_cast<std::size_t>(modemType)].Class == ModemFamily::kG3ruh) {
    settings.RXSampleRate = settings.TXSampleRate = 48000;
    settings.RXRate = settings.TXRate = 48000;
  }
  ApplyModemSettings(settings, 1);
  return settings;
}

std::vector<ReceivedFrame> ReceiveAll(const Settings& settings, const std::vector<float>& samples) {
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  receiver.ClearReceivers();
  std::vector<ReceivedFrame> frames;
  std::array<float, kReceiveBlockSamples> block{};
  // Runs two buffers past the last sample, so the final partial buffer is padded with zeros and a
  // buffer of silence follows.
  for (std::size_t start = 0; start < samples.size() + 2 * kReceiveBlockSamples;
       start += kReceiveBlockSamples) {
    for (std::size_t j = 0; j < block.size(); ++j) {
      block[j] = start + j < samples.size() ? samples[start + j] : 0.0f;
    }
    for (ReceivedFrame& frame : receiver.ReceiveBuffer(block)) frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace tonegate::test
