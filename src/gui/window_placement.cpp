#include "gui/window_placement.h"

#include <algorithm>

namespace tonegate {
namespace {

// The part of a window's top edge that must lie on a screen for the title bar to be grabbed.
constexpr int kGripWidth = 100;
constexpr int kGripHeight = 20;

bool TitleBarOnAScreen(const QRect& frame, const QList<QRect>& screens) {
  const QRect grip(frame.left(), frame.top(), frame.width(), kGripHeight);
  return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
    const QRect shown = grip.intersected(screen);
    return shown.width() >= std::min(kGripWidth, frame.width()) && shown.height() >= kGripHeight;
  });
}

}  // namespace

QRect PlaceOnScreens(const QRect& frame, const QList<QRect>& screens) {
  if (screens.isEmpty() || TitleBarOnAScreen(frame, screens)) return frame;
  const QRect& primary = screens.front();
  QRect placed(QPoint(), frame.size().boundedTo(primary.size()));
  placed.moveCenter(primary.center());
  return placed;
}

}  // namespace tonegate
