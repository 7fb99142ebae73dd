#include "dsp/accepted_frames.h"

#include <gtest/gtest.h>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

constexpr DecodeMethod kDirect = DecodeMethod::kDirect;
constexpr DecodeMethod kMem = DecodeMethod::kMem;
constexpr DecodeMethod kSingle = DecodeMethod::kSingle;

// Receivers 0..4 of a fan of two pairs 30 Hz apart.
constexpr std::array<int, 5> kOffsets{0, 30, 60, -30, -60};

// A UI frame with the text as its information: sane AX.25, as the fan's additional receivers must
// deliver.
std::string Ui(std::string_view text) {
  return BuildFrame(text, "APRS,N0CALL", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}

// Where a UI frame's information starts: two addresses, control and PID.
constexpr std::size_t kInfoStart = 16;

LabelStyle Style(int indicator) {
  LabelStyle style;
  style.Indicator = indicator;
  style.Offsets = kOffsets;
  return style;
}

TEST(AcceptedFrames, HandsEachFrameOnOnceInTheOrderFirstAccepted) {
  AcceptedFrames accepted;
  accepted.AcceptFrame(2, 0, "alpha", kMem);
  accepted.AcceptFrame(0, 1, "beta", kSingle);
  accepted.AcceptFrame(0, 0, "alpha", kDirect);
  EXPECT_EQ(accepted.FinishBuffer(Style(0)), (std::vector<ReceivedFrame>{{"alpha", ""}, {"beta", "SINGLE"}}));
  EXPECT_TRUE(accepted.FinishBuffer(Style(0)).empty());
}

TEST(AcceptedFrames, TheLabelNamesTheReceiverVariantsAndMethodThatDeliveredTheFrame) {
  struct Case {
    std::vector<Decoding> decodings;
    int indicator;
    std::string label;
  };
  for (const Case& c : {
           // The main receiver's variants, as the None, 6 dB, 12 dB (and de-emphasis) characters.
           Case{{{0, 0, kDirect}, {0, 1, kDirect}}, 3, "++-"},
           Case{{{0, 2, kMem}, {0, 0, kSingle}}, 3, "$-#"},
           Case{{{0, 3, kDirect}, {0, 1, kSingle}}, 4, "-$-+"},
           // Another receiver's repair shows as that receiver's results, and where it listens.
           Case{{{3, 1, kSingle}}, 3, "-$- @-30"},
           Case{{{2, 0, kDirect}, {1, 0, kDirect}}, 3, "+-- @+30"},
           // The most direct decoding delivers, then the main receiver, then the nearest one.
           Case{{{0, 0, kSingle}, {4, 2, kDirect}}, 3, "--+ @-60"},
           Case{{{1, 0, kMem}, {0, 2, kMem}}, 3, "--#"},
           // Without the indicator: the method, and the receiver when it is not the main one.
           Case{{{0, 0, kMem}}, 0, "MEM"},
           Case{{{2, 0, kDirect}}, 0, "@+60"},
           Case{{{4, 0, kSingle}, {3, 0, kSingle}}, 0, "SINGLE @-30"},
       }) {
    AcceptedFrames accepted;
    for (const Decoding& d : c.decodings) accepted.AcceptFrame(d.Receiver, d.Variant, Ui("frame"), d.Method);
    EXPECT_EQ(accepted.FinishBuffer(Style(c.indicator)), (std::vector<ReceivedFrame>{{Ui("frame"), c.label}}))
        << c.label;
  }
}

TEST(AcceptedFrames, EachFrameHasItsOwnIndicator) {
  AcceptedFrames accepted;
  accepted.AcceptFrame(0, 0, "one", kDirect);
  accepted.AcceptFrame(0, 1, "two", kDirect);
  EXPECT_EQ(accepted.FinishBuffer(Style(3)), (std::vector<ReceivedFrame>{{"one", "+--"}, {"two", "-+-"}}));
}

TEST(AcceptedFrames, FecFramesKeepTheirOwnLabelWithTheSuffix) {
  AcceptedFrames accepted;
  accepted.AcceptFecFrame(1, Ui("a rebuilt frame"), "MEM Err: 3", kMem);
  accepted.AcceptFecFrame(0, "corrected", "Err: 0", kDirect);
  LabelStyle style = Style(3);
  style.FecSuffix = " dF: 1.5";
  EXPECT_EQ(accepted.FinishBuffer(style),
            (std::vector<ReceivedFrame>{{Ui("a rebuilt frame"), "MEM Err: 3 dF: 1.5 @+30"},
                                        {"corrected", "Err: 0 dF: 1.5"}}));
}

TEST(AcceptedFrames, AFrameOfThePreviousBufferIsNotHandedOnAgain) {
  AcceptedFrames accepted;
  accepted.AcceptFrame(0, 0, "late", kDirect);
  accepted.FinishBuffer(Style(0));
  accepted.AcceptFrame(3, 0, "late", kDirect);
  accepted.AcceptFrame(3, 0, Ui("new"), kDirect);
  EXPECT_EQ(accepted.FinishBuffer(Style(0)), (std::vector<ReceivedFrame>{{Ui("new"), "@-30"}}));
  // Two buffers later the same frame is news again.
  accepted.FinishBuffer(Style(0));
  accepted.AcceptFrame(0, 0, "late", kDirect);
  EXPECT_EQ(accepted.FinishBuffer(Style(0)), (std::vector<ReceivedFrame>{{"late", ""}}));
}

TEST(AcceptedFrames, ARepairFewBitsFromABetterSupportedFrameIsRefused) {
  const std::string frame = Ui("a frame of the test");
  std::string twoBitsOff = frame;
  twoBitsOff[kInfoStart + 3] ^= 0x03;
  std::string farOff = frame;
  for (std::size_t i = kInfoStart; i < kInfoStart + 6; ++i) farOff[i] ^= 0x0F;  // 24 bits
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Decoding>> accepts;
    std::vector<std::string> handedOn;
    std::vector<std::string> refused;
  };
  for (const Case& c : {
           Case{"a repair beside the direct frame, whichever came first",
                {{twoBitsOff, {1, 0, kSingle}}, {frame, {0, 0, kDirect}}},
                {frame},
                {twoBitsOff}},
           Case{"a repair beside a repair found by more runs",
                {{frame, {0, 0, kSingle}}, {frame, {1, 0, kSingle}}, {twoBitsOff, {2, 0, kMem}}},
                {frame},
                {twoBitsOff}},
           Case{"two repairs of equal support: neither can be trusted",
                {{frame, {0, 0, kSingle}}, {twoBitsOff, {1, 0, kSingle}}},
                {},
                {frame, twoBitsOff}},
           Case{"direct frames are never refused", {{frame, {0, 0, kDirect}}, {twoBitsOff, {1, 0, kDirect}}},
                {frame, twoBitsOff}, {}},
           Case{"a repair far from every other frame",
                {{frame, {0, 0, kDirect}}, {farOff, {1, 0, kSingle}}},
                {frame, farOff},
                {}},
       }) {
    AcceptedFrames accepted;
    for (const auto& [f, d] : c.accepts) accepted.AcceptFrame(d.Receiver, d.Variant, f, d.Method);
    std::vector<std::string> handedOn, refused;
    for (const ReceivedFrame& r : accepted.FinishBuffer(Style(0))) handedOn.push_back(r.Frame);
    for (const RefusedFrame& r : accepted.Refused()) refused.push_back(r.Frame);
    EXPECT_EQ(handedOn, c.handedOn) << c.what;
    EXPECT_EQ(refused, c.refused) << c.what;
  }
}

TEST(AcceptedFrames, ARepairFewBitsFromAFrameOfThePreviousBufferIsRefused) {
  const std::string frame = "N0CALL>APRS:frame";
  std::string oneBitOff = frame;
  oneBitOff[10] ^= 0x40;
  AcceptedFrames accepted;
  accepted.AcceptFrame(0, 0, frame, kDirect);
  accepted.FinishBuffer(Style(0));
  accepted.AcceptFrame(0, 0, oneBitOff, kMem);
  accepted.AcceptFrame(0, 0, frame, kMem);  // identical: suppressed as before, not refused
  EXPECT_TRUE(accepted.FinishBuffer(Style(0)).empty());
  ASSERT_EQ(accepted.Refused().size(), 1u);
  EXPECT_EQ(accepted.Refused()[0].Frame, oneBitOff);
  EXPECT_EQ(accepted.Refused()[0].Near, frame);
  EXPECT_EQ(accepted.Refused()[0].Label, "MEM");
}

// Noise that met the FCS in one of many fan receivers: refused unless its addresses are sane or the
// main receiver found it too (whether a frame that is not AX.25 is shown is then the non-AX.25
// filter's choice).
TEST(AcceptedFrames, WhatOnlyTheAdditionalReceiversFoundMustHaveSaneAddresses) {
  std::string badCall = Ui("a frame of the test");
  badCall[2] = static_cast<char>('"' << 1);  // a character no call sign has
  // A satellite's telemetry: a blank inside its call and binary information, yet a real frame.
  std::string telemetry = BuildFrame("N\xD0\x22\x18"s, "N4USI,AO27 T", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
  struct Case {
    const char* what;
    std::string frame;
    std::vector<Decoding> decodings;
    bool handedOn;
  };
  for (const Case& c : {
           Case{"another receiver, direct", badCall, {{2, 0, kDirect}}, false},
           Case{"several other receivers", badCall, {{2, 0, kDirect}, {3, 1, kDirect}}, false},
           Case{"the main receiver too", badCall, {{2, 0, kDirect}, {0, 1, kDirect}}, true},
           Case{"not AX.25 at all, main receiver", "\x01\x02\x03", {{0, 0, kDirect}}, true},
           Case{"not AX.25 at all, another receiver", "\x01\x02\x03", {{1, 0, kDirect}}, false},
           Case{"sane, another receiver", Ui("fine"), {{4, 0, kDirect}}, true},
           Case{"telemetry, another receiver", telemetry, {{1, 0, kDirect}}, true},
       }) {
    AcceptedFrames accepted;
    for (const Decoding& d : c.decodings) accepted.AcceptFrame(d.Receiver, d.Variant, c.frame, d.Method);
    const std::vector<ReceivedFrame> handedOn = accepted.FinishBuffer(Style(0));
    EXPECT_EQ(handedOn.size(), c.handedOn ? 1u : 0u) << c.what;
    ASSERT_EQ(accepted.Refused().size(), c.handedOn ? 0u : 1u) << c.what;
    if (!c.handedOn) {
      EXPECT_EQ(accepted.Refused()[0].Frame, c.frame) << c.what;
      EXPECT_TRUE(accepted.Refused()[0].Near.empty()) << c.what;
    }
  }
}

TEST(AcceptedFrames, BitDistanceCountsDifferingBitsAndWholeMissingBytes) {
  EXPECT_EQ(BitDistance("abc", "abc"), 0u);
  EXPECT_EQ(BitDistance("\x0F\x01", std::string(2, '\0')), 5u);
  EXPECT_EQ(BitDistance("ab", "abcd"), 16u);
}

}  // namespace
}  // namespace tonegate
