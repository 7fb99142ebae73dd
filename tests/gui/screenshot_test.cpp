// The window as a user sees it, with traffic: recordings of real frames and a connected link on
// channel A, 300-baud frames on channel B. The pictures go to <build>/test-artifacts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPixmap>
#include <QTableWidget>
#include <random>

#include "ax25/frame_codec.h"
#include "gui/about_dialog.h"
#include "gui/calibration_dialog.h"
#include "gui/filter_response_window.h"
#include "gui/modem_dialog.h"
#include "gui/monitor_view.h"
#include "gui/settings_dialog.h"
#include "gui/waterfall_strip.h"
#include "gui_station.h"
#include "hdlc_signal.h"

namespace tonegate::test {
namespace {

// Renders the main window and the dialogs after feeding a GuiStation recorded and generated audio.
// It asserts what the monitor and status table show, then saves each widget's grab as a PNG
// through Save. Air builds a stereo buffer of seeded Gaussian noise, adds signals at sample
// offsets, and Feed plays it to the station. kStationIni enables both channels with AFSK 1200 on A
// and AFSK 300 on B.
constexpr const char* kStationIni =
    "[Init]\nDualChan=1\nDispMode=1\n"
    "[AX25_A]\nExcludeCallsigns=NOCALL-9\n"
    "[Modem]\nModemType1=1\nModemType2=0\nRXFreq1=1700\nRXFreq2=1700\nDCDThreshold=32\n"
    "[Window]\nWidth=1040\nHeight=760\nWaterfall2=1\n";

// Band noise of a receiver with open squelch, and signals added on top.
class Air {
 public:
  // left_ and right_ hold frames samples each, one per stereo side, and Audio combines them
  // through Stereo into 16-bit samples.
  explicit Air(std::size_t frames) : left_(frames), right_(frames) {
    // The fixed seed 11 gives the same noise, and so the same pictures, on every run; 250 is the
    // noise's standard deviation.
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0, 250);
    for (float& s : left_) s = noise(random);
    for (float& s : right_) s = noise(random);
  }
  void Add(std::vector<float>& side, const std::vector<float>& signal, std::size_t at, float gain = 1) {
    // Samples that would fall past the end of the side are dropped, so a signal placed near the
    // end is cut off rather than written out of bounds.
    for (std::size_t i = 0; i < signal.size() && at + i < side.size(); ++i) side[at + i] += gain * signal[i];
  }
  std::vector<float>& Left() { return left_; }
  std::vector<float>& Right() { return right_; }
  std::vector<std::int16_t> Audio() const { return Stereo(left_, right_); }

 private:
  std::vector<float> left_;
  std::vector<float> right_;
};

std::string FromRemote(std::uint8_t ns, const std::string& text) {
  return BuildFrame(text, "N0CALL,DL1ABC", 0xF0, 0, ns, kClassI, kKindI, 0, 1);
}

void Save(QWidget& widget, const std::string& name) {
  const std::filesystem::path path = ArtifactDir() / name;
  // ASSERT_TRUE in a void helper ends only Save, not the calling test; the streamed path names the
  // file that failed.
  ASSERT_TRUE(widget.grab().save(QString::fromStdString(path.string()))) << path;
}

TEST(ScreenshotTest, MainWindowWithTraffic) {
  GuiStation station(kStationIni);
  station.Start();
  TForm1& w = *station.Window;
  w.show();

  const std::vector<float> recording = CorpusAudio("afsk1200/aprslib_144800MHz_recording.wav");
  const std::vector<float> iss = CorpusAudio("afsk1200/microaprs_ISSpkt.wav");
  // Skips rather than fails when either corpus file yields no samples.
  if (recording.empty() || iss.empty()) GTEST_SKIP() << "no corpus";

  // Real recordings first, with 300-baud beacons on channel B.
  Air first(recording.size() + iss.size());
  first.Add(first.Left(), recording, 0);
  first.Add(first.Left(), iss, recording.size());
  // The two 300-baud beacons on channel B start at 11025 and 6 * 11025 samples, one and six
  // seconds in at the default 11025 Hz rate, over channel A's back-to-back recordings.
  first.Add(first.Right(),
            AfskAudio({TestFrame("Weather 12.5C 1013hPa", "BEACON,OH2XYZ-2")}, 300, 1800, 1600), 11025);
  first.Add(first.Right(),
            AfskAudio({TestFrame("!6010.00N/02457.00E#PHG2360", "APRS,OH3ABC-1,WIDE1-1")}, 300, 1800, 1600),
            6 * 11025);
  station.Feed(first.Audio());

  // A link from our station to DL1ABC: our SABM goes out, the answer and two I frames come in.
  ASSERT_TRUE(station.Tnc->Link().ConnectRequest(1, 1, "N0CALL", "DL1ABC", {}));
  station.FeedSilence(30);
  Air link(9 * 11025);
  link.Add(link.Left(), AfskAudio({BuildFrame("", "N0CALL,DL1ABC", 0, 0, 0, kClassU, kKindUA, 1, 0)}), 0);
  link.Add(link.Left(),
           AfskAudio({FromRemote(0, "Welcome to DL1ABC BBS, 3 new messages\r"),
                      FromRemote(1, "Enter command (H for help) >\r")}),
           11025);
  link.Add(link.Left(), AfskAudio({TestFrame("Not for the monitor of this station", "APRS,NOCALL-9")}),
           4 * 11025, 0.6f);
  link.Add(link.Right(),
           AfskAudio({TestFrame("Net tonight 20:00 on 3.6175 MHz", "QST,DK2XY-7")}, 300, 1800, 1600),
           2 * 11025);
  link.Add(link.Left(), iss, 6 * 11025, 1.4f);
  station.Feed(link.Audio());

  const std::string monitor = w.Monitor()->toPlainText().toStdString();
  // The monitor prefixes each frame with its channel number, "1:" for A and "2:" for B.
  EXPECT_NE(monitor.find("1:Fm SP3GW To URRS70 Via WIDE2-2"), std::string::npos) << monitor;
  EXPECT_NE(monitor.find("Fm RS0ISS To CQ"), std::string::npos);
  EXPECT_NE(monitor.find("1:Fm N0CALL To DL1ABC <SABM C P>"), std::string::npos);
  EXPECT_NE(monitor.find("Welcome to DL1ABC BBS"), std::string::npos);
  EXPECT_NE(monitor.find("2:Fm DK2XY-7 To QST"), std::string::npos);
  EXPECT_NE(monitor.find("Fm NOCALL-9"), std::string::npos);
  const QTableWidget& table = *w.StatusTable();
  ASSERT_NE(table.item(0, 2), nullptr);
  EXPECT_EQ(table.item(0, 2)->text(), "Link");
  EXPECT_EQ(table.item(0, 5)->text(), "2");
  Save(w, "main-window.png");
}

TEST(ScreenshotTest, Dialogs) {
  GuiStation station("[Init]\nDualChan=1\n[Modem]\nModemType1=1\nModemType2=11\n");
  station.Start();
  TForm1& w = *station.Window;

  w.SettingsDialog().Fill();
  Save(w.SettingsDialog(), "settings-dialog.png");

  w.ModemDialog().Fill();
  Save(w.ModemDialog(), "modem-dialog.png");

  TForm4& response = w.ModemDialog().ResponseWindow();
  // The response picture is drawn from the taps of channel 1's first receive band-pass filter, the
  // one the receiver is running.
  response.ShowFilterResponse(station.Tnc->Receiver(1).Filters().ReceiveBandPass[0].Taps());
  Save(response, "filter-response.png");

  // The low-tone button of channel 1 is clicked before the grab, and reject closes the window once
  // the picture is saved.
  w.CalibrationWindow().Button(1, CalibrationMode::kLowTone)->click();
  Save(w.CalibrationWindow(), "calibration-dialog.png");
  w.CalibrationWindow().reject();

  Save(w.AboutBox(), "about-dialog.png");
}

}  // namespace
}  // namespace tonegate::test
