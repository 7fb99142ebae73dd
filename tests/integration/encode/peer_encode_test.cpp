// Dire Wolf's atest decodes what tonegate-encode writes, every frame byte for byte.

#include <gtest/gtest.h>

#include <cstdio>

#include "ax25/frame_text.h"
#include "decode_support.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

// Thirty UI frames of different lengths, digipeater paths and SSIDs, with bytes of every kind.
std::vector<std::string> FrameLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "N%dTST-%d>APRS,WIDE1-1,WIDE2-%d:!4903.%02dN/07201.%02dW-Frame %d <0x%02x><0xff>%s", i % 10,
                  i % 16, i % 3 + 1, i, i * 3 % 60, i, i * 7,
                  std::string(static_cast<std::size_t>(3 * i), '~').c_str());
    lines.emplace_back(line);
  }
  return lines;
}

struct PeerCase {
  const char* Name;
  const char* Modem;  // tonegate-encode's modem options
  const char* AtestOptions;
};

void PrintTo(const PeerCase& c, std::ostream* out) {
  *out << c.Name << ", tonegate-encode -m " << c.Modem;
}

class PeerEncode : public ::testing::TestWithParam<PeerCase> {};

// Writes the frames file into the folder; the frames without their FCS.
std::vector<std::string> WriteFrames(const test::TempDir& dir) {
  std::string text;
  std::vector<std::string> sent;
  for (const std::string& line : FrameLines()) {
    text += line + "\n";
    std::string error;
    sent.push_back(test::WithoutFcs(UiFrameFromLine(line, error).value_or("")));
  }
  test::WriteFile(dir / "frames.txt", text);
  return sent;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_P(PeerEncode, AtestDecodesEveryFrame) {
  ASSERT_TRUE(test::ProgramsAvailable({"atest"})) << "atest missing (scripts/install-deps)";
  const PeerCase& c = GetParam();
  const test::TempDir dir(std::string("peer-encode-") + c.Name);
  const std::vector<std::string> sent = WriteFrames(dir);
  const std::string wav = (dir / "out.wav").string();
  // Single frames and frames back to back, at full amplitude and with the transmitter off tune.
  for (const std::string options : {"-n 1", "-n 4 --offset 20 --diddles 2"}) {
    const test::ToolRun run =
        test::RunTool(TONEGATE_ENCODE_TOOL, std::string("-m ") + c.Modem + " " + options + " -o " + wav +
                                                " " + (dir / "frames.txt").string());
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(test::ParseAtestHex(
                  test::CommandOutput(std::string("atest -h ") + c.AtestOptions + " " + wav).value_or("")),
              sent)
        << options;
  }
}

INSTANTIATE_TEST_SUITE_P(Afsk, PeerEncode,
                         ::testing::Values(PeerCase{"1200", "1", ""}, PeerCase{"300", "0", "-B 300"}),
                         [](const auto& info) { return std::string("Afsk") + info.param.Name; });

// The 9600-baud modem at 48000 Hz, and resampled to the other rates people record at.
INSTANTIATE_TEST_SUITE_P(G3ruh, PeerEncode,
                         ::testing::Values(PeerCase{"48000", "12", "-B 9600"},
                                           PeerCase{"44100", "12 -r 44100", "-B 9600"},
                                           PeerCase{"96000", "12 -r 96000", "-B 9600"}),
                         [](const auto& info) { return std::string("G3ruh") + info.param.Name; });

// With FX.25 on, atest finds every block's tag without a wrong bit, decodes the block with the code
// we chose, and reports every frame once, in single transmissions and back to back.
TEST(PeerEncodeFx25, AtestDecodesEveryBlock) {
  ASSERT_TRUE(test::ProgramsAvailable({"atest"})) << "atest missing (scripts/install-deps)";
  const test::TempDir dir("peer-encode-fx25");
  const std::vector<std::string> sent = WriteFrames(dir);
  const std::string wav = (dir / "out.wav").string();
  struct Case {
    const char* Modem;  // tonegate-encode's modem options
    const char* Atest;
    int Check;
  };
  for (const Case c : {Case{"1", "", 16}, Case{"1", "", 32}, Case{"1", "", 64}, Case{"12", "-B 9600", 32}}) {
    for (const std::string options : {"-n 1", "-n 4"}) {
      const std::string what = std::string("-m ") + c.Modem + " --fx25 " + std::to_string(c.Check) + " " + options;
      const test::ToolRun run =
          test::RunTool(TONEGATE_ENCODE_TOOL, what + " -o " + wav + " " + (dir / "frames.txt").string());
      ASSERT_EQ(run.Status, 0) << run.Output;
      const std::string output =
          test::CommandOutput(std::string("atest -h -d x ") + c.Atest + " " + wav).value_or("");
      EXPECT_EQ(test::ParseAtestHex(output), sent) << what;
      EXPECT_EQ(Occurrences(output, "FEC complete"), sent.size()) << what;
      EXPECT_EQ(Occurrences(output, "with 0 bit errors"), sent.size()) << what;
      EXPECT_EQ(Occurrences(output, " & " + std::to_string(c.Check) + " check bytes"), sent.size()) << what;
    }
  }
}

}  // namespace
}  // namespace tonegate
