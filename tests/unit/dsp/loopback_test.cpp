// Every modem type through its own modulator, white noise and the channel receiver.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <set>

#include "dsp/channel_receiver.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

using test::ModemSettings;
using test::ReceiveAll;
using test::TestFrame;

// Bits carried by one symbol of a modem family.
double BitsPerSymbol(ModemFamily family) {
  switch (family) {
    case ModemFamily::kQpsk:
      return 2;
    case ModemFamily::kFec:
      return 4;
    default:
      return 1;
  }
}

// Frames of different lengths; some bytes need stuffing.
std::vector<std::vector<std::string>> Transmissions() {
  std::vector<std::vector<std::string>> transmissions(4);
  for (int i = 0; i < 16; ++i) {
    std::string info = "frame " + std::to_string(i) +
                       std::string(static_cast<std::size_t>(3 + 7 * (i % 8)), static_cast<char>('a' + i));
    if (i % 3 == 0) info += "\xFF\xFF\x7E\x3F";
    transmissions[static_cast<std::size_t>(i / 4)].push_back(TestFrame(info));
  }
  return transmissions;
}

struct Reception {
  double Found = 0;  // share of the sent frames handed on
  std::vector<ReceivedFrame> Frames;
};

// White noise at the given energy per bit over the noise density, measured on the transmission's
// samples, then the receive chain.
Reception Loopback(int modemType, double ebN0dB, unsigned seed) {
  const Settings settings = ModemSettings(modemType);
  const ChannelSettings& c = settings.Channel[1];
  const std::vector<std::vector<std::string>> transmissions = Transmissions();
  std::vector<float> samples = test::ModulatedSamples(settings, transmissions);

  double energy = 0;
  std::size_t active = 0;
  for (const float v : samples) {
    energy += static_cast<double>(v) * v;
    active += v != 0 ? 1 : 0;
  }
  const double power = energy / static_cast<double>(active);
  const double bitRate = c.ModemBaud * BitsPerSymbol(c.ModemClass);
  const double density = power / bitRate / std::pow(10.0, ebN0dB / 10);  // one-sided, per Hz
  test::AddNoise(samples, std::sqrt(density * settings.RXRate / 2), seed);

  Reception reception;
  reception.Frames = ReceiveAll(settings, samples);
  std::set<std::string> sent, found;
  for (const auto& frames : transmissions) sent.insert(frames.begin(), frames.end());
  for (const ReceivedFrame& r : reception.Frames) {
    EXPECT_TRUE(sent.contains(r.Frame)) << "a frame that was never sent, label " << r.Label;
    found.insert(r.Frame);
  }
  reception.Found = static_cast<double>(found.size()) / static_cast<double>(sent.size());
  return reception;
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

struct LoopbackCase {
  int ModemType;
  double ModerateEbN0, ModerateFound;  // dB, least share of the frames found
  double HardEbN0, HardFound;
};

void PrintTo(const LoopbackCase& c, std::ostream* out) {
  *out << kModemTypes[static_cast<std::size_t>(c.ModemType)].Name << " at " << c.ModerateEbN0 << " and "
       << c.HardEbN0 << " dB";
}

class LoopbackTest : public testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackTest, FramesComeBackThroughNoise) {
  const LoopbackCase& t = GetParam();
  const Reception moderate = Loopback(t.ModemType, t.ModerateEbN0, 1);
  const Reception hard = Loopback(t.ModemType, t.HardEbN0, 2);
  std::printf("%-20s Eb/N0 %4.1f dB: %5.3f found; %4.1f dB: %5.3f found\n",
              std::string(kModemTypes[static_cast<std::size_t>(t.ModemType)].Name).c_str(), t.ModerateEbN0,
              moderate.Found, t.HardEbN0, hard.Found);
  EXPECT_GE(moderate.Found, t.ModerateFound);
  EXPECT_GE(hard.Found, t.HardFound);
  if (ModemSettings(t.ModemType).Channel[1].ModemClass == ModemFamily::kFec) {
    // In the noise the Reed-Solomon code corrects symbols: some error totals are not zero.
    int corrected = 0;
    for (const ReceivedFrame& r : hard.Frames) {
      const std::optional<int> total = FecErrorTotal(r.Label);
      ASSERT_TRUE(total) << r.Label;
      corrected += *total;
    }
    EXPECT_GT(corrected, 0);
  }
}

// Levels chosen where, with these seeds, every frame comes back (moderate) and where most but not
// all do (hard); the bounds leave a margin below what was measured.
INSTANTIATE_TEST_SUITE_P(EveryModemType, LoopbackTest,
                         testing::Values(LoopbackCase{0, 12, 0.9375, 9, 0.5},     // AFSK 300
                                         LoopbackCase{1, 13, 0.9375, 10, 0.5},    // AFSK 1200
                                         LoopbackCase{2, 12, 0.9375, 9, 0.5},     // AFSK 600
                                         LoopbackCase{3, 13, 0.9375, 10, 0.375},  // AFSK 2400
                                         LoopbackCase{4, 10, 0.9375, 9, 0.625},   // BPSK 1200
                                         LoopbackCase{5, 11, 0.9375, 8, 0.5},     // BPSK 600
                                         LoopbackCase{6, 10, 0.9375, 8, 0.375},   // BPSK 300
                                         LoopbackCase{7, 11, 0.9375, 8, 0.375},   // BPSK 2400
                                         LoopbackCase{8, 11, 0.9375, 10, 0.5},    // QPSK 4800
                                         LoopbackCase{9, 11, 0.9375, 9, 0.375},   // QPSK 3600
                                         LoopbackCase{10, 12, 0.9375, 10, 0.5},   // QPSK 2400
                                         LoopbackCase{11, 7, 0.9375, 6, 0.625}),  // FEC 4x100
                         [](const testing::TestParamInfo<LoopbackCase>& info) {
                           std::string name(kModemTypes[static_cast<std::size_t>(info.param.ModemType)].Name);
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
                           return name;
                         });

}  // namespace
}  // namespace tonegate
