#include "dsp/accepted_frames.h"

#include <gtest/gtest.h>

namespace tonegate {
namespace {

TEST(AcceptedFrames, HandsEachFrameOnOnceWithItsOwnLabel) {
  AcceptedFrames accepted;
  accepted.AcceptFrame(2, 0, "alpha", DecodeMethod::kMem);
  accepted.AcceptFrame(0, 1, "beta", DecodeMethod::kSingle);
  accepted.AcceptFrame(0, 0, "alpha", DecodeMethod::kDirect);
  EXPECT_EQ(accepted.FinishBuffer(false), (std::vector<ReceivedFrame>{{"alpha", "MEM"}, {"beta", "SINGLE"}}));
  EXPECT_TRUE(accepted.FinishBuffer(false).empty());
}

TEST(AcceptedFrames, WithAllEmphasisVariantsTheLabelShowsWhatTheMainReceiverDecoded) {
  struct Case {
    std::vector<std::pair<int, DecodeMethod>> accepts;  // (variant, method), receiver 0 unless variant < 0
    std::string label;
  };
  for (const Case& c : {Case{{{0, DecodeMethod::kDirect}, {1, DecodeMethod::kDirect}}, "++-"},
                        Case{{{2, DecodeMethod::kMem}, {0, DecodeMethod::kSingle}}, "$-#"},
                        Case{{{-1, DecodeMethod::kDirect}}, "---"}}) {
    AcceptedFrames accepted;
    for (const auto& [variant, method] : c.accepts) {
      accepted.AcceptFrame(variant < 0 ? 3 : 0, variant < 0 ? 0 : variant, "frame", method);
    }
    EXPECT_EQ(accepted.FinishBuffer(true), (std::vector<ReceivedFrame>{{"frame", c.label}}));
  }
}

TEST(AcceptedFrames, TheResultsStartAfreshInEveryBuffer) {
  AcceptedFrames accepted;
  accepted.AcceptFrame(0, 0, "one", DecodeMethod::kDirect);
  accepted.FinishBuffer(true);
  accepted.AcceptFrame(4, 0, "two", DecodeMethod::kDirect);
  EXPECT_EQ(accepted.FinishBuffer(true), (std::vector<ReceivedFrame>{{"two", "---"}}));
}

TEST(AcceptedFrames, AFrameOfThePreviousBufferIsNotHandedOnAgain) {
  AcceptedFrames accepted;
  accepted.AcceptFrame(0, 0, "late", DecodeMethod::kDirect);
  accepted.FinishBuffer(false);
  accepted.AcceptFrame(3, 0, "late", DecodeMethod::kDirect);
  accepted.AcceptFrame(3, 0, "new", DecodeMethod::kDirect);
  EXPECT_EQ(accepted.FinishBuffer(false), (std::vector<ReceivedFrame>{{"new", ""}}));
  // Two buffers later the same frame is news again.
  accepted.FinishBuffer(false);
  accepted.AcceptFrame(0, 0, "late", DecodeMethod::kDirect);
  EXPECT_EQ(accepted.FinishBuffer(false), (std::vector<ReceivedFrame>{{"late", ""}}));
}

}  // namespace
}  // namespace tonegate
