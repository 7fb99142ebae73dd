// "Settings": filling, the checks of "OK" with their messages, and what applying changes.
#include "gui/settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <functional>

#include "gui/waterfall_strip.h"
#include "gui_station.h"

namespace tonegate::test {
namespace {

// Tests the settings dialog TForm3 of a GuiStation. Fill loads the stored config, device lists and
// PTT ports. A test edits a DeviceForm copy or the combo boxes, then Confirm validates and
// applies. The station's fakes record messages, sound and PTT calls in Log, device names and the
// settings file. Confirm shows only the first failing check and then stores nothing and leaves the
// dialog unaccepted. An accepted change restarts only what it touches: rates and devices reopen
// capture, a new PTT port is reopened, and an AGW port waits for a program restart.
bool Contains(const CallLog& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

struct FieldCase {
  const char* Name;
  std::function<void(DeviceForm&)> Edit;
  const char* Message;  // nullptr: accepted
};

TEST(SettingsDialogTest, EachCheckShowsItsMessageAndStoresNothing) {
  // Accepted rates run from 7000 to 13000 Hz and from 38400 to 65535 Hz, as the boundaries show:
  // 6999, 13001, 20000, 38399 and 65536 are refused. PPM must lie within ±100000 and ports within
  // 1 to 65535.
  const FieldCase cases[] = {
      {"TX rate text", [](DeviceForm& f) { f.TXSampleRate = "11k"; },
       "Check TXSampleRate value must be integer number!"},
      {"RX rate empty", [](DeviceForm& f) { f.RXSampleRate = ""; },
       "Check RXSampleRate value must be integer number!"},
      {"TX ppm", [](DeviceForm& f) { f.TXCorrPPM = "1.5"; },
       "Check TX correction PPM value must be integer number!"},
      {"RX ppm", [](DeviceForm& f) { f.RXCorrPPM = "x"; },
       "Check RX correction PPM value must be integer number!"},
      {"AGW port", [](DeviceForm& f) { f.AGWPort = "80 00"; },
       "AGWPE Server Port value must be integer number!"},
      {"KISS port", [](DeviceForm& f) { f.KISSPort = "-"; },
       "KISS Server Port value must be integer number!"},
      {"first failure wins",
       [](DeviceForm& f) {
         // Both fields fail, and the TX PPM message is the one shown, so the PPM check runs before
         // the KISS port check.
         f.KISSPort = "?";
         f.TXCorrPPM = "?";
       },
       "Check TX correction PPM value must be integer number!"},
      {"TX rate low", [](DeviceForm& f) { f.TXSampleRate = "6999"; },
       "TXSampleRate value must be in range 8000-12000 hz!"},
      {"TX rate high", [](DeviceForm& f) { f.TXSampleRate = "13001"; },
       "TXSampleRate value must be in range 8000-12000 hz!"},
      {"RX rate low", [](DeviceForm& f) { f.RXSampleRate = "6999"; },
       "RXSampleRate value must be in range 8000-12000 hz!"},
      {"RX rate high", [](DeviceForm& f) { f.RXSampleRate = "20000"; },
       "RXSampleRate value must be in range 8000-12000 hz!"},
      {"TX rate 7000", [](DeviceForm& f) { f.TXSampleRate = "7000"; }, nullptr},
      {"TX rate 13000", [](DeviceForm& f) { f.TXSampleRate = "13000"; }, nullptr},
      // The rates of the 9600-baud modem.
      {"TX rate 38400", [](DeviceForm& f) { f.TXSampleRate = "38400"; }, nullptr},
      {"RX rate 65535", [](DeviceForm& f) { f.RXSampleRate = "65535"; }, nullptr},
      {"RX rate 38399", [](DeviceForm& f) { f.RXSampleRate = "38399"; },
       "RXSampleRate value must be in range 8000-12000 hz!"},
      {"TX rate 65536", [](DeviceForm& f) { f.TXSampleRate = "65536"; },
       "TXSampleRate value must be in range 8000-12000 hz!"},
      {"RX ppm a whole rate", [](DeviceForm& f) { f.RXCorrPPM = "-1000000"; },
       "RX correction PPM value must be in range -100000..100000!"},
      {"AGW port beyond 16 bits", [](DeviceForm& f) { f.AGWPort = "70000"; },
       "AGWPE Server Port value must be in range 1-65535!"},
      {"KISS port 0", [](DeviceForm& f) { f.KISSPort = "0"; }, "KISS Server Port value must be in range 1-65535!"},
  };
  for (const FieldCase& c : cases) {
    // Each case gets a fresh station, so the messages and the stored DispMode reflect that case
    // alone.
    GuiStation station;
    station.Start();
    TForm3& dialog = station.Window->SettingsDialog();
    dialog.Fill();
    DeviceForm form = dialog.Form();
    // DispMode is set beside each edit as a marker of storing: it stays false when Confirm rejects
    // the form and becomes true when it accepts.
    form.DispMode = true;
    c.Edit(form);
    dialog.SetForm(form);
    dialog.Confirm();
    if (c.Message) {
      EXPECT_EQ(station.Messages.Messages, std::vector<std::string>{c.Message}) << c.Name;
      EXPECT_FALSE(station.Tnc->Config().DispMode) << c.Name << ": nothing stored";
      EXPECT_NE(dialog.result(), QDialog::Accepted) << c.Name;
    } else {
      EXPECT_TRUE(station.Messages.Messages.empty()) << c.Name;
      EXPECT_TRUE(station.Tnc->Config().DispMode) << c.Name;
    }
  }
}

// A channel in use running the 9600-baud modem keeps its rates at 38400 Hz or more.
TEST(SettingsDialogTest, TheNineSixHundredBaudModemKeepsItsRates) {
  // Both rates start at 48000 and channel 2 runs type 12, the 9600-baud modem, while only channel
  // 1 is in use.
  GuiStation station(
      "[Init]\nRXSampleRate=48000\nTXSampleRate=48000\n[Modem]\nModemType1=1\nModemType2=12\n");
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  DeviceForm form = dialog.Form();
  // Lowering TX to 11025, under 38400, passes while DualChan is off.
  form.TXSampleRate = "11025";
  dialog.SetForm(form);
  dialog.Confirm();  // channel B is not in use
  EXPECT_TRUE(station.Messages.Messages.empty());
  EXPECT_EQ(station.Tnc->Config().TXSampleRate, 11025);

  dialog.Fill();
  form = dialog.Form();
  // Turning DualChan on puts channel B in use with TX still at 11025, so Confirm shows
  // kG3ruhRateMessage and DualChan stays off.
  form.DualChan = true;
  dialog.SetForm(form);
  dialog.Confirm();
  EXPECT_EQ(station.Messages.Messages, std::vector<std::string>{std::string(kG3ruhRateMessage)});
  EXPECT_FALSE(station.Tnc->Config().DualChan);
}

TEST(SettingsDialogTest, BlanksAreTrimmedAndWrittenBack) {
  GuiStation station;
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  DeviceForm form = dialog.Form();
  // Spaces and a tab are stripped before the integer check, and the trimmed text is put back in
  // the form.
  form.RXCorrPPM = "  12 ";
  form.KISSPort = "\t8101 ";
  dialog.SetForm(form);
  dialog.Confirm();
  EXPECT_EQ(dialog.Form().RXCorrPPM, "12");
  EXPECT_EQ(dialog.Form().KISSPort, "8101");
  EXPECT_EQ(station.Tnc->Config().RX_corr_PPM, 12);
  EXPECT_EQ(station.Tnc->Config().KISSCfg.Port, 8101);
}

TEST(SettingsDialogTest, ChangingOnlyTheAgwPortAsksForARestartAndKeepsTheServer) {
  GuiStation station;
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  DeviceForm form = dialog.Form();
  form.AGWPort = "8001";
  dialog.SetForm(form);
  dialog.Confirm();
  EXPECT_EQ(station.Messages.Messages,
            std::vector<std::string>{"You must restart the program for the changes to take effect!"});
  // The new port goes to AGWCfg and the file, while AGW, the running server's setting, keeps 8000.
  // So the server stays where it started and the sound is not restarted.
  EXPECT_EQ(station.Tnc->Config().AGW.Port, 8000);
  EXPECT_EQ(station.Tnc->Config().AGWCfg.Port, 8001);
  EXPECT_EQ(station.Agw.ListenedOn, "127.0.0.1:8000") << "still listening where it started";
  EXPECT_FALSE(Contains(station.Log, "close capture")) << "no sound restart";
  EXPECT_NE(ReadFile(station.SettingsFile()).find("Port=8001"), std::string::npos);
}

TEST(SettingsDialogTest, ChangingOnlyColourWaterfallRestartsNothing) {
  GuiStation station;
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  DeviceForm form = dialog.Form();
  form.DispMode = true;
  dialog.SetForm(form);
  dialog.Confirm();
  EXPECT_TRUE(station.Messages.Messages.empty());
  EXPECT_TRUE(station.Tnc->Config().DispMode);
  // An empty Log means Confirm made no call to the sound, PTT or priority fakes.
  EXPECT_EQ(station.Log, CallLog{}) << "no stream, PTT or priority change";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(SettingsDialogTest, DualChannelRestartsTheSoundAtOnceAndShowsChannelB) {
  GuiStation station;
  station.Start();
  station.Window->show();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  DeviceForm form = dialog.Form();
  form.DualChan = true;
  dialog.SetForm(form);
  // DualChan reopens capture at once, turning PTT off on both channels between close and open,
  // still asks for a restart, and the window shows channel B and both mode names in its title.
  dialog.Confirm();
  EXPECT_EQ(station.Log, (CallLog{"close capture", "ptt off 1", "ptt off 2", "open capture"}));
  EXPECT_EQ(station.Messages.Messages,
            std::vector<std::string>{"You must restart the program for the changes to take effect!"});
  EXPECT_TRUE(station.Window->ChannelGroup(2)->isVisible());
  EXPECT_TRUE(station.Window->windowTitle().endsWith("[AFSK AX.25 300bd - AFSK AX.25 300bd]"));
}

TEST(SettingsDialogTest, SampleRateChangeRedesignsAndRedrawsTheScale) {
  GuiStation station;
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  DeviceForm form = dialog.Form();
  // A new RX rate reopens capture at 8000 Hz and redesigns the waterfall scale for it.
  form.RXSampleRate = "8000";
  dialog.SetForm(form);
  dialog.Confirm();
  EXPECT_TRUE(station.Messages.Messages.empty());
  EXPECT_EQ(station.Tnc->Config().RXRate, 8000.0f);
  EXPECT_EQ(station.Log.back(), "open capture");
  EXPECT_EQ(station.Sound.CaptureRate, 8000u);
  // 1000 Hz now sits at 2048 * 1000 / 8000 = 256 pixels.
  station.Window->DrawMarkers(1);
  EXPECT_EQ(station.Window->Strip(1)->Composite().pixel(256, 19) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(SettingsDialogTest, PttPortReopensOnlyWhenItChanges) {
  GuiStation station("[Init]\nPTT=COM2\n");
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  // The PTT list starts with NONE, reaches LPT3 at index 18, and lists /dev/ttyUSB0 at index 19.
  EXPECT_EQ(dialog.PttPorts()->currentText(), "COM2");
  EXPECT_EQ(dialog.PttPorts()->itemText(0), "NONE");
  EXPECT_EQ(dialog.PttPorts()->itemText(18), "LPT3");
  EXPECT_EQ(dialog.PttPorts()->itemText(19), "/dev/ttyUSB0");
  // Confirming the unchanged COM2 makes no calls at all.
  dialog.Confirm();
  EXPECT_EQ(station.Log, CallLog{});

  dialog.Fill();
  // A different port turns PTT off on both channels, closes the old port, opens the new one and
  // stores its name.
  dialog.PttPorts()->setCurrentText("/dev/ttyUSB0");
  dialog.Confirm();
  EXPECT_EQ(station.Log, (CallLog{"ptt off 1", "ptt off 2", "close ptt", "open ptt /dev/ttyUSB0"}));
  EXPECT_EQ(station.Tnc->Config().PTT, "/dev/ttyUSB0");
}

TEST(SettingsDialogTest, AKindWithOptionsCanBeTypedAndIsKept) {
  GuiStation station("[Init]\nPTT=RIGCTLD:localhost:4532\n");
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  // A value with a kind and options is shown as stored even though the list lacks it, and
  // confirming it unchanged leaves the radio alone.
  EXPECT_EQ(dialog.PttPorts()->currentText(), "RIGCTLD:localhost:4532");
  dialog.Confirm();
  EXPECT_EQ(station.Log, CallLog{}) << "confirming keeps the radio";

  dialog.Fill();
  // Typed text loses its trailing blank before it is opened and stored.
  dialog.PttPorts()->setEditText("GPIO:gpiochip0:-17 ");
  dialog.Confirm();
  EXPECT_EQ(station.Log, (CallLog{"ptt off 1", "ptt off 2", "close ptt", "open ptt GPIO:gpiochip0:-17"}));
  EXPECT_EQ(station.Tnc->Config().PTT, "GPIO:gpiochip0:-17");
}

TEST(SettingsDialogTest, AChosenDeviceIsRememberedByName) {
  GuiStation station;
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  // Choosing capture index 1 reopens capture and stores both the index and the fake's name for it.
  dialog.InputDevices()->setCurrentIndex(1);
  dialog.Confirm();
  EXPECT_EQ(station.Log, (CallLog{"close capture", "ptt off 1", "ptt off 2", "open capture"}));
  EXPECT_EQ(station.Tnc->Config().SndRXDevice, 1u);
  EXPECT_EQ(station.Tnc->Config().SndRXDeviceName, station.Sound.CaptureNames[1]);

  // Another device appears in front of it: the name still selects it.
  station.Sound.CaptureNames.insert(station.Sound.CaptureNames.begin() + 1, "Webcam microphone");
  dialog.Fill();
  // With a name inserted at index 1, Fill finds the stored name at index 2, and Confirm then sees
  // no change.
  EXPECT_EQ(dialog.InputDevices()->currentIndex(), 2);
  station.Log.clear();
  dialog.Confirm();
  EXPECT_EQ(station.Log, CallLog{}) << "the device in use is not a change";
}

TEST(SettingsDialogTest, FillingSelectsStoredDevicesAndCutsLongNames) {
  // SndRXDevice=7 lies beyond the capture list, so index 0 is selected. Output 1's name is cut to
  // 32 characters. COM99, missing from the list, is appended last and selected.
  GuiStation station("[Init]\nSndRXDevice=7\nSndTXDevice=1\nPTT=COM99\n");
  station.Start();
  TForm3& dialog = station.Window->SettingsDialog();
  dialog.Fill();
  EXPECT_EQ(dialog.InputDevices()->currentIndex(), 0) << "beyond the list: the first device";
  EXPECT_EQ(dialog.OutputDevices()->currentIndex(), 1);
  EXPECT_EQ(dialog.OutputDevices()->itemText(1).size(), 32);
  EXPECT_EQ(dialog.PttPorts()->currentText(), "COM99") << "a port the list lacks stays selected";
  EXPECT_EQ(dialog.PttPorts()->itemText(dialog.PttPorts()->count() - 1), "COM99");
  EXPECT_TRUE(station.Messages.Messages.empty());

  // Emptying the capture list makes Fill report missing input. Emptying playback too adds the
  // output message before it. The output box stays empty, yet the rates and other controls are
  // still filled.
  station.Sound.CaptureNames.clear();
  dialog.Fill();
  EXPECT_EQ(station.Messages.Messages, std::vector<std::string>{"Sound devices for input not found!"});
  station.Sound.PlaybackNames.clear();
  station.Messages.Messages.clear();
  dialog.Fill();
  EXPECT_EQ(station.Messages.Messages, (std::vector<std::string>{"Sound devices for output not found!",
                                                                 "Sound devices for input not found!"}));
  EXPECT_EQ(dialog.OutputDevices()->count(), 0);
  EXPECT_EQ(dialog.Form().RXSampleRate, "11025") << "the other controls are filled all the same";
}

// One device-lookup scenario: the names the sound and PTT fakes report at start, an optional
// change after Fill, an optional user edit, and the file lines that edit should change.
struct LookupCase {
  const char* Name;
  std::vector<std::string> Outputs;
  std::vector<std::string> Inputs;
  std::vector<std::string> Serial;
  // What changes between filling the dialog and "OK"; the user's own edit.
  std::function<void(GuiStation&)> Meanwhile;
  std::function<void(TForm3&)> Edit;
  std::vector<std::pair<std::string, std::string>> Changed;  // lines of the settings file
};

TEST(SettingsDialogTest, OkChangesOnlyWhatTheUserChangedWhateverTheDeviceLookupFinds) {
  const std::string input = "USB Audio CODEC Analog Stereo Input (hw:1,0)";
  const std::string output = "USB Audio CODEC Analog Stereo Output (hw:1,0)";
  const std::vector<std::string> inputs{"default", input};
  const std::vector<std::string> outputs{"default", output};
  // colour and rate are the two user edits; each must change exactly one line of the settings
  // file.
  const auto colour = [](TForm3& dialog) {
    DeviceForm form = dialog.Form();
    form.DispMode = true;
    dialog.SetForm(form);
  };
  const auto rate = [](TForm3& dialog) {
    DeviceForm form = dialog.Form();
    form.RXSampleRate = "12000";
    dialog.SetForm(form);
  };
  const LookupCase cases[] = {
      {"everything found", outputs, inputs, {"/dev/ttyUSB1"}, {}, {}, {}},
      {"no output devices", {}, inputs, {"/dev/ttyUSB1"}, {}, {}, {}},
      {"no input devices", outputs, {}, {"/dev/ttyUSB1"}, {}, {}, {}},
      {"no devices at all", {}, {}, {}, {}, {}, {}},
      {"the devices in use are unplugged", {"default"}, {"default"}, {}, {}, {}, {}},
      {"a device appears in front",
       {"default", "HDMI", output},
       {"default", "Webcam", input},
       {},
       {},
       {},
       {}},
      {"a device goes while the dialog is open",
       outputs,
       inputs,
       {"/dev/ttyUSB1"},
       [](GuiStation& s) { s.Sound.CaptureNames = {"default"}; },
       {},
       {}},
      {"only the colour changes, no devices", {}, {}, {}, {}, colour, {{"DispMode=0", "DispMode=1"}}},
      {"a rate restarts the sound, no devices",
       {},
       {},
       {},
       {},
       rate,
       {{"RXSampleRate=11025", "RXSampleRate=12000"}}},
  };
  for (const LookupCase& c : cases) {
    // The stored config names the USB codec devices at index 1 and /dev/ttyUSB1 for PTT, whatever
    // the fakes report in this case.
    GuiStation station("[Init]\nPTT=/dev/ttyUSB1\nSndRXDevice=1\nSndTXDevice=1\nSndRXDeviceName=" + input +
                       "\nSndTXDeviceName=" + output + "\n");
    station.Sound.PlaybackNames = c.Outputs;
    station.Sound.CaptureNames = c.Inputs;
    station.Ptt.Serial = c.Serial;
    station.Start();
    // The file saved right after Start is the baseline, so only the case's before/after pairs may
    // differ after Confirm.
    ASSERT_TRUE(station.Tnc->SaveSettings());
    std::string expected = ReadFile(station.SettingsFile());
    for (const auto& [before, after] : c.Changed) {
      // Searching with the trailing newline matches a whole line; replace then swaps only the
      // before text and keeps the newline.
      const std::size_t at = expected.find(before + "\n");
      ASSERT_NE(at, std::string::npos) << c.Name << ": " << before;
      expected.replace(at, before.size(), after);
    }

    TForm3& dialog = station.Window->SettingsDialog();
    dialog.Fill();
    // Meanwhile runs between Fill and Confirm, for a device that vanishes while the dialog is
    // open, and Edit comes after it.
    if (c.Meanwhile) c.Meanwhile(station);
    if (c.Edit) c.Edit(dialog);
    dialog.Confirm();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.Name;
    // The file must match byte for byte and the PTT port must never be closed, even when no
    // devices or serial ports were found.
    EXPECT_EQ(ReadFile(station.SettingsFile()), expected) << c.Name;
    EXPECT_FALSE(Contains(station.Log, "close ptt")) << c.Name;
    EXPECT_EQ(station.Tnc->Config().PTT, "/dev/ttyUSB1") << c.Name;
  }
}

}  // namespace
}  // namespace tonegate::test
