// The input level of each received frame, on request, from tonegate-decode and from the headless
// program: what a station without a window sets its receiver's volume by.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio_file.h"
#include "decode_support.h"
#include "dsp/input_level.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

// The figures before " dBFS" in the output, in order.
std::vector<double> Levels(const std::string& output) {
  std::vector<double> levels;
  // Each " dBFS" is found in turn, and the figure is the text after the nearest space or "["
  // before it: "[-21.3 dBFS]" gives -21.3; strtod makes 0 of anything else.
  for (std::size_t at = output.find(" dBFS"); at != std::string::npos; at = output.find(" dBFS", at + 1)) {
    const std::size_t start = output.find_last_of(" [", at - 1) + 1;
    levels.push_back(std::strtod(output.substr(start, at - start).c_str(), nullptr));
  }
  return levels;
}

// The peak of the left channel at 11025 Hz, in dBFS via PeakDbfs.
float FilePeakDbfs(const std::string& path) {
  std::string error;
  const std::optional<AudioChannel> audio = ReadAudioChannel(path, 0, 11025, error);
  // An unreadable file gives 0, which the check against -1 dB below then fails.
  if (!audio) return 0;
  float peak = 0;
  for (const float s : audio->Samples) peak = std::max(peak, std::fabs(s));
  return PeakDbfs(peak);
}

TEST(FrameLevel, DecodeAndHeadlessTellEachFramesInputLevelOnRequest) {
  if (!test::ProgramsAvailable({"sox"})) FAIL() << "sox missing (scripts/install-deps)";
  const test::TempDir dir("frame-level");
  test::WriteFile(dir / "frames.txt", "N0CALL-7>APRS,WIDE1-1:first\nN1CALL>CQ:second, a little longer\n");
  const std::string loud = (dir / "loud.wav").string();
  const std::string quiet = (dir / "quiet.wav").string();
  ASSERT_EQ(
      test::RunTool(TONEGATE_ENCODE_TOOL, "-m 1 -o " + loud + " " + (dir / "frames.txt").string()).Status, 0);
  // sox -D turns dither off, so the quiet copy is the loud one exactly 20 dB down.
  ASSERT_TRUE(test::CommandOutput("sox -D " + loud + " " + quiet + " vol -20dB"));
  const double peak = FilePeakDbfs(loud);
  ASSERT_LT(peak, -1.0);

  const test::ToolRun plain = test::RunTool(TONEGATE_DECODE_TOOL, "-m 1 " + loud);
  // Without --level no level is printed.
  EXPECT_EQ(plain.Output.find("dBFS"), std::string::npos) << "only on request";
  const test::ToolRun loudRun = test::RunTool(TONEGATE_DECODE_TOOL, "--level -m 1 " + loud);
  const test::ToolRun quietRun = test::RunTool(TONEGATE_DECODE_TOOL, "--level -m 1 " + quiet);
  EXPECT_NE(loudRun.Output.find(" dBFS  N0CALL-7>APRS,WIDE1-1:first"), std::string::npos) << loudRun.Output;
  const std::vector<double> loudLevels = Levels(loudRun.Output);
  const std::vector<double> quietLevels = Levels(quietRun.Output);
  ASSERT_EQ(loudLevels.size(), 2u) << loudRun.Output;
  ASSERT_EQ(quietLevels.size(), 2u) << quietRun.Output;
  for (std::size_t i = 0; i < 2; ++i) {
    // Each frame's level follows the file's peak within 0.3 dB, and the quiet copy reads 20 dB
    // lower within 0.15 dB.
    EXPECT_NEAR(loudLevels[i], peak, 0.3) << loudRun.Output;
    EXPECT_NEAR(quietLevels[i], loudLevels[i] - 20, 0.15) << quietRun.Output;
  }

  // The headless program, its settings on AFSK 1200 and no servers, the same file as its input.
  test::WriteFile(dir / "tonegate.ini", "[Init]\nPriority=0\n[Modem]\nModemType1=1\n[AGWHost]\nServer=0\n");
  // The headless program reads the quiet file as its audio input.
  const std::string headless = std::string(TONEGATE_PROGRAM) + " --headless --fast --config " +
                               (dir / "tonegate.ini").string() + " --audio-in " + quiet;
  // RunTool joins program and arguments with a space, so the whole headless command line serves as
  // the program.
  const test::ToolRun withLevels = test::RunTool(headless, "--levels");
  EXPECT_EQ(withLevels.Status, 0) << withLevels.Output;
  EXPECT_NE(withLevels.Output.find("1:Fm N0CALL-7 To APRS Via WIDE1-1 <UI C Pid=F0 Len=5>"),
            std::string::npos)
      << withLevels.Output;
  const std::size_t header = withLevels.Output.find("<UI C Pid=F0 Len=5>");
  // The level, in brackets, must end the header line, just before the frame's text on the next
  // line.
  const std::size_t level = withLevels.Output.find(" dBFS]\nfirst", header);
  EXPECT_NE(level, std::string::npos) << "the level closes the first line" << withLevels.Output;
  const std::vector<double> headlessLevels = Levels(withLevels.Output);
  ASSERT_EQ(headlessLevels.size(), 2u) << withLevels.Output;
  // The headless program and tonegate-decode agree within 0.05 dB on the same file.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(headlessLevels[i], quietLevels[i], 0.05);
  // Without --levels there is no level.
  EXPECT_EQ(test::RunTool(headless, "").Output.find("dBFS"), std::string::npos) << "only on request";
}

}  // namespace
}  // namespace tonegate
