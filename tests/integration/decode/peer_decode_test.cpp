// Tonegate's receiver against Dire Wolf's atest on audio that Dire Wolf's gen_packets generates,
// with white noise from sox at a few levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "ax25/reception.h"
#include "decode_support.h"
#include "hdlc_signal.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

using test::CommandOutput;
using test::ParseAtestHex;
using test::WithoutFcs;

// Thirty UI frames of different lengths, digipeater paths and SSIDs.
std::string FrameLines() {
  std::string lines;
  for (int i = 1; i <= 30; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "N%dTST-%d>APRS,WIDE1-1,WIDE2-%d:!4903.%02dN/07201.%02dW-Test frame %d %s\n", i % 10,
                  i % 16, i % 3 + 1, i, i * 3 % 60, i,
                  std::string(static_cast<std::size_t>(2 * i), 'x').c_str());
    lines += line;
  }
  return lines;
}

// The frames of gen_packets' noise ramp (-n 100): each is the first one with its number changed.
std::set<std::string> RampFrames(const std::string& first) {
  std::set<std::string> sent;
  for (int k = 1; k <= 100; ++k) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d of 0100", k);
    sent.insert(first.substr(0, first.size() - 12) + number);
  }
  return sent;
}

struct PeerCase {
  const char* Name;
  int ModemType;
  const char* Baud;           // gen_packets and atest -B
  std::vector<double> Noise;  // white noise amplitudes, full scale 1
};

void PrintTo(const PeerCase& c, std::ostream* out) {
  *out << "AFSK " << c.Name;
}

class PeerDecode : public ::testing::TestWithParam<PeerCase> {};

// At every noise level our decoder finds at least as many frames as atest and at least four in
// five of the very frames atest finds (at the margin the two miss different frames), and every
// frame it reports is one that was sent, byte for byte.
TEST_P(PeerDecode, FindsWhatAtestFindsAndNothingElse) {
  if (!test::ProgramsAvailable({"gen_packets", "atest", "sox"}))
    FAIL() << "gen_packets, atest or sox missing (scripts/install-deps)";
  const PeerCase& c = GetParam();
  const test::TempDir dir(std::string("peer-") + c.Name);
  test::WriteFile(dir / "frames.txt", FrameLines());
  const std::string baud = std::string(" -B ") + c.Baud + " ";
  const std::string clean = (dir / "clean.wav").string();
  ASSERT_TRUE(CommandOutput("gen_packets -r 11025 -a 25" + baud + "-o " + clean + " " +
                            (dir / "frames.txt").string()));

  // What was sent, as atest reads it from the clean audio (the FCS is added for comparing).
  const std::vector<std::string> sent = ParseAtestHex(CommandOutput("atest -h" + baud + clean).value_or(""));
  ASSERT_EQ(sent.size(), 30u);
  const std::set<std::string> sentSet(sent.begin(), sent.end());

  Settings settings = test::ModemSettings(c.ModemType);
  Settings fan = settings;
  fan.Channel[1].NRRcvrPairs = 2;
  for (const double noise : c.Noise) {
    const std::string noisy = (dir / "noisy.wav").string();
    char mix[600];
    std::snprintf(mix, sizeof mix,
                  "sox -R -n -r 11025 -c 1 -b 16 %s synth $(soxi -D %s) whitenoise vol %.3f && "
                  "sox -R -m -v 1 %s -v 1 %s %s",
                  (dir / "noise.wav").c_str(), clean.c_str(), noise, clean.c_str(),
                  (dir / "noise.wav").c_str(), noisy.c_str());
    ASSERT_TRUE(CommandOutput(mix));
    const std::vector<std::string> atest =
        ParseAtestHex(CommandOutput("atest -h" + baud + noisy).value_or(""));
    for (const Settings* s : {&settings, &fan}) {
      std::set<std::string> ours;
      for (const ReceivedFrame& frame : test::DecodeAudioFile(*s, noisy)) {
        EXPECT_TRUE(sentSet.count(WithoutFcs(frame.Frame)))
            << "noise " << noise << ": not sent: " << frame.Label;
        ours.insert(WithoutFcs(frame.Frame));
      }
      const auto common = static_cast<std::size_t>(
          std::count_if(atest.begin(), atest.end(), [&](const std::string& f) { return ours.count(f) > 0; }));
      EXPECT_GE(ours.size(), atest.size())
          << "noise " << noise << ", pairs " << int{s->Channel[1].NRRcvrPairs};
      EXPECT_GE(5 * common, 4 * atest.size())
          << "noise " << noise << ", pairs " << int{s->Channel[1].NRRcvrPairs} << ": atest " << atest.size()
          << ", ours " << ours.size() << ", both " << common;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Afsk, PeerDecode,
                         ::testing::Values(PeerCase{"1200", 1, "1200", {0.12, 0.16, 0.18}},
                                           PeerCase{"300", 0, "300", {0.35, 0.42, 0.45}}),
                         [](const auto& info) { return std::string("Afsk") + info.param.Name; });

// The 9600-baud modem on Dire Wolf's own audio: its noise ramp (frame k carries "k of 0100" and
// more noise than frame k - 1) and a set of frames under white noise, at the two rates people
// record at. Our default settings find at least as many frames as atest -B 9600, the full fan at
// least as many as atest -P +, and nothing that was not sent; clean audio decodes completely.
TEST(PeerDecodeG3ruh, FindsAtLeastWhatAtestFinds) {
  ASSERT_TRUE(test::ProgramsAvailable({"gen_packets", "atest", "sox"}))
      << "gen_packets, atest or sox missing";
  const test::TempDir dir("peer-g3ruh");
  test::WriteFile(dir / "frames.txt", FrameLines());
  Settings settings = test::ModemSettings(12);
  Settings fan = settings;
  fan.Channel[1].NRRcvrPairs = 8;
  fan.Channel[1].RcvrShift = 20;
  fan.Channel[1].BitRecovery = 1;
  // As the TNC shows them with its default non-AX.25 filter.
  const auto decoded = [&](const Settings& s, const std::string& wav) {
    std::set<std::string> frames;
    for (const ReceivedFrame& frame : test::DecodeAudioFile(s, wav)) {
      if (IsValidAX25Frame(frame.Frame)) frames.insert(WithoutFcs(frame.Frame));
    }
    return frames;
  };
  for (const int rate : {44100, 48000}) {
    const std::string r = " -r " + std::to_string(rate) + " ";
    const std::string ramp = (dir / "ramp.wav").string();
    ASSERT_TRUE(CommandOutput("gen_packets -B 9600 -n 100" + r + "-o " + ramp));
    const std::vector<std::string> atest =
        ParseAtestHex(CommandOutput("atest -h -B 9600 " + ramp).value_or(""));
    const std::vector<std::string> atestPlus =
        ParseAtestHex(CommandOutput("atest -h -B 9600 -P + " + ramp).value_or(""));
    ASSERT_FALSE(atest.empty());
    const std::set<std::string> sent = RampFrames(atest[0]);
    const std::set<std::string> ours = decoded(settings, ramp);
    const std::set<std::string> ourFan = decoded(fan, ramp);
    EXPECT_GE(ours.size(), atest.size()) << rate;
    EXPECT_GE(ourFan.size(), atestPlus.size()) << rate;
    for (const std::set<std::string>* found : {&ours, &ourFan}) {
      for (const std::string& frame : *found) EXPECT_TRUE(sent.count(frame)) << rate << ": not sent";
    }

    const std::string clean = (dir / "clean.wav").string();
    ASSERT_TRUE(
        CommandOutput("gen_packets -B 9600 -a 50" + r + "-o " + clean + " " + (dir / "frames.txt").string()));
    const std::vector<std::string> all =
        ParseAtestHex(CommandOutput("atest -h -B 9600 " + clean).value_or(""));
    ASSERT_EQ(all.size(), 30u);
    const std::set<std::string> allSet(all.begin(), all.end());
    EXPECT_EQ(decoded(settings, clean), allSet) << rate;
    for (const double noise : {0.22, 0.26}) {
      const std::string noisy = (dir / "noisy.wav").string();
      char mix[600];
      std::snprintf(mix, sizeof mix,
                    "sox -R -n -r %d -c 1 -b 16 %s synth $(soxi -D %s) whitenoise vol %.3f && "
                    "sox -R -m -v 1 %s -v 1 %s %s",
                    rate, (dir / "noise.wav").c_str(), clean.c_str(), noise, clean.c_str(),
                    (dir / "noise.wav").c_str(), noisy.c_str());
      ASSERT_TRUE(CommandOutput(mix));
      const std::size_t theirs =
          ParseAtestHex(CommandOutput("atest -h -B 9600 " + noisy).value_or("")).size();
      const std::set<std::string> found = decoded(settings, noisy);
      EXPECT_GE(found.size(), theirs) << rate << ", noise " << noise;
      for (const std::string& frame : found) EXPECT_TRUE(allSet.count(frame)) << "not sent";
    }
  }
}

// gen_packets' noise ramps sent as FX.25: with default settings we find at least as many frames as
// atest with its strongest profile, some of them only through the blocks we corrected, and nothing
// that was not sent.
TEST(PeerDecodeFx25, FindsAtLeastWhatAtestFindsWithItsStrongestProfile) {
  ASSERT_TRUE(test::ProgramsAvailable({"gen_packets", "atest"})) << "gen_packets or atest missing";
  struct Case {
    int ModemType;
    const char* Ramp;   // gen_packets options
    const char* Atest;  // atest's strongest profile for the modem
  };
  const test::TempDir dir("peer-fx25");
  const std::string ramp = (dir / "ramp.wav").string();
  for (const Case c : {Case{1, "-X 16 -r 44100", "-P DEF+"}, Case{1, "-X 32 -r 44100", "-P DEF+"},
                       Case{1, "-X 32 -r 11025", "-P DEF+"}, Case{12, "-X 32 -B 9600 -r 48000", "-B 9600 -P +"}}) {
    ASSERT_TRUE(CommandOutput(std::string("gen_packets -n 100 ") + c.Ramp + " -o " + ramp));
    const std::vector<std::string> atest =
        ParseAtestHex(CommandOutput(std::string("atest -h ") + c.Atest + " " + ramp).value_or(""));
    ASSERT_FALSE(atest.empty()) << c.Ramp;
    const std::set<std::string> sent = RampFrames(atest[0]);
    std::set<std::string> ours;
    int corrected = 0;
    for (const ReceivedFrame& frame : test::DecodeAudioFile(test::ModemSettings(c.ModemType), ramp)) {
      EXPECT_TRUE(sent.count(WithoutFcs(frame.Frame))) << c.Ramp << ": not sent: " << frame.Label;
      ours.insert(WithoutFcs(frame.Frame));
      if (frame.Label.starts_with("FX.25 Err: ") && frame.Label != "FX.25 Err: 0") ++corrected;
    }
    EXPECT_GE(ours.size(), atest.size()) << c.Ramp;
    EXPECT_GT(corrected, 0) << c.Ramp;
  }
}

}  // namespace
}  // namespace tonegate
