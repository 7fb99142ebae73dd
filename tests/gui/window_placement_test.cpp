/*
 * Checks PlaceOnScreens against a table of stored window rectangles and available screen areas,
 * with the primary area first. A window whose title bar can be grabbed on some area keeps its
 * place, even across two screens or partly below the bottom. Otherwise it is centred on the
 * primary area, or fills that area when it is too big. An empty list leaves it as stored.
 */
#include "gui/window_placement.h"

#include <gtest/gtest.h>

namespace tonegate {
namespace {

TEST(WindowPlacementTest, AWindowStaysWhereItsTitleBarCanBeGrabbedAndMovesOntoTheScreenOtherwise) {
  const QRect laptop(0, 0, 1366, 740);  // available areas, the primary one first
  const QRect monitor(1366, 0, 1920, 1050);
  struct Case {
    const char* Name;
    QRect Stored;
    QList<QRect> Screens;
    QRect Expected;
  };
  // The centred position follows from the laptop area: (1366 − 764) / 2 = 301 and (740 − 656) / 2
  // = 42.
  const Case cases[] = {
      {"on the primary screen", {100, 80, 764, 656}, {laptop, monitor}, {100, 80, 764, 656}},
      {"on the second screen", {2000, 100, 764, 656}, {laptop, monitor}, {2000, 100, 764, 656}},
      {"across both", {1000, 100, 764, 656}, {laptop, monitor}, {1000, 100, 764, 656}},
      {"partly off the bottom", {100, 500, 764, 656}, {laptop}, {100, 500, 764, 656}},
      {"on a monitor that has gone", {2000, 100, 764, 656}, {laptop}, {301, 42, 764, 656}},
      {"too big for what is left", {2000, 100, 1600, 900}, {laptop}, {0, 0, 1366, 740}},
      {"title bar above the screen", {100, -40, 764, 656}, {laptop}, {301, 42, 764, 656}},
      {"only a sliver on screen", {1300, 100, 764, 656}, {laptop}, {301, 42, 764, 656}},
      {"no screens known", {5000, 5000, 764, 656}, {}, {5000, 5000, 764, 656}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceOnScreens(c.Stored, c.Screens), c.Expected) << c.Name;
}

}  // namespace
}  // namespace tonegate
