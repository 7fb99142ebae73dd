#include "app/monitor_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/event_loop.h"

namespace tonegate {
namespace {

using test::RunUntil;

std::string NumberedLine(int n) {
  return "line " + std::to_string(n) + " " + std::string(60, 'x');
}

// Everything readable now from a non-blocking read end.
std::string ReadAvailable(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A reader that stops: every write returns at once, what does not fit is dropped and counted, and
// when the reader comes back it gets an unbroken run of lines, a note with the exact number
// missing, and the lines after. A reader that has gone costs only lines. Both kinds of descriptor
// a headless program meets: a pipe (written through an opening of our own) and a socket, as under
// systemd (written as far as poll says it takes without waiting).
void StallAndResume(int writer, int reader) {
  ASSERT_EQ(::fcntl(reader, F_SETFL, O_NONBLOCK), 0);
  constexpr int kLines = 5000;
  std::string received;
  MonitorOutput output(writer);
  // The descriptor shared with others keeps blocking writes.
  EXPECT_EQ(::fcntl(writer, F_GETFL) & O_NONBLOCK, 0);
  for (int n = 0; n < kLines; ++n) output.WriteLine(NumberedLine(n));
  EXPECT_LE(output.HeldBytes(), MonitorOutput::kMaxHeldBytes);
  EXPECT_GT(output.DroppedLines(), 0u);
  const std::uint64_t dropped = output.DroppedLines();

  ASSERT_TRUE(RunUntil([&] {
    received += ReadAvailable(reader);
    return output.HeldBytes() == 0;
  }));
  output.WriteLine("after the gap");
  ASSERT_TRUE(RunUntil([&] {
    received += ReadAvailable(reader);
    return received.ends_with("after the gap\n");
  }));

  const std::vector<std::string> lines = Lines(received);
  const std::size_t kept = static_cast<std::size_t>(kLines) - dropped;
  ASSERT_EQ(lines.size(), kept + 2);
  for (std::size_t n = 0; n < kept; ++n) ASSERT_EQ(lines[n], NumberedLine(static_cast<int>(n)));
  EXPECT_EQ(lines[kept], "tonegate: " + std::to_string(dropped) + " lines dropped here: the output was not read in time");

  ::close(reader);
  output.WriteLine("nobody reads this");
  output.WriteLine("nor this");
  EXPECT_EQ(output.DroppedLines(), dropped + 2);
}

TEST(MonitorOutputTest, APipeReaderThatStopsCostsLinesNeverTime) {
  ::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
  StallAndResume(ends[1], ends[0]);
  ::close(ends[1]);
}

TEST(MonitorOutputTest, ASocketReaderThatStopsCostsLinesNeverTime) {
  ::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int small = 4096;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  StallAndResume(ends[1], ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace tonegate
