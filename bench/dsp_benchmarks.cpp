// The receive chain's building blocks and whole buffers, per 512-sample capture buffer, and the
// modulators per 512-sample playback buffer.

#include <benchmark/benchmark.h>

#include <array>
#include <random>

#include "ax25/frame_codec.h"
#include "config/settings_io.h"
#include "dsp/channel_receiver.h"
#include "dsp/fec_block.h"
#include "dsp/filters.h"
#include "dsp/modulator.h"

namespace tonegate {
namespace {

std::vector<float> Noise(std::size_t n) {
  std::mt19937 random(1);
  std::normal_distribution<float> normal(0, 3000);
  std::vector<float> x(n);
  for (float& v : x) v = normal(random);
  return x;
}

void BM_FirFilter(benchmark::State& state) {
  const FirCoefficients h(DesignLowPass(static_cast<int>(state.range(0)), 11025, 650));
  const std::vector<float> x = Noise(kReceiveBlockSamples);
  std::vector<float> y(x.size());
  FirState fir;
  for (auto _ : state) {
    FirFilter(x, fir, h, y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size() * h.Size()));
}
BENCHMARK(BM_FirFilter)->Arg(128)->Arg(256)->Arg(1024);

void BM_Interpolate(benchmark::State& state) {
  const FirCoefficients h(DesignLowPass(16, 11025, 1378));
  const std::vector<float> x = Noise(kReceiveBlockSamples);
  std::vector<float> y(4 * x.size());
  InterpolatorState interpolator;
  for (auto _ : state) {
    Interpolate(x, 4, interpolator, h, y);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_Interpolate);

// Settings of channel A with a modem type: at 11025 Hz, the 9600-baud modem at 48000 Hz.
Settings ModemAt(std::int64_t type) {
  Settings settings;
  settings.Channel[1].ModemType = static_cast<std::uint32_t>(type);
  if (kModemTypes[static_cast<std::size_t>(type)].Class == ModemFamily::kG3ruh) {
    settings.RXSampleRate = settings.TXSampleRate = 48000;
    settings.RXRate = settings.TXRate = 48000;
  }
  return settings;
}

// One buffer of noise through channel A: a modem type (first argument) with the default settings
// (one receiver; three emphasis variants except for the FEC and 9600-baud modes), or the full fan
// (eight pairs, "SINGLE").
void BM_ReceiveBuffer(benchmark::State& state) {
  Settings settings = ModemAt(state.range(0));
  settings.Channel[1].NRRcvrPairs = static_cast<std::uint8_t>(state.range(1));
  settings.Channel[1].BitRecovery = state.range(1) > 0 ? 1 : 0;
  ApplyModemSettings(settings, 1);
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  const std::vector<float> noise = Noise(64 * kReceiveBlockSamples);
  std::array<float, kReceiveBlockSamples> block{};
  std::size_t index = 0;
  for (auto _ : state) {
    std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(index * kReceiveBlockSamples), block.size(),
                block.begin());
    index = (index + 1) % 64;
    benchmark::DoNotOptimize(receiver.ReceiveBuffer(block));
  }
  // The share of one core that real-time reception takes (CPU seconds per second of audio).
  state.counters["core_share"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kReceiveBlockSamples / settings.RXSampleRate,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReceiveBuffer)
    ->ArgNames({"type", "pairs"})
    ->Args({1, 0})  // AFSK AX.25 1200bd
    ->Args({1, 8})
    ->Args({4, 0})  // BPSK AX.25 1200bd
    ->Args({4, 8})
    ->Args({10, 0})  // QPSK AX.25 2400bd
    ->Args({10, 8})
    ->Args({11, 0})  // BPSK FEC 4x100bd
    ->Args({11, 8})
    ->Args({12, 0})  // FSK G3RUH 9600bd at 48000 Hz
    ->Args({12, 8})
    ->Unit(benchmark::kMicrosecond);

// A transmit list that never runs dry, so the modulator stays in its data phase.
class EndlessFrames final : public TxFrameSource {
 public:
  std::optional<std::string> TakeTxFrame(int) override {
    return BuildFrame("!4903.50N/07201.75W-Benchmark frame with some text", "APRS,N0CALL-7,WIDE1-1", 0xF0, 0,
                      0, kClassU, kKindUI, 0, 1);
  }
};

// One playback buffer of channel A, filtered, for the modem type: AFSK 1200, BPSK 1200, QPSK 2400,
// the FEC mode, FSK G3RUH 9600 (at 48000 Hz).
void BM_FillTxBlock(benchmark::State& state) {
  Settings settings = ModemAt(state.range(0));
  ApplyModemSettings(settings, 1);
  ChannelFilters filters;
  BuildTransmitFilter(filters, settings, 1);
  EndlessFrames frames;
  TReedSolomon rs;
  ChannelModulator modulator(settings, 1, frames,
                             [&rs](const std::string& frame) { return BuildFecBlock(frame, rs); });
  modulator.StartTransmission();
  std::array<float, kTransmitBlockSamples> block{};
  for (auto _ : state) {
    modulator.FillTxBlock(block, filters.Transmit);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel(std::string(kModemTypes[static_cast<std::size_t>(state.range(0))].Name));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTransmitBlockSamples));
  // The share of one core that real-time playback takes.
  state.counters["core_share"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kTransmitBlockSamples / settings.TXSampleRate,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillTxBlock)->Arg(1)->Arg(4)->Arg(10)->Arg(11)->Arg(12)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tonegate

BENCHMARK_MAIN();
