// The window on a light and on a dark desktop theme: every kind of text stays legible and the
// kinds of monitor lines stay apart. The pictures go to <build>/test-artifacts.
#include "gui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>
#include <map>
#include <numbers>

#include "ax25/frame_codec.h"
#include "gui/monitor_view.h"
#include "gui_station.h"
#include "hdlc_signal.h"

namespace tonegate::test {
namespace {

// Settings shared by both stations in the theme test. NOCALL-9 is the excluded callsign, and it is
// also the path of the second channel A frame in Traffic, so the monitor gets a line of the
// excluded kind.
constexpr const char* kStationIni =
    "[Init]\nDualChan=1\nDispMode=1\n[AX25_A]\nExcludeCallsigns=NOCALL-9\n"
    "[Window]\nWidth=1000\nHeight=760\nWaterfall2=1\n";

// The dark theme is built by hand so the test does not depend on the desktop. Window-like roles
// share one dark grey, Base is darker still, and every text role gets one near-white, which is why
// ExpectLegible's IsDark check on Base must pass after the switch.
QPalette DarkPalette() {
  QPalette p;
  const QColor window(49, 54, 59);
  const QColor base(35, 38, 41);
  const QColor text(239, 240, 241);
  for (const auto role :
       {QPalette::Window, QPalette::Button, QPalette::AlternateBase, QPalette::ToolTipBase}) {
    p.setColor(role, window);
  }
  p.setColor(QPalette::Base, base);
  for (const auto role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
    p.setColor(role, text);
  }
  p.setColor(QPalette::Highlight, QColor(61, 174, 233));
  p.setColor(QPalette::HighlightedText, text);
  p.setColor(QPalette::Light, QColor(70, 76, 82));
  p.setColor(QPalette::Midlight, QColor(60, 65, 70));
  p.setColor(QPalette::Mid, QColor(40, 44, 48));
  p.setColor(QPalette::Dark, QColor(25, 27, 29));
  p.setColor(QPalette::Shadow, Qt::black);
  return p;
}

// The colour of the text in an area: the pixel that stands out most from the background.
QColor Ink(const QImage& image, const QRect& area, const QColor& background) {
  // Starting from the background means an area with no differing pixel returns the background
  // itself. The strict comparison keeps the first pixel, in row order, among those that contrast
  // equally.
  QColor ink = background;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (ContrastRatio(pixel, background) > ContrastRatio(ink, background)) ink = pixel;
    }
  }
  return ink;
}

// The ink of the first monitor line that contains the text.
QColor LineInk(MonitorView& monitor, const QString& text) {
  // The block's band runs from the top of the cursor rectangle at its start to the bottom of the
  // one at its end, across the full width, so a block drawn over several rows is covered whole.
  // Clipping to the grabbed image keeps the scan inside it when the block lies partly out of view.
  const QImage image = monitor.viewport()->grab().toImage();
  for (QTextBlock block = monitor.document()->begin(); block.isValid(); block = block.next()) {
    if (!block.text().contains(text)) continue;
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    const int top = monitor.cursorRect(QTextCursor(block)).top();
    const QRect area(0, top, image.width(), monitor.cursorRect(end).bottom() - top + 1);
    return Ink(image, area.intersected(image.rect()), monitor.palette().color(QPalette::Base));
  }
  // A missing line records a failure and returns a default QColor, and the caller's contrast
  // checks still run with it.
  ADD_FAILURE() << "no line with " << text.toStdString();
  return {};
}

// Received, excluded and sent frames on channel A, a frame on channel B, and a link in the table.
void Traffic(GuiStation& station) {
  // ASSERT_TRUE in this void helper returns only from Traffic, and the test goes on. The
  // connection supplies the status table's row and the sent line that ExpectLegible finds by
  // "<SABM".
  ASSERT_TRUE(station.Tnc->Link().ConnectRequest(1, 1, "N0CALL", "DL1ABC", {}));
  station.FeedSilence(30);
  // ExpectLegible finds the two channel A frames by their "Fm OH2XYZ-2" and "Fm NOCALL-9" lines.
  const std::vector<float> a = AfskAudio({TestFrame("Weather 12.5C 1013hPa", "APRS,OH2XYZ-2"),
                                          TestFrame("Not for the monitor of this station", "APRS,NOCALL-9")},
                                         300, 1800, 1600);
  const std::vector<float> b =
      AfskAudio({TestFrame("Net tonight 20:00 on 3.6175 MHz", "QST,DK2XY-7")}, 300, 1800, 1600);
  station.Feed(Stereo(a, b));
  station.FeedSilence(30);
  // A steady tone for the level meters: good on channel A, too low on channel B.
  std::vector<float> good(11025);
  std::vector<float> low(11025);
  for (std::size_t i = 0; i < good.size(); ++i) {
    // With 11025 as the rate, the 11025 samples are one second of 1000 Hz, peaking at 8192 on
    // channel A and 400 on channel B.
    const float s =
        static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 11025));
    good[i] = 8192 * s;
    low[i] = 400 * s;
  }
  station.Feed(Stereo(good, low));
}

// Events are flushed first so a palette just set reaches the widgets. The Base check comes before
// any picture is taken, so a wrong theme stops the check at once. Monitor lines, table text and
// the level figure need a contrast of 4.5; the lamp needs 3.0.
void ExpectLegible(TForm1& w, const std::string& theme, bool dark) {
  QCoreApplication::processEvents();
  ASSERT_EQ(IsDark(w.Monitor()->palette().color(QPalette::Base)), dark) << theme;
  w.repaint();
  const std::filesystem::path picture = ArtifactDir() / ("main-window-" + theme + ".png");
  ASSERT_TRUE(w.grab().save(QString::fromStdString(picture.string())));

  MonitorView& monitor = *w.Monitor();
  const QColor base = monitor.palette().color(QPalette::Base);
  const std::map<std::string, QColor> inks{{"received", LineInk(monitor, "Fm OH2XYZ-2")},
                                           {"excluded", LineInk(monitor, "Fm NOCALL-9")},
                                           {"sent", LineInk(monitor, "<SABM")}};
  for (const auto& [kind, ink] : inks) {
    EXPECT_GE(ContrastRatio(ink, base), 4.5) << theme << " " << kind << " " << ink.name().toStdString();
    // Each pair is compared both ways, so two inks that look alike give two failures. Distance is
    // the sum of channel differences: black against (128, 0, 0) gives 128, and (128, 0, 0) against
    // (0, 128, 0) gives 256.
    for (const auto& [other, otherInk] : inks) {
      const int distance = std::abs(ink.red() - otherInk.red()) + std::abs(ink.green() - otherInk.green()) +
                           std::abs(ink.blue() - otherInk.blue());
      if (kind != other) {
        EXPECT_GE(distance, 96) << theme << ": " << kind << " and " << other << " look alike";
      }
    }
  }

  QTableWidget& table = *w.StatusTable();
  // The item must exist before visualItemRect is asked for its rectangle.
  ASSERT_NE(table.item(0, 0), nullptr);
  const QImage cells = table.viewport()->grab().toImage();
  const QRect cell = table.visualItemRect(table.item(0, 0));
  // The cell's background is the pixel one in from its top-left corner.
  const QColor cellBackground = cells.pixelColor(cell.topLeft() + QPoint(1, 1));
  EXPECT_GE(ContrastRatio(Ink(cells, cell, cellBackground), cellBackground), 4.5) << theme << " status table";

  const QColor window = w.palette().color(QPalette::Window);
  const QImage lamp = w.Lamp(1)->grab().toImage();
  EXPECT_GE(ContrastRatio(Ink(lamp, lamp.rect(), window), window), 3.0) << theme << " DCD lamp";
  const QImage meter = w.Meter(1)->grab().toImage();
  // The level figure is measured against the band colour, taken two pixels in from the meter's
  // right edge on row 1.
  const QColor band = meter.pixelColor(meter.width() - 2, 1);
  EXPECT_GE(ContrastRatio(Ink(meter, meter.rect(), band), band), 4.5) << theme << " level figure";
}

TEST(ThemeTest, TheWindowStaysLegibleOnLightAndDarkThemes) {
  // The dark palette is set application-wide, so the starting one is kept here and put back at the
  // end.
  const QPalette light = QApplication::palette();
  {
    GuiStation station(kStationIni);
    station.Start();
    TForm1& w = *station.Window;
    w.show();
    Traffic(station);
    ExpectLegible(w, "light", false);
    // The classic colours on a light background.
    EXPECT_EQ(w.Monitor()->Colour(MonitorColour::kReceived), QColor(0, 0, 0));
    EXPECT_EQ(w.Monitor()->Colour(MonitorColour::kSent), QColor(128, 0, 0));
    EXPECT_EQ(w.Monitor()->Colour(MonitorColour::kExcluded), QColor(0, 128, 0));

    // The desktop switches to a dark theme while the program runs: the lines shown follow.
    QApplication::setPalette(DarkPalette());
    // Here the same window, with the same lines already shown, is checked after the switch, so
    // existing lines must take the new colours.
    ExpectLegible(w, "switched-dark", true);
  }
  {
    // This station is created under the dark palette already set, so it starts dark rather than
    // switching.
    GuiStation station(kStationIni);
    station.Start();
    TForm1& w = *station.Window;
    w.show();
    Traffic(station);
    ExpectLegible(w, "dark", true);
  }
  QApplication::setPalette(light);
}

}  // namespace
}  // namespace tonegate::test
