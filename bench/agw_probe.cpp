// An AGWPE client that asks a TNC what host programs ask and wait for, and prints one line per
// check: "check<TAB>what came back". Run by bench/client-run, which arranges the TNC's receive
// audio: a UI frame from N0AIR to APZTG ("heard by the probe") some seconds after the start, later
// a connect request from N0AIR to N0PRB, and later still N0AIR's acknowledgements of a disconnect.
// Last, the probe calls N0NONE, which never answers.
// The frames the probe sends go on the air; the caller decodes them from the transmitted audio.
//   agw_probe PORT
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agw_wire.h"
#include "probe_stream.h"

namespace {

using probe::Report;
constexpr const char* kOwn = "N0PRB";
constexpr const char* kRemote = "N0AIR";

// One connection to the TNC and everything it has sent so far.
class Connection {
 public:
  explicit Connection(int port) : fd_(probe::ConnectWithin(agw::ConnectLoopback, port)) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Open() const { return fd_ >= 0; }

  void Send(char kind, const std::string& from = "", const std::string& to = "", const std::string& data = "",
            int port = 0) {
    agw::SendAll(fd_, agw::Encode(kind, from, to, data, port));
  }

  std::optional<agw::Frame> Await(const std::function<bool(const agw::Frame&)>& match, double seconds) {
    return received_.Await(match, seconds);
  }
  std::optional<agw::Frame> AwaitKind(char kind, double seconds) {
    return Await([kind](const agw::Frame& f) { return f.Kind == kind; }, seconds);
  }
  void Listen(double seconds) { received_.Listen(seconds); }
  const std::vector<agw::Frame>& Seen() const { return received_.Seen(); }

 private:
  int fd_;
  probe::Stream<agw::Frame> received_{fd_, agw::Next};
};

std::uint32_t Le32(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && at + i < data.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
  return value;
}

// A notice's text without its line ends and NUL padding.
std::string Text(const std::string& data) {
  std::string text;
  for (const char c : data) {
    if (c == '\r' || c == '\n') {
      text += ' ';
    } else if (c != '\0') {
      text += c;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Number(const std::optional<agw::Frame>& reply) {
  return reply ? std::to_string(Le32(reply->Data, 0)) : "no reply";
}

// The one data byte of an 'X' reply: 1 registered, 0 refused.
std::string Registered(const std::optional<agw::Frame>& reply) {
  return reply && !reply->Data.empty() ? std::to_string(static_cast<unsigned char>(reply->Data[0])) : "no reply";
}

bool Carries(const agw::Frame& frame, char kind, const std::string& text) {
  return frame.Kind == kind && frame.Data.find(text) != std::string::npos;
}

// 'V' data: the count of digipeaters, their 10-byte fields, the information.
std::string ViaData(const std::vector<std::string>& digipeaters, const std::string& info) {
  std::string data(1, static_cast<char>(digipeaters.size()));
  for (const std::string& call : digipeaters) data += agw::CallField(call);
  return data + info;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: agw_probe PORT\n");
    return 2;
  }
  // A TNC that goes away must not end the probe before it has reported.
  std::signal(SIGPIPE, SIG_IGN);
  const int port = std::atoi(argv[1]);
  Connection a(port);
  if (!a.Open()) {
    Report("connects", "no AGWPE server");
    return 1;
  }

  a.Send('R');
  const auto version = a.AwaitKind('R', 5);
  Report("'R' version", version ? std::to_string(Le32(version->Data, 0)) + "." +
                                      std::to_string(Le32(version->Data, 4))
                                : "no reply");
  a.Send('G');
  const auto ports = a.AwaitKind('G', 5);
  Report("'G' port count", ports ? ports->Data.substr(0, ports->Data.find(';')) : "no reply");
  a.Send('g');
  const auto abilities = a.AwaitKind('g', 5);
  Report("'g' port capabilities", abilities ? std::to_string(abilities->Data.size()) + " bytes" : "no reply");

  a.Send('X', kOwn);
  Report("'X' registers N0PRB", Registered(a.AwaitKind('X', 5)));
  a.Send('m');
  a.Send('k');
  a.Send('M', kOwn, "APZTG", "probe M on port 0");
  a.Send('V', kOwn, "APZTG", ViaData({"N0DIG*", "WIDE2-1"}, "probe V via N0DIG*"));
  a.Send('M', kOwn, "APZTG", "probe M on port 255", 255);
  a.Send('y');
  Report("'y' right after three frames", Number(a.AwaitKind('y', 5)));
  a.Listen(4);
  a.Send('y');
  Report("'y' once they are sent", Number(a.AwaitKind('y', 5)));

  const std::string heard = "heard by the probe";
  Report("'U' monitor of a heard frame",
         a.Await([&](const agw::Frame& f) { return Carries(f, 'U', heard); }, 20) ? "shown" : "not shown");
  const auto raw = a.Await([&](const agw::Frame& f) { return Carries(f, 'K', heard); }, 2);
  Report("'K' raw frame's call fields",
         !raw ? "no raw frame" : raw->From.empty() && raw->To.empty() ? "empty" : raw->From + ">" + raw->To);
  int own = 0;
  for (const agw::Frame& f : a.Seen()) own += Carries(f, 'T', "probe ") ? 1 : 0;
  Report("'T' monitor of own frames (3 sent)", std::to_string(own));
  a.Send('H');
  Report("'H' heard stations", a.AwaitKind('H', 2) ? "reply" : "no reply");

  const auto connected = a.AwaitKind('C', 20);
  Report("'C' incoming link from N0AIR", connected ? Text(connected->Data) : "no notice");
  // N0AIR never acknowledges this data: it stays outstanding on the link.
  a.Send('D', kOwn, kRemote, "probe data\r");
  a.Listen(1);
  a.Send('Y', kOwn, kRemote);
  Report("'Y' after one 'D', own call first", Number(a.AwaitKind('Y', 1.5)));
  a.Send('Y', kRemote, kOwn);
  Report("'Y' after one 'D', calls swapped", Number(a.AwaitKind('Y', 1.5)));
  a.Send('d', kOwn, kRemote);
  const auto ended = a.AwaitKind('d', 15);
  Report("'d' ends the link", ended ? Text(ended->Data) : "no reply");
  a.Send('d', kOwn, "N0NONE");
  const auto none = a.AwaitKind('d', 3);
  Report("'d' for no link", none ? Text(none->Data) : "no reply");

  // Registrations belong to the client that made them.
  Connection b(port);
  b.Send('X', kOwn);
  const std::string second = Registered(b.AwaitKind('X', 5));
  Report("'X' same call, second client", second);
  // Only when the second client was refused does its 'x' show whether it can take the first's call.
  std::string kept = "not tried (the second 'X' was not refused)";
  if (second == "0") {
    b.Send('x', kOwn);
    b.Send('X', kOwn);
    const std::string again = Registered(b.AwaitKind('X', 5));
    kept = again == "0" ? "registration kept" : again == "1" ? "registration removed" : again;
  }
  Report("'x' from another client", kept);

  // A connect with a PID ('c') to a station that does not answer, given up by 'd'.
  a.Send('c', kOwn, "N0NONE");
  a.Listen(2);
  a.Send('d', kOwn, "N0NONE");
  const auto givenUp = a.AwaitKind('d', 5);
  Report("'d' while 'c' still calls", givenUp ? Text(givenUp->Data) : "no reply");
  return 0;
}
