// The KISS server behind a fake transport and the admission gate: clients' streams cut anywhere and
// interleaved, clients coming and going, transmit opportunities taking and playing their frames. Escaping
// must round-trip, and every frame a client is sent must be one FEND-framed piece.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/kiss_parameters.h"
#include "host/kiss_server.h"
#include "host_streams.h"
#include "support/host_fixture.h"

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

// Parameter commands set the channel's values, which stay within their bounds.
class ChannelParameters final : public KissParameterSink {
 public:
  explicit ChannelParameters(Settings& settings) : settings_(settings) {}
  void KissParameter(ConnectionId, int channel, std::uint8_t command, std::uint8_t value) override {
    if (channel != 1 && !(channel == 2 && settings_.DualChan)) std::abort();
    KissParameters& kiss = settings_.Channel[channel].Kiss;
    ApplyKissParameter(kiss, command, value);
    if (kiss.TxDelay == 0 || kiss.TxTail == 0) std::abort();
    if (kiss.Persist && (*kiss.Persist < 32 || *kiss.Persist > 255)) std::abort();
  }

 private:
  Settings& settings_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  if (KissUnescape(KissEscape(input.Rest())) != std::string(reinterpret_cast<const char*>(data), size))
    std::abort();

  fuzz::FuzzInput steps(data, size);
  HostFixture host;
  const std::uint8_t setup = steps.Byte();
  host.Config.DualChan = (setup & 1) != 0;
  host.Config.Channel[1].KISSOptimization = (setup & 2) != 0;
  FakeTransport transport;
  ChannelParameters parameters(host.Config);
  KissServer server(host.Config, transport, host.Gate, host.Roster, parameters);
  transport.SetEvents(&server);
  fuzz::FeedClients(steps, transport, [&] {
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      TransmitQueue& queue = host.Queues[channel];
      if (queue.Held().size() > kTransmitBound.Frames) std::abort();
      queue.ReleaseHeld();
      // Everything goes on the air; once played, each frame is acknowledged to the client that
      // tagged it and comes back to the clients as the receiver would hand it over.
      std::int64_t buffer = 0;
      while (queue.TakeNext()) queue.FrameModulated(++buffer);
      for (const TxFrame& frame : queue.TakePlayed(buffer)) {
        server.KissSendToClients(channel, frame.Frame);
        if (!frame.AckId.empty()) server.KissSendAck(frame.Client, channel, frame.AckId);
      }
    }
  });
  for (const auto& [connection, sent] : transport.Sent) {
    if (!WholeFrames(sent)) std::abort();
  }
  return 0;
}
