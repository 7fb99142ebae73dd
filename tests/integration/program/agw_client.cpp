// A small AGWPE client for the program tests: connects from one call to another, sends a line
// once connected, waits until the answer contains the expected text, disconnects, and prints
// every frame it received.
//   agw_client PORT MYCALL DESTCALL LINE EXPECTED SECONDS
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agw_wire.h"

namespace {

// Bytes 32–126 are printed as they are and any other byte as <0xNN>, so "\r" becomes <0x0d> and
// each frame stays on one printed line.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127) {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02x>", u);
      text += hex;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 on wrong arguments and 1 on failure, and with 0 only when the answer was seen and
  // the disconnect arrived.
  if (argc != 7) {
    std::fprintf(stderr, "usage: agw_client PORT MYCALL DESTCALL LINE EXPECTED SECONDS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string myCall = argv[2];
  const std::string destCall = argv[3];
  const std::string line = std::string(argv[4]) + "\r";
  const std::string expected = argv[5];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[6]));

  const int fd = agw::ConnectLoopback(port);
  if (fd < 0) {
    std::perror("connect");
    return 1;
  }
  const auto send = [&](const std::string& bytes) { return agw::SendAll(fd, bytes); };
  // The connect request 'C' is sent first; the line is sent only after a 'C' frame comes back.
  send(agw::Encode('C', myCall, destCall, ""));

  std::string buffer;
  bool answered = false;
  bool disconnected = false;
  while (!disconnected && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // The 100 ms poll lets the deadline be checked even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    // Next removes each complete frame from buffer and leaves a partial one there for the next
    // read.
    while (const std::optional<agw::Frame> frame = agw::Next(buffer)) {
      const char kind = frame->Kind;
      const std::string& from = frame->From;
      const std::string& to = frame->To;
      const std::string& data = frame->Data;
      std::printf("%c %s %s %s\n", kind, from.c_str(), to.c_str(), Printable(data).c_str());
      std::fflush(stdout);
      if (kind == 'C') send(agw::Encode('D', myCall, destCall, line));
      // answered makes sure the disconnect request 'd' is sent only once, even if later data
      // frames also contain the expected text.
      if (kind == 'D' && data.find(expected) != std::string::npos && !answered) {
        answered = true;
        send(agw::Encode('d', myCall, destCall, ""));
      }
      if (kind == 'd') disconnected = true;
    }
  }
  ::close(fd);
  return answered && disconnected ? 0 : 1;
}
