#pragma once

// Colours that stay legible on whatever theme the desktop has: the window's classic colours on a
// light background, lighter counterparts on a dark one, and in either case nudged towards black
// or white until text stands out from its background.

#include <QColor>
#include <QPalette>

#include "ax25/monitor_line.h"
#include "dsp/input_level.h"

namespace tonegate {

// Contrast of two colours as the accessibility guidelines define it: 1 (none) to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// A dark background wants light text.
bool IsDark(const QColor& background);
// The preferred colour, or the nearest mix of it with black or white that reads on the background.
QColor Legible(const QColor& preferred, const QColor& background);

// The monitor's text: received, sent, and received but excluded.
QColor MonitorTextColour(MonitorColour kind, const QPalette& palette);

// The DCD lamps: at start-up, channel busy, channel free, and their rim.
enum class LampState { kStart, kBusy, kFree };
QColor LampColour(LampState state);
QColor LampRim(const QPalette& palette);

// The input level meter: the band of each range, the bar in it and the text.
struct MeterColours {
  QColor Band;
  QColor Bar;
  QColor Text;
};
MeterColours MeterColoursFor(LevelRange range, const QPalette& palette);

}  // namespace tonegate
