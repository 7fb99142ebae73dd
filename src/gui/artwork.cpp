/*
 * Draws the program's own pictures in code. A mast icon on a 32-unit grid, scaled to each icon
 * size, is coloured per tray state; the same idle icon serves as the window icon. The About
 * picture is a sky with stars, a hill and a mast above a small noise waterfall in the palette from
 * BuildPalette.
 */
#include "gui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/ui_port.h"
#include "gui/waterfall_geometry.h"

namespace tonegate {
namespace {

// A rounded square with a mast and two arcs of waves on each side, in the state's colour.
QPixmap MastPicture(int size, const QColor& background, const QColor& waves) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Every coordinate is written on a 32-unit grid and multiplied by s, so one drawing serves all
  // icon sizes.
  const double s = size / 32.0;
  p.setPen(QPen(background.darker(160), 1.2 * s));
  p.setBrush(background);
  p.drawRoundedRect(QRectF(1 * s, 1 * s, 30 * s, 30 * s), 6 * s, 6 * s);

  p.setPen(QPen(Qt::white, 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(16 * s, 12 * s), QPointF(11 * s, 27 * s));
  p.drawLine(QPointF(16 * s, 12 * s), QPointF(21 * s, 27 * s));
  p.drawLine(QPointF(13 * s, 21 * s), QPointF(19 * s, 21 * s));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16 * s, 11 * s), 2 * s, 2 * s);

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(waves, 2 * s, Qt::SolidLine, Qt::RoundCap));
  for (const double r : {5.5, 9.0}) {
    const QRectF arc(16 * s - r * s, 11 * s - r * s, 2 * r * s, 2 * r * s);
    // Qt arc angles are in sixteenths of a degree: −40° over 80° is the right-hand wave, and 140°
    // over 80° is the left-hand one.
    p.drawArc(arc, -40 * 16, 80 * 16);
    p.drawArc(arc, 140 * 16, 80 * 16);
  }
  return pixmap;
}

QIcon StateIcon(const QColor& background, const QColor& waves) {
  QIcon icon;
  // Each size is drawn separately so that small icons are not scaled down from a large one.
  for (const int size : {16, 22, 32, 48, 64}) icon.addPixmap(MastPicture(size, background, waves));
  return icon;
}

}  // namespace

QIcon TrayIcon(int state) {
  switch (state) {
    case kTrayReceive:
      return StateIcon(QColor(20, 120, 40), QColor(170, 255, 170));
    case kTrayTransmit:
      return StateIcon(QColor(170, 20, 20), QColor(255, 200, 120));
    // Idle and any state other than receive or transmit get the blue-grey icon.
    default:
      return StateIcon(QColor(60, 70, 90), QColor(150, 170, 200));
  }
}

QIcon ProgramIcon() {
  return TrayIcon(kTrayIdle);
}

QPixmap AboutPicture() {
  // A night sky over a hill with a mast, and below it a small waterfall in the program's palette
  // with two AFSK tones running down it.
  constexpr int kWidth = 220;
  constexpr int kSky = 120;
  constexpr int kFall = 60;
  QPixmap pixmap(kWidth, kSky + kFall);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, kSky);
  sky.setColorAt(0, QColor(8, 16, 48));
  sky.setColorAt(1, QColor(40, 70, 130));
  p.fillRect(0, 0, kWidth, kSky, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 230));
  for (int i = 0; i < 40; ++i) {
    // Stars are spread by fixed steps wrapped with fmod: i = 3 gives x = 291.9 − 220 = 71.9 and y
    // = 125.1 − 72 = 53.1, in the top 60 % of the sky.
    const double x = std::fmod(i * 97.3, kWidth);
    const double y = std::fmod(i * 41.7, kSky * 0.6);
    const double r = 0.5 + (i % 3) * 0.35;
    p.drawEllipse(QPointF(x, y), r, r);
  }

  QPainterPath hill;
  hill.moveTo(0, kSky);
  hill.cubicTo(60, kSky - 45, 150, kSky - 40, kWidth, kSky - 10);
  hill.lineTo(kWidth, kSky);
  hill.closeSubpath();
  p.setBrush(QColor(20, 40, 28));
  p.drawPath(hill);

  const QPointF top(98, 24);
  p.setPen(QPen(QColor(210, 210, 220), 2));
  p.drawLine(top, QPointF(88, 84));
  p.drawLine(top, QPointF(108, 84));
  for (int k = 1; k <= 4; ++k) {
    const double y = top.y() + k * 12;
    // Crossbars widen down the mast: with k from 1 to 4, half widths are 2, 4, 6 and 8 px.
    const double half = (y - top.y()) / 6;
    p.drawLine(QPointF(98 - half, y), QPointF(98 + half, y));
  }
  p.setBrush(QColor(255, 60, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(top, 3, 3);
  p.setBrush(Qt::NoBrush);
  for (int k = 1; k <= 3; ++k) {
    // Outer arcs fade, with alpha 170, 120 and 70.
    p.setPen(QPen(QColor(140, 200, 255, 220 - 50 * k), 2));
    const double r = 9.0 * k;
    const QRectF arc(top.x() - r, top.y() - r, 2 * r, 2 * r);
    p.drawArc(arc, -35 * 16, 70 * 16);
    p.drawArc(arc, 145 * 16, 70 * 16);
  }

  const Palette palette = BuildPalette();
  QImage fall(kWidth, kFall, QImage::Format_RGB32);
  std::uint32_t seed = 12345;
  for (int y = 0; y < kFall; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A fixed seed with a linear congruential step gives the same texture each time; the top
      // byte (0..255) maps noise to 45..95.
      seed = seed * 1664525u + 1013904223u;  // a fixed noise texture, the same every time
      const double noise = 45 + 50.0 * static_cast<double>(seed >> 24) / 255.0;
      // Two Gaussian bumps, centred near x = 70 and x = 150, wander ±3 px with y as the tones.
      const double tone = std::exp(-std::pow(x - 70 - 3 * std::sin(y * 0.2), 2) / 18) +
                          std::exp(-std::pow(x - 150 - 3 * std::sin(y * 0.2), 2) / 18);
      // Bands of 12 rows alternate between strong and weaker tones.
      const bool keyed = (y / 12) % 2 == 0;
      // The clamp keeps the palette index within 0..255; the cast below truncates it.
      const double level = std::clamp(noise + (keyed ? 215 : 120) * tone, 0.0, 255.0);
      const Rgb c = palette[static_cast<std::size_t>(level)];
      fall.setPixel(x, y, qRgb(c.R, c.G, c.B));
    }
  }
  p.drawImage(0, kSky, fall);

  QFont font = p.font();
  font.setBold(true);
  font.setPointSize(11);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255, 230));
  // The name is right-aligned 8 px from the right edge at the top of the sky.
  p.drawText(QRectF(0, 4, kWidth - 8, 20), Qt::AlignRight, QStringLiteral("Tonegate"));
  return pixmap;
}

}  // namespace tonegate
