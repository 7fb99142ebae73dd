// The headless program as a user runs it, where it used to hang: an input it cannot read, and a
// monitor output that nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace tonegate {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A settings file that keeps the servers off, so runs never meet over a port.
void WriteSettings(const std::filesystem::path& path, const std::string& extra = "") {
  WriteFile(path, "[AGWHost]\nServer=0\n[KISS]\nServer=0\n" + extra);
}

struct Outcome {
  bool Ended = false;  // within the time allowed; otherwise it was killed
  int ExitStatus = -1;
  std::string Stderr;
};

// Runs a program with stdout on the given descriptor and stderr into a file.
Outcome RunProgram(const std::vector<std::string>& args, int stdoutFd,
                   const std::filesystem::path& stderrFile, int timeoutMs) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd ended{pidFd, POLLIN, 0};
  run.Ended = pidFd >= 0 && ::poll(&ended, 1, timeoutMs) == 1;
  if (!run.Ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pidFd >= 0) ::close(pidFd);
  run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Stderr = ReadFile(stderrFile);
  return run;
}

TEST(HeadlessProgramTest, AnInputThatCannotBeReadEndsTheRunWithAnError) {
  const TempDir dir("program-bad-input");
  WriteFile(dir / "not-audio.wav", "RIFF but nothing an audio file needs");
  WriteSettings(dir / "tonegate.ini");
  const int devNull = ::open("/dev/null", O_WRONLY);
  for (const std::string& input : {(dir / "missing.wav").string(), (dir / "not-audio.wav").string()}) {
    for (const bool fast : {true, false}) {
      std::vector<std::string> args = {
          TONEGATE_PROGRAM, "--headless", "--config", (dir / "tonegate.ini").string(), "--audio-in", input};
      if (fast) args.push_back("--fast");
      const Outcome run = RunProgram(args, devNull, dir / "stderr.txt", 20000);
      ASSERT_TRUE(run.Ended) << input << " fast " << fast;
      EXPECT_EQ(run.ExitStatus, 1) << input;
      EXPECT_NE(run.Stderr.find("Error opening wave input device"), std::string::npos) << run.Stderr;
      EXPECT_NE(run.Stderr.find(input), std::string::npos) << run.Stderr;
    }
  }
  ::close(devNull);
}

// One second of silence, 16-bit stereo at 11025 Hz.
void WriteSilence(const std::filesystem::path& path) {
  const std::uint32_t rate = 11025;
  const std::uint32_t bytes = rate * 4;
  std::string wav = "RIFF";
  const auto add32 = [&wav](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  add32(36 + bytes);
  wav += "WAVEfmt ";
  add32(16);
  wav += std::string("\x01\x00\x02\x00", 4);
  add32(rate);
  add32(rate * 4);
  wav += std::string("\x04\x00\x10\x00", 4);
  wav += "data";
  add32(bytes);
  wav += std::string(bytes, '\0');
  WriteFile(path, wav);
}

// The AGWPE port taken by someone else: the program says where and what to do, shows in its
// start-up summary what runs and what does not, and ends with status 1 for the service manager.
TEST(HeadlessProgramTest, ABusyServerPortIsNamedAndEndsTheRun) {
  const TempDir dir("program-busy-port");
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  WriteFile(dir / "tonegate.ini", "[AGWHost]\nServer=1\nPort=" + port + "\n[KISS]\nServer=0\n");
  WriteSilence(dir / "silence.wav");
  const int devNull = ::open("/dev/null", O_WRONLY);
  const Outcome run = RunProgram({TONEGATE_PROGRAM, "--headless", "--config", (dir / "tonegate.ini").string(),
                                  "--audio-in", (dir / "silence.wav").string()},
                                 devNull, dir / "stderr.txt", 20000);
  ::close(devNull);
  ::close(taken);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.ExitStatus, 1);
  for (const std::string& expected : std::vector<std::string>{
           "warning: AGW host port is busy! 127.0.0.1:" + port +
               " is in use: is another Tonegate or TNC running?",
           "info: Channel A (left): AFSK AX.25 300bd, centre 1700 Hz; sound in file " +
               (dir / "silence.wav").string(),
           "out nowhere (no --audio-out)",
           "info: AGWPE server: not listening (127.0.0.1:" + port + " could not be opened)",
           "info: KISS server: off"}) {
    EXPECT_NE(run.Stderr.find(expected), std::string::npos) << expected << "\n" << run.Stderr;
  }
}

// A few hundred frames (QPSK, the quickest to make and decode) decoded from a file as fast as
// possible, the monitor into a pipe of one page that is never read: the text is more than the pipe
// and the program hold, yet the run ends by itself and says that it dropped lines.
TEST(HeadlessProgramTest, AMonitorReaderThatStopsDoesNotHoldTheProgram) {
  const TempDir dir("program-stalled-monitor");
  {
    std::ofstream frames(dir / "frames.txt");
    for (int n = 0; n < 260; ++n)
      frames << "N0CALL-1>APRS,WIDE1-1:frame " << n << ' ' << std::string(220, 'x') << '\n';
  }
  const std::filesystem::path audio = dir / "in.wav";
  const int devNull = ::open("/dev/null", O_WRONLY);
  const Outcome encoded = RunProgram({TONEGATE_ENCODER, "-m", "8", "-n", "20", "--gap", "100", "-o",
                                      audio.string(), (dir / "frames.txt").string()},
                                     devNull, dir / "encode-stderr.txt", 120000);
  ::close(devNull);
  ASSERT_TRUE(encoded.Ended && encoded.ExitStatus == 0) << encoded.Stderr;

  WriteSettings(dir / "tonegate.ini", "[Modem]\nModemType1=8\n");
  int monitor[2];
  ASSERT_EQ(::pipe(monitor), 0);
  ASSERT_GT(::fcntl(monitor[1], F_SETPIPE_SZ, 4096), 0);
  const Outcome run = RunProgram({TONEGATE_PROGRAM, "--headless", "--config", (dir / "tonegate.ini").string(),
                                  "--audio-in", audio.string(), "--fast"},
                                 monitor[1], dir / "stderr.txt", 120000);
  ::close(monitor[1]);
  ::close(monitor[0]);
  ASSERT_TRUE(run.Ended) << "the program waited for its reader";
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  EXPECT_NE(run.Stderr.find("lines dropped"), std::string::npos) << run.Stderr;
}

}  // namespace
}  // namespace tonegate
