/*
 * Helpers shared by the decode and encode integration tests. Shell commands run through popen, and
 * RunTool appends the exit status to the captured text so that both come back through one pipe.
 * atest's coloured hex dumps are stripped of escape sequences and split into frames line by line.
 * Audio files are read as one channel at the receive rate and handed to ReceiveAll.
 */
#include "decode_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "audio_file.h"
#include "hdlc_signal.h"

namespace tonegate::test {

bool ProgramsAvailable(const std::vector<std::string>& programs) {
  for (const std::string& program : programs) {
    // command -v exits non-zero for a name the shell cannot find, so the first missing program
    // ends the check; an empty list yields true.
    if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) return false;
  }
  return true;
}

std::optional<std::string> CommandOutput(const std::string& command) {
  // pclose is the deleter, so the pipe is closed on every return. The appended 2>/dev/null binds
  // to the last command, which for RunTool is the status echo, after the program's own standard
  // error was already joined to its output.
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
  // Only a popen that cannot start gives nullopt; a command that runs and fails still returns
  // whatever it printed.
  if (!pipe) return std::nullopt;
  std::string output;
  char chunk[4096];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get())) output.append(chunk, n);
  return output;
}

ToolRun RunTool(const std::string& program, const std::string& arguments) {
  ToolRun run;
  // The shell prints the exit status last: output "ok\nstatus 2\n" gives Output "ok\n" and Status
  // 2.
  const std::string output =
      CommandOutput(program + " " + arguments + " 2>&1; echo \"status $?\"").value_or("");
  // rfind takes the last "status ", so the word earlier in the program's output does no harm; when
  // it is absent, substr(0, npos) keeps all output and Status stays -1.
  const std::size_t at = output.rfind("status ");
  run.Output = output.substr(0, at);
  // Skips the seven characters of "status "; stoi stops at the newline.
  run.Status = at == std::string::npos ? -1 : std::stoi(output.substr(at + 7));
  return run;
}

namespace {

std::string WithoutColours(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An ESC [ sequence is dropped through its final letter, e.g. ESC[1;32m; the while stops on
    // the letter and the for's ++i steps past it.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// Only lowercase hex digits count; anything else gives -1, which ends a line's bytes.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "  010:  4e d0 22 18        ...   N.\"." : an offset, up to 16 bytes, their characters. The
// bytes, or nothing for any other line.
std::optional<std::string> HexLineBytes(const std::string& line) {
  // A dump line has two spaces, a three-digit hex offset in columns 2 to 4 and ":  " in 5 to 7, so
  // bytes begin at column 8, three columns apart.
  if (line.size() < 10 || line.compare(0, 2, "  ") != 0 || line.compare(5, 3, ":  ") != 0)
    return std::nullopt;
  for (std::size_t i = 2; i < 5; ++i) {
    if (HexDigit(line[i]) < 0) return std::nullopt;
  }
  std::string bytes;
  // At most 16 bytes; a non-hex pair (such as the spaces before the character column) ends the
  // bytes.
  for (std::size_t i = 8; i + 1 < line.size() && bytes.size() < 16; i += 3) {
    const int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(16 * high + low);
    // A byte followed by anything but a space is kept and ends the line.
    if (i + 2 < line.size() && line[i + 2] != ' ') break;
  }
  return bytes;
}

}  // namespace

std::vector<std::string> ParseAtestHex(const std::string& output) {
  std::vector<std::string> frames;
  std::istringstream lines(WithoutColours(output));
  std::string line;
  while (std::getline(lines, line)) {
    // Each DECODED[ line opens a frame and later dump lines extend it; dump lines before the first
    // marker are ignored, and a marker without any gives an empty frame.
    if (line.find("DECODED[") != std::string::npos) frames.emplace_back();
    if (frames.empty()) continue;
    if (const std::optional<std::string> bytes = HexLineBytes(line)) frames.back() += *bytes;
  }
  return frames;
}

std::vector<ReceivedFrame> DecodeAudioFile(const Settings& settings, const std::filesystem::path& path) {
  std::string error;
  // A read failure is a non-fatal test failure that yields no frames, so the caller's comparisons
  // still run and report.
  const std::optional<AudioChannel> audio = ReadAudioChannel(path.string(), 0, settings.RXSampleRate, error);
  EXPECT_TRUE(audio) << path << ": " << error;
  return audio ? ReceiveAll(settings, audio->Samples) : std::vector<ReceivedFrame>{};
}

}  // namespace tonegate::test
