/*
 * Paints the small per-channel status widgets: a DCD lamp whose colour follows its state, and an
 * input level meter that maps dBFS linearly onto its width. Both repaint only when the value given
 * differs from the one already held.
 */
#include "gui/indicators.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tonegate {

DcdLamp::DcdLamp(QWidget* parent) : QWidget(parent) {
  setFixedSize(14, 14);
}

void DcdLamp::SetState(LampState state) {
  if (state == state_) return;
  state_ = state;
  update();
}

void DcdLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(LampRim(palette()), 1));
  p.setBrush(Colour());
  // Inset by 1.5 so the 1-pixel rim is centred on pixel centres and stays within the 14 by 14
  // widget.
  p.drawEllipse(QRectF(1.5, 1.5, width() - 3, height() - 3));
}

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setFixedSize(68, 18);
}

void LevelMeter::SetReading(const LevelReading& reading) {
  if (reading == reading_) return;
  reading_ = reading;
  setToolTip(QStringLiteral("Input level: peak %1 dBFS (good from %2 to %3 dBFS)")
                 .arg(static_cast<double>(reading.Hold), 0, 'f', 1)
                 .arg(static_cast<double>(kLevelLowBelowDbfs), 0, 'f', 0)
                 .arg(static_cast<double>(kLevelClippingFromDbfs), 0, 'f', 0));
  update();
}

QString LevelMeter::Figure() const {
  // Rounded to whole dB and shown with the U+2212 minus sign rather than a hyphen, so -12.6 is
  // shown as 13 with that sign, followed by dBFS.
  return QString::number(std::lround(reading_.Hold)).replace(QLatin1Char('-'), QChar(0x2212)) +
         QStringLiteral(" dBFS");
}

int LevelMeter::Position(float dbfs) const {
  // Clamped to -60 .. 0 dBFS, then linear: -30 dBFS on the 68-pixel width gives share 0.5, so 34
  // pixels; anything below -60 maps to 0.
  const float share = (std::clamp(dbfs, kMeterFloorDbfs, 0.0f) - kMeterFloorDbfs) / -kMeterFloorDbfs;
  return static_cast<int>(std::lround(share * static_cast<float>(width())));
}

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int low = Position(kLevelLowBelowDbfs);
  // The clipping range is narrow on the scale; it stays visible all the same.
  const int clipping = std::min(Position(kLevelClippingFromDbfs), width() - 3);
  const int h = height();
  p.fillRect(0, 0, low, h, MeterColoursFor(LevelRange::kTooLow, palette()).Band);
  p.fillRect(low, 0, clipping - low, h, MeterColoursFor(LevelRange::kGood, palette()).Band);
  p.fillRect(clipping, 0, width() - clipping, h, MeterColoursFor(LevelRange::kClipping, palette()).Band);
  const MeterColours colours = MeterColoursFor(reading_.Range, palette());
  p.fillRect(0, 3, Position(reading_.Peak), h - 6, colours.Bar);
  // The held peak as marks on both edges, clear of the figure.
  const int hold = std::max(Position(reading_.Hold) - 1, 0);
  p.fillRect(hold, 0, 2, 3, colours.Bar);
  p.fillRect(hold, h - 3, 2, 3, colours.Bar);
  p.setPen(colours.Text);
  p.drawText(rect(), Qt::AlignCenter, Figure());
}

}  // namespace tonegate
