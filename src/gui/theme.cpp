/*
 * Turns colours into relative luminance and contrast ratios, and from those decides whether a
 * background is dark and how far to pull a text colour towards black or white until it reaches
 * 4.5:1 contrast. The monitor text colours go through that adjustment. The lamp and level-meter
 * colours are fixed choices, picked by state and by whether the window background is dark.
 */
#include "gui/theme.h"

#include <algorithm>
#include <cmath>

namespace tonegate {
namespace {

constexpr double kTextContrast = 4.5;

// Undoes the sRGB transfer curve, so a channel of 0 to 255 becomes linear light from 0 to 1: 255
// gives 1.0, and 128 gives about 0.216.
double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights sum to 1, so white has luminance 1 and black has 0.
double Luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
  // lround rounds halves away from zero: mixing 128 towards 255 at share 0.5 gives 191.5, stored
  // as 192. Alpha is not carried over, so the result is opaque.
  const auto channel = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  // White against black gives 1.05 / 0.05 = 21, and equal colours give 1; the order of the
  // arguments makes no difference.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDark(const QColor& background) {
  // A background counts as dark when white text would stand out more than black text.
  return ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black);
}

QColor Legible(const QColor& preferred, const QColor& background) {
  // Black or white reads on any background (at least 4.58:1), so the mix gets there.
  const QColor extreme = IsDark(background) ? QColor(Qt::white) : QColor(Qt::black);
  // There are 21 steps of 5%: step 0 tries the preferred colour unchanged, and step 20 is the
  // extreme itself.
  for (int step = 0; step <= 20; ++step) {
    const QColor colour = Mix(preferred.toRgb(), extreme, step / 20.0);
    if (ContrastRatio(colour, background) >= kTextContrast) return colour;
  }
  return extreme;
}

QColor MonitorTextColour(MonitorColour kind, const QPalette& palette) {
  const QColor background = palette.color(QPalette::Base);
  const bool dark = IsDark(background);
  QColor preferred;
  switch (kind) {
    case MonitorColour::kSent:
      preferred = dark ? QColor(255, 140, 140) : QColor(128, 0, 0);
      break;
    case MonitorColour::kExcluded:
      preferred = dark ? QColor(110, 220, 110) : QColor(0, 128, 0);
      break;
    case MonitorColour::kReceived:
      // On a dark background, received text keeps the palette's own text colour.
      preferred = dark ? palette.color(QPalette::Text) : QColor(0, 0, 0);
      break;
  }
  return Legible(preferred, background);
}

QColor LampColour(LampState state) {
  switch (state) {
    case LampState::kBusy:
      return QColor(255, 0, 0);
    case LampState::kFree:
      return QColor(112, 0, 0);
    case LampState::kStart:
      // kStart takes the red after the switch.
      break;
  }
  return QColor(128, 0, 0);
}

QColor LampRim(const QPalette& palette) {
  // The dark red of a free channel would vanish into a dark window without a light rim.
  return IsDark(palette.color(QPalette::Window)) ? QColor(200, 200, 200) : QColor(Qt::black);
}

MeterColours MeterColoursFor(LevelRange range, const QPalette& palette) {
  const bool dark = IsDark(palette.color(QPalette::Window));
  const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
  switch (range) {
    case LevelRange::kGood:
      return dark ? MeterColours{{30, 70, 30}, {30, 120, 30}, text}
                  : MeterColours{{205, 240, 205}, {80, 200, 80}, text};
    case LevelRange::kClipping:
      return dark ? MeterColours{{85, 30, 30}, {190, 40, 40}, text}
                  : MeterColours{{250, 205, 205}, {240, 70, 70}, text};
    case LevelRange::kTooLow:
      // kTooLow shares the grey pair below with any value the switch does not name.
      break;
  }
  return dark ? MeterColours{{60, 60, 60}, {100, 100, 100}, text}
              : MeterColours{{225, 225, 225}, {160, 160, 160}, text};
}

}  // namespace tonegate
