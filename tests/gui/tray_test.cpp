// The tray icon's menu on a real X server with a system tray (run by with_tray.sh): it hides and
// shows the window and ends the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>

#include "gui_station.h"

namespace tonegate::test {
namespace {

TEST(TrayTest, TheTrayMenuShowsHidesAndEndsTheProgram) {
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  GuiStation station;
  station.Start();
  TForm1& w = *station.Window;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  QMenu* menu = w.TrayMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 3);
  QAction* showHide = items[0];
  QAction* quit = items[2];
  EXPECT_EQ(quit->text(), "&Quit");
  const auto offered = [&] {
    emit menu->aboutToShow();
    return showHide->text();
  };

  EXPECT_EQ(offered(), "&Hide");
  showHide->trigger();
  EXPECT_FALSE(w.isVisible()) << "hidden in the tray";
  EXPECT_EQ(offered(), "&Show");
  showHide->trigger();
  EXPECT_TRUE(w.isVisible());

  // Minimising hides the window in the tray; the menu brings it back.
  w.showMinimized();
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(offered(), "&Show");
  showHide->trigger();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isMinimized());

  showHide->trigger();
  quit->trigger();
  EXPECT_NE(std::find(station.Log.begin(), station.Log.end(), "stop timer"), station.Log.end())
      << "ended from the tray, the engine has shut down";
  EXPECT_NE(ReadFile(station.SettingsFile()).find("[Window]"), std::string::npos) << "and saved";
}

}  // namespace
}  // namespace tonegate::test

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  // The tray program may still be claiming the tray when we start.
  QElapsedTimer waited;
  waited.start();
  while (!QSystemTrayIcon::isSystemTrayAvailable() && waited.elapsed() < 10000) QTest::qWait(50);
  return RUN_ALL_TESTS();
}
