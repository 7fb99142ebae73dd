// The waterfall on a screen of twice the pixel density, and on its way between two screens
// (tests/gui/two_screens.json: a standard screen, and a 2x one to its right).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <array>

#include "gui/waterfall_strip.h"
#include "gui_station.h"

namespace tonegate::test {
namespace {

// 2 x 2 blocks of device pixels in an area that are not of one colour: detail finer than a
// logical pixel.
int FineBlocks(const QImage& image, const QRect& logical) {
  int fine = 0;
  for (int y = 2 * logical.top(); y < 2 * (logical.bottom() + 1); y += 2) {
    for (int x = 2 * logical.left(); x < 2 * (logical.right() + 1); x += 2) {
      const QRgb a = image.pixel(x, y);
      if (image.pixel(x + 1, y) != a || image.pixel(x, y + 1) != a || image.pixel(x + 1, y + 1) != a) ++fine;
    }
  }
  return fine;
}

TEST(HiDpiTest, TheWaterfallIsDrawnAtTheScreensPixelDensity) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2)
      << "run with QT_QPA_PLATFORM=offscreen:configfile=two_screens.json";
  GuiStation station("[Window]\nLeft=1400\nTop=40\nWidth=1100\nHeight=700\n");
  station.Start();
  TForm1& w = *station.Window;
  w.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(w.screen()->devicePixelRatio(), 2.0);

  // Alternate bins black and white in the newest line.
  std::array<std::uint8_t, kWaterfallWidth> levels{};
  for (std::size_t x = 0; x < levels.size(); x += 2) levels[x] = 255;
  w.WaterfallLine(1, levels);
  WaterfallStrip& strip = *w.Strip(1);
  strip.repaint();
  const QImage shown = strip.grab().toImage();
  ASSERT_EQ(shown.devicePixelRatio(), 2.0);
  EXPECT_EQ(strip.Composite().size(), QSize(2 * kStripWidth, 2 * kStripHeight));

  // Labels and markers have detail at device pixels; each bin is a sharp 2 x 2 block.
  EXPECT_GT(FineBlocks(shown, QRect(180, 0, 40, kScaleHeight)), 10) << "the 1000 Hz label";
  EXPECT_GT(FineBlocks(shown, QRect(200, 20, 200, 17)), 4) << "the marker triangles";
  EXPECT_EQ(FineBlocks(shown, QRect(0, kScaleHeight, 500, 1)), 0) << "a spectrum line";
  for (int x = 0; x < 1000; ++x) {
    const QRgb expected = x / 2 % 2 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    ASSERT_EQ(shown.pixel(x, 2 * kScaleHeight), expected) << "device column " << x;
  }

  // Moved to the standard screen, it is drawn anew at one pixel per pixel.
  w.move(100, 40);
  QCoreApplication::processEvents();
  ASSERT_EQ(w.screen()->devicePixelRatio(), 1.0);
  strip.repaint();
  EXPECT_EQ(strip.grab().toImage().devicePixelRatio(), 1.0);
  EXPECT_EQ(strip.Composite().size(), QSize(kStripWidth, kStripHeight));
}

}  // namespace
}  // namespace tonegate::test
