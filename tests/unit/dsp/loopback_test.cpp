// The transmit chain into the receive chain, in process, for every modem type: every frame
// that comes back is one that was sent, byte for byte, and the share that comes back at each
// noise level stays within bounds, so that a change in either direction shows.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <random>
#include <set>

#include "config/settings_io.h"
#include "dsp/fec_block.h"
#include "dsp/modulator.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

using test::TestFrame;

constexpr int kTransmissions = 6;
constexpr int kFramesPerTransmission = 4;

// Frames of 20 to 80 bytes with every byte value in their information.
std::vector<std::string> LoopFrames() {
  std::mt19937 random(7);
  std::vector<std::string> frames;
  for (int i = 0; i < kTransmissions * kFramesPerTransmission; ++i) {
    std::string info = "loop " + std::to_string(i) + " ";
    for (int k = 0; k < 3 + 5 * (i % 12); ++k) info += static_cast<char>(random() % 256);
    frames.push_back(TestFrame(info, i % 2 == 0 ? "APRS,N0CALL-7" : "CQ,N1TEST-15,WIDE1-1,WIDE2-2"));
  }
  return frames;
}

// The frames sent by the modulator of channel 1 tuned offset away from the receiver, a few per
// transmission with 200 ms between transmissions, as the playback side writes them, with white
// Gaussian noise snr dB below a full-scale tone. The transmitter's sound card runs ppm fast
// against the receiver's: its samples are made for a rate that much lower than they play at.
std::vector<float> Render(const Settings& receiveSettings, double offset, double snr, int ppm,
                          const std::vector<std::string>& frames) {
  Settings settings = receiveSettings;
  settings.Channel[1].TXFreq += static_cast<float>(offset);
  settings.TXRate = CorrectedRate(settings.TXSampleRate, -ppm);
  ChannelFilters filters;
  BuildTransmitFilter(filters, settings, 1);
  test::FrameQueue queue;
  TReedSolomon rs;
  ChannelModulator modulator(settings, 1, queue,
                             [&rs](const std::string& frame) { return BuildFecBlock(frame, rs); });

  const std::vector<float> gap(static_cast<std::size_t>(0.2 * settings.TXRate), 0.0f);
  std::vector<float> audio;
  std::vector<float> block(kTransmitBlockSamples);
  for (std::size_t next = 0; next < frames.size();) {
    audio.insert(audio.end(), gap.begin(), gap.end());
    for (int i = 0; i < kFramesPerTransmission && next < frames.size(); ++i) queue.Frames.push_back(frames[next++]);
    modulator.StartTransmission();
    do {
      modulator.FillTxBlock(block, filters.Transmit);
      audio.insert(audio.end(), block.begin(), block.end());
    } while (modulator.State() != ModulatorState::kComplete);
  }
  audio.insert(audio.end(), gap.begin(), gap.end());

  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, static_cast<float>(std::sqrt(0.5) * std::pow(10.0, -snr / 20)));
  for (float& s : audio) s = PlaybackSample(s + noise(random));
  return audio;
}

// The error total of an FEC label "Err: N dF: F" or "MEM Err: N dF: F" (F with one decimal);
// nothing when the label has another form.
std::optional<int> FecErrorTotal(std::string label) {
  if (label.starts_with("MEM ")) label.erase(0, 4);
  if (!label.starts_with("Err: ")) return std::nullopt;
  std::size_t at = 5;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < label.size() && std::isdigit(static_cast<unsigned char>(label[at])) != 0) ++at;
    return at > start;
  };
  if (!digits()) return std::nullopt;
  const int total = std::stoi(label.substr(5, at - 5));
  if (label.compare(at, 5, " dF: ") != 0) return std::nullopt;
  at += 5;
  if (at < label.size() && label[at] == '-') ++at;
  if (!digits() || at + 2 != label.size() || (label[at] != '.' && label[at] != ',') ||
      std::isdigit(static_cast<unsigned char>(label[at + 1])) == 0) {
    return std::nullopt;
  }
  return total;
}

struct LoopCase {
  int ModemType;
  double Snr;     // dB below a full-scale tone, over the whole band to half the sample rate
  double Offset;  // Hz between transmitter and receiver
  double Least, Most;
  std::uint16_t Rate = 11025;  // of both sound cards
  int Ppm = 0;                 // the transmitter's sound card clock against the receiver's
  std::size_t Frames = kTransmissions * kFramesPerTransmission;
};

void PrintTo(const LoopCase& c, std::ostream* out) {
  *out << kModemTypes[static_cast<std::size_t>(c.ModemType)].Name << " at " << c.Snr << " dB, " << c.Offset
       << " Hz off, " << c.Rate << " Hz, " << c.Ppm << " ppm";
}

// The settings of a modem type with both sound cards at a sample rate.
Settings RateSettings(int modemType, std::uint16_t rate) {
  Settings settings;
  settings.RXSampleRate = settings.TXSampleRate = rate;
  settings.RXRate = settings.TXRate = rate;
  settings.Channel[1].ModemType = static_cast<std::uint32_t>(modemType);
  ApplyModemSettings(settings, 1);
  return settings;
}

class Loopback : public ::testing::TestWithParam<LoopCase> {};

TEST_P(Loopback, FramesComeBackByteForByteInTheirShare) {
  const LoopCase& c = GetParam();
  const Settings settings = RateSettings(c.ModemType, c.Rate);
  std::vector<std::string> sent = LoopFrames();
  sent.resize(c.Frames);
  const std::set<std::string> sentSet(sent.begin(), sent.end());
  std::set<std::string> found;
  int corrected = 0;  // FEC: symbols the Reed-Solomon code corrected, from the labels
  for (const ReceivedFrame& r : test::ReceiveAll(settings, Render(settings, c.Offset, c.Snr, c.Ppm, sent))) {
    EXPECT_TRUE(sentSet.contains(r.Frame)) << "a frame that was never sent";
    EXPECT_TRUE(found.insert(r.Frame).second) << "a frame handed on twice";
    if (settings.Channel[1].ModemClass != ModemFamily::kFec) continue;
    const std::optional<int> total = FecErrorTotal(r.Label);
    ASSERT_TRUE(total) << r.Label;
    corrected += *total;
  }
  // On the slope the code has work to do.
  if (settings.Channel[1].ModemClass == ModemFamily::kFec && c.Most < 1) {
    EXPECT_GT(corrected, 0);
  }
  const double share = static_cast<double>(found.size()) / static_cast<double>(sent.size());
  EXPECT_GE(share, c.Least);
  EXPECT_LE(share, c.Most);
}

// Per type: clean enough that every frame comes back, with the transmitter off tune either way
// by a tenth of the shift or so, and a noise level on the slope, where about a third comes back.
INSTANTIATE_TEST_SUITE_P(AfskTypes, Loopback,
                         ::testing::Values(LoopCase{0, 10, -30, 1, 1}, LoopCase{0, 10, 30, 1, 1},
                                           LoopCase{0, -4, 0, 0.15, 0.6}, LoopCase{2, 10, -30, 1, 1},
                                           LoopCase{2, 10, 30, 1, 1}, LoopCase{2, -1, 0, 0.15, 0.75},
                                           LoopCase{1, 14, -60, 1, 1}, LoopCase{1, 14, 60, 1, 1},
                                           LoopCase{1, 2, 0, 0.15, 0.65}, LoopCase{3, 20, -60, 1, 1},
                                           LoopCase{3, 20, 60, 1, 1}, LoopCase{3, 6, 0, 0.15, 0.6}));

// BPSK and QPSK likewise, off tune by about a hundredth of the symbol rate (BPSK corrects the
// drift, QPSK decides on the raw phase change); the FEC mode off tune by 8 Hz, which its frequency
// correction takes up.
INSTANTIATE_TEST_SUITE_P(
    PskTypes, Loopback,
    ::testing::Values(LoopCase{6, 2, -3, 1, 1}, LoopCase{6, 2, 3, 1, 1}, LoopCase{6, -3, 0, 0.3, 0.85},
                      LoopCase{5, 4, -6, 1, 1}, LoopCase{5, 4, 6, 1, 1}, LoopCase{5, -1, 0, 0.15, 0.7},
                      LoopCase{4, 8, -12, 1, 1}, LoopCase{4, 8, 12, 1, 1}, LoopCase{4, 2, 0, 0.15, 0.6},
                      LoopCase{7, 12, -24, 1, 1}, LoopCase{7, 12, 24, 1, 1}, LoopCase{7, 6, 0, 0.15, 0.65},
                      LoopCase{10, 12, -10, 1, 1}, LoopCase{10, 12, 10, 1, 1}, LoopCase{10, 7, 0, 0.15, 0.6},
                      LoopCase{9, 15, -10, 1, 1}, LoopCase{9, 15, 10, 1, 1}, LoopCase{9, 9, 0, 0.3, 0.8},
                      LoopCase{8, 17, -10, 1, 1}, LoopCase{8, 17, 10, 1, 1}, LoopCase{8, 10, 0, 0.1, 0.5}));

INSTANTIATE_TEST_SUITE_P(G3ruhType, Loopback,
                         ::testing::Values(LoopCase{12, 20, 0, 1, 1, 48000}, LoopCase{12, 2, 0, 0.15, 0.75, 48000}));

INSTANTIATE_TEST_SUITE_P(FecType, Loopback,
                         ::testing::Values(LoopCase{11, 4, -8, 1, 1}, LoopCase{11, 4, 8, 1, 1},
                                           LoopCase{11, -2, 0, 0.1, 0.5}));

// The capture rates sound cards offer (48 and 44.1 kHz for most USB cards, 22.05 and 8 kHz), with the
// transmitter's sound card clock 200 ppm fast or slow: 8 frames of each type, with noise well
// below the slope (the band is wider than at 11025 Hz, and 8000 Hz leaves less room).
std::vector<LoopCase> RateCases() {
  struct Type {
    int ModemType;
    double Snr;
  };
  std::vector<LoopCase> cases;
  for (const std::uint16_t rate : {48000, 44100, 22050, 8000}) {
    for (const int ppm : {-200, 200}) {
      for (const Type t : {Type{0, 16}, Type{1, 20}, Type{3, 26}, Type{4, 14}, Type{10, 18}, Type{11, 10}}) {
        cases.push_back({t.ModemType, t.Snr, 0, 1, 1, rate, ppm, 8});
      }
    }
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(CaptureRates, Loopback, ::testing::ValuesIn(RateCases()), [](const auto& info) {
  std::string name = std::string(kModemTypes[static_cast<std::size_t>(info.param.ModemType)].Name) + "_" +
                     std::to_string(info.param.Rate) + "Hz_" + (info.param.Ppm < 0 ? "minus" : "plus") +
                     std::to_string(std::abs(info.param.Ppm)) + "ppm";
  for (char& ch : name) {
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
  }
  return name;
});

}  // namespace
}  // namespace tonegate
