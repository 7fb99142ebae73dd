// Drives a connected-mode exchange between two TNCs through their AGWPE servers: the callee
// registers its call, the caller connects, both send the same amount of data at once, and the
// caller disconnects when everything has arrived. Prints the set-up time, the transfer time and
// any fault; exits 0 only when both streams arrived intact and in order and both sides saw the end
// of the link.
//   link_exchange CALLER_PORT CALLER_CALL CALLER_BLOCK CALLEE_PORT CALLEE_CALL CALLEE_BLOCK BYTES SECONDS
// BLOCK is the size of the data blocks each side hands to its TNC.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "agw_wire.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Printable bytes from a generator of its own per side, so a lost, repeated or misplaced block shows.
std::string Stream(std::uint32_t seed, std::size_t length) {
  std::string bytes;
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes += static_cast<char>('!' + (state >> 24) % 94);
  }
  return bytes;
}

struct Side {
  Side(const char* name, const char* port, const char* call, const char* block)
      : Name(name), Port(std::atoi(port)), Call(call), Block(std::strtoul(block, nullptr, 10)) {}

  const char* Name;
  int Port;
  std::string Call;
  std::size_t Block;
  int Fd = -1;
  std::string Buffer;
  std::string Received;
  bool Connected = false;
  bool Disconnected = false;
};

std::string Check(const Side& side, const std::string& want) {
  if (side.Received == want) return "";
  std::size_t at = 0;
  while (at < side.Received.size() && at < want.size() && side.Received[at] == want[at]) ++at;
  return std::string(side.Name) + " received " + std::to_string(side.Received.size()) + " of " +
         std::to_string(want.size()) + " bytes, first difference at byte " + std::to_string(at);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr,
                 "usage: link_exchange CALLER_PORT CALLER_CALL CALLER_BLOCK CALLEE_PORT CALLEE_CALL "
                 "CALLEE_BLOCK BYTES SECONDS\n");
    return 2;
  }
  Side caller("caller", argv[1], argv[2], argv[3]);
  Side callee("callee", argv[4], argv[5], argv[6]);
  const std::size_t bytes = std::strtoul(argv[7], nullptr, 10);
  const auto deadline = Clock::now() + std::chrono::seconds(std::atoi(argv[8]));
  const std::string fromCaller = Stream(1, bytes);
  const std::string fromCallee = Stream(2, bytes);

  for (Side* side : {&caller, &callee}) {
    while ((side->Fd = agw::ConnectLoopback(side->Port)) < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (side->Fd < 0) {
      std::printf("fault: no AGWPE server on port %d\n", side->Port);
      return 1;
    }
    agw::SendAll(side->Fd, agw::Encode('X', side->Call, "", ""));
  }
  // Both calls registered and the stations settled before the clock starts: the set-up time is
  // the link layers' alone.
  for (Side* side : {&caller, &callee}) {
    bool registered = false;
    while (!registered) {
      pollfd p{side->Fd, POLLIN, 0};
      char chunk[4096];
      const ssize_t n = ::poll(&p, 1, 10'000) == 1 ? ::read(side->Fd, chunk, sizeof chunk) : 0;
      if (n <= 0) {
        std::printf("fault: the %s's TNC did not answer the registration\n", side->Name);
        return 1;
      }
      side->Buffer.append(chunk, static_cast<std::size_t>(n));
      while (const std::optional<agw::Frame> frame = agw::Next(side->Buffer))
        registered |= frame->Kind == 'X';
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const auto sendAll = [](Side& from, const Side& to, const std::string& data) {
    for (std::size_t pos = 0; pos < data.size(); pos += from.Block) {
      agw::SendAll(from.Fd, agw::Encode('D', from.Call, to.Call, data.substr(pos, from.Block)));
    }
  };

  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> connected;
  std::optional<Clock::time_point> delivered;
  std::string fault;
  agw::SendAll(caller.Fd, agw::Encode('C', caller.Call, callee.Call, ""));
  auto nextReport = start + std::chrono::seconds(10);

  while (Clock::now() < deadline && !(caller.Disconnected && callee.Disconnected)) {
    pollfd fds[2] = {{caller.Fd, POLLIN, 0}, {callee.Fd, POLLIN, 0}};
    ::poll(fds, 2, 100);
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Side& side = i == 0 ? caller : callee;
      Side& other = i == 0 ? callee : caller;
      char chunk[4096];
      const ssize_t n = ::read(side.Fd, chunk, sizeof chunk);
      if (n <= 0) {
        std::printf("fault: the %s's TNC closed the connection\n", side.Name);
        return 1;
      }
      side.Buffer.append(chunk, static_cast<std::size_t>(n));
      while (const std::optional<agw::Frame> frame = agw::Next(side.Buffer)) {
        switch (frame->Kind) {
          case 'C':
            if (side.Connected) break;
            side.Connected = true;
            if (&side == &caller) connected = Clock::now();
            sendAll(side, other, &side == &caller ? fromCaller : fromCallee);
            break;
          case 'D':
            side.Received += frame->Data;
            break;
          case 'd':
            if (!delivered && fault.empty())
              fault = "the link ended at the " + std::string(side.Name) + "'s side early: " + frame->Data;
            side.Disconnected = true;
            break;
          default:
            break;
        }
      }
    }
    if (!delivered && caller.Received.size() >= bytes && callee.Received.size() >= bytes) {
      delivered = Clock::now();
      agw::SendAll(caller.Fd, agw::Encode('d', caller.Call, callee.Call, ""));
    }
    if (!fault.empty() && !delivered) break;
    if (Clock::now() >= nextReport) {
      std::fprintf(stderr, "%5.0f s: caller has %zu, callee has %zu bytes\n", Seconds(Clock::now() - start),
                   caller.Received.size(), callee.Received.size());
      nextReport += std::chrono::seconds(10);
    }
  }

  if (connected) std::printf("setup %.2f\n", Seconds(*connected - start));
  if (delivered) std::printf("transfer %.1f\n", Seconds(*delivered - *connected));
  if (fault.empty() && !connected) fault = "no connection";
  if (fault.empty() && !delivered) fault = "the data did not arrive in time";
  for (const std::string& difference : {Check(callee, fromCaller), Check(caller, fromCallee)}) {
    if (fault.empty() && !difference.empty()) fault = difference;
  }
  if (fault.empty() && !(caller.Disconnected && callee.Disconnected))
    fault = "the link did not end on both sides";
  if (!fault.empty()) {
    std::printf("fault: %s (caller has %zu, callee has %zu bytes)\n", fault.c_str(), caller.Received.size(),
                callee.Received.size());
    return 1;
  }
  std::printf("intact\n");
  return 0;
}
