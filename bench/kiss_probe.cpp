// A KISS TCP client that sends what host programs send and prints one line per check:
// "check<TAB>what came back". Run by bench/client-run, whose receive audio carries a UI frame from
// N0AIR with the information "heard <C0><DB> by kiss" some seconds after the start. The probe sends
// a data frame whose information holds the two bytes KISS escapes, and a frame with an
// acknowledgement request (command 12, identifier 12 34); the caller decodes both from the
// transmitted audio.
//   kiss_probe PORT
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "load_clients.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* check, const std::string& result) {
  std::printf("%s\t%s\n", check, result.c_str());
  std::fflush(stdout);
}

// The KISS frames a connection has received, unescaped, command byte first.
class KissStream {
 public:
  explicit KissStream(int fd) : fd_(fd) {}

  // The first frame (received earlier or within the time) that matches.
  std::optional<std::string> Await(const std::function<bool(const std::string&)>& match, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    for (;;) {
      for (const std::string& frame : frames_) {
        if (match(frame)) return frame;
      }
      if (Clock::now() >= deadline || !ReadUntil(deadline)) return std::nullopt;
    }
  }
  const std::vector<std::string>& Frames() const { return frames_; }

 private:
  bool ReadUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return true;
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = buffer_.find('\xC0')) != std::string::npos;) {
      if (end > 0) frames_.push_back(loadbench::KissUnescape(std::string_view(buffer_).substr(0, end)));
      buffer_.erase(0, end + 1);
    }
    return true;
  }

  int fd_;
  std::string buffer_;
  std::vector<std::string> frames_;
};

bool DataFrameWith(const std::string& frame, const std::string& text) {
  return !frame.empty() && (frame[0] & 0x0F) == 0 && frame.find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kiss_probe PORT\n");
    return 2;
  }
  // A TNC that goes away must not end the probe before it has reported.
  std::signal(SIGPIPE, SIG_IGN);
  const int port = std::atoi(argv[1]);
  int fd = -1;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while ((fd = loadbench::Connect(port)) < 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (fd < 0) {
    Report("connects", "no KISS server");
    return 1;
  }
  const std::string out = loadbench::KissUiFrame("N0KSS", "kiss frame \xC0\xDB escaped", std::nullopt) +
                          loadbench::KissUiFrame("N0KSS", "kiss ackmode frame", 0x1234);
  if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
    Report("connects", "the TNC did not take the frames");
    return 1;
  }

  KissStream stream(fd);
  const auto ack = stream.Await([](const std::string& f) { return !f.empty() && (f[0] & 0x0F) == 0x0C; }, 10);
  Report("ACKMODE acknowledgement (id 12 34)",
         !ack                                    ? "none"
         : ack->substr(1) == std::string("\x12\x34") ? "received"
                                                 : "wrong identifier");
  const auto heard = stream.Await([](const std::string& f) { return DataFrameWith(f, "by kiss"); }, 20);
  Report("heard frame with C0 and DB bytes",
         !heard                                                             ? "not received"
         : heard->find(std::string("heard \xC0\xDB by kiss")) != std::string::npos ? "received intact"
                                                                            : "received altered");
  int echoed = 0;
  for (const std::string& f : stream.Frames()) echoed += DataFrameWith(f, "kiss frame") || DataFrameWith(f, "kiss ackmode");
  Report("own frames echoed back", std::to_string(echoed));
  ::close(fd);
  return 0;
}
