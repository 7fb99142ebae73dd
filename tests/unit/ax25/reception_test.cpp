/*
 * Drives ReceiveFrame with a RecordingOutlets sink that logs each outlet call as a word, so tests
 * can compare the order in which a received frame reaches the tray, monitor, AGW and KISS hosts,
 * the link layer and the digipeater. Receive builds a new FixedClock and WideDigipeater on every
 * call, so duplicate memory never carries over between calls. Repeated marks one digipeater of a
 * built frame as used, and settings come from ParseCallList and ParseTypeList.
 */
#include "ax25/reception.h"

#include <gtest/gtest.h>

#include "config/settings_io.h"
#include "support/fixed_clock.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

std::string Ui(const std::string& path, const std::string& info, std::uint8_t pid = 0xF0) {
  return BuildFrame(info, path, pid, 0, 0, kClassU, kKindUI, 0, 1);
}

std::string IFrame(const std::string& path, const std::string& info, std::uint8_t ns = 0) {
  return BuildFrame(info, path, 0xF0, 0, ns, kClassI, kKindI, 0, 1);
}

// Sets the H bit of the digipeater with the given index (0 = first) and renews the FCS.
std::string Repeated(std::string frame, int digi) {
  // Strips the two FCS octets so they can be recomputed over the changed address.
  frame.resize(frame.size() - 2);
  // Each address is 7 octets with destination and source first, so the first digipeater's SSID
  // octet is at 14 + 6 = 20; 0x80 there is the has-been-repeated bit.
  frame[static_cast<std::size_t>(20 + 7 * digi)] = static_cast<char>(frame[static_cast<std::size_t>(20 + 7 * digi)] | 0x80);
  const std::uint16_t fcs = FrameFcs(frame, frame.size());
  // The new FCS is appended low octet first.
  return frame + static_cast<char>(fcs & 0xFF) + static_cast<char>(fcs >> 8);
}

// Records outlet calls in call order; the monitor word also holds channel, exclusion, direction
// and annotation, and frames queued for sending are kept for comparison.
class RecordingOutlets final : public ReceptionOutlets {
 public:
  void FrameReceived() override { Events.push_back("tray"); }
  void AddMonitorLine(int channel, const std::string&, bool excluded, int direction,
                      const std::string& annotation) override {
    Events.push_back("monitor " + std::to_string(channel) + (excluded ? " excluded" : "") + " dir" +
                     std::to_string(direction) + " [" + annotation + "]");
  }
  void AgwRawFeed(int, const std::string&) override { Events.push_back("agw raw"); }
  void KissSendToClients(int, const std::string&) override { Events.push_back("kiss"); }
  void QueueForTransmit(int, const std::string& frame) override {
    Events.push_back("digipeat");
    Queued.push_back(frame);
  }
  void ReceiveLinkFrame(int, const std::string&, const FrameInfo&) override { Events.push_back("link"); }
  void AgwMonitor(int, const std::string&) override { Events.push_back("agw monitor"); }

  std::vector<std::string> Events;
  std::vector<std::string> Queued;
};

// Only KISS is set; the first test shows the AGW outlets already active with default settings.
Settings ServersOn() {
  Settings s;
  s.KISS.Server = true;
  return s;
}

std::vector<std::string> Receive(const Settings& settings, const std::string& frame, RecordingOutlets* out = nullptr) {
  RecordingOutlets local;
  // The caller's sink is used when given, so its Queued frames can be checked afterwards.
  RecordingOutlets& outlets = out != nullptr ? *out : local;
  const FixedClock clock;
  WideDigipeater wide(clock);
  ReceiveFrame(settings, 1, frame, "+-+", outlets, wide);
  return outlets.Events;
}

TEST(ReceptionTest, ValidFrameReachesEveryoneInOrder) {
  const Settings s = ServersOn();
  // Full delivery order; with both host servers off only the tray, monitor and link remain.
  EXPECT_EQ(Receive(s, Ui("APRS,N0CALL-7", "hello")),
            (std::vector<std::string>{"tray", "monitor 1 dir0 [+-+]", "agw raw", "kiss", "link", "agw monitor"}));
  Settings agwOff = s;
  agwOff.AGW.Server = false;
  agwOff.KISS.Server = false;
  EXPECT_EQ(Receive(agwOff, Ui("APRS,N0CALL-7", "hello")),
            (std::vector<std::string>{"tray", "monitor 1 dir0 [+-+]", "link"}));
}

TEST(ReceptionTest, ExclusionByCallAndByType) {
  Settings s = ServersOn();
  s.Channel[1].ExcludedCalls = ParseCallList("N0CALL");
  s.Channel[1].ExcludedTypes = ParseTypeList("62");
  const std::vector<std::string> shownOnly{"tray", "monitor 1 excluded dir0 [+-+]"};
  EXPECT_EQ(Receive(s, Ui("APRS,N0CALL", "x")), shownOnly);
  EXPECT_EQ(Receive(s, Ui("APRS,N0CALL-5", "x")).size(), 6u);
  EXPECT_EQ(Receive(s, Ui("APRS,N1CALL", ">status")), shownOnly);
  EXPECT_EQ(Receive(s, IFrame("APRS,N1CALL", ">status")).size(), 6u);
  EXPECT_EQ(Receive(s, Ui("APRS,N1CALL", "")).size(), 6u);
}

TEST(ReceptionTest, NonAX25Frames) {
  Settings s = ServersOn();
  // PID 0x01 makes this frame non-AX.25 to the receiver; with NonAX25Frm off it only reaches the
  // tray, and with it on the monitor shows it after the hosts and the link never sees it.
  const std::string odd = Ui("APRS,N0CALL", "x", 0x01);
  EXPECT_EQ(Receive(s, odd), (std::vector<std::string>{"tray"}));
  s.Channel[1].NonAX25Frm = true;
  EXPECT_EQ(Receive(s, odd), (std::vector<std::string>{"tray", "agw raw", "kiss", "monitor 1 dir0 [NON-AX25]"}));
  // Short frames reach the hosts with the filter on, but are never shown.
  EXPECT_EQ(Receive(s, "\x01\x02\x03"s), (std::vector<std::string>{"tray", "agw raw", "kiss"}));
  // With the filter on, valid frames reach the hosts before the monitor.
  EXPECT_EQ(Receive(s, Ui("APRS,N0CALL", "x")),
            (std::vector<std::string>{"tray", "agw raw", "kiss", "monitor 1 dir0 [+-+]", "link", "agw monitor"}));
}

TEST(ReceptionTest, DigipeaterRepeatsOnlyTheNextHop) {
  Settings s;
  s.AGW.Server = false;
  s.Channel[1].DigiCalls = ParseCallList("Y,RELAY-3");
  const std::string viaXY = Ui("B,A,X,Y", "data");

  struct Case {
    std::string frame;
    std::optional<std::string> repeated;
  };
  // Only the first digipeater without the H bit counts, and it must be in DigiCalls with the same
  // SSID; repeating sets its H bit. RELAY-2 does not match RELAY-3.
  const Case cases[] = {
      {Repeated(viaXY, 0), Repeated(Repeated(viaXY, 0), 1)},  // via X*, Y: Y is next and ours
      {viaXY, std::nullopt},                                  // via X, Y: X is next
      {Repeated(Repeated(viaXY, 0), 1), std::nullopt},        // all repeated
      {Ui("B,A", "data"), std::nullopt},                      // no digipeaters
      {Ui("B,A,RELAY-3", "data"), Repeated(Ui("B,A,RELAY-3", "data"), 0)},
      {Ui("B,A,RELAY-2", "data"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Digipeat(s.Channel[1].DigiCalls, c.frame), c.repeated);
    RecordingOutlets out;
    Receive(s, c.frame, &out);
    // ReceiveFrame queues exactly the frames Digipeat returns for this channel.
    EXPECT_EQ(out.Queued.size(), c.repeated ? 1u : 0u);
  }
  // An empty call list, or a frame too short to hold an address, repeats nothing.
  EXPECT_EQ(Digipeat({}, viaXY), std::nullopt);
  EXPECT_EQ(Digipeat(s.Channel[1].DigiCalls, "\x01"s), std::nullopt);
}

TEST(ReceptionTest, CallListBeforeWideHops) {
  Settings s;
  s.AGW.Server = false;
  s.Channel[1].DigiCalls = ParseCallList("N0DIG");
  s.Channel[1].DigiWideN = 2;
  const std::string viaUs = Ui("APRS,N1AAA,N0DIG,WIDE2-2", "x");
  const std::string wide = Ui("APRS,N1AAA,WIDE2-2", "x");
  RecordingOutlets out;
  Receive(s, viaUs, &out);
  Receive(s, wide, &out);
  // A frame whose next hop is our call is repeated by the call list with only the H bit set and
  // WIDE2-2 left alone; the wide digipeater handles the other frame, inserting N0DIG as used
  // before WIDE2-1.
  EXPECT_EQ(out.Queued,
            (std::vector<std::string>{Repeated(viaUs, 0), Repeated(Ui("APRS,N1AAA,N0DIG,WIDE2-1", "x"), 0)}));
}

}  // namespace
}  // namespace tonegate
