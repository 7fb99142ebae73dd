// The main window: top bar, panes and View menu, monitor, status table, lamps and tray state.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <cmath>
#include <numbers>

#include "ax25/frame_codec.h"
#include "gui/monitor_view.h"
#include "gui/settings_dialog.h"
#include "gui/waterfall_strip.h"
#include "gui_station.h"
#include "hdlc_signal.h"

namespace tonegate::test {
namespace {

// The whole monitor as one std::string, for substring searches.
std::string MonitorText(const TForm1& window) {
  return window.Monitor()->toPlainText().toStdString();
}

QColor BlockColour(const TForm1& window, int block) {
  const QTextBlock b = window.Monitor()->document()->findBlockByNumber(block);
  // Reads the colour of a block's first fragment, so each line is taken to be a single colour;
  // block numbers count payload lines too.
  return b.begin().fragment().charFormat().foreground().color();
}

TEST(MainWindowTest, ChannelBGroupFollowsDualChan) {
  // Each pass builds a fresh station, so DualChan comes only from that pass's settings text.
  for (const bool dual : {false, true}) {
    GuiStation station(dual ? "[Init]\nDualChan=1\n" : "");
    station.Start();
    station.Window->show();
    const TForm1& w = *station.Window;
    EXPECT_EQ(w.ChannelGroup(2)->isVisible(), dual);
    // The common group sits right after the last channel group shown.
    const QFrame* last = dual ? w.ChannelGroup(2) : w.ChannelGroup(1);
    // The groups touch: the common group's left edge equals the last shown group's right edge.
    EXPECT_EQ(w.CommonGroup()->x(), last->x() + last->width());
    const std::string title = w.windowTitle().toStdString();
    EXPECT_EQ(title, dual ? "Tonegate by Orvane - Ver 0.97b - [AFSK AX.25 300bd - AFSK AX.25 300bd]"
                          : "Tonegate by Orvane - Ver 0.97b - [AFSK AX.25 300bd]");
  }
}

TEST(MainWindowTest, ViewMenuShowsAndHidesPanesAndStopsTheWaterfall) {
  GuiStation station;
  station.Start();
  station.Window->show();
  TForm1& w = *station.Window;
  EXPECT_TRUE(w.Monitor()->isVisible());
  EXPECT_TRUE(w.StatusTable()->isVisible());
  EXPECT_TRUE(w.Strip(1)->isVisible());
  EXPECT_FALSE(w.Strip(2)->isVisible());

  // Triggering the action changes both the strip's visibility and Config().View.FirstWaterfall at
  // once.
  w.FirstWaterfallItem()->trigger();
  EXPECT_FALSE(w.Strip(1)->isVisible());
  EXPECT_FALSE(station.Tnc->Config().View.FirstWaterfall);
  const QImage before = w.Strip(1)->Image();
  station.Feed(Stereo(AfskAudio({TestFrame("hidden")}, 300, 1800, 1600)));
  EXPECT_EQ(w.Strip(1)->Image(), before) << "a hidden waterfall is not computed";
  w.FirstWaterfallItem()->trigger();
  EXPECT_TRUE(w.Strip(1)->isVisible());
  // Showing the strip again does not redraw it from the audio that came while it was hidden.
  EXPECT_EQ(w.Strip(1)->Image(), before) << "shown again as it was";

  // The first waterfall is toggled a second time here, back off, along with the status table and
  // the monitor.
  for (QAction* item : {w.FirstWaterfallItem(), w.StatusTableItem(), w.MonitorItem()}) item->trigger();
  EXPECT_FALSE(w.Monitor()->isVisible());
  EXPECT_FALSE(w.StatusTable()->isVisible());
  EXPECT_FALSE(w.Strip(1)->isVisible());
  EXPECT_FALSE(w.Strip(2)->isVisible());
  EXPECT_TRUE(w.ChannelGroup(1)->isVisible()) << "the top bar stays";

  w.SecondWaterfallItem()->trigger();
  EXPECT_TRUE(w.Strip(2)->isVisible());
  // Shutdown saves the settings; the keys are looked up as substrings of the file text.
  station.Window->Shutdown();
  const std::string ini = ReadFile(station.SettingsFile());
  EXPECT_NE(ini.find("Waterfall1=0"), std::string::npos);
  EXPECT_NE(ini.find("Waterfall2=1"), std::string::npos);
  EXPECT_NE(ini.find("Monitor=0"), std::string::npos);
}

TEST(MainWindowTest, MonitorLinesColoursAndNonAx25Line) {
  // UTCTime=1 makes the frame lines carry UTC stamps; the clock's local time is two hours ahead,
  // hence 14:34:56 on the non-AX.25 line.
  GuiStation station("[Init]\nUTCTime=1\n");
  station.Start();
  TForm1& w = *station.Window;
  // The start-up summary comes first in the monitor; these lines are about the frames after it.
  ASSERT_FALSE(w.Monitor()->toPlainText().isEmpty());
  // Clearing first makes block and line numbers start at the first frame added here.
  w.Monitor()->clear();
  const std::string ui = BuildFrame("hello", "APRS,N0CALL-7,WIDE1-1", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
  const std::string sabm = BuildFrame("", "DL1ABC,N0CALL", 0, 0, 0, kClassU, kKindSABM, 1, 1);
  w.AddMonitorLine(FormatMonitorLine(1, ui, false, 0, "", station.Time, true));
  w.AddMonitorLine(FormatMonitorLine(1, sabm, false, 1, "", station.Time, true));
  w.AddMonitorLine(FormatMonitorLine(1, ui, true, 0, "", station.Time, true));
  w.AddMonitorLine(FormatMonitorLine(2, std::string(20, 'x'), false, 0, "NON-AX25", station.Time, true));

  const QStringList lines = w.Monitor()->toPlainText().split('\n');
  // Six lines: each UI frame gives a header line and a "hello" line, while the SABM and the
  // non-AX.25 frame give one line each (2 + 1 + 2 + 1).
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0].toStdString(), "1:Fm N0CALL-7 To APRS Via WIDE1-1 <UI C Pid=F0 Len=5> [UTC:12:34:56R]");
  EXPECT_EQ(lines[1].toStdString(), "hello");
  EXPECT_EQ(lines[2].toStdString(), "1:Fm N0CALL To DL1ABC <SABM C P> [UTC:12:34:56T]");
  // Always local time and "R", even with UTC time stamps.
  EXPECT_EQ(lines[5].toStdString(), "2: <NON-AX25 frame Len=18> [14:34:56R]");

  EXPECT_EQ(BlockColour(w, 0), QColor(0, 0, 0));
  EXPECT_EQ(BlockColour(w, 1), QColor(0, 0, 0));
  // Expected colours: the two lines of the first UI frame black, the SABM line maroon, both lines
  // of the third frame green, the non-AX.25 line black.
  EXPECT_EQ(BlockColour(w, 2), QColor(128, 0, 0));
  EXPECT_EQ(BlockColour(w, 3), QColor(0, 128, 0));
  EXPECT_EQ(BlockColour(w, 4), QColor(0, 128, 0));
  EXPECT_EQ(BlockColour(w, 5), QColor(0, 0, 0));
}

TEST(MainWindowTest, MonitorKeepsItsLineLimitAndClears) {
  // Eleven frames against a limit of ten lines, so the oldest line is dropped.
  GuiStation station("[Init]\nNRMonitorLines=10\n");
  station.Start();
  TForm1& w = *station.Window;
  for (int n = 0; n <= 10; ++n) {
    const std::string rr =
        BuildFrame("", "DL1ABC,N0CALL", 0, static_cast<std::uint8_t>(n % 8), 0, kClassS, kKindRR, 1, 0);
    w.AddMonitorLine(FormatMonitorLine(1, rr, false, 0, "", station.Time, false));
  }
  const QStringList lines = w.Monitor()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 10);
  EXPECT_TRUE(lines[0].contains("<RR R F R1>")) << lines[0].toStdString();
  EXPECT_TRUE(lines[9].contains("<RR R F R2>")) << lines[9].toStdString();
  const QScrollBar* bar = w.Monitor()->verticalScrollBar();
  // The view follows the newest line: the scroll bar sits at its maximum.
  EXPECT_EQ(bar->value(), bar->maximum());

  w.Monitor()->selectAll();
  w.Monitor()->CopyTextAction()->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), w.Monitor()->toPlainText());

  QAction* clear = nullptr;
  // The clear command is a top-level menu bar action found by its icon text; the last match wins.
  for (QAction* action : w.menuBar()->actions()) {
    if (action->iconText() == "Clear monitor") clear = action;
  }
  ASSERT_NE(clear, nullptr);
  clear->trigger();
  EXPECT_TRUE(w.Monitor()->toPlainText().isEmpty());
}

TEST(MainWindowTest, ReceivedFramesReachTheMonitorLampsAndTray) {
  GuiStation station;
  station.Start();
  TForm1& w = *station.Window;
  EXPECT_EQ(w.Lamp(1)->Colour(), QColor(128, 0, 0)) << "maroon until the channel access has run";
  // Two frames in one burst; the trailing silence lets the decoder finish before the monitor is
  // read.
  station.Feed(Stereo(AfskAudio({TestFrame("first"), TestFrame("second")}, 300, 1800, 1600)));
  station.FeedSilence(4);
  const std::string text = MonitorText(w);
  EXPECT_NE(text.find("1:Fm N0CALL-7 To APRS <UI C Pid=F0 Len=5> [14:34:56R] [+++]\nfirst"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("second"), std::string::npos);
  EXPECT_EQ(w.TrayImage(), kTrayReceive);
  // The receive image stays for ten ticks; the lamp goes dark once the carrier has gone.
  station.FeedSilence(30);
  EXPECT_EQ(w.TrayImage(), kTrayIdle);
  EXPECT_EQ(w.Lamp(1)->Colour(), QColor(112, 0, 0));
}

TEST(MainWindowTest, StatusTableRowsAndSpeedColumns) {
  // Captured buffers only serve the tick here, so the table is driven alone.
  GuiStation station("[Init]\nDisableUnit=8\n");
  station.Start();
  TForm1& w = *station.Window;
  QTableWidget& table = *w.StatusTable();
  ASSERT_EQ(table.columnCount(), 11);
  EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "MyCall");
  EXPECT_EQ(table.horizontalHeaderItem(8)->text(), "CPS TX");
  EXPECT_EQ(table.horizontalHeaderItem(10)->text(), "Direction");
  EXPECT_EQ(table.rowCount(), 1);

  // The request on channel 1 is expected to occupy session slot 0 of that channel, which the table
  // row then shows.
  ASSERT_TRUE(station.Tnc->Link().ConnectRequest(1, 1, "N0CALL", "DL1ABC", {}));
  TAX25Port& session = station.Tnc->Link().Session(1, 0);
  const auto redraw = [&] {
    // Eleven timer ticks, each followed by one buffer of silence, which may fire a further tick of
    // its own; the table is checked only after a whole redraw.
    for (int tick = 0; tick < 11; ++tick) {
      station.Tnc->TimerFired();
      station.FeedSilence(1);
    }
  };
  redraw();
  ASSERT_EQ(table.rowCount(), 1);
  const auto cell = [&](int column) {
    const QTableWidgetItem* item = table.item(0, column);
    return item ? item->text().toStdString() : std::string();
  };
  EXPECT_EQ(cell(0), "N0CALL-0");
  EXPECT_EQ(cell(1), "DL1ABC-0");
  EXPECT_EQ(cell(2), "Try link");
  EXPECT_EQ(cell(10), "Outgoing");

  session.State = kStateLink;
  session.RXByte = 3000;
  session.TXByte = 600;
  // Redraws 2 to 30, thirty in all with the first; the 31st comes after the empty check.
  for (int n = 2; n <= 30; ++n) redraw();
  EXPECT_EQ(cell(2), "Link");
  EXPECT_EQ(cell(6), "3000");
  EXPECT_EQ(cell(9), "") << "the speed columns are first filled on the 31st redraw";
  redraw();
  EXPECT_EQ(cell(8), "20");
  // After the 31st redraw, 600 sent bytes show as 20 and 3000 received bytes as 100, both the byte
  // count divided by 30.
  EXPECT_EQ(cell(9), "100");

  session.State = kStateFree;
  redraw();
  // A freed session leaves the single row in place but empty.
  EXPECT_EQ(table.rowCount(), 1);
  EXPECT_EQ(cell(0), "");
}

TEST(MainWindowTest, ModemSelectorChangesOnlyByAnExplicitChoice) {
  GuiStation station;
  station.Start();
  station.Window->show();
  QComboBox& selector = *station.Window->ModemSelector(1);
  // One entry per modem type, sorted by name, so index 0 is not necessarily modem type 0.
  ASSERT_EQ(selector.count(), kModemTypeCount);
  EXPECT_EQ(selector.itemText(0), "AFSK AX.25 1200bd") << "sorted by name";
  EXPECT_EQ(selector.currentText(), "AFSK AX.25 300bd");

  selector.setFocus();
  QTest::keyClick(&selector, Qt::Key_Down);
  QWheelEvent wheel(QPointF(5, 5), selector.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&selector, &wheel);
  // Neither the arrow key nor the wheel changes the choice or the configured modem type, and the
  // selector gives up its focus.
  EXPECT_EQ(selector.currentText(), "AFSK AX.25 300bd");
  EXPECT_EQ(station.Tnc->Config().Channel[1].ModemType, 0u);
  EXPECT_FALSE(selector.hasFocus());

  const int bpsk = selector.findText("BPSK AX.25 1200bd");
  selector.setCurrentIndex(bpsk);
  // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to stand for
  // an explicit choice by the user.
  emit selector.activated(bpsk);
  EXPECT_EQ(station.Tnc->Config().Channel[1].ModemType, 4u);
  EXPECT_EQ(station.Window->windowTitle().toStdString(),
            "Tonegate by Orvane - Ver 0.97b - [BPSK AX.25 1200bd]");
}

TEST(MainWindowTest, FontThresholdAndHoldPointersAreSaved) {
  GuiStation station("[Modem]\nDCDThreshold=40\n");
  station.Start();
  TForm1& w = *station.Window;
  EXPECT_EQ(w.ThresholdSlider()->value(), 40);
  w.ThresholdSlider()->setValue(55);
  // Moving the slider changes the engine's threshold at once, with no dialog or save step.
  EXPECT_EQ(station.Tnc->Config().DCDThreshold, 55);
  w.HoldPointers()->setChecked(true);
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPointSize(11);
  w.ApplyMonitorFont(font);
  EXPECT_EQ(w.Monitor()->font().pointSize(), 11);
  // The file is read without a Shutdown, so these calls have saved it by themselves.
  const std::string ini = ReadFile(station.SettingsFile());
  EXPECT_NE(ini.find("Size=11"), std::string::npos);
  EXPECT_NE(ini.find("Name=DejaVu Sans Mono"), std::string::npos);
  EXPECT_NE(ini.find("DCDThreshold=55"), std::string::npos);
  EXPECT_NE(ini.find("HoldPnt=1"), std::string::npos);
}

// The letter after '&', lower case; 0 without one.
QChar Mnemonic(const QString& text) {
  const qsizetype at = text.indexOf('&');
  // Only the first '&' counts; an '&' at the very end gives a null QChar, which the caller reports
  // as a missing mnemonic.
  return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
}

// Recursive: mnemonics must be present and distinct within each menu level, separators are
// skipped, and a submenu is reported under its action's icon text.
void ExpectDistinctMnemonics(const QList<QAction*>& actions, const QString& where) {
  QString seen;
  for (const QAction* action : actions) {
    if (action->isSeparator()) continue;
    const QChar letter = Mnemonic(action->text());
    EXPECT_FALSE(letter.isNull()) << where.toStdString() << ": " << action->text().toStdString();
    EXPECT_FALSE(seen.contains(letter)) << where.toStdString() << ": " << action->text().toStdString();
    seen += letter;
    if (action->menu()) ExpectDistinctMnemonics(action->menu()->actions(), action->iconText());
  }
}

TEST(MainWindowTest, MenusHaveMnemonicsAndTheUsualShortcuts) {
  GuiStation station;
  station.Start();
  TForm1& w = *station.Window;
  ExpectDistinctMnemonics(w.menuBar()->actions(), "menu bar");
  EXPECT_EQ(w.QuitItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(w.QuitItem()->iconText(), "Quit");

  w.show();
  // Making the window active lets the key clicks below reach its shortcuts.
  QApplication::setActiveWindow(&w);
  station.Feed(Stereo(AfskAudio({TestFrame("to be copied")}, 300, 1800, 1600)));
  station.FeedSilence(4);
  ASSERT_TRUE(MonitorText(w).find("to be copied") != std::string::npos);
  // The monitor gives up the focus with every line; its copy key works from anywhere in the window.
  w.Monitor()->selectAll();
  // Moving the focus to the slider shows that Ctrl+C works away from the monitor.
  w.ThresholdSlider()->setFocus();
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), w.Monitor()->toPlainText());
  QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(w.Monitor()->toPlainText().isEmpty()) << "Ctrl+L clears the monitor";

  // Alt and the letter open a menu, the next letter chooses its item.
  ASSERT_TRUE(station.Tnc->Config().View.StatusTable);
  // Alt+V opens the View menu and T then picks its status table item, so the item's own check
  // state flips in the configuration.
  QTest::keyClick(&w, Qt::Key_V, Qt::AltModifier);
  ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "the View menu is open";
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_T);
  EXPECT_FALSE(station.Tnc->Config().View.StatusTable) << "Status table unchecked";

  QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(w.isVisible()) << "Ctrl+Q ends the program";
  // Ctrl+Q runs the full shutdown: the window hides, "stop timer" appears in the log and the
  // settings are saved, including the status table switched off just before.
  EXPECT_NE(std::find(station.Log.begin(), station.Log.end(), "stop timer"), station.Log.end())
      << "the engine has shut down";
  EXPECT_NE(ReadFile(station.SettingsFile()).find("StatTable=0"), std::string::npos) << "and saved";
}

TEST(MainWindowTest, GeometryComesFromAndGoesToTheSettings) {
  GuiStation station("[Window]\nLeft=40\nTop=30\nWidth=900\nHeight=700\n");
  station.Start();
  station.Window->show();
  EXPECT_EQ(station.Window->width(), 900);
  EXPECT_EQ(station.Window->height(), 700);
  station.Window->resize(950, 720);
  // Shutdown saves the size that resize gave, not the one read from the file.
  station.Window->Shutdown();
  const std::string ini = ReadFile(station.SettingsFile());
  EXPECT_NE(ini.find("Width=950"), std::string::npos);
  EXPECT_NE(ini.find("Height=720"), std::string::npos);
}

// The settings are saved as the window closes; when that fails, the box must be read before the
// program is gone, so it waits for the user.
TEST(MainWindowTest, SaveFailingAtCloseWaitsForTheUser) {
  GuiStation station;
  station.Start();
  // A directory at the settings path makes saving fail; the box reports it, through ShowAndWait
  // only, as a failure to read the file.
  std::filesystem::create_directory(station.SettingsFile());
  station.Window->Shutdown();
  EXPECT_TRUE(station.Messages.Messages.empty());
  EXPECT_EQ(station.Messages.AwaitedMessages,
            std::vector<std::string>{"Cannot read settings file " + station.SettingsFile().string() +
                                     ": Is a directory; the settings were not saved"});
}

TEST(MainWindowTest, EverySaveWritesTheGeometryAndAMaximisedWindowComesBackMaximised) {
  std::string ini;
  {
    GuiStation station("[Window]\nLeft=40\nTop=30\nWidth=700\nHeight=600\n");
    station.Start();
    TForm1& w = *station.Window;
    w.show();
    w.move(60, 50);
    w.resize(720, 640);
    QCoreApplication::processEvents();
    // Reapplying the current font changes nothing but saves the settings, geometry included.
    w.ApplyMonitorFont(w.Monitor()->font());  // "Font Settings" saves
    ini = ReadFile(station.SettingsFile());
    EXPECT_NE(ini.find("Left=60\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Width=720\n"), std::string::npos);
    EXPECT_NE(ini.find("Maximized=0\n"), std::string::npos);

    w.showMaximized();
    QCoreApplication::processEvents();
    w.SettingsDialog().Fill();
    // Fill then Confirm stand for opening the dialog and pressing OK, which saves.
    w.SettingsDialog().Confirm();  // a dialog saves
    ini = ReadFile(station.SettingsFile());
    EXPECT_NE(ini.find("Maximized=1\n"), std::string::npos) << ini;
    // While maximised, the stored Left, Top, Width and Height stay the normal geometry.
    EXPECT_NE(ini.find("Width=720\n"), std::string::npos) << "the normal size is kept for later";
    EXPECT_NE(ini.find("Height=640\n"), std::string::npos);

    w.showMinimized();
    QCoreApplication::processEvents();
    w.Shutdown();
    // Minimised, Shutdown writes exactly the text saved while maximised.
    EXPECT_EQ(ReadFile(station.SettingsFile()), ini) << "minimised, it keeps what it comes back with";
  }
  GuiStation again(ini);
  again.Start();
  TForm1& w = *again.Window;
  w.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isMaximized());
  w.showNormal();
  QCoreApplication::processEvents();
  // Leaving the maximised state restores the normal geometry saved before.
  EXPECT_EQ(w.pos(), QPoint(60, 50));
  EXPECT_EQ(w.size(), QSize(720, 640));
}

TEST(MainWindowTest, AWindowLeftOnAVanishedScreenOpensOnOneThatIsThere) {
  // Saved on a monitor right of this 800 x 800 screen, which has gone since.
  GuiStation station("[Window]\nLeft=2100\nTop=200\nWidth=900\nHeight=600\n");
  station.Start();
  TForm1& w = *station.Window;
  w.show();
  QCoreApplication::processEvents();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The window is moved onto the screen that is there; its width may shrink to fit, but the saved
  // height of 600 is kept.
  EXPECT_TRUE(screen.contains(w.pos())) << w.x() << "," << w.y();
  EXPECT_LE(w.width(), screen.width());
  EXPECT_EQ(w.height(), 600);
}

TEST(MainWindowTest, LevelMetersShowEachChannelsInputPeak) {
  struct Case {
    float Amplitude;
    float Dbfs;
    const char* Figure;
    LevelRange Range;
  };
  const Case cases[] = {
      {8192, -12.04f, "\u221212 dBFS", LevelRange::kGood},
      {200, -44.29f, "\u221244 dBFS", LevelRange::kTooLow},
      {32767, 0.0f, "0 dBFS", LevelRange::kClipping},
      {1640, -26.0f, "\u221226 dBFS", LevelRange::kTooLow},
      {2600, -22.0f, "\u221222 dBFS", LevelRange::kGood},
  };
  GuiStation station("[Init]\nDualChan=1\n");
  station.Start();
  TForm1& w = *station.Window;
  for (const Case& c : cases) {
    // Two seconds of a 1 kHz sine on the left, longer than the meter holds a peak; -20 dBFS on the right.
    std::vector<float> left(2 * 11025);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      const double phase = 2 * std::numbers::pi * 1000 * static_cast<double>(i) / 11025;
      left[i] = c.Amplitude * static_cast<float>(std::sin(phase));
      // 3277 is about a tenth of full scale, hence −20 dBFS on channel 2 in every case.
      right[i] = 3277 * static_cast<float>(std::sin(phase));
    }
    station.Feed(Stereo(left, right));
    const LevelReading& a = w.Meter(1)->Reading();
    EXPECT_NEAR(a.Hold, c.Dbfs, 0.05) << c.Amplitude;
    // After a steady sine the held and the current peak are expected to agree; the figure is
    // rounded to whole dB and uses the U+2212 minus sign.
    EXPECT_NEAR(a.Peak, c.Dbfs, 0.05) << c.Amplitude;
    EXPECT_EQ(a.Range, c.Range) << c.Amplitude;
    EXPECT_EQ(w.Meter(1)->Figure(), QString::fromUtf8(c.Figure)) << c.Amplitude;
    EXPECT_NEAR(w.Meter(2)->Reading().Hold, -20.0, 0.05);
    EXPECT_EQ(w.Meter(2)->Reading().Range, LevelRange::kGood);
  }
}

}  // namespace
}  // namespace tonegate::test
