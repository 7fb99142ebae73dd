// The KISS server behind a fake transport: clients' streams cut anywhere and interleaved, clients
// coming and going, transmit opportunities taking their frames. Escaping must round-trip, and
// every frame a client is sent must be one FEND-framed piece.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/kiss_server.h"
#include "host_streams.h"

namespace {

using namespace tonegate;

// What a client is sent: FEND-framed pieces, each a data frame or an acknowledgement of port 1
// or 2, none cut off.
bool WholeFrames(const std::string& stream) {
  if (stream.empty()) return true;
  if (stream.front() != kFend || stream.back() != kFend) return false;
  std::size_t start = 1;
  while (start < stream.size()) {
    const std::size_t end = stream.find(kFend, start);
    if (end > start) {
      const auto command = static_cast<std::uint8_t>(stream[start]);
      if ((command & 0x0F) != 0x00 && (command & 0x0F) != 0x0C) return false;
      if ((command >> 4) > 1) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  if (KissUnescape(KissEscape(input.Rest())) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();

  fuzz::FuzzInput steps(data, size);
  Settings settings;
  const std::uint8_t setup = steps.Byte();
  settings.DualChan = (setup & 1) != 0;
  settings.Channel[1].KISSOptimization = (setup & 2) != 0;
  FakeTransport transport;
  KissServer server(settings, transport);
  transport.SetEvents(&server);
  PerChannel<FrameList> txLists;
  fuzz::FeedClients(steps, transport, [&] {
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      server.MoveToTransmit(channel, txLists[channel], [](const std::string&) {});
      // What goes on the air comes back to the clients, as the receiver would hand it over.
      for (const std::string& frame : txLists[channel]) server.KissSendToClients(channel, frame);
      txLists[channel].clear();
      server.KissSendAcks(channel);
    }
  });
  for (const auto& [connection, sent] : transport.Sent) {
    if (!WholeFrames(sent)) std::abort();
  }
  return 0;
}
