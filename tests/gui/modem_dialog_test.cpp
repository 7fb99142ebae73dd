// "Modem settings": the checks of "Ok", the filter fields and what is stored.
#include "gui/modem_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "gui/filter_response_window.h"
#include "gui_station.h"

namespace tonegate::test {
namespace {

// Drives the modem settings dialog TForm5 of a GuiStation, whose form holds one column per
// channel, 1 and 2. Each test starts the station, calls Fill, then edits either a ModemForm copy
// (written back with SetForm) or the live controls, and calls Confirm. The tests then check the
// messages shown, the TNC's channel config, the main window and the settings file. A rejected
// field shows exactly one message and stores nothing. Accepted text is trimmed, written back to
// its control, stored in the config and saved.
struct FieldCase {
  int Channel;
  // Pointer to the ModemChannelForm string that the case blanks; it is applied with .* to the
  // chosen channel's column, so one loop covers every field on both channels.
  std::string ModemChannelForm::*Field;
  const char* Message;
};

TEST(ModemDialogTest, EachCheckShowsItsMessage) {
  using F = ModemChannelForm;
  const FieldCase cases[] = {
      {1, &F::TxDelay, "Check TXDelay value, must be integer number!"},
      {1, &F::TxTail, "Check TXTail Taps value, must be integer number!"},
      {2, &F::TxDelay, "Check TXDelay Taps value, must be integer number!"},
      {2, &F::TxTail, "Check TXTail Taps value, must be integer number!"},
      {1, &F::NRRcvrPairs, "Check Additional receivers value, must be integer number!"},
      {1, &F::RcvrShift, "Check Additional receivers shift value, must be integer number!"},
      {2, &F::NRRcvrPairs, "Check Additional receivers value, must be integer number!"},
      {2, &F::RcvrShift, "Check Additional receivers shift value, must be integer number!"},
      {1, &F::BPF, "Check BPF value, must be integer number!"},
      {2, &F::TXBPF, "Check TXBPF value, must be integer number!"},
      {1, &F::LPF, "Check LPF value, must be integer number!"},
      {2, &F::BPFTap, "Check BPF Taps value, must be integer number!"},
      {1, &F::LPFTap, "Check LPF Taps value, must be integer number!"},
      {1, &F::PacLen, "Check PacLen value, must be integer number!"},
      {2, &F::PacLen, "Check PacLen value, must be integer number!"},
  };
  for (const FieldCase& c : cases) {
    // A fresh station per case keeps one case's stored values and messages out of the next.
    GuiStation station;
    station.Start();
    TForm5& dialog = station.Window->ModemDialog();
    dialog.Fill();
    ModemForm form = dialog.Form();
    // Blanking a field must fail its integer check. Channel 1's TxDelay is then set to 300 unless
    // it is the blanked field itself, so a Confirm that stored anything would change the 250 that
    // the last check expects to remain.
    form[c.Channel].*c.Field = "";
    if (!form[1].TxDelay.empty()) form[1].TxDelay = "300";
    dialog.SetForm(form);
    dialog.Confirm();
    EXPECT_EQ(station.Messages.Messages, std::vector<std::string>{c.Message}) << c.Message;
    EXPECT_EQ(station.Tnc->Config().Channel[1].TxDelay, 250) << "nothing stored";
  }
}

TEST(ModemDialogTest, TheNineSixHundredBaudModemNeedsTheSampleRates) {
  // Runs once without and once with both sample rates at 48000. Only the second run may store the
  // G3RUH mode, as type 12; the first must show kG3ruhRateMessage and keep type 0.
  for (const bool fast : {false, true}) {
    GuiStation station(fast ? "[Init]\nRXSampleRate=48000\nTXSampleRate=48000\n" : "");
    station.Start();
    TForm5& dialog = station.Window->ModemDialog();
    dialog.Fill();
    ModemForm form = dialog.Form();
    form[1].ModeName = "FSK G3RUH 9600bd";
    dialog.SetForm(form);
    dialog.Confirm();
    EXPECT_EQ(station.Messages.Messages,
              fast ? std::vector<std::string>{} : std::vector<std::string>{std::string(kG3ruhRateMessage)});
    EXPECT_EQ(station.Tnc->Config().Channel[1].ModemType, fast ? 12u : 0u);
  }
}

TEST(ModemDialogTest, ChecksRunInTheDialogsOrder) {
  GuiStation station;
  station.Start();
  TForm5& dialog = station.Window->ModemDialog();
  dialog.Fill();
  ModemForm form = dialog.Form();
  // With Default cleared on both channels the filter fields stay editable. Three fields on two
  // channels then hold text. Each Confirm reports one failure, and fixing them one at a time gives
  // the order: receiver shift (channel 2), LPF taps (channel 1), BPF (channel 2). So the checks
  // run by field kind, not channel by channel.
  form[1].Default = form[2].Default = false;
  form[2].BPF = "wide";
  form[1].LPFTap = "many";
  form[2].RcvrShift = "far";
  dialog.SetForm(form);
  dialog.Confirm();
  form = dialog.Form();
  form[2].RcvrShift = "30";
  dialog.SetForm(form);
  dialog.Confirm();
  // The form is not re-read here, so it still carries the fixed RcvrShift of 30 along with the new
  // LPFTap of 128.
  form[1].LPFTap = "128";
  dialog.SetForm(form);
  dialog.Confirm();
  EXPECT_EQ(station.Messages.Messages,
            (std::vector<std::string>{"Check Additional receivers shift value, must be integer number!",
                                      "Check LPF Taps value, must be integer number!",
                                      "Check BPF value, must be integer number!"}));
}

TEST(ModemDialogTest, BlanksAreTrimmedAndWrittenBack) {
  GuiStation station;
  station.Start();
  TForm5& dialog = station.Window->ModemDialog();
  dialog.Fill();
  ModemForm form = dialog.Form();
  // Leading and trailing blanks pass the integer check. The trimmed text replaces the control's
  // content, and the value reaches the config and the file as TxDelay2=400.
  form[2].TxDelay = "  400 ";
  form[1].NRRcvrPairs = " 2";
  dialog.SetForm(form);
  dialog.Confirm();
  EXPECT_TRUE(station.Messages.Messages.empty());
  EXPECT_EQ(dialog.Controls(2).TxDelay->text(), "400");
  EXPECT_EQ(dialog.Controls(1).NRRcvrPairs->text(), "2");
  EXPECT_EQ(station.Tnc->Config().Channel[2].TxDelay, 400);
  EXPECT_EQ(station.Tnc->Config().Channel[1].NRRcvrPairs, 2);
  EXPECT_NE(ReadFile(station.SettingsFile()).find("TxDelay2=400"), std::string::npos);
}

TEST(ModemDialogTest, DefaultSettingsShowTheTypesFiltersAndKeepTheStoredOnes) {
  // Channel 1 starts with Default off and its own filter values, so Fill shows 900 in an enabled
  // BPF field.
  GuiStation station("[Modem]\nDefault1=0\nBPF1=900\nTXBPF1=950\nLPF1=300\nBPFTap1=200\nLPFTap1=100\n");
  station.Start();
  TForm5& dialog = station.Window->ModemDialog();
  dialog.Fill();
  const TForm5::Column& a = dialog.Controls(1);
  EXPECT_EQ(a.BPF->text(), "900");
  EXPECT_TRUE(a.BPF->isEnabled());

  // Checking Default swaps the fields for the current mode's filter set and disables them. A later
  // mode change shows the new mode's set (1400, 1600, 650, 256, 128 for 1200 baud).
  a.Default->setChecked(true);
  EXPECT_EQ(a.BPF->text(), "500") << "AFSK 300 filter set";
  EXPECT_FALSE(a.BPF->isEnabled());
  a.Mode->setCurrentText("AFSK AX.25 1200bd");
  EXPECT_EQ(a.BPF->text(), "1400");
  EXPECT_EQ(a.TXBPF->text(), "1600");
  EXPECT_EQ(a.LPF->text(), "650");
  EXPECT_EQ(a.BPFTap->text(), "256");
  EXPECT_EQ(a.LPFTap->text(), "128");
  EXPECT_FALSE(a.LPFTap->isEnabled());

  // Text typed into the disabled BPF field does not reach the config. The own values 900 and 200
  // survive in the file beside Default, and the main window's mode selector follows the new mode.
  a.BPF->setText("777");
  dialog.Confirm();
  const ChannelSettings& c = station.Tnc->Config().Channel[1];
  EXPECT_EQ(c.ModemType, 1u);
  EXPECT_TRUE(c.Default);
  EXPECT_EQ(c.BPF, 1400) << "ApplyModem takes the type's set while Default is on";
  const std::string ini = ReadFile(station.SettingsFile());
  EXPECT_NE(ini.find("BPF1=900"), std::string::npos) << "the own values stay in the file";
  EXPECT_NE(ini.find("BPFTap1=200"), std::string::npos);
  EXPECT_EQ(station.Window->ModemSelector(1)->currentText(), "AFSK AX.25 1200bd");
}

TEST(ModemDialogTest, OptionsAreStored) {
  GuiStation station;
  station.Start();
  TForm5& dialog = station.Window->ModemDialog();
  dialog.Fill();
  const TForm5::Column& b = dialog.Controls(2);
  EXPECT_TRUE(b.NonAX25->isChecked());
  // "All" being checked disables the pre-emphasis level. WithDeEmphasis is enabled only while All
  // is checked, which is why channel A, not B, stores kAllWithDeEmphasis.
  EXPECT_FALSE(b.PreEmphasis->isEnabled()) << "\"All\" is checked";
  b.NonAX25->setChecked(false);
  b.All->setChecked(false);
  EXPECT_TRUE(b.PreEmphasis->isEnabled());
  EXPECT_FALSE(b.WithDeEmphasis->isEnabled()) << "only \"All\" runs a further variant";
  const TForm5::Column& a = dialog.Controls(1);
  ASSERT_TRUE(a.WithDeEmphasis->isEnabled());
  a.WithDeEmphasis->setChecked(true);
  b.PreEmphasis->setCurrentIndex(2);
  b.KISSOptimization->setChecked(true);
  b.BitRecovery->setCurrentIndex(1);
  b.Default->setChecked(false);
  b.LPF->setText("222");
  // LPF 222 is typed before the mode change, which refills the filter fields from the stored
  // settings, so 155 is stored, not 222.
  b.Mode->setCurrentText("QPSK AX.25 2400bd");
  // Index 3 of the FX.25 choice is stored as 64 and saved as FX25=64 for channel B, while channel
  // A stays at 0.
  b.Fx25->setCurrentIndex(3);
  EXPECT_EQ(b.PacLen->text(), "256");
  b.PacLen->setText("128");
  // 4096 exceeds 2048, so channel 1 stores the default 256 without a message, while channel 2
  // keeps its 128.
  dialog.Controls(1).PacLen->setText("4096");
  dialog.Confirm();
  const ChannelSettings& c = station.Tnc->Config().Channel[2];
  EXPECT_TRUE(c.NonAX25Frm);
  EXPECT_FALSE(c.PreEmphasisAll);
  EXPECT_EQ(c.PreEmphasisDB, 2);
  EXPECT_TRUE(c.KISSOptimization);
  EXPECT_EQ(c.BitRecovery, 1);
  EXPECT_EQ(c.ModemType, 10u);
  EXPECT_EQ(c.LPF, 155) << "a mode change refreshed the fields from the settings";
  EXPECT_EQ(station.Tnc->Config().Channel[1].PreEmphasisAll, kAllWithDeEmphasis);
  EXPECT_EQ(c.PacLen, 128);
  EXPECT_EQ(station.Tnc->Config().Channel[1].PacLen, 256) << "beyond 2048 the default";
  EXPECT_EQ(c.FX25, 64);
  EXPECT_NE(ReadFile(station.SettingsFile()).find("FX25=64"), std::string::npos);
  EXPECT_EQ(station.Tnc->Config().Channel[1].FX25, 0) << "channel A keeps plain AX.25";
}

TEST(ModemDialogTest, TheFx25ChoiceShowsWhatIsStored) {
  // FX25=32 under [AX25_A] selects the "32 check bytes" entry on channel 1, while channel 2, with
  // no stored value, shows Off.
  GuiStation station("[AX25_A]\nFX25=32\n");
  station.Start();
  TForm5& dialog = station.Window->ModemDialog();
  dialog.Fill();
  EXPECT_EQ(dialog.Controls(1).Fx25->currentText(), "32 check bytes");
  EXPECT_EQ(dialog.Controls(2).Fx25->currentText(), "Off");
}

TEST(ModemDialogTest, ShowPlotsTheFilterInUseNotTheEditedOne) {
  GuiStation station("[Modem]\nModemType1=1\n");
  station.Start();
  TForm5& dialog = station.Window->ModemDialog();
  dialog.Fill();
  // The 300-baud mode is chosen only in the dialog, while the receiver still runs stored type 1.
  // The zero-delay timer accepts the response window once control reaches the event loop, so
  // ShowFilter returns even if it waits on that window.
  dialog.Controls(1).Mode->setCurrentText("AFSK AX.25 300bd");
  QTimer::singleShot(0, &dialog.ResponseWindow(), &QDialog::accept);
  dialog.ShowFilter(1, ShownFilter::kReceiveBandPass);
  const QImage& picture = dialog.ResponseWindow().Picture();
  // AFSK 1200's band-pass in use (1000..2400 Hz) peaks near bin 170, x = 31 + 170 * 1.5.
  int topX = 0;
  // Scans row 11 from x = 31 for the first pure blue pixel, ignoring alpha. The bounds 31 + 150 =
  // 181 and 31 + 360 = 391 bracket bins 100 to 240, around the expected x of 286.
  for (int x = 31; x < 630 && topX == 0; ++x) {
    if ((picture.pixel(x, 11) & 0xFFFFFF) == 0x0000FF) topX = x;
  }
  EXPECT_GT(topX, 31 + 100 * 3 / 2);
  EXPECT_LT(topX, 31 + 240 * 3 / 2);
}

}  // namespace
}  // namespace tonegate::test
