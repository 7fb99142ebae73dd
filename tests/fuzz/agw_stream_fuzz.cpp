// The AGWPE server behind a fake transport and the admission gate, with the real link layer on a
// fixed clock: clients' streams cut anywhere and interleaved, every kind of request, links and
// their timers. Whatever the clients send, what the server sends each of them must be whole
// AGWPE frames, and the transmit queues stay within their bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/agw_frame.h"
#include "host/admission_gate.h"
#include "host/agw_server.h"
#include "host/client_roster.h"
#include "host_streams.h"
#include "link/link_layer.h"

namespace {

using namespace tonegate;

// The server and the link layer refer to each other; the link layer is only used once requests
// arrive, so it may be built second.
struct AgwStation {
  explicit AgwStation(const Settings& settings)
      : gate(settings, queues, clock, ui),
        roster(clock, ui),
        server(settings, transport, link, gate, roster, clock),
        link(settings, clock, server, {}) {
    transport.SetEvents(&server);
  }
  FakeTransport transport;
  FixedClock clock;
  FakeUi ui;
  PerChannel<TransmitQueue> queues;
  AdmissionGate gate;
  ClientRoster roster;
  AgwServer server;
  LinkLayer link;
};

// A stream of whole frames: 36-byte headers, each followed by the data length it states.
bool WholeFrames(std::string_view stream) {
  while (!stream.empty()) {
    if (stream.size() < kAgwHeaderLength) return false;
    std::uint64_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<std::uint8_t>(stream[28 + i]);
    if (stream.size() - kAgwHeaderLength < length) return false;
    stream.remove_prefix(kAgwHeaderLength + length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  Settings settings;
  const std::uint8_t setup = input.Byte();
  settings.DualChan = (setup & 1) != 0;
  settings.Channel[1].KISSOptimization = (setup & 2) != 0;
  settings.Channel[2].KISSOptimization = (setup & 4) != 0;
  AgwStation station(settings);
  PerChannel<bool> playing;
  fuzz::FeedClients(input, station.transport, [&] {
    station.clock.Millis += 1000;
    station.link.LinkTick(playing);
    for (TransmitQueue& queue : station.queues) {
      if (queue.List().size() > 4 * kTransmitBound.Frames) std::abort();
      queue = {};  // as if sent
    }
  });
  for (const auto& [connection, sent] : station.transport.Sent) {
    if (!WholeFrames(sent)) std::abort();
  }
  return 0;
}
