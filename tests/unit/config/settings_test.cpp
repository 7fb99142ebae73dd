/*
 * Tests that settings text read through IniFile, ReadSettings and ApplyModemSettings gives the
 * defaults and clamps or replaces bad values. It also tests that LoadSettingsFile and
 * SaveSettingsFile keep line endings, byte-order marks, comments and unknown keys. Load imitates
 * start-up order (parse, read, then apply each channel), and values are checked only after all
 * three steps. The save tests cover success and failure; each message goes to a MessageSink, which
 * CollectingSink records so the exact texts can be compared. File contents before and after a save
 * are compared byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "config/ini_file.h"
#include "config/settings_file.h"
#include "config/settings_io.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tonegate {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// What start-up does with the file: read it, then apply both channels' modem settings.
Settings Load(const std::string& text) {
  // Empty text leaves the IniFile without keys, so every setting keeps the value Settings starts
  // with or the one the two apply steps derive.
  IniFile ini;
  ini.Parse(text);
  Settings settings;
  ReadSettings(ini, settings);
  ApplyModemSettings(settings, 1);
  ApplyModemSettings(settings, 2);
  return settings;
}

// Keeps every message text in arrival order and drops its kind, so a test can compare the whole
// list; an empty Texts means nothing was reported.
class CollectingSink final : public MessageSink {
 public:
  void ShowMessage(MessageKind, const std::string& text) override { Texts.push_back(text); }
  std::vector<std::string> Texts;
};

TEST(SettingsTest, NoFileGivesTheDefaults) {
  // An empty string stands for a missing file: no section, so both channels and the servers must
  // come out at their defaults.
  const Settings s = Load("");
  for (int ch = 1; ch <= 2; ++ch) {
    const ChannelSettings& c = s.Channel[ch];
    EXPECT_EQ(c.ModemType, 0u);
    EXPECT_EQ(c.RXFreq, 1700.0f);
    EXPECT_EQ(c.TXFreq, 1700.0f);
    EXPECT_EQ(c.BPF, 500);
    EXPECT_EQ(c.TXBPF, 500);
    EXPECT_EQ(c.LPF, 155);
    EXPECT_EQ(c.BPFTap, 256);
    EXPECT_EQ(c.LPFTap, 128);
    EXPECT_EQ(c.ModemClass, ModemFamily::kAfsk);
    EXPECT_EQ(c.ModemBaud, 300);
    EXPECT_EQ(c.HiToneGain, 1.0f);
  }
  EXPECT_TRUE(s.AGW.Server);
  EXPECT_EQ(s.AGW.Port, 8000);
  EXPECT_FALSE(s.KISS.Server);
  EXPECT_EQ(s.KISS.Port, 8100);
  EXPECT_EQ(s.AGW.Bind, "127.0.0.1");
  EXPECT_EQ(s.KISS.Bind, "127.0.0.1");
  EXPECT_EQ(s.AGWCfg.Port, 8000);
  EXPECT_EQ(s.TXBufNumber, 32);
  EXPECT_EQ(s.RXBufNumber, 32);
  EXPECT_EQ(s.RXRate, 11025.0f);
  EXPECT_TRUE(s.View.FirstWaterfall);
  EXPECT_FALSE(s.View.SecondWaterfall);
  EXPECT_TRUE(s.View.TopBar);
  // The bracketed part names channel A's modem only, as DualChan is off by default.
  EXPECT_EQ(TitleText(s), "Tonegate by Orvane - Ver 0.97b - [AFSK AX.25 300bd]");
}

TEST(SettingsTest, LoadTimeRules) {
  // Each case pairs an ini text with an accessor and the value expected after Load. The result is
  // a double so that ints, floats and bools compare through one type.
  struct Case {
    const char* text;
    std::function<double(const Settings&)> value;
    double expected;
  };
  // Builds an accessor for a channel A member from a pointer to member; for example,
  // a(&ChannelSettings::Persist) reads s.Channel[1].Persist as a double.
  const auto a = [](auto member) { return [member](const Settings& s) { return double(s.Channel[1].*member); }; };
  // Out-of-range numbers either clamp to a bound or fall back to the default. Either way, the
  // input is first cut to the field's width (RXBufNumber=65836 gives 300, then 255; Priority=259
  // gives 3). Worked numbers: RX_corr_PPM=100 gives 11025 × (1 + 100/1e6) = 11026.1025, and with
  // Default1=0 a BPF1 of 8000 clamps to 5512, half of 11025. With Default1=1 the file's BPF1 is
  // ignored. For AFSK 1200 with half = 560, RXFreq is bound to 561 (half + 1) and to 5512 − 560 =
  // 4952, and TXFreq follows.
  const Case cases[] = {
      {"[Init]\nTXBufNumber=1", [](const Settings& s) { return double(s.TXBufNumber); }, 2},
      {"[Init]\nTXBufNumber=300", [](const Settings& s) { return double(s.TXBufNumber); }, 255},
      {"[Init]\nRXBufNumber=65836", [](const Settings& s) { return double(s.RXBufNumber); },
       255},  // 300 + 65536
      {"[Init]\nRXBufNumber=65538", [](const Settings& s) { return double(s.RXBufNumber); }, 2},  // 2 + 65536
      {"[Init]\nRXBufNumber=4294967296", [](const Settings& s) { return double(s.RXBufNumber); }, 32},
      {"[Init]\nPriority=7", [](const Settings& s) { return double(s.Priority); }, 2},
      {"[Init]\nPriority=3", [](const Settings& s) { return double(s.Priority); }, 3},
      {"[Init]\nPriority=259", [](const Settings& s) { return double(s.Priority); }, 3},
      {"[Init]\nNRMonitorLines=5", [](const Settings& s) { return double(s.NRMonitorLines); }, 10},
      {"[Init]\nNRMonitorLines=100000", [](const Settings& s) { return double(s.NRMonitorLines); }, 65535},
      {"[Init]\nNRMonitorLines=-3", [](const Settings& s) { return double(s.NRMonitorLines); }, 10},
      {"[Init]\nDualChan=5", [](const Settings& s) { return double(s.DualChan); }, 1},
      {"[Init]\nDualPTT=0", [](const Settings& s) { return double(s.DualPTT); }, 0},
      {"[Init]\nDualPTT=yes", [](const Settings& s) { return double(s.DualPTT); }, 1},
      {"[Init]\nRX_corr_PPM=100", [](const Settings& s) { return double(s.RXRate); }, double(11026.1025f)},
      {"[Init]\nDisableUnit=260", [](const Settings& s) { return double(s.DisableUnit); }, 4},
      {"[Modem]\nDiddles=3", [](const Settings& s) { return double(s.Diddles); }, 0},
      {"[Modem]\nDiddles=2", [](const Settings& s) { return double(s.Diddles); }, 2},
      {"[Modem]\nAFC=64", [](const Settings& s) { return double(s.AFC); }, 64},
      {"[Modem]\nAFC=64.5", [](const Settings& s) { return double(s.AFC); }, 32},
      {"[Modem]\nPairsAFC=16", [](const Settings& s) { return double(s.PairsAFC); }, 16},
      {"[AX25_A]\nPersist=10", a(&ChannelSettings::Persist), 32},
      {"[AX25_A]\nPersist=1000", a(&ChannelSettings::Persist), 255},
      {"[AX25_A]\nMaxframe=0", a(&ChannelSettings::Maxframe), 3},
      {"[AX25_A]\nMaxframe=8", a(&ChannelSettings::Maxframe), 3},
      {"[AX25_A]\nMaxframe=7", a(&ChannelSettings::Maxframe), 7},
      {"[AX25_A]\nRetries=0", a(&ChannelSettings::Retries), 1},
      {"[AX25_A]\nFrackTime=0", a(&ChannelSettings::FrackTime), 1},
      {"[AX25_A]\nIdleTime=3\nFrackTime=5", a(&ChannelSettings::IdleTime), 180},
      {"[AX25_A]\nIdleTime=3\nFrackTime=0", a(&ChannelSettings::IdleTime), 3},
      {"[AX25_A]\nTXFrmMode=2", a(&ChannelSettings::TXFrmMode), 0},
      {"[AX25_A]\nFrameCollector=9", a(&ChannelSettings::FrameCollector), 6},
      {"[AX25_A]\nPacLen=15", a(&ChannelSettings::PacLen), 256},
      {"[AX25_A]\nPacLen=16", a(&ChannelSettings::PacLen), 16},
      {"[AX25_A]\nPacLen=2049", a(&ChannelSettings::PacLen), 256},
      {"[AX25_A]\nBitRecovery=2", a(&ChannelSettings::BitRecovery), 0},
      {"[AX25_A]\nMEMRecovery=0", a(&ChannelSettings::MEMRecovery), 1},
      {"[AX25_A]\nDigiWideN=9", a(&ChannelSettings::DigiWideN), 7},
      {"[AX25_A]\nDigiWideN=2", a(&ChannelSettings::DigiWideN), 2},
      {"[AX25_A]\nDigiWideN=x", a(&ChannelSettings::DigiWideN), 0},
      {"[AX25_A]\nMaxframe=3", a(&ChannelSettings::DigiDupeTime), 30},
      {"[AX25_A]\nFX25=32", a(&ChannelSettings::FX25), 32},
      {"[AX25_A]\nFX25=17", a(&ChannelSettings::FX25), 0},
      {"[AX25_A]\nFX25=272", a(&ChannelSettings::FX25), 0},
      {"[AX25_A]\nHiToneRaise=-6", a(&ChannelSettings::HiToneGain), double(float(std::pow(10.0, -0.3)))},
      {"[AX25_A]\nHiToneRaise=6", a(&ChannelSettings::HiToneGain), double(float(std::pow(10.0, -0.3)))},
      {"[Modem]\nPreEmphasisDB1=3", a(&ChannelSettings::PreEmphasisDB), 3},
      {"[Modem]\nPreEmphasisDB1=4", a(&ChannelSettings::PreEmphasisDB), 0},
      {"[Modem]\nPreEmphasisAll1=2", a(&ChannelSettings::PreEmphasisAll), 2},
      {"[Modem]\nPreEmphasisAll1=-1", a(&ChannelSettings::PreEmphasisAll), 1},
      {"[Modem]\nPreEmphasisAll1=0", a(&ChannelSettings::PreEmphasisAll), 0},
      {"[Modem]\nModemType1=13", a(&ChannelSettings::ModemType), 0},
      {"[Modem]\nModemType1=12", a(&ChannelSettings::ModemBaud), 9600},
      {"[Modem]\nModemType1=-1", a(&ChannelSettings::ModemType), 0},
      {"[Modem]\nModemType1=11", a(&ChannelSettings::ModemBaud), 100},
      {"[Modem]\nNRRcvrPairs1=9", a(&ChannelSettings::NRRcvrPairs), 0},
      {"[Modem]\nRcvrShift1=101", a(&ChannelSettings::RcvrShift), 30},
      {"[Modem]\nRcvrShift1=100", a(&ChannelSettings::RcvrShift), 100},
      {"[Modem]\nDefault1=0\nBPF1=8000", a(&ChannelSettings::BPF), 5512},
      {"[Modem]\nDefault1=1\nBPF1=8000", a(&ChannelSettings::BPF), 500},
      {"[Modem]\nDefault1=0\nBPF1=0", a(&ChannelSettings::BPF), 1},
      {"[Modem]\nDefault1=0\nBPFTap1=2000", a(&ChannelSettings::BPFTap), 1024},
      {"[Modem]\nDefault1=0\nBPFTap1=3", a(&ChannelSettings::BPFTap), 8},
      {"[Modem]\nDefault1=0\nLPFTap1=600", a(&ChannelSettings::LPFTap), 512},
      {"[Modem]\nTxDelay1=0", a(&ChannelSettings::TxDelay), 1},
      {"[Modem]\nTxTail1=0", a(&ChannelSettings::TxTail), 1},
      // AFSK 1200 with two pairs 30 Hz apart: half = 560.
      {"[Modem]\nModemType1=1\nNRRcvrPairs1=2\nRXFreq1=100", a(&ChannelSettings::RXFreq), 561},
      {"[Modem]\nModemType1=1\nNRRcvrPairs1=2\nRXFreq1=5000", a(&ChannelSettings::RXFreq), 4952},
      {"[Modem]\nModemType1=1\nNRRcvrPairs1=2\nRXFreq1=5000", a(&ChannelSettings::TXFreq), 4952},
      {"[Modem]\nRXFreq1=1234.5", a(&ChannelSettings::RXFreq), 1234.5},
      {"[KISS]\nBind=0.0.0.0", [](const Settings& s) { return double(s.KISSCfg.Bind == "0.0.0.0"); }, 1},
      {"[KISS]\nPtyLink=/tmp/kiss0", [](const Settings& s) { return double(s.KissPtyLink == "/tmp/kiss0"); }, 1},
  };
  // Each case loads from scratch, and a failing check prints the ini text that caused it.
  for (const Case& c : cases) EXPECT_EQ(c.value(Load(c.text)), c.expected) << c.text;
}

// ModemType 12 is the 9600 bd modem, as the ModemBaud case above shows. It runs only when both
// RXSampleRate and TXSampleRate are at least 38400, and RXSampleRate defaults to 11025.
TEST(SettingsTest, TheNineSixHundredBaudModemNeedsItsSampleRates) {
  struct Case {
    const char* text;
    bool runs;
  };
  const Case cases[] = {
      {"[Modem]\nModemType1=1", true},
      {"[Modem]\nModemType1=12", false},
      {"[Modem]\nModemType1=12\n[Init]\nRXSampleRate=48000\nTXSampleRate=48000", true},
      {"[Modem]\nModemType1=12\n[Init]\nRXSampleRate=38400\nTXSampleRate=44100", true},
      {"[Modem]\nModemType1=12\n[Init]\nRXSampleRate=48000\nTXSampleRate=22050", false},
      {"[Modem]\nModemType1=12\n[Init]\nRXSampleRate=38399\nTXSampleRate=48000", false},
  };
  for (const Case& c : cases) {
    const Settings s = Load(c.text);
    EXPECT_EQ(ModemRuns(s, 1), c.runs) << c.text;
    // A sample-rate problem is reported exactly when the modem does not run, so the two functions
    // must agree case by case.
    EXPECT_EQ(SampleRateProblem(s, 1).has_value(), !c.runs) << c.text;
    // Channel B stays at its default AFSK 300 modem in every case, which runs at any rate.
    EXPECT_TRUE(ModemRuns(s, 2));
  }
  // The message names the channel by letter and the modem by its name, and gives both rates as
  // read.
  EXPECT_EQ(SampleRateProblem(Load("[Modem]\nModemType2=12\n[Init]\nTXSampleRate=48000"), 2),
            "Channel B: FSK G3RUH 9600bd needs a sample rate of at least 38400 Hz (RXSampleRate is 11025, "
            "TXSampleRate 48000); the modem stays off.");
}

// Values that are not finite, do not fit a float, or leave a sample rate, correction or port
// unusable take the default rather than a clamped value.
TEST(SettingsTest, ValuesThatWouldDoHarmTakeTheDefault) {
  struct Case {
    const char* text;
    std::function<double(const Settings&)> value;
    double expected;
  };
  const auto rxFreq = [](const Settings& s) { return double(s.Channel[1].RXFreq); };
  // RXSampleRate is the rate as read; RXRate, used below, is that rate after the PPM correction.
  const auto rxRate = [](const Settings& s) { return double(s.RXSampleRate); };
  const auto txRate = [](const Settings& s) { return double(s.TXSampleRate); };
  const auto agwPort = [](const Settings& s) { return double(s.AGW.Port); };
  const auto kissPort = [](const Settings& s) { return double(s.KISSCfg.Port); };
  // Worked numbers: TX_corr_PPM=100000 gives 11025 × 1.1 = 12127.5, while RX_corr_PPM=-1000000
  // would give a rate of 0 and so keeps 11025. Port 0 is kept as a request for any free port.
  const Case cases[] = {
      {"[Modem]\nRXFreq1=nan", rxFreq, 1700},
      {"[Modem]\nRXFreq1=-NaN", rxFreq, 1700},
      {"[Modem]\nRXFreq1=inf", rxFreq, 1700},
      {"[Modem]\nRXFreq1=-infinity", rxFreq, 1700},
      {"[Modem]\nRXFreq1=1e39", rxFreq, 1700},  // beyond a float
      {"[Init]\nRXSampleRate=0", rxRate, 11025},
      {"[Init]\nRXSampleRate=0", [](const Settings& s) { return double(s.RXRate); }, 11025},
      {"[Init]\nRXSampleRate=6999", rxRate, 11025},
      {"[Init]\nRXSampleRate=76536", rxRate, 11025},  // 11000 once cut to 16 bits
      {"[Init]\nRXSampleRate=7000", rxRate, 7000},
      {"[Init]\nRXSampleRate=48000", rxRate, 48000},
      {"[Init]\nTXSampleRate=-11025", txRate, 11025},
      {"[Init]\nTXSampleRate=44100", txRate, 44100},
      {"[Init]\nRX_corr_PPM=-1000000", [](const Settings& s) { return double(s.RXRate); }, 11025},
      {"[Init]\nTX_corr_PPM=100000", [](const Settings& s) { return double(s.TXRate); }, 12127.5},
      {"[AGWHost]\nPort=70000", agwPort, 8000},  // 4464 once cut to 16 bits
      {"[AGWHost]\nPort=-1", agwPort, 8000},
      {"[AGWHost]\nPort=0", agwPort, 0},  // any free port
      {"[AGWHost]\nPort=65535", agwPort, 65535},
      {"[KISS]\nPort=-8100", kissPort, 8100},
      {"[KISS]\nPort=1", kissPort, 1},
  };
  // Every case builds its own Settings through Load, so no earlier case can leak into a later one.
  for (const Case& c : cases) EXPECT_EQ(c.value(Load(c.text)), c.expected) << c.text;
}

TEST(SettingsTest, EveryLineEndingAndAByteOrderMarkAreReadAndKeptOnSave) {
  const TempDir dir("settings-line-ends");
  // All six combinations of LF, CRLF or CR, with or without a byte-order mark, each go to their
  // own file.
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    for (const bool mark : {false, true}) {
      // Builds a file and message label such as CRLF+BOM; the three-way test maps "\r" to CR and
      // leaves "\r\n" as CRLF.
      const std::string name = (end == "\n" ? "LF" : end == "\r" ? "CR" : "CRLF") + std::string(mark ? "+BOM" : "");
      const auto path = dir / ("tonegate-" + name + ".ini");
      // The UTF-8 byte-order mark; it must come back at the start of the file only when it was
      // there on reading.
      const std::string bom = mark ? "\xEF\xBB\xBF" : "";
      // A comment after a section header and the unknown key Mine test that foreign content
      // survives the save untouched.
      WriteFile(path, bom + "[Init] ; my station" + end + "PTT=COM3" + end + "Mine=1" + end + "[AGWHost]" + end +
                          "Port=8010" + end);
      CollectingSink messages;
      Settings s;
      LoadSettingsFile(path, s, messages);
      EXPECT_EQ(s.PTT, "COM3") << name;
      EXPECT_EQ(s.AGW.Port, 8010) << name;
      ASSERT_TRUE(SaveSettingsFile(path, s, messages)) << name;

      const std::string text = ReadFile(path);
      EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), mark) << name;
      // The first lines must come back exactly as written, with the same ending, the header
      // comment and the foreign key in place.
      EXPECT_NE(text.find(bom + "[Init] ; my station" + end + "PTT=COM3" + end + "Mine=1" + end), std::string::npos)
          << name;
      // The save adds its keys to the existing [Init] section rather than opening a second one.
      EXPECT_EQ(text.find("[Init]"), text.rfind("[Init]")) << name << ": one section Init";
      // No other line ending crept in.
      std::string rest = text;
      // Erases every occurrence of the file's own ending. The search resumes at the same index
      // because the erase moved the rest of the text there.
      for (std::size_t at = rest.find(end); at != std::string::npos; at = rest.find(end, at)) rest.erase(at, end.size());
      // Any CR or LF left over would be a different line ending that the save introduced.
      EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << name;

      Settings again;
      LoadSettingsFile(path, again, messages);
      EXPECT_EQ(again.PTT, "COM3") << name;
      // The sink is shared by both loads and the save, so no step may have reported anything.
      EXPECT_TRUE(messages.Texts.empty()) << name;
    }
  }
}

TEST(SettingsTest, ListSettingsAreParsed) {
  // Blank list entries and surrounding spaces are dropped, call signs are upper-cased and given an
  // SSID of -0 when they have none, and digipeater calls follow the same rule.
  const Settings s = Load(
      "[AX25_A]\nExcludeCallsigns= ab1cd , ,ef2gh-3 \nExcludeAPRSFrmType=62, x, 300,33\nMyDigiCall=wide1-1,relay\n");
  const ChannelSettings& c = s.Channel[1];
  EXPECT_EQ(c.ExcludedCalls, (std::vector<std::string>{"AB1CD-0", "EF2GH-3"}));
  // Type codes are decimal character codes: 62 is '>' and 33 is '!', while x (not a number) and
  // 300 (above 255) are dropped.
  EXPECT_EQ(c.ExcludedTypes, (std::vector<std::string>{">", "!"}));
  EXPECT_EQ(c.DigiCalls, (std::vector<std::string>{"WIDE1-1", "RELAY-0"}));
  EXPECT_EQ(c.ExcludeCallsigns, "ab1cd , ,ef2gh-3");  // as read, not rebuilt from the list
  // Only 0 to 255 written in decimal are kept, so -1, 0x20 and 256 are dropped; a code of 0 yields
  // a one-character string holding a NUL byte.
  EXPECT_EQ(ParseTypeList("-1, 0x20, 0, 255, 256"), (std::vector<std::string>{std::string(1, '\0'), "\xff"}));
}

TEST(SettingsTest, CentreFrequencyLimits) {
  Settings s = Load("[Modem]\nModemType2=1\nNRRcvrPairs2=2\n");
  // Same numbers as the AFSK 1200 cases above, here for channel B: 561 is half + 1 and 4952 is
  // 5512 − 560.
  EXPECT_EQ(CentreFrequencyLimits(s, 2).Lower, 561);
  EXPECT_EQ(CentreFrequencyLimits(s, 2).Upper, 4952);
  // When the limits cross the upper one wins.
  s.Channel[2].NRRcvrPairs = 8;
  s.Channel[2].RcvrShift = 100;
  s.Channel[2].ModemType = 7;  // BPSK 2400: half = 1200 + 800
  s.RXRate = 3000;
  ApplyModemSettings(s, 2);
  // RXFreq must equal what LimitCentreFrequency returns for the start value of 1700 and those
  // crossing limits.
  EXPECT_EQ(s.Channel[2].RXFreq, LimitCentreFrequency(1700, {2001, static_cast<std::uint16_t>(-500)}));
}

TEST(SettingsTest, TitleNamesChannelBOnlyWhenInUse) {
  Settings s = Load("[Modem]\nModemType1=1\nModemType2=11\n");
  EXPECT_EQ(TitleText(s), "Tonegate by Orvane - Ver 0.97b - [AFSK AX.25 1200bd]");
  s.DualChan = true;
  // Turning on DualChan alone adds channel B's modem name after a dash; nothing is reloaded.
  EXPECT_EQ(TitleText(s), "Tonegate by Orvane - Ver 0.97b - [AFSK AX.25 1200bd - BPSK FEC 4x100bd]");
  EXPECT_EQ(ModemIndexOfName("QPSK AX.25 3600bd"), 9);
  // Name lookup is exact and case-sensitive; a name it does not know gives index 0.
  EXPECT_EQ(ModemIndexOfName("qpsk ax.25 3600bd"), 0);
}

TEST(SettingsTest, ARepeatedSectionIsReportedAndOnlyItsFirstAppearanceRead) {
  const TempDir dir("settings-repeated");
  const auto path = dir / "tonegate.ini";
  // [kiss] repeats [KISS] because section names match regardless of case; the third section is
  // [KISS] again.
  WriteFile(path, "[KISS]\nServer=1\n[Init]\nPTT=COM3\n[kiss]\nServer=0\nPort=9000\n[KISS]\nPort=9001\n");
  CollectingSink messages;
  Settings s;
  LoadSettingsFile(path, s, messages);
  // Server=1 comes from the first [KISS]. Port stays at 8100 because every Port key sits in an
  // ignored repeat.
  EXPECT_TRUE(s.KISSCfg.Server);
  EXPECT_EQ(s.KISSCfg.Port, 8100);
  // Only one message appears, naming [kiss] as spelt at its first repeat, although the section
  // appears three times.
  EXPECT_EQ(messages.Texts, std::vector<std::string>{"Section [kiss] appears more than once in " + path.string() +
                                                     "; only the first is read."});
}

TEST(SettingsTest, SaveAndLoadRoundTripKeepsForeignKeys) {
  const TempDir dir("settings-roundtrip");
  const auto path = dir / "tonegate.ini";
  WriteFile(path,
            "; my notes\n[Init]\nPTT=COM3\nMyOwnKey=42\n[Modem]\nDefault2=1\nBPF2=777\nTXBPF2=778\n"
            "LPF2=779\nBPFTap2=780\nLPFTap2=781\n[AX25_A]\nExcludeCallsigns=ab1cd, x\n[Elsewhere]\nz=1\n");
  CollectingSink messages;
  Settings s;
  LoadSettingsFile(path, s, messages);
  ApplyModemSettings(s, 1);
  ApplyModemSettings(s, 2);
  EXPECT_TRUE(messages.Texts.empty());

  // Channel A now uses its own filters, so its BPF must be written and read back.
  s.Channel[1].Default = false;
  s.Channel[1].BPF = 1234;
  s.Channel[1].RXFreq = 1650.25f;
  s.Channel[2].ModemType = 4;
  s.AGWCfg.Port = 8010;  // a server change waits for the next start
  s.Font.Name = "DejaVu Sans Mono";
  ASSERT_TRUE(SaveSettingsFile(path, s, messages));

  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("; my notes\n"), std::string::npos);
  EXPECT_NE(text.find("MyOwnKey=42\n"), std::string::npos);
  EXPECT_NE(text.find("[Elsewhere]\nz=1\n"), std::string::npos);
  EXPECT_NE(text.find("ExcludeCallsigns=ab1cd, x\n"), std::string::npos);
  // Channel B's filter keys stay as written, even though Default2=1 means they are not used on
  // load.
  EXPECT_NE(text.find("BPF2=777\nTXBPF2=778\nLPF2=779\nBPFTap2=780\nLPFTap2=781\n"), std::string::npos);
  // RXFreq2 is written from the value ApplyModemSettings gave channel B, which here is 1700.
  EXPECT_NE(text.find("RXFreq2=1700\n"), std::string::npos);
  // The AGWHost section is written from AGWCfg, the configured values, rather than from the
  // running AGW values.
  EXPECT_NE(text.find("[AGWHost]\nServer=1\nPort=8010\nBind=127.0.0.1\n"), std::string::npos);

  Settings again;
  LoadSettingsFile(path, again, messages);
  ApplyModemSettings(again, 1);
  ApplyModemSettings(again, 2);
  EXPECT_EQ(again.Channel[1].BPF, 1234);
  EXPECT_FALSE(again.Channel[1].Default);
  EXPECT_EQ(again.Channel[1].RXFreq, 1650.25f);
  EXPECT_EQ(again.Channel[2].ModemType, 4u);
  // After the reload, Default2=1 gives channel B the filter width of its new modem type rather
  // than the stored 777.
  EXPECT_EQ(again.Channel[2].BPF, 2400);
  EXPECT_EQ(again.PTT, "COM3");
  // On the next load the saved AGWCfg port becomes the running AGW port.
  EXPECT_EQ(again.AGW.Port, 8010);
  EXPECT_EQ(again.Font.Name, "DejaVu Sans Mono");

  // Saving once more changes nothing.
  ASSERT_TRUE(SaveSettingsFile(path, again, messages));
  // A second save of what was just loaded must give the same bytes, so saving is stable.
  EXPECT_EQ(ReadFile(path), text);
}

// A save either leaves a file that holds the settings, or fails with one message that names the
// file and the reason and leaves what was there as it was.
struct SaveCase {
  const char* What;
  // Makes what is on disk and returns the settings file to save to.
  std::function<std::filesystem::path(const TempDir&)> Prepare;
  bool Changed;       // our settings differ from the file's
  bool Unprivileged;  // saved by a user who may not write a read-only folder (root may)
  bool Saved;
  std::string Message;  // the message, with PATH for the file and DIR for the test's folder
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SaveCase& c, std::ostream* out) {
  *out << c.What;
}

class SettingsSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SettingsSave, SavesOrSaysWhyNot) {
  const SaveCase& c = GetParam();
  const TempDir dir("settings-save");
  const std::filesystem::path path = c.Prepare(dir);
  std::error_code ec;
  // A missing file or a folder counts as empty, so the comparison below also covers saves that
  // must create nothing.
  const std::string before = std::filesystem::is_regular_file(path, ec) ? ReadFile(path) : "";
  Settings settings;
  ApplyModemSettings(settings, 1);
  ApplyModemSettings(settings, 2);
  // Changing PTT makes the settings differ from every prepared file, so a successful save has to
  // write.
  if (c.Changed) settings.PTT = "COM2";

  // Returns "saved" or "failed" followed by each message on its own line, matching the form of the
  // expected string.
  const auto attempt = [&]() -> std::string {
    CollectingSink messages;
    std::string result = SaveSettingsFile(path, settings, messages) ? "saved" : "failed";
    for (const std::string& text : messages.Texts) result += "\n" + text;
    return result;
  };
  // When asked, the save runs as a user who cannot write read-only folders.
  const std::string result = c.Unprivileged ? test::AsUnprivilegedUser(attempt) : attempt();

  std::string expected =
      std::string(c.Saved ? "saved" : "failed") + (c.Message.empty() ? "" : "\n" + c.Message);
  for (const auto& [name, value] :
       {std::pair{"PATH", path.string()}, std::pair{"DIR", dir.Path().string()}}) {
    // Replaces every PATH and then every DIR in the expected text with this case's file and
    // folder.
    for (std::size_t at = expected.find(name); at != std::string::npos; at = expected.find(name)) {
      expected.replace(at, std::string(name).size(), value);
    }
  }
  EXPECT_EQ(result, expected);
  // A failed save, or one with nothing to change, must leave the file exactly as it was (or still
  // absent).
  if (!c.Saved || !c.Changed) {
    EXPECT_EQ(std::filesystem::is_regular_file(path, ec) ? ReadFile(path) : "", before);
  } else {
    EXPECT_NE(ReadFile(path).find("PTT=COM2\n"), std::string::npos);
  }
}

// A read-only folder holding a file with every key at its default.
std::filesystem::path ReadOnlyDefaults(const TempDir& dir) {
  // The defaults are saved before the folder is made read-only; with the order reversed, this
  // setup step could not write the file.
  std::filesystem::create_directory(dir / "etc");
  const std::filesystem::path path = dir / "etc" / "tonegate.ini";
  CollectingSink messages;
  Settings defaults;
  ApplyModemSettings(defaults, 1);
  ApplyModemSettings(defaults, 2);
  SaveSettingsFile(path, defaults, messages);
  ::chmod((dir / "etc").c_str(), 0555);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSave,
    ::testing::Values(
        // The service's settings in /etc: nothing changed, nothing to write, no error.
        SaveCase{"unchanged in a read-only folder", ReadOnlyDefaults, false, true, true, ""},
        SaveCase{"changed in a read-only folder", ReadOnlyDefaults, true, true, false,
                 "Cannot save settings to PATH: Permission denied"},
        SaveCase{"a file where a folder should be made",
                 [](const TempDir& dir) {
                   // A plain file called plain blocks creating the folder plain/tonegate, which
                   // the save would need.
                   WriteFile(dir / "plain", "x");
                   return dir / "plain" / "tonegate" / "tonegate.ini";
                 },
                 true, false, false,
                 "Cannot save settings to PATH: cannot create folder DIR/plain/tonegate (Not a directory)"},
        SaveCase{"a file as the folder",
                 [](const TempDir& dir) {
                   // Here the settings file's parent is itself a plain file.
                   WriteFile(dir / "plain", "x");
                   return dir / "plain" / "tonegate.ini";
                 },
                 true, false, false, "Cannot save settings to PATH: Not a directory"},
        SaveCase{"a folder as the file",
                 [](const TempDir& dir) {
                   // A folder stands where the file should be; the save fails while reading the
                   // old file and says that nothing was saved.
                   std::filesystem::create_directory(dir / "tonegate.ini");
                   return dir / "tonegate.ini";
                 },
                 true, false, false,
                 "Cannot read settings file PATH: Is a directory; the settings were not saved"}),
    [](const auto& info) {
      // Test names may hold only letters and digits, so every other character becomes an
      // underscore.
      std::string name = info.param.What;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The first save into ~/.config/tonegate makes the folders, private to the user.
TEST(SettingsSave, MakesMissingFoldersPrivate) {
  const TempDir dir("settings-folders");
  CollectingSink messages;
  // Neither config nor config/tonegate exists yet, so the save must create both folders.
  ASSERT_TRUE(SaveSettingsFile(dir / "config" / "tonegate" / "tonegate.ini", Settings{}, messages));
  EXPECT_NE(ReadFile(dir / "config" / "tonegate" / "tonegate.ini").find("[Init]\n"), std::string::npos);
  EXPECT_TRUE(messages.Texts.empty());
  for (const char* folder : {"config", "config/tonegate"}) {
    // owner_all means read, write and search for the owner only, with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(dir / folder).permissions(), std::filesystem::perms::owner_all)
        << folder;
  }
}

}  // namespace
}  // namespace tonegate
