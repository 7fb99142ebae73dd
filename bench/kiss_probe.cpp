// A KISS TCP client that sends what host programs send and prints one line per check:
// "check<TAB>what came back". Run by bench/client-run, whose receive audio carries a UI frame from
// N0AIR with the information "heard <C0><DB> by kiss" some seconds after the start. The probe sends
// a data frame whose information holds the two bytes KISS escapes, and a frame with an
// acknowledgement request (command 12, identifier 12 34); the caller decodes both from the
// transmitted audio.
//   kiss_probe PORT
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "load_clients.h"
#include "probe_stream.h"

namespace {

using probe::Report;

// The first KISS frame in the bytes received, unescaped, command byte first.
std::optional<std::string> NextKissFrame(std::string& buffer) {
  for (std::size_t end; (end = buffer.find('\xC0')) != std::string::npos;) {
    std::string frame = loadbench::KissUnescape(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end + 1);
    if (!frame.empty()) return frame;
  }
  return std::nullopt;
}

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
  const int fd = probe::ConnectWithin(loadbench::Connect, port);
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

  probe::Stream<std::string> stream(fd, NextKissFrame);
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
  for (const std::string& f : stream.Seen()) echoed += DataFrameWith(f, "kiss frame") || DataFrameWith(f, "kiss ackmode");
  Report("own frames echoed back", std::to_string(echoed));
  ::close(fd);
  return 0;
}
