// tonegate-decode as a user meets it: its lines, its summary and its errors.

#include <gtest/gtest.h>

#include <algorithm>

#include "config/modem_types.h"
#include "decode_support.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

// The decoder's path, defined by the build.
const std::string kTool = TONEGATE_DECODE_TOOL;
const std::string kEncodeTool = TONEGATE_ENCODE_TOOL;

// Hides test::RunTool in this file so that each test passes only the decoder's arguments.
test::ToolRun RunTool(const std::string& arguments) {
  return test::RunTool(kTool, arguments);
}

TEST(DecodeTool, PrintsEachFrameWithItsPositionAndASummary) {
  // A missing gen_packets fails the test instead of skipping it.
  if (!test::ProgramsAvailable({"gen_packets"})) FAIL() << "gen_packets missing (scripts/install-deps)";
  const test::TempDir dir("decode-tool");
  test::WriteFile(dir / "frames.txt", "N0CALL-7>APRS,WIDE1-1:hello\nN1CALL>CQ:second\n");
  // The right-channel run below relies on this file having a second channel.
  ASSERT_TRUE(test::CommandOutput("gen_packets -r 11025 -2 -o " + (dir / "two.wav").string() + " " +
                                  (dir / "frames.txt").string()));
  const std::string wav = (dir / "two.wav").string();

  const test::ToolRun left = RunTool("--hex " + wav);
  EXPECT_EQ(left.Status, 0);
  // The monitor line must be followed directly by its hex dump; the text's newline is printed as
  // <0x0a>.
  EXPECT_NE(left.Output.find("  +++     N0CALL-7>APRS,WIDE1-1:hello<0x0a>\n    000: 82 a0 a4 a6 40 40 e0"),
            std::string::npos)
      << left.Output;
  EXPECT_NE(left.Output.find("N1CALL>CQ:second<0x0a>"), std::string::npos) << left.Output;
  // The summary names the file, the frame count and, below, the speed against real time.
  EXPECT_NE(left.Output.find(wav + ": 2 frames in "), std::string::npos) << left.Output;
  EXPECT_NE(left.Output.find(" x real time)\n"), std::string::npos) << left.Output;

  // The same file through the right channel, with the modem given by name and the fan options set;
  // only the first frame is checked.
  const test::ToolRun right =
      RunTool("--channel right -m \"afsk ax.25 1200bd\" -p 2 -s 30 -e 6 -b single -t 50 " + wav);
  EXPECT_EQ(right.Status, 0);
  EXPECT_NE(right.Output.find("N0CALL-7>APRS,WIDE1-1:hello<0x0a>"), std::string::npos) << right.Output;
}

TEST(DecodeTool, EveryModemTypeComesBackFromTheEncoder) {
  const test::TempDir dir("decode-tool-types");
  test::WriteFile(dir / "frames.txt",
                  "N0CALL-7>APRS,WIDE1-1:first frame of the round trip\n"
                  "N1CALL>CQ:second<0x7e><0xff><0xff>\n"
                  "N2CALL-15>ID:the third, somewhat longer than the others\n");
  const std::string wav = (dir / "sent.wav").string();
  // Each modem type is encoded and then decoded by name, so encoder and decoder must agree on
  // every type's name and signal.
  for (int type = 0; type < kModemTypeCount; ++type) {
    const std::string name(kModemTypes[static_cast<std::size_t>(type)].Name);
    const test::ToolRun sent =
        test::RunTool(kEncodeTool, "-m " + std::to_string(type) + " -n 3 --snr 20 -o " + wav + " " +
                                       (dir / "frames.txt").string());
    ASSERT_EQ(sent.Status, 0) << name << sent.Output;
    const test::ToolRun received = RunTool("-m \"" + name + "\" " + wav);
    EXPECT_EQ(received.Status, 0) << name;
    EXPECT_NE(received.Output.find(wav + ": 3 frames in "), std::string::npos) << name << "\n"
                                                                               << received.Output;
    // Each line the encoder printed ("seconds  frame") names a frame the decoder printed.
    std::size_t lines = 0;
    // The encoder's output is split by hand; a last line without a newline is still taken.
    for (std::size_t at = 0; at < sent.Output.size();) {
      const std::size_t end = sent.Output.find('\n', at);
      const std::string line = sent.Output.substr(at, end - at);
      at = end == std::string::npos ? sent.Output.size() : end + 1;
      // The frame text starts at the first double space after the leading spaces: "    0.100
      // N0CALL..." gives "N0CALL...".
      const std::size_t text = line.find("  ", line.find_first_not_of(' '));
      // Skips blank lines, the summary line that starts with the file name, and lines without that
      // gap.
      if (line.empty() || line.starts_with(wav) || text == std::string::npos) continue;
      ++lines;
      // The trailing newline makes a decoded frame that merely begins with the sent text not
      // count.
      EXPECT_NE(received.Output.find(line.substr(text) + "\n"), std::string::npos) << name << ": " << line;
    }
    EXPECT_EQ(lines, 3u) << name << "\n" << sent.Output;
    // FEC modem types also print an error count, which must be zero here.
    if (kModemTypes[static_cast<std::size_t>(type)].Class == ModemFamily::kFec) {
      EXPECT_NE(received.Output.find("  Err: 0 dF: "), std::string::npos) << received.Output;
    }
  }
}

// Without --all the decoder shows and counts only the frame with the usual PID; with --all both
// appear, the other tagged NON-AX25.
TEST(DecodeTool, FramesThatAreNotAX25ShowOnlyWithAll) {
  const test::TempDir dir("decode-tool-all");
  // A UI frame from N0CALL to APRS with PID 0x01, which no AX.25 layer carries, then a valid one.
  test::WriteFile(dir / "frames.txt", "82a0a4a6404060 9c6086829898 61 03 01 6f6464\n"
                                      "82a0a4a6404060 9c6086829898 61 03 f0 6f6b\n");
  const std::string wav = (dir / "sent.wav").string();
  ASSERT_EQ(test::RunTool(kEncodeTool, "--hex -n 2 -o " + wav + " " + (dir / "frames.txt").string()).Status, 0);

  const test::ToolRun filtered = RunTool(wav);
  EXPECT_NE(filtered.Output.find("N0CALL>APRS:ok"), std::string::npos) << filtered.Output;
  EXPECT_NE(filtered.Output.find(": 1 frames in "), std::string::npos) << filtered.Output;
  const test::ToolRun all = RunTool("--all " + wav);
  EXPECT_NE(all.Output.find("  NON-AX25  N0CALL>APRS:odd"), std::string::npos) << all.Output;
  EXPECT_NE(all.Output.find(": 2 frames in "), std::string::npos) << all.Output;
}

// A file that cannot be read gives status 1 and a message of exactly one line.
TEST(DecodeTool, ReportsAFileItCannotReadInOneLine) {
  const test::TempDir dir("decode-tool-errors");
  test::WriteFile(dir / "text.wav", "not audio");
  const test::ToolRun bad = RunTool((dir / "text.wav").string());
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Output.rfind("tonegate-decode: cannot read '", 0), 0u) << bad.Output;
  EXPECT_EQ(std::count(bad.Output.begin(), bad.Output.end(), '\n'), 1) << bad.Output;

  // Bad usage gives status 2: nine pairs, or no arguments at all.
  EXPECT_EQ(RunTool("--pairs 9 x.wav").Status, 2);
  EXPECT_EQ(RunTool("").Status, 2);
  // The 9600-baud modem runs at 48000 Hz unless told otherwise, and not below 38400 Hz.
  const test::ToolRun slow = RunTool("-m 12 -r 22050 x.wav");
  // The message names the channel and the modem and begins the output.
  EXPECT_EQ(slow.Status, 2);
  EXPECT_EQ(slow.Output.rfind(
                "tonegate-decode: Channel A: FSK G3RUH 9600bd needs a sample rate of at least 38400 Hz", 0),
            0u)
      << slow.Output;
}

}  // namespace
}  // namespace tonegate
