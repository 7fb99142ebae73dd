// Frames from the air: the decoder, the monitor and AGWPE text forms, the receive filters, the
// digipeaters and the link layer, fed a run of frames (each given a good FCS, as the bit layer
// passes only those). The same bytes, read as a line of text, go through the frame line parser,
// whose frames must print and parse back to themselves.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ax25/frame_codec.h"
#include "ax25/frame_text.h"
#include "ax25/monitor_line.h"
#include "ax25/reception.h"
#include "config/settings_io.h"
#include "fuzz_input.h"
#include "host/monitor_text.h"
#include "link/link_layer.h"
#include "support/fixed_clock.h"

namespace {

using namespace tonegate;

class NoLinkEvents final : public LinkEvents {
 public:
  void LinkConnected(LinkOwner, int, int, const std::string&) override {}
  void LinkDisconnected(LinkOwner, int, int, const std::string&) override {}
  void LinkData(LinkOwner, int, std::uint8_t, const std::string&, const std::string&) override {}
};

class Outlets final : public ReceptionOutlets {
 public:
  Outlets(const Settings& settings, LinkLayer& link, const Clock& clock)
      : settings_(settings), link_(link), clock_(clock) {}
  void FrameReceived() override {}
  void AddMonitorLine(int channel, const std::string& frame, bool excluded, int direction,
                      const std::string& annotation) override {
    FormatMonitorLine(channel, frame, excluded, direction, annotation, clock_, settings_.UTCTime);
  }
  void AgwRawFeed(int, const std::string&) override {}
  void KissSendToClients(int, const std::string&) override {}
  // The digipeater's copy goes on the air: it must be a frame with a good FCS.
  void QueueForTransmit(int, const std::string& frame) override {
    if (!FcsIsGood(frame)) std::abort();
  }
  void ReceiveLinkFrame(int channel, const std::string& frame, const FrameInfo& info) override {
    link_.ReceiveLinkFrame(channel, frame, info);
  }
  void AgwMonitor(int channel, const std::string& frame) override {
    AgwMonitorText(channel, frame, clock_, settings_.UTCTime);
  }

 private:
  const Settings& settings_;
  LinkLayer& link_;
  const Clock& clock_;
};

void ReceiveFrames(fuzz::FuzzInput& input) {
  Settings settings;
  const std::uint8_t setup = input.Byte();
  settings.Channel[1].NonAX25Frm = (setup & 1) != 0;
  settings.Channel[1].MyDigiCall = "WIDE1-1,RELAY";
  settings.Channel[1].DigiCalls = ParseCallList(settings.Channel[1].MyDigiCall);
  settings.Channel[1].ExcludedTypes = ParseTypeList("62");
  settings.Channel[1].DigiWideN = static_cast<std::uint8_t>((setup >> 1) & 7);
  settings.Channel[1].DigiDupeTime = static_cast<std::uint16_t>(setup >> 4);
  FixedClock clock;
  WideDigipeater wide(clock);
  NoLinkEvents events;
  LinkLayer link(settings, clock, events, {});
  link.RegisterCall(1, "N0CALL");
  Outlets outlets(settings, link, clock);
  PerChannel<bool> playing;
  while (!input.Empty()) {
    const std::string frame = WithFcs(input.Take(input.Byte()));
    FrameOneLine(frame);
    AgwMonitorText(1, frame, clock, true);
    ReceiveFrame(settings, 1, frame, "", outlets, wide);
    clock.Millis += 700;
    link.LinkTick(playing);
  }
}

void ParseLine(std::string_view line) {
  std::string error;
  const std::optional<std::string> frame = UiFrameFromLine(line, error);
  if (!frame) return;
  const std::optional<std::string> again = UiFrameFromLine(FrameOneLine(*frame), error);
  if (again != frame) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  ReceiveFrames(input);
  ParseLine(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
