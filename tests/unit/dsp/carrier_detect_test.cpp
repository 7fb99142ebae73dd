/*
 * Exercises the carrier detector: each Vote, given a peak position and a threshold, moves
 * DcdCount, which ends below zero and reports a carrier when the peak stays within a bin of
 * itself, and ends above zero when the peak scatters or never moves. Preamble takes received bits
 * one at a time. The tested patterns raise DcdPreamble and set DcdHold to 48 bits, during which
 * one vote against still leaves Detected true.
 */
#include "dsp/carrier_detect.h"

#include <gtest/gtest.h>

namespace tonegate {
namespace {

TEST(CarrierDetect, ASteadyPeakIsACarrierAndAWanderingOneIsNot) {
  CarrierDetect steady;
  steady.StartBuffer();
  // The peak alternates between 18 and 19, a change of one bin per bit.
  for (int bit = 0; bit < 200; ++bit) steady.Vote(18 + bit % 2, 32);
  EXPECT_LT(steady.DcdCount, 0);
  EXPECT_TRUE(steady.Detected());

  CarrierDetect noise;
  noise.StartBuffer();
  // Steps of 17 modulo 37 scatter the peak over 0..36.
  for (int bit = 0; bit < 200; ++bit) noise.Vote((bit * 17) % 37, 32);
  EXPECT_GT(noise.DcdCount, 0);
  EXPECT_FALSE(noise.Detected());
}

TEST(CarrierDetect, APeakThatNeverMovesVotesAgainst) {
  CarrierDetect silence;
  silence.StartBuffer();
  for (int bit = 0; bit < 50; ++bit) silence.Vote(0, 32);
  EXPECT_LT(silence.DcdDev, 0.00001f);
  EXPECT_EQ(silence.DcdCount, 50);
}

TEST(CarrierDetect, ThresholdZeroLeavesOnlyThePreamble) {
  CarrierDetect dcd;
  dcd.StartBuffer();
  for (int bit = 0; bit < 100; ++bit) dcd.Vote(18 + bit % 2, 0);
  EXPECT_EQ(dcd.DcdCount, 100);
  EXPECT_FALSE(dcd.Detected());
}

// Bits in the order they are received, least significant bit of each byte first.
void Receive(CarrierDetect& dcd, std::initializer_list<int> bytes) {
  for (const int byte : bytes) {
    for (int i = 0; i < 8; ++i) dcd.Preamble((byte >> i) & 1);
  }
}

TEST(CarrierDetect, PreamblePatternsHoldTheChannelFor48Bits) {
  for (const auto& pattern :
       {std::initializer_list<int>{0x55, 0x7E, 0x7E}, std::initializer_list<int>{0x00, 0x00, 0x7E},
        std::initializer_list<int>{0x55, 0x00, 0x00, 0x00}}) {
    CarrierDetect dcd;
    dcd.StartBuffer();
    dcd.Vote(0, 32);  // one bit against: free without the preamble
    Receive(dcd, {0x55, 0x55, 0x55, 0x55});
    EXPECT_FALSE(dcd.Detected());
    Receive(dcd, pattern);
    EXPECT_TRUE(dcd.DcdPreamble);
    EXPECT_EQ(dcd.DcdHold, 48);
    Receive(dcd, {0x55, 0x55, 0x55, 0x55, 0x55});
    // A fresh buffer and a single vote against, so only the hold can keep Detected true.
    dcd.StartBuffer();
    dcd.Vote(0, 32);
    EXPECT_TRUE(dcd.Detected()) << "still held after 40 bits";
    Receive(dcd, {0x55});
    dcd.StartBuffer();
    dcd.Vote(0, 32);
    EXPECT_FALSE(dcd.Detected()) << "released after 48 bits";
  }
}

}  // namespace
}  // namespace tonegate
