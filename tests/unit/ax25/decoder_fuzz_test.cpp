// Random octet strings through every decoder that reads frames from the air. The sanitizer
// build turns any out-of-bounds read into a failure.
#include <gtest/gtest.h>

#include <random>

#include "ax25/frame_codec.h"
#include "ax25/monitor_decoders.h"

namespace tonegate {
namespace {

TEST(DecoderFuzzTest, RandomFramesDecodeWithoutFault) {
  std::mt19937 random(20240611);
  std::size_t totalText = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes(random() % 120, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // Small values in the length fields of the carried protocols reach more of their branches.
    if (round % 2 == 1) {
      for (char& c : bytes) c = static_cast<char>(random() % 24);
    }

    const FrameInfo info = DecodeFrame(bytes);
    EXPECT_LE(info.Path.size(), 70u);
    EXPECT_LE(info.Info.size(), bytes.size());
    const MonitorAddressTexts texts = MonitorAddresses(info.Path);
    totalText += texts.To.size() + texts.From.size() + texts.Via.size();
    totalText += AddressToPath(bytes).size() + ReplyPath(bytes).size() + MonitorAddresses(bytes).Via.size();
    totalText += NetRomText(bytes, kKindI).size() + NetRomText(bytes, kKindUI).size();
    totalText += NetRomText("\xFF" + bytes, kKindI).size() + NetRomText("\xFF" + bytes, kKindUI).size();
    totalText += IpText(bytes).size() + ArpText(bytes).size();
  }
  EXPECT_GT(totalText, 0u);
}

}  // namespace
}  // namespace tonegate
