// What a probe (agw_probe, kiss_probe) has received on its connection to a TNC: the whole frames
// in order of arrival, each handed out at most once by Await.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace probe {

using Clock = std::chrono::steady_clock;

// One line of a probe's result: "check<TAB>result".
inline void Report(const char* check, const std::string& result) {
  std::printf("%s\t%s\n", check, result.c_str());
  std::fflush(stdout);
}

// A connection made by connect(port), tried for 15 s while the TNC may still be starting; -1 when
// nobody listens.
template <typename Connect>
int ConnectWithin(Connect connect, int port) {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  int fd = -1;
  while ((fd = connect(port)) < 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return fd;
}

template <typename Frame>
class Stream {
 public:
  // Takes the first whole frame off the front of the bytes received, if there is one.
  using Next = std::function<std::optional<Frame>(std::string&)>;

  Stream(int fd, Next next) : fd_(fd), next_(std::move(next)) {}

  // The first frame, received earlier or within the time, that matches and was not handed out.
  std::optional<Frame> Await(const std::function<bool(const Frame&)>& match, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
      for (std::size_t i = 0; i < seen_.size(); ++i) {
        if (!taken_[i] && match(seen_[i])) {
          taken_[i] = true;
          return seen_[i];
        }
      }
      if (Clock::now() >= deadline || !ReadUntil(deadline)) return std::nullopt;
    }
  }
  // Reads for this long, keeping what arrives.
  void Listen(double seconds) {
    Await([](const Frame&) { return false; }, seconds);
  }
  const std::vector<Frame>& Seen() const { return seen_; }

 private:
  // False once the connection has ended.
  bool ReadUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return true;
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    while (std::optional<Frame> frame = next_(buffer_)) {
      seen_.push_back(std::move(*frame));
      taken_.push_back(false);
    }
    return true;
  }

  int fd_;
  Next next_;
  std::string buffer_;
  std::vector<Frame> seen_;
  std::vector<bool> taken_;
};

}  // namespace probe
