// The filter response: values and the drawn picture.
#include "dsp/filter_response.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "config/settings_io.h"
#include "dsp/channel_receiver.h"
#include "gui/filter_response_window.h"

namespace tonegate {
namespace {

constexpr QRgb kBlue = 0x0000FF;

// Rows where column x of the picture has a blue curve pixel.
std::vector<int> BlueRows(const QImage& picture, int x) {
  std::vector<int> rows;
  for (int y = 0; y < picture.height(); ++y) {
    // Format_RGB32 pixels report 0xFF in the alpha byte, so only the low 24 bits are compared with
    // the curve colour.
    if ((picture.pixel(x, y) & 0xFFFFFF) == kBlue) rows.push_back(y);
  }
  return rows;
}

TEST(FilterResponseTest, DefaultAfsk1200BandPassPeaksInItsBandOnTheTopLine) {
  Settings settings;
  settings.Channel[1].ModemType = 1;
  // The modem type is applied to the settings before the receiver is built, and ApplyFilters fills
  // the filter set that Filters() returns afterwards.
  ApplyModemSettings(settings, 1);
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  const FirCoefficients& bandPass = receiver.Filters().ReceiveBandPass[0];
  ASSERT_EQ(bandPass.Size(), 256u);

  const std::array<float, kResponseBins> values = FilterResponse(bandPass.Taps());
  const auto peak = std::max_element(values.begin(), values.end());
  const auto bin = peak - values.begin();
  EXPECT_GT(bin, 100);
  EXPECT_LT(bin, 240);
  // The largest value is expected to be exactly 0, with every other bin negative, so the values
  // are levels relative to the peak.
  EXPECT_FLOAT_EQ(*peak, 0.0f);
  EXPECT_LT(values[20], -140) << "200 Hz is far below the band: more than 40 dB down";
  EXPECT_LT(values[400], -140);

  QImage picture(kResponsePlotWidth, kResponsePlotHeight, QImage::Format_RGB32);
  DrawFilterResponse(picture, values);
  int top = picture.height();
  // Columns 31 up to width − 12 lie inside the frame, so the search for the highest curve pixel
  // skips the frame and the margins.
  for (int x = 31; x < picture.width() - 11; ++x) {
    for (const int y : BlueRows(picture, x)) top = std::min(top, y);
  }
  EXPECT_EQ(top, 11) << "the maximum sits on the top line";
  // 400 bins are spread over width − 42 pixels starting at column 31; for example bin 200 lands
  // halfway across the plot.
  const int peakX = 31 + static_cast<int>(std::lround(bin * (kResponsePlotWidth - 42) / 400.0));
  EXPECT_FALSE(BlueRows(picture, peakX).empty());
  EXPECT_EQ((picture.pixel(30, 100) & 0xFFFFFF), 0u) << "black frame";
  EXPECT_EQ((picture.pixel(5, 5) & 0xFFFFFF), 0xFFFFFFu) << "white background";
  // ResponseCurveY clamps, so even −1000 maps to height − 32, the frame's bottom line.
  EXPECT_EQ(ResponseCurveY(-1000, kResponsePlotHeight), kResponsePlotHeight - 32) << "never below the frame";
}

TEST(FilterResponseTest, AllZeroCoefficientsGiveAFlatLineAtTheTop) {
  const std::vector<float> zeros(128, 0.0f);
  const std::array<float, kResponseBins> values = FilterResponse(zeros);
  // All-zero taps give 0 in every bin rather than an unbounded negative level, so the curve is a
  // flat line on row 11, the same top line that a real peak reaches.
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == 0; }));

  QImage picture(kResponsePlotWidth, kResponsePlotHeight, QImage::Format_RGB32);
  DrawFilterResponse(picture, values);
  for (const int x : {31, 100, 300, 500, 629}) {
    EXPECT_EQ(BlueRows(picture, x), std::vector<int>{11}) << "x " << x;
  }
}

}  // namespace
}  // namespace tonegate
