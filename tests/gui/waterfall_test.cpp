// Waterfalls: palette, drawn lines, markers, scale and tuning by mouse and by number.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <numbers>

#include "gui/waterfall_geometry.h"
#include "gui/waterfall_strip.h"
#include "gui_station.h"

namespace tonegate::test {
namespace {

// The alpha byte is masked off, so pixels compare as plain RGB such as 0xFF0000 for red.
QRgb Pixel(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFF;
}

TEST(WaterfallTest, PaletteAnchors) {
  const Palette palette = BuildPalette();
  // Anchors sit 51 indices apart. The in-between values agree with steps of 5 per index: index 25
  // gives 25 × 5 = 125 blue, and index 230 gives 255 − 26 × 5 = 125 green.
  const std::pair<int, Rgb> anchors[] = {{0, {0, 0, 0}},     {51, {0, 0, 255}},    {102, {0, 255, 255}},
                                         {153, {0, 255, 0}}, {204, {255, 255, 0}}, {255, {255, 0, 0}},
                                         {25, {0, 0, 125}},  {230, {255, 125, 0}}};
  for (const auto& [index, colour] : anchors)
    EXPECT_EQ(palette[static_cast<std::size_t>(index)], colour) << index;
}

// Three buffers make one waterfall line; the strip's image row 0 is the newest.
TEST(WaterfallTest, SilenceDrawsBlackAndAFullScaleSineSaturates) {
  // The loop runs without and with DispMode=1. A saturated bin is white in the first case and the
  // palette's top red in the second.
  for (const bool colour : {false, true}) {
    GuiStation station(colour ? "[Init]\nDispMode=1\n" : "");
    station.Start();
    const WaterfallStrip& strip = *station.Window->Strip(1);
    station.FeedSilence(3);
    for (int x = 0; x < kStripWidth; ++x) ASSERT_EQ(Pixel(strip.Image(), x, 0), 0u) << "x " << x;

    // The sine fills three buffers and 2048 more samples at full scale, 32767.
    std::vector<float> sine(3 * kBufferFrames + 2048);
    for (std::size_t n = 0; n < sine.size(); ++n)
      sine[n] = static_cast<float>(32767 * std::sin(2 * std::numbers::pi * 1700 * n / 11025.0));
    station.Feed(Stereo(sine));
    // 1700 × 2048 / 11025 = 315.8 rounds to bin 316, the same pixel as the 1700 Hz marker centre
    // below.
    const int bin = static_cast<int>(std::lround(1700 * 2048 / 11025.0));
    EXPECT_EQ(Pixel(strip.Image(), bin, 0), colour ? 0xFF0000u : 0xFFFFFFu);
    EXPECT_EQ(Pixel(strip.Image(), bin, 1) != 0, true) << "the older line has moved down";
  }
}

TEST(WaterfallTest, MarkersOfAfsk1200At1700Hz) {
  // The expected pixels agree with 1700 ± 500 Hz converted the same way: 1200 × 2048 / 11025 =
  // 222.9 gives 223, and 2200 × 2048 / 11025 = 408.7 gives 409.
  const MarkerPixels m = MarkerPositions(1700, 1000, 11025);
  EXPECT_EQ(m.Low, 223);
  EXPECT_EQ(m.High, 409);
  EXPECT_EQ(m.Centre, 316);

  GuiStation station("[Modem]\nModemType1=1\n");
  station.Start();
  const QImage& composite = station.Window->Strip(1)->Composite();
  EXPECT_EQ(Pixel(composite, 223, 26), 0xFF0000u) << "inside the upward red triangle";
  EXPECT_EQ(Pixel(composite, 409, 26), 0xFF0000u);
  EXPECT_EQ(Pixel(composite, 223, 32), 0x0000FFu) << "inside the downward blue triangle";
  EXPECT_EQ(Pixel(composite, 223, 22), 0xFFFFFFu) << "white outline at the tip";
  EXPECT_EQ(Pixel(composite, 316, 25), 0xFFFFFFu) << "centre line";
  EXPECT_EQ(Pixel(composite, 316, 33), 0xFFFFFFu);
  EXPECT_EQ(Pixel(composite, 316, 40), 0u);
  EXPECT_EQ(Pixel(composite, 300, 26), 0u) << "nothing between the markers above the line";
}

TEST(WaterfallTest, ScaleTicksAndLabels) {
  // There are 56 ticks, 100 Hz apart from 0 to 5500 Hz. 5500 × 2048 / 11025 = 1021.7 gives x 1022.
  // Tick 5, at 500 Hz, starts higher than tick 6, at 600 Hz.
  const std::vector<ScaleTick> ticks = ScaleTicks(11025);
  ASSERT_EQ(ticks.size(), 56u);
  EXPECT_EQ(ticks[0].X, 0);
  EXPECT_EQ(ticks[5].Top, 13);
  EXPECT_EQ(ticks[6].Top, 16);
  EXPECT_EQ(ticks[55].Hertz, 5500);
  EXPECT_EQ(ticks[55].X, 1022);
  std::vector<int> labels;
  for (const ScaleTick& tick : ticks) {
    if (tick.Labelled) labels.push_back(tick.Hertz);
  }
  EXPECT_EQ(labels, (std::vector<int>{0, 1000, 2000, 3000, 4000, 5000}));

  const QImage scale = ScaleImage(11025);
  // 1000 Hz lands at x 186 (185.8) and 100 Hz at x 19 (18.6).
  EXPECT_EQ(Pixel(scale, 186, 19), 0xFFFFFFu) << "1000 Hz tick";
  EXPECT_EQ(Pixel(scale, 186, 13), 0xFFFFFFu);
  EXPECT_EQ(Pixel(scale, 19, 15), 0u) << "a 100 Hz tick is shorter";
  EXPECT_EQ(Pixel(scale, 19, 16), 0xFFFFFFu);
}

TEST(WaterfallTest, ClicksAndDragsTuneWithinTheLimits) {
  GuiStation station("[Modem]\nModemType1=1\n");
  station.Start();
  TForm1& w = *station.Window;
  WaterfallStrip& strip = *w.Strip(1);
  const ChannelSettings& c = station.Tnc->Config().Channel[1];

  // A click at x 0 is held at the lower limit, 501.
  QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(0, 50));
  EXPECT_TRUE(w.Dragging(1));
  EXPECT_EQ(c.RXFreq, 501) << "the lower limit";
  EXPECT_EQ(w.FrequencyBox(1)->value(), 501);
  // The move is built by hand so that its buttons carry the held left button. x 372 gives 372 ×
  // 11025 / 2048 = 2002.6, which rounds to 2003.
  QMouseEvent drag(QEvent::MouseMove, QPointF(372, 50), strip.mapToGlobal(QPointF(372, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&strip, &drag);
  EXPECT_EQ(c.RXFreq, 2003);
  EXPECT_TRUE(c.FreqChanged);
  QTest::mouseRelease(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(372, 50));
  EXPECT_FALSE(w.Dragging(1));

  // The strip's last column is held at the upper limit, 5012. The transmit frequency follows the
  // receive one.
  QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(kStripWidth - 1, 50));
  EXPECT_EQ(c.RXFreq, 5012) << "the upper limit";
  EXPECT_EQ(c.TXFreq, 5012);

  // With pointers held, clicks leave the frequency alone, but the number box still sets it.
  w.HoldPointers()->setChecked(true);
  QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(200, 50));
  EXPECT_EQ(c.RXFreq, 5012) << "held";
  w.FrequencyBox(1)->setValue(1500);
  EXPECT_EQ(c.RXFreq, 1500) << "the number box still tunes";
}

TEST(WaterfallTest, TypedFrequencyOutsideTheLimitsIsIgnored) {
  GuiStation station("[Modem]\nModemType1=1\n");
  station.Start();
  QSpinBox& box = *station.Window->FrequencyBox(1);
  box.selectAll();
  // keyClicks types character by character, so the box passes through "1" and then "10". Both are
  // below 501 and leave 1700 in place; typing "1900" ends on an accepted value.
  QTest::keyClicks(&box, "10");
  EXPECT_EQ(box.value(), 10);
  EXPECT_EQ(station.Tnc->Config().Channel[1].RXFreq, 1700);
  box.selectAll();
  QTest::keyClicks(&box, "1900");
  EXPECT_EQ(station.Tnc->Config().Channel[1].RXFreq, 1900);
  EXPECT_EQ(station.Tnc->Config().Channel[1].TXFreq, 1900);
  // 1900 × 2048 / 11025 = 352.9 gives centre 353.
  EXPECT_EQ(MarkerPositions(1900, 1000, 11025).Centre, 353);
  EXPECT_EQ(Pixel(station.Window->Strip(1)->Composite(), 353, 30), 0xFFFFFFu) << "markers redrawn";
}

TEST(WaterfallTest, MinimisedWindowStopsTheWaterfallWithStopWF) {
  // With StopWF=1, minimising suspends the waterfall. The silence fed meanwhile must leave the
  // strip's image unchanged, and showNormal resumes it.
  GuiStation station("[Init]\nStopWF=1\n");
  station.Start();
  station.Window->show();
  station.Window->showMinimized();
  EXPECT_TRUE(station.Tnc->WaterfallSuspended);
  const QImage before = station.Window->Strip(1)->Image();
  station.FeedSilence(3);
  EXPECT_EQ(station.Window->Strip(1)->Image(), before);
  station.Window->showNormal();
  EXPECT_FALSE(station.Tnc->WaterfallSuspended);
}

}  // namespace
}  // namespace tonegate::test
