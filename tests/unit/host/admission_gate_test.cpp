/*
 * Drives the admission gate through a host fixture. Frames offered as if from a host client on
 * channel 1 are either queued with an FCS added or refused with a notice that names the client,
 * the channel and the reason. The tests cover the frame's form, the text of call signs, per-origin
 * limits on queued frames and bytes, and how often refusals are reported. Each table row starts
 * from empty queues and notices, with the clock moved on a full quiet period, so its refusal is
 * reported at once.
 */
#include "host/admission_gate.h"

#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "dsp/fec_block.h"
#include "support/host_fixture.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

// An address field as a host might write it: each call padded to six characters and shifted,
// SSID octet 0x60, the extension bit on the last address unless the field is left open.
std::string Addresses(const std::vector<std::string>& calls, bool ended = true) {
  std::string field;
  for (std::string call : calls) {
    call.resize(6, ' ');
    // Each character is shifted left one bit, so a call padded to six characters becomes six
    // bytes, followed by the SSID octet: seven bytes per call.
    for (const char c : call) field += static_cast<char>(static_cast<std::uint8_t>(c) << 1);
    field += '\x60';
  }
  if (ended && !field.empty()) field.back() = static_cast<char>(field.back() | 1);
  return field;
}

std::vector<std::string> Calls(std::size_t count) {
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < count; ++i) calls.push_back("N" + std::to_string(i) + "CALL");
  return calls;
}

// Two seven-byte addresses, 14 bytes in all, used as the valid address field throughout.
const std::string kTwo = Addresses({"APRS", "N0CALL"});

// A UI frame body of exactly length bytes once the FCS is added.
std::string UiOfLength(std::size_t length) {
  // The 14 address bytes, control, PID, the filler and the 2 FCS bytes add up to length; for 100,
  // that leaves 82 filler bytes. The length must be at least 18.
  return kTwo + "\x03\xF0"s + std::string(length - kTwo.size() - 4, 'x');
}

class AdmissionGateTest : public testing::Test, protected HostFixture {
 protected:
  bool Offer(const std::string& body, FrameOrigin server = FrameOrigin::kAgw, std::string ackId = {}) {
    // Offers the body on channel 1 as client 5 of the given origin, optionally tagged with ackId,
    // and reports whether it was admitted.
    return Gate.QueueRaw(1, {server, 5}, body, std::move(ackId));
  }
};

TEST_F(AdmissionGateTest, OnlyWellFormedFramesPass) {
  const struct {
    const char* Name;
    bool Fec;
    std::string Body;
    std::string Admitted;  // the frame as queued; empty when refused
    const char* Why;
  } cases[] = {
      {"an empty frame ('K' without data, KISS C0 00 C0)", false, "", "", "empty"},
      {"no address field", false, "\x03\xF0hi"s, "", "does not end"},
      {"one address", false, Addresses({"APRS"}) + "\x03\xF0hi"s, "", "fewer than 2"},
      {"two addresses", false, kTwo + "\x03\xF0hi"s, WithFcs(kTwo + "\x03\xF0hi"s), ""},
      {"ten addresses", false, Addresses(Calls(10)) + "\x03\xF0"s,
       WithFcs(Addresses(Calls(10)) + "\x03\xF0"s), ""},
      {"eleven addresses", false, Addresses(Calls(11)) + "\x03\xF0"s, "", "more than 10"},
      {"an address field that never ends", false, Addresses({"APRS", "N0CALL"}, false) + "\x03\xF0hi"s, "",
       "does not end"},
      {"no control field", false, kTwo, "", "no control"},
      {"a UI frame without PID", false, kTwo + "\x03"s, "", "no PID"},
      {"an I frame without PID", false, kTwo + "\x10"s, "", "no PID"},
      {"an RR needs no PID", false, kTwo + "\x01"s, WithFcs(kTwo + "\x01"s), ""},
      {"lower-case calls are upper-cased", false, Addresses({"aprs", "n0call"}) + "\x03\xF0hi"s,
       WithFcs(kTwo + "\x03\xF0hi"s), ""},
      {"a hyphen in a call", false, Addresses({"APRS", "N0-CAL"}) + "\x03\xF0"s, "", "other than A-Z"},
      {"a gap in a call", false, Addresses({"APRS", "N0 CAL"}) + "\x03\xF0"s, "", "other than A-Z"},
      {"a blank call", false, Addresses({"APRS", ""}) + "\x03\xF0"s, "", "no call sign"},
      {"an extension bit inside a call", false, "\x83"s + kTwo.substr(1) + "\x03\xF0"s, "", "other than A-Z"},
      {"at the length limit", false, UiOfLength(kMaxFrameLength), WithFcs(UiOfLength(kMaxFrameLength)), ""},
      {"one byte over the length limit", false, UiOfLength(kMaxFrameLength + 1), "", "longer than the limit"},
      {"the longest FEC frame", true, UiOfLength(kFecMaxFrame), WithFcs(UiOfLength(kFecMaxFrame)), ""},
      {"one byte too long for a FEC block", true, UiOfLength(kFecMaxFrame + 1), "", "FEC"},
  };
  // Clearing queues and notices and advancing the clock by the quiet period isolates each case, so
  // each refusal yields exactly one fresh notice.
  for (const auto& c : cases) {
    Queues = {};
    Display.Notices.clear();
    Clock.Millis += kRefusalQuietMillis;
    // The FEC family lowers the length limit to kFecMaxFrame, as the last two rows show.
    Config.Channel[1].ModemClass = c.Fec ? ModemFamily::kFec : ModemFamily::kAfsk;
    EXPECT_EQ(Offer(c.Body), !c.Admitted.empty()) << c.Name;
    EXPECT_EQ(Listed(1), c.Admitted.empty() ? FrameList{} : FrameList{c.Admitted}) << c.Name;
    if (c.Admitted.empty()) {
      ASSERT_EQ(Display.Notices.size(), 1u) << c.Name;
      EXPECT_NE(Display.Notices[0].find("Refused a frame from AGWPE client 5 for channel A: "),
                std::string::npos);
      EXPECT_NE(Display.Notices[0].find(c.Why), std::string::npos) << c.Name << ": " << Display.Notices[0];
    }
  }
}

TEST(CallTextTest, CallsOfOneToSixLettersAndDigitsWithSsidUpTo15) {
  const struct {
    std::string Text;
    std::string Call;  // empty when refused
  } cases[] = {
      {"N0CALL", "N0CALL-0"},
      {"n0call-7", "N0CALL-7"},
      {"N0CALL-15", "N0CALL-15"},
      {"N0CALL-07", "N0CALL-7"},
      {"A", "A-0"},
      {"N0CALL-16", ""},
      {"N0CALL-99", ""},
      {"N0CALL-123", ""},
      {"N0CALL-1A", ""},
      {"-0", ""},
      {"", ""},
      {"N0CALLX-1", ""},
      {"N0/CL-1", ""},
      {"N0 CL", ""},
  };
  for (const auto& c : cases) {
    // A valid call has 1 to 6 letters or digits and an optional SSID of 0 to 15. The value comes
    // back upper-cased, with the SSID written without leading zeros, or as -0 when none was given.
    const GateResult result = CheckCallText(c.Text);
    EXPECT_EQ(result.Ok(), !c.Call.empty()) << c.Text;
    EXPECT_EQ(result.Value, c.Call) << c.Text;
  }
}

TEST_F(AdmissionGateTest, EachServersFramesAreBoundedInFramesAndBytes) {
  const struct {
    std::size_t Length;
    std::size_t Admitted;  // of each server's clients
  } cases[] = {
      {100, kTransmitBound.Frames},
      {2000, kTransmitBound.Bytes / 2000},
  };
  for (const auto& c : cases) {
    Queues = {};
    Display.Notices.clear();
    Clock.Millis += kRefusalQuietMillis;
    std::size_t agw = 0;
    std::size_t kiss = 0;
    // The expected counts show that 100-byte frames stop at the frame bound and 2000-byte frames
    // at the byte bound; the AGW and KISS clients are counted apart, each up to the same limit.
    for (std::size_t i = 0; i < 1100; ++i) {
      agw += Offer(UiOfLength(c.Length)) ? 1 : 0;
      // Frames offered with an acknowledgement tag are kept in Held and the untagged AGW frames in
      // List, as the checks below read them.
      kiss += Offer(UiOfLength(c.Length), FrameOrigin::kKiss, "\x01\x02") ? 1 : 0;
    }
    EXPECT_EQ(agw, c.Admitted) << c.Length;
    EXPECT_EQ(kiss, c.Admitted) << c.Length;
    // What was admitted is all there, no more: nothing is dropped later, and a refused tagged
    // frame is owed no acknowledgement.
    EXPECT_EQ(Queues[1].List().size(), agw) << c.Length;
    EXPECT_EQ(Queues[1].Held().size(), kiss) << c.Length;
    ASSERT_FALSE(Display.Notices.empty());
    EXPECT_NE(Display.Notices.back().find("transmit queue is full"), std::string::npos)
        << Display.Notices.back();
    // The digipeater and the link sessions keep room of their own.
    EXPECT_TRUE(Queues[1].HasRoom(FrameOrigin::kDigipeater, c.Length)) << c.Length;
    EXPECT_TRUE(Queues[1].HasRoom(FrameOrigin::kLink, c.Length)) << c.Length;
  }
}

TEST_F(AdmissionGateTest, RefusalsAreToldAtMostOncePerQuietPeriod) {
  // 100 refusals within one quiet period produce only the first notice. The other 99 are counted,
  // and Tick reports their sum once kRefusalQuietMillis has passed; one millisecond short of that,
  // it reports nothing.
  for (int i = 0; i < 100; ++i) Offer("");
  ASSERT_EQ(Display.Notices.size(), 1u);
  Clock.Millis += kRefusalQuietMillis - 1;
  Gate.Tick();
  EXPECT_EQ(Display.Notices.size(), 1u);
  Clock.Millis += 1;
  Gate.Tick();
  ASSERT_EQ(Display.Notices.size(), 2u);
  EXPECT_EQ(Display.Notices[1], "Refused 99 more frames from hosts (100 since the start)");
  // Nothing is left to report, so this Tick adds no notice. After a further quiet period a new
  // refusal is reported at once, and the total keeps all 101.
  Gate.Tick();
  Clock.Millis += kRefusalQuietMillis;
  Offer(Addresses({"APRS"}));
  ASSERT_EQ(Display.Notices.size(), 3u);
  EXPECT_NE(Display.Notices[2].find("fewer than 2 addresses"), std::string::npos);
  EXPECT_EQ(Gate.RefusedTotal(), 101u);
}

}  // namespace
}  // namespace tonegate
