// "Calibration" on fake ports, and the about box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "gui/about_dialog.h"
#include "gui/calibration_dialog.h"
#include "gui_station.h"

namespace tonegate::test {
namespace {

TEST(CalibrationTest, ButtonsKeyThePttBeforeThePlaybackAndClosingStopsEverything) {
  GuiStation station;
  station.Start();
  TForm6& window = station.Window->CalibrationWindow();
  // A fresh window starts with Off checked on both channels, so no calibration is running.
  EXPECT_TRUE(window.Button(1, CalibrationMode::kOff)->isChecked());
  EXPECT_TRUE(window.Button(2, CalibrationMode::kOff)->isChecked());

  window.Button(1, CalibrationMode::kLowTone)->click();
  EXPECT_EQ(station.Log, (CallLog{"ptt on 1", "open playback 1"}));
  window.Button(1, CalibrationMode::kLowTone)->click();
  // Clicking the tone that is already active adds nothing to the log: no second PTT and no
  // reopened playback.
  EXPECT_EQ(station.Log.size(), 2u) << "the same tone again does nothing";
  EXPECT_TRUE(window.Button(1, CalibrationMode::kLowTone)->isChecked());

  station.Log.clear();
  window.Button(1, CalibrationMode::kBothTones)->click();
  window.Button(1, CalibrationMode::kHighTone)->click();
  // Each change of tone closes and reopens playback without touching PTT, so two clicks give
  // exactly four entries.
  EXPECT_EQ(station.Log,
            (CallLog{"close playback 1", "open playback 1", "close playback 1", "open playback 1"}))
      << "PTT stays keyed from tone to tone";
  EXPECT_FALSE(window.Button(1, CalibrationMode::kBothTones)->isChecked()) << "one button down per channel";

  // Channel 1 is turned off before the log is cleared, so the reject has only channel 2's tone
  // left to stop.
  window.Button(1, CalibrationMode::kOff)->click();
  window.Button(2, CalibrationMode::kLowTone)->click();
  station.Log.clear();
  window.reject();
  EXPECT_EQ(station.Log, (CallLog{"close playback 2", "ptt off 2"}));
  EXPECT_TRUE(window.Button(2, CalibrationMode::kOff)->isChecked());
  // Closing resets the engine's own calibration state as well as the buttons.
  EXPECT_EQ(station.Tnc->Calibration(2), CalibrationMode::kOff);
}

TEST(AboutTest, NameVersionAndPicture) {
  TForm2 about;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.NameLabel()->text(), "AX.25 Tonegate");
  EXPECT_EQ(about.VersionLabel()->text(), "Version 0.97b");
  const QList<QLabel*> labels = about.findChildren<QLabel*>();
  // Any child label with a non-null pixmap counts as the picture; no particular label is looked
  // for.
  const bool picture =
      std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return !l->pixmap().isNull(); });
  EXPECT_TRUE(picture);
}

}  // namespace
}  // namespace tonegate::test
