/*
 * Maps the settings structure to and from an INI file and enforces the value ranges the rest of
 * the program relies on. ReadSettings fills each field from its key, keeping the current value as
 * the fallback when a key is missing or unreadable. It then derives copies and corrected rates and
 * applies global and per-channel limits. ApplyModemSettings is a separate, later step per channel:
 * it bounds the filter and receiver values against the corrected receive rate and loads the modem
 * type's parameters. WriteSettings stores fields back, taking the server settings from the AGWCfg
 * and KISSCfg copies, while ModemRuns, SampleRateProblem and TitleText only read the result.
 */
#include "config/settings_io.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/round.h"
#include "base/text.h"

namespace tonegate {
namespace {

// Section names of the INI file; the two channel sections are named by ChannelSection instead.
constexpr std::string_view kInit = "Init";
constexpr std::string_view kModem = "Modem";
constexpr std::string_view kAgwHost = "AGWHost";
constexpr std::string_view kKiss = "KISS";
constexpr std::string_view kWindow = "Window";
constexpr std::string_view kFont = "Font";

// Channel 1 reads and writes AX25_A; every other channel number maps to AX25_B.
std::string ChannelSection(int channel) { return channel == 1 ? "AX25_A" : "AX25_B"; }
// Modem-section keys carry the channel number as a suffix: ("TxDelay", 2) gives "TxDelay2".
std::string ModemKey(std::string_view key, int channel) { return std::string(key) + std::to_string(channel); }

// A stored integer must fit in 32 bits; it is then truncated to the width of its variable.
std::optional<std::int64_t> ReadStored(const IniFile& ini, std::string_view section, std::string_view key) {
  // The accepted span covers both signed and unsigned 32-bit values, so -1 and 4294967295 both
  // pass, while 4294967296 counts as absent and the caller's fallback is used.
  const std::optional<std::int64_t> value = ini.ReadInteger(section, key);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return value;
}

template <class T>
T ReadNumber(const IniFile& ini, std::string_view section, std::string_view key, T fallback) {
  const std::optional<std::int64_t> value = ReadStored(ini, section, key);
  // The cast keeps only the low bits that fit T, since ReadStored bounds the input and not the
  // result: a stored 70000 read into an unsigned 16-bit field arrives as 4464.
  return value ? static_cast<T>(*value) : fallback;
}

// A value outside the range the variable can really take (a sample rate of 0, a port of 70000)
// would otherwise be cut to its width and do harm; it takes the default instead.
template <class T>
T ReadInRange(const IniFile& ini, std::string_view section, std::string_view key, std::int64_t lowest,
              std::int64_t highest, T fallback) {
  // Reads the raw 64-bit value rather than going through ReadStored, because the caller's own
  // bounds take the place of the 32-bit check.
  const std::optional<std::int64_t> value = ini.ReadInteger(section, key);
  return value && *value >= lowest && *value <= highest ? static_cast<T>(*value) : fallback;
}

// Any integer other than 0 is true.
bool ReadBool(const IniFile& ini, std::string_view section, std::string_view key, bool fallback) {
  // A value beyond 32 bits counts as missing, not as true, so the fallback stays.
  const std::optional<std::int64_t> value = ReadStored(ini, section, key);
  return value ? *value != 0 : fallback;
}

// Every field's current value is its fallback, so a missing key keeps what the caller set
// beforehand; limits come later from ApplyChannelLoadRules, once the modem section has been read
// too.
void ReadChannelSection(const IniFile& ini, int channel, ChannelSettings& c) {
  const std::string s = ChannelSection(channel);
  c.Maxframe = ReadNumber(ini, s, "Maxframe", c.Maxframe);
  c.Retries = ReadNumber(ini, s, "Retries", c.Retries);
  c.FrackTime = ReadNumber(ini, s, "FrackTime", c.FrackTime);
  c.IdleTime = ReadNumber(ini, s, "IdleTime", c.IdleTime);
  c.SlotTime = ReadNumber(ini, s, "SlotTime", c.SlotTime);
  c.Persist = ReadNumber(ini, s, "Persist", c.Persist);
  c.RespTime = ReadNumber(ini, s, "RespTime", c.RespTime);
  c.TXFrmMode = ReadNumber(ini, s, "TXFrmMode", c.TXFrmMode);
  c.FrameCollector = ReadNumber(ini, s, "FrameCollector", c.FrameCollector);
  c.ExcludeCallsigns = ini.ReadString(s, "ExcludeCallsigns", c.ExcludeCallsigns);
  c.ExcludeAPRSFrmType = ini.ReadString(s, "ExcludeAPRSFrmType", c.ExcludeAPRSFrmType);
  c.KISSOptimization = ReadBool(ini, s, "KISSOptimization", c.KISSOptimization);
  c.DynamicFrack = ReadBool(ini, s, "DynamicFrack", c.DynamicFrack);
  c.BitRecovery = ReadNumber(ini, s, "BitRecovery", c.BitRecovery);
  c.NonAX25Frm = ReadBool(ini, s, "NonAX25Frm", c.NonAX25Frm);
  c.MEMRecovery = ReadNumber(ini, s, "MEMRecovery", c.MEMRecovery);
  c.IPOLL = ReadNumber(ini, s, "IPOLL", c.IPOLL);
  c.PacLen = ReadNumber(ini, s, "PacLen", c.PacLen);
  c.MyDigiCall = ini.ReadString(s, "MyDigiCall", c.MyDigiCall);
  c.HiToneRaise = ReadNumber(ini, s, "HiToneRaise", c.HiToneRaise);
  c.MaxTXTime = ReadNumber(ini, s, "MaxTXTime", c.MaxTXTime);
  c.DigiWideN = ReadNumber(ini, s, "DigiWideN", c.DigiWideN);
  c.DigiDupeTime = ReadNumber(ini, s, "DigiDupeTime", c.DigiDupeTime);
  // FX25 is the only channel key range-checked on read; 0..64 still lets values such as 48
  // through, which ApplyChannelLoadRules turns into 0.
  c.FX25 = ReadInRange(ini, s, "FX25", 0, 64, c.FX25);
}

void ReadModemSection(const IniFile& ini, Settings& settings) {
  // Keys are read in groups, with global keys between the per-channel loops; each per-channel key
  // carries its channel suffix.
  const std::string_view s = kModem;
  settings.RawPktMinLen = ReadNumber(ini, s, "RawPktMinLen", settings.RawPktMinLen);
  settings.SwapPTTPins = ReadBool(ini, s, "SwapPTTPins", settings.SwapPTTPins);
  for (int ch = 1; ch <= kChannelCount; ++ch) {
    ChannelSettings& c = settings.Channel[ch];
    c.PreEmphasisAll = ReadNumber(ini, s, ModemKey("PreEmphasisAll", ch), c.PreEmphasisAll);
    c.PreEmphasisDB = ReadNumber(ini, s, ModemKey("PreEmphasisDB", ch), c.PreEmphasisDB);
    c.TXBPF = ReadNumber(ini, s, ModemKey("TXBPF", ch), c.TXBPF);
    c.BPF = ReadNumber(ini, s, ModemKey("BPF", ch), c.BPF);
    c.LPF = ReadNumber(ini, s, ModemKey("LPF", ch), c.LPF);
    c.BPFTap = ReadNumber(ini, s, ModemKey("BPFTap", ch), c.BPFTap);
    c.LPFTap = ReadNumber(ini, s, ModemKey("LPFTap", ch), c.LPFTap);
  }
  settings.DCDThreshold = ReadNumber(ini, s, "DCDThreshold", settings.DCDThreshold);
  for (int ch = 1; ch <= kChannelCount; ++ch) {
    ChannelSettings& c = settings.Channel[ch];
    // The receive frequency is read as a float, so a fractional centre frequency survives; it has
    // no 32-bit check.
    c.RXFreq = ini.ReadFloat(s, ModemKey("RXFreq", ch)).value_or(c.RXFreq);
  }
  settings.HoldPnt = ReadBool(ini, s, "HoldPnt", settings.HoldPnt);
  // The fallback here is the constant 32, not the value settings.AFC held before; the key is read
  // as an integer and converted.
  settings.AFC = static_cast<float>(ReadNumber<std::int32_t>(ini, s, "AFC", 32));
  settings.PairsAFC = ReadNumber(ini, s, "PairsAFC", settings.PairsAFC);
  for (int ch = 1; ch <= kChannelCount; ++ch) {
    ChannelSettings& c = settings.Channel[ch];
    c.TxDelay = ReadNumber(ini, s, ModemKey("TxDelay", ch), c.TxDelay);
    c.TxTail = ReadNumber(ini, s, ModemKey("TxTail", ch), c.TxTail);
  }
  settings.Diddles = ReadNumber(ini, s, "Diddles", settings.Diddles);
  for (int ch = 1; ch <= kChannelCount; ++ch) {
    ChannelSettings& c = settings.Channel[ch];
    c.NRRcvrPairs = ReadNumber(ini, s, ModemKey("NRRcvrPairs", ch), c.NRRcvrPairs);
    c.RcvrShift = ReadNumber(ini, s, ModemKey("RcvrShift", ch), c.RcvrShift);
    c.ModemType = ReadNumber(ini, s, ModemKey("ModemType", ch), c.ModemType);
    // Default decides later, in ApplyModemSettings and WriteSettings, whether the channel's own
    // filter keys are used.
    c.Default = ReadBool(ini, s, ModemKey("Default", ch), c.Default);
  }
}

// Runs once per channel at the end of ReadSettings, after both the channel section and the modem
// section, since it also limits PreEmphasisDB and PreEmphasisAll from the latter.
void ApplyChannelLoadRules(ChannelSettings& c) {
  // The raise in dB becomes an attenuation with its sign ignored: HiToneRaise 6 or -6 both give
  // 10^(-6/20), about 0.501.
  c.HiToneGain = static_cast<float>(std::pow(10.0, -std::abs(static_cast<double>(c.HiToneRaise)) / 20.0));
  if (c.MEMRecovery == 0) c.MEMRecovery = 1;
  // The lists are rebuilt from the stored text on each load; callsigns are upper-cased first, so
  // "ab1cd" becomes "AB1CD-0".
  c.DigiCalls = ParseCallList(ToUpperAscii(c.MyDigiCall));
  c.ExcludedCalls = ParseCallList(ToUpperAscii(c.ExcludeCallsigns));
  c.ExcludedTypes = ParseTypeList(c.ExcludeAPRSFrmType);
  // Persist ends within 32..255: 10 becomes 32 and 300 becomes 255.
  if (c.Persist > 255) c.Persist = 255;
  if (c.Persist < 32) c.Persist = 32;
  if (c.Retries == 0) c.Retries = 1;
  // FrackTime is raised to 1 before IdleTime is compared with it, so FrackTime 0 with IdleTime 0
  // gives FrackTime 1 and IdleTime 180.
  if (c.FrackTime == 0) c.FrackTime = 1;
  if (c.IdleTime < c.FrackTime) c.IdleTime = 180;
  if (c.PreEmphasisDB > kDeEmphasisVariant) c.PreEmphasisDB = 0;
  // Any other non-zero value meant "all" before the de-emphasis variant came.
  if (c.PreEmphasisAll > kAllWithDeEmphasis) c.PreEmphasisAll = kAllPreEmphasis;
  // BitRecovery and TXFrmMode accept only 0 and 1; anything larger falls back to 0 rather than
  // being capped.
  if (c.BitRecovery >= 2) c.BitRecovery = 0;
  if (c.TXFrmMode >= 2) c.TXFrmMode = 0;
  if (c.FrameCollector > 6) c.FrameCollector = 6;
  // A Maxframe outside 1..7 becomes 3, not the nearer bound: 0 and 8 both give 3.
  if (c.Maxframe < 1 || c.Maxframe > 7) c.Maxframe = 3;
  c.MaxTXTime = std::clamp<std::uint16_t>(c.MaxTXTime, 1, 600);
  if (c.DigiWideN > 7) c.DigiWideN = 7;
  // Only 16, 32 and 64 survive; 0 and every other value read give 0.
  if (c.FX25 != 16 && c.FX25 != 32 && c.FX25 != 64) c.FX25 = 0;
}

// Accepts one optional sign followed by at least one digit: "+7" and "-5" pass, while "+", "" and
// "7a" do not.
bool IsDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Always returns at least one trimmed piece: empty text gives one empty string, and "a,,b," gives
// "a", "", "b", "".
std::vector<std::string> SplitAtCommas(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t comma = text.find(',');
    pieces.push_back(Trim(text.substr(0, comma)));
    // The piece is pushed before this test, so the text after the last comma is kept.
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

// Scales by 1 + ppm / 1,000,000: 48000 Hz with 100 ppm gives 48004.8.
float CorrectedRate(std::uint16_t sampleRate, std::int32_t ppm) {
  return static_cast<float>(sampleRate * (1.0 + ppm * 1e-6));
}

std::vector<std::string> ParseCallList(std::string_view text) {
  std::vector<std::string> calls;
  for (std::string& piece : SplitAtCommas(text)) {
    // Empty pieces from doubled or trailing commas are skipped; a piece holding any hyphen is kept
    // as written, and one without gets "-0" appended.
    if (piece.empty()) continue;
    if (piece.find('-') == std::string::npos) piece += "-0";
    calls.push_back(std::move(piece));
  }
  return calls;
}

std::vector<std::string> ParseTypeList(std::string_view text) {
  std::vector<std::string> types;
  for (const std::string& piece : SplitAtCommas(text)) {
    // The digit test drops pieces such as "x" or "3x" before ParseInteger; a signed piece such as
    // "-5" passes it but then fails the 0..255 test.
    if (!IsDecimal(piece)) continue;
    const std::optional<std::int64_t> value = ParseInteger(piece);
    // Each accepted number becomes a one-character string holding that byte value.
    if (value && *value >= 0 && *value <= 255) types.emplace_back(1, static_cast<char>(*value));
  }
  return types;
}

// Sections are read in the order Init, channels, Modem, AGWHost, KISS, Window, Font, and each
// field falls back to its current value, so the caller's defaults remain for absent keys.
void ReadSettings(const IniFile& ini, Settings& settings) {
  Settings& s = settings;
  s.UTCTime = ReadBool(ini, kInit, "UTCTime", s.UTCTime);
  s.Priority = ReadNumber(ini, kInit, "Priority", s.Priority);
  s.NRMonitorLines = ReadNumber(ini, kInit, "NRMonitorLines", s.NRMonitorLines);
  s.PTT = ini.ReadString(kInit, "PTT", s.PTT);
  s.StopWF = ReadBool(ini, kInit, "StopWF", s.StopWF);
  s.DispMode = ReadBool(ini, kInit, "DispMode", s.DispMode);
  s.StatLog = ReadBool(ini, kInit, "StatLog", s.StatLog);
  s.SndRXDevice = ReadNumber(ini, kInit, "SndRXDevice", s.SndRXDevice);
  s.SndTXDevice = ReadNumber(ini, kInit, "SndTXDevice", s.SndTXDevice);
  s.SndRXDeviceName = ini.ReadString(kInit, "SndRXDeviceName", s.SndRXDeviceName);
  s.SndTXDeviceName = ini.ReadString(kInit, "SndTXDeviceName", s.SndTXDeviceName);
  // A sample rate outside kLowestSampleRate..kHighestSampleRate keeps its previous value instead
  // of being cut to 16 bits.
  s.RXSampleRate = ReadInRange(ini, kInit, "RXSampleRate", kLowestSampleRate, kHighestSampleRate, s.RXSampleRate);
  s.TXSampleRate = ReadInRange(ini, kInit, "TXSampleRate", kLowestSampleRate, kHighestSampleRate, s.TXSampleRate);
  s.RX_corr_PPM = ReadInRange(ini, kInit, "RX_corr_PPM", -kLargestCorrection, kLargestCorrection, s.RX_corr_PPM);
  s.TX_corr_PPM = ReadInRange(ini, kInit, "TX_corr_PPM", -kLargestCorrection, kLargestCorrection, s.TX_corr_PPM);
  s.TXBufNumber = ReadNumber(ini, kInit, "TXBufNumber", s.TXBufNumber);
  s.RXBufNumber = ReadNumber(ini, kInit, "RXBufNumber", s.RXBufNumber);
  s.DisableUnit = ReadNumber(ini, kInit, "DisableUnit", s.DisableUnit);
  s.TXRotate = ReadBool(ini, kInit, "TXRotate", s.TXRotate);
  s.DualChan = ReadBool(ini, kInit, "DualChan", s.DualChan);
  s.DualPTT = ReadBool(ini, kInit, "DualPTT", s.DualPTT);
  s.SCO = ReadBool(ini, kInit, "SCO", s.SCO);

  // Channel settings are used at indices 1 to kChannelCount, matching the suffixes of the modem
  // keys.
  for (int ch = 1; ch <= kChannelCount; ++ch) ReadChannelSection(ini, ch, s.Channel[ch]);
  ReadModemSection(ini, s);

  s.AGW.Server = ReadBool(ini, kAgwHost, "Server", s.AGW.Server);
  s.AGW.Port = ReadInRange(ini, kAgwHost, "Port", 0, kHighestPort, s.AGW.Port);
  s.AGW.Bind = ini.ReadString(kAgwHost, "Bind", s.AGW.Bind);
  s.KISS.Server = ReadBool(ini, kKiss, "Server", s.KISS.Server);
  s.KISS.Port = ReadInRange(ini, kKiss, "Port", 0, kHighestPort, s.KISS.Port);
  s.KISS.Bind = ini.ReadString(kKiss, "Bind", s.KISS.Bind);
  s.EchoSent = ReadBool(ini, kKiss, "EchoSent", s.EchoSent);
  s.KissPtyLink = ini.ReadString(kKiss, "PtyLink", s.KissPtyLink);

  s.Window.Top = ReadNumber(ini, kWindow, "Top", s.Window.Top);
  s.Window.Left = ReadNumber(ini, kWindow, "Left", s.Window.Left);
  s.Window.Height = ReadNumber(ini, kWindow, "Height", s.Window.Height);
  s.Window.Width = ReadNumber(ini, kWindow, "Width", s.Window.Width);
  s.Window.Waterfall1 = ReadBool(ini, kWindow, "Waterfall1", s.Window.Waterfall1);
  s.Window.Waterfall2 = ReadBool(ini, kWindow, "Waterfall2", s.Window.Waterfall2);
  s.Window.StatTable = ReadBool(ini, kWindow, "StatTable", s.Window.StatTable);
  s.Window.Monitor = ReadBool(ini, kWindow, "Monitor", s.Window.Monitor);
  s.Window.Maximized = ReadBool(ini, kWindow, "Maximized", s.Window.Maximized);

  s.Font.Size = ReadNumber(ini, kFont, "Size", s.Font.Size);
  s.Font.Name = ini.ReadString(kFont, "Name", s.Font.Name);

  // These copies are what WriteSettings saves for the two servers; the AGW and KISS fields
  // themselves are not written back.
  s.AGWCfg = s.AGW;
  s.KISSCfg = s.KISS;
  // The corrected rates are derived only after the PPM keys are read; ApplyModemSettings later
  // bounds filters and frequencies against RXRate.
  s.RXRate = CorrectedRate(s.RXSampleRate, s.RX_corr_PPM);
  s.TXRate = CorrectedRate(s.TXSampleRate, s.TX_corr_PPM);
  s.View.SecondWaterfall = s.Window.Waterfall2;
  s.View.FirstWaterfall = s.Window.Waterfall1;
  s.View.StatusTable = s.Window.StatTable;
  s.View.Monitor = s.Window.Monitor;

  // Buffer counts end within 2..255 and monitor lines within 10..65535; a Diddles of 3 or more
  // becomes 0 and a Priority above 3 becomes 2.
  s.TXBufNumber = std::clamp<std::uint16_t>(s.TXBufNumber, 2, 255);
  s.RXBufNumber = std::clamp<std::uint16_t>(s.RXBufNumber, 2, 255);
  if (s.Diddles >= 3) s.Diddles = 0;
  s.NRMonitorLines = std::clamp<std::int32_t>(s.NRMonitorLines, 10, 65535);
  if (s.Priority > 3) s.Priority = 2;

  // Runs last, so the channel rules see values from both the channel and the modem sections.
  for (int ch = 1; ch <= kChannelCount; ++ch) ApplyChannelLoadRules(s.Channel[ch]);
}

// Every field is written as it stands; no range rules are applied on the way out.
void WriteSettings(const Settings& settings, IniFile& ini) {
  const Settings& s = settings;
  ini.WriteBool(kInit, "UTCTime", s.UTCTime);
  ini.WriteInteger(kInit, "Priority", s.Priority);
  ini.WriteInteger(kInit, "NRMonitorLines", s.NRMonitorLines);
  ini.WriteString(kInit, "PTT", s.PTT);
  ini.WriteBool(kInit, "StopWF", s.StopWF);
  ini.WriteBool(kInit, "DispMode", s.DispMode);
  ini.WriteBool(kInit, "StatLog", s.StatLog);
  ini.WriteInteger(kInit, "SndRXDevice", s.SndRXDevice);
  ini.WriteInteger(kInit, "SndTXDevice", s.SndTXDevice);
  ini.WriteString(kInit, "SndRXDeviceName", s.SndRXDeviceName);
  ini.WriteString(kInit, "SndTXDeviceName", s.SndTXDeviceName);
  ini.WriteInteger(kInit, "RXSampleRate", s.RXSampleRate);
  ini.WriteInteger(kInit, "TXSampleRate", s.TXSampleRate);
  ini.WriteInteger(kInit, "RX_corr_PPM", s.RX_corr_PPM);
  ini.WriteInteger(kInit, "TX_corr_PPM", s.TX_corr_PPM);
  ini.WriteInteger(kInit, "TXBufNumber", s.TXBufNumber);
  ini.WriteInteger(kInit, "RXBufNumber", s.RXBufNumber);
  ini.WriteInteger(kInit, "DisableUnit", s.DisableUnit);
  ini.WriteBool(kInit, "TXRotate", s.TXRotate);
  ini.WriteBool(kInit, "DualChan", s.DualChan);
  ini.WriteBool(kInit, "DualPTT", s.DualPTT);
  ini.WriteBool(kInit, "SCO", s.SCO);

  for (int ch = 1; ch <= kChannelCount; ++ch) {
    const ChannelSettings& c = s.Channel[ch];
    // The same section names as ReadChannelSection, so each channel reads back from where it was
    // written.
    const std::string section = ChannelSection(ch);
    ini.WriteInteger(section, "Maxframe", c.Maxframe);
    ini.WriteInteger(section, "Retries", c.Retries);
    ini.WriteInteger(section, "FrackTime", c.FrackTime);
    ini.WriteInteger(section, "IdleTime", c.IdleTime);
    ini.WriteInteger(section, "SlotTime", c.SlotTime);
    ini.WriteInteger(section, "Persist", c.Persist);
    ini.WriteInteger(section, "RespTime", c.RespTime);
    ini.WriteInteger(section, "TXFrmMode", c.TXFrmMode);
    ini.WriteInteger(section, "FrameCollector", c.FrameCollector);
    ini.WriteString(section, "ExcludeCallsigns", c.ExcludeCallsigns);
    ini.WriteString(section, "ExcludeAPRSFrmType", c.ExcludeAPRSFrmType);
    ini.WriteBool(section, "KISSOptimization", c.KISSOptimization);
    ini.WriteBool(section, "DynamicFrack", c.DynamicFrack);
    ini.WriteInteger(section, "BitRecovery", c.BitRecovery);
    ini.WriteBool(section, "NonAX25Frm", c.NonAX25Frm);
    ini.WriteInteger(section, "MEMRecovery", c.MEMRecovery);
    ini.WriteInteger(section, "IPOLL", c.IPOLL);
    ini.WriteInteger(section, "PacLen", c.PacLen);
    ini.WriteString(section, "MyDigiCall", c.MyDigiCall);
    ini.WriteInteger(section, "HiToneRaise", c.HiToneRaise);
    ini.WriteInteger(section, "MaxTXTime", c.MaxTXTime);
    ini.WriteInteger(section, "DigiWideN", c.DigiWideN);
    ini.WriteInteger(section, "DigiDupeTime", c.DigiDupeTime);
    ini.WriteInteger(section, "FX25", c.FX25);
  }

  // A channel that takes its modem type's filter set leaves the file's own filter keys alone.
  for (int ch = 1; ch <= kChannelCount; ++ch) {
    const ChannelSettings& c = s.Channel[ch];
    // With Default set, the filter keys on file stay as they were last saved while Default was
    // off.
    if (c.Default) continue;
    ini.WriteInteger(kModem, ModemKey("BPF", ch), c.BPF);
    ini.WriteInteger(kModem, ModemKey("TXBPF", ch), c.TXBPF);
    ini.WriteInteger(kModem, ModemKey("LPF", ch), c.LPF);
    ini.WriteInteger(kModem, ModemKey("BPFTap", ch), c.BPFTap);
    ini.WriteInteger(kModem, ModemKey("LPFTap", ch), c.LPFTap);
  }
  // Apart from the filter loop above, the modem keys are written for channels 1 and 2 by name,
  // with the suffixes "1" and "2".
  const ChannelSettings& a = s.Channel[1];
  const ChannelSettings& b = s.Channel[2];
  ini.WriteInteger(kModem, "RawPktMinLen", s.RawPktMinLen);
  ini.WriteBool(kModem, "SwapPTTPins", s.SwapPTTPins);
  ini.WriteInteger(kModem, "PreEmphasisDB1", a.PreEmphasisDB);
  ini.WriteInteger(kModem, "PreEmphasisDB2", b.PreEmphasisDB);
  ini.WriteInteger(kModem, "PreEmphasisAll1", a.PreEmphasisAll);
  ini.WriteInteger(kModem, "PreEmphasisAll2", b.PreEmphasisAll);
  ini.WriteBool(kModem, "Default1", a.Default);
  ini.WriteBool(kModem, "Default2", b.Default);
  ini.WriteInteger(kModem, "DCDThreshold", s.DCDThreshold);
  ini.WriteBool(kModem, "HoldPnt", s.HoldPnt);
  // The frequencies go out as floats, which is how ReadModemSection reads them.
  ini.WriteFloat(kModem, "RXFreq1", a.RXFreq);
  ini.WriteFloat(kModem, "RXFreq2", b.RXFreq);
  ini.WriteFloat(kModem, "AFC", s.AFC);
  ini.WriteInteger(kModem, "PairsAFC", s.PairsAFC);
  ini.WriteInteger(kModem, "TxDelay1", a.TxDelay);
  ini.WriteInteger(kModem, "TxDelay2", b.TxDelay);
  ini.WriteInteger(kModem, "TxTail1", a.TxTail);
  ini.WriteInteger(kModem, "TxTail2", b.TxTail);
  ini.WriteInteger(kModem, "Diddles", s.Diddles);
  ini.WriteInteger(kModem, "NRRcvrPairs1", a.NRRcvrPairs);
  ini.WriteInteger(kModem, "NRRcvrPairs2", b.NRRcvrPairs);
  ini.WriteInteger(kModem, "RcvrShift1", a.RcvrShift);
  ini.WriteInteger(kModem, "RcvrShift2", b.RcvrShift);
  ini.WriteInteger(kModem, "ModemType1", a.ModemType);
  ini.WriteInteger(kModem, "ModemType2", b.ModemType);

  // The server settings come from the AGWCfg and KISSCfg copies made while loading.
  ini.WriteBool(kAgwHost, "Server", s.AGWCfg.Server);
  ini.WriteInteger(kAgwHost, "Port", s.AGWCfg.Port);
  ini.WriteString(kAgwHost, "Bind", s.AGWCfg.Bind);
  ini.WriteBool(kKiss, "Server", s.KISSCfg.Server);
  ini.WriteInteger(kKiss, "Port", s.KISSCfg.Port);
  ini.WriteString(kKiss, "Bind", s.KISSCfg.Bind);
  ini.WriteBool(kKiss, "EchoSent", s.EchoSent);
  ini.WriteString(kKiss, "PtyLink", s.KissPtyLink);

  ini.WriteInteger(kWindow, "Top", s.Window.Top);
  ini.WriteInteger(kWindow, "Left", s.Window.Left);
  ini.WriteInteger(kWindow, "Height", s.Window.Height);
  ini.WriteInteger(kWindow, "Width", s.Window.Width);
  ini.WriteBool(kWindow, "Waterfall1", s.Window.Waterfall1);
  ini.WriteBool(kWindow, "Waterfall2", s.Window.Waterfall2);
  ini.WriteBool(kWindow, "StatTable", s.Window.StatTable);
  ini.WriteBool(kWindow, "Monitor", s.Window.Monitor);
  ini.WriteBool(kWindow, "Maximized", s.Window.Maximized);

  ini.WriteInteger(kFont, "Size", s.Font.Size);
  ini.WriteString(kFont, "Name", s.Font.Name);
}

FrequencyLimits CentreFrequencyLimits(const Settings& settings, int channel) {
  const ChannelSettings& c = settings.Channel[channel];
  // Half is the distance from the centre to the outermost edge of the receiver fan: shift 1000, 2
  // pairs and RcvrShift 30 give 500 + 60 = 560, so with RXRate 12000 the limits are 561 and 5440.
  const double half = c.ModemShift / 2.0 + static_cast<double>(c.NRRcvrPairs) * c.RcvrShift;
  return {static_cast<std::uint16_t>(Round(half + 1)), static_cast<std::uint16_t>(Round(settings.RXRate / 2.0 - half))};
}

float LimitCentreFrequency(float frequency, FrequencyLimits limits) {
  // With limits 561..5440, a frequency of 300 becomes 561 and 6000 becomes 5440.
  if (frequency < limits.Lower) frequency = limits.Lower;
  if (frequency > limits.Upper) frequency = limits.Upper;
  return frequency;
}

void ApplyModemSettings(Settings& settings, int channel) {
  ChannelSettings& c = settings.Channel[channel];
  // Half the corrected receive rate, rounded; none of the three filter widths may exceed it.
  const auto halfRate = static_cast<std::uint16_t>(Round(settings.RXRate / 2.0));
  for (std::uint16_t* width : {&c.BPF, &c.TXBPF, &c.LPF}) *width = std::min(*width, halfRate);
  for (std::uint16_t* value : {&c.BPF, &c.TXBPF, &c.LPF, &c.TxDelay, &c.TxTail}) {
    // Zero is raised to 1 after the widths are capped, so every width, delay and tail ends at
    // least 1.
    if (*value == 0) *value = 1;
  }
  // Tap counts end within 8..1024 for the band-pass filter and 8..512 for the low-pass filter.
  c.BPFTap = std::max<std::uint16_t>(std::min<std::uint16_t>(c.BPFTap, 1024), 8);
  c.LPFTap = std::max<std::uint16_t>(std::min<std::uint16_t>(c.LPFTap, 512), 8);
  if (c.NRRcvrPairs >= 9) c.NRRcvrPairs = 0;
  if (c.RcvrShift >= 101) c.RcvrShift = 30;
  // ModemType is brought into range here because it indexes kModemTypes below.
  if (c.ModemType >= kModemTypeCount) c.ModemType = 0;
  // Here rather than among the load rules: the modem dialog stores it too.
  if (c.PacLen < kMinPacLen || c.PacLen > kMaxPacLen) c.PacLen = 256;

  const ModemType& type = kModemTypes[c.ModemType];
  c.ModemClass = type.Class;
  c.ModemShift = type.Shift;
  c.ModemBaud = type.Baud;
  // With Default set, the type's filter set and the default tap counts overwrite the values
  // limited above, so they are not capped by halfRate.
  if (c.Default) {
    c.BPF = type.BPF;
    c.TXBPF = type.TXBPF;
    c.LPF = type.LPF;
    c.BPFTap = kDefaultBPFTap;
    c.LPFTap = kDefaultLPFTap;
  }
  c.TXShift = c.ModemShift;
  c.TXBaud = c.ModemBaud;
  // Must follow the assignment of ModemShift, which CentreFrequencyLimits reads; the transmit
  // frequency then copies the limited centre.
  c.RXFreq = LimitCentreFrequency(c.RXFreq, CentreFrequencyLimits(settings, channel));
  c.TXFreq = c.RXFreq;
}

bool ModemRuns(const Settings& settings, int channel) {
  // Compares the uncorrected RXSampleRate and TXSampleRate, not the PPM-corrected rates.
  return settings.Channel[channel].ModemClass != ModemFamily::kG3ruh ||
         (settings.RXSampleRate >= kMinG3ruhSampleRate && settings.TXSampleRate >= kMinG3ruhSampleRate);
}

std::optional<std::string> SampleRateProblem(const Settings& settings, int channel) {
  if (ModemRuns(settings, channel)) return std::nullopt;
  const ChannelSettings& c = settings.Channel[channel];
  // Indexes kModemTypes with ModemType directly, so it expects ApplyModemSettings to have limited
  // it; channel 1 is named A and every other channel B.
  return std::string("Channel ") + (channel == 1 ? "A" : "B") + ": " +
         std::string(kModemTypes[c.ModemType].Name) + " needs a sample rate of at least " +
         std::to_string(kMinG3ruhSampleRate) + " Hz (RXSampleRate is " +
         std::to_string(settings.RXSampleRate) + ", TXSampleRate " + std::to_string(settings.TXSampleRate) +
         "); the modem stays off.";
}

std::string TitleText(const Settings& settings) {
  const auto name = [&](int channel) {
    const std::uint32_t index = settings.Channel[channel].ModemType;
    // Guards the index itself, falling back to the first modem type, so the caption can be built
    // before ApplyModemSettings has run.
    return std::string(kModemTypes[index < kModemTypeCount ? index : 0].Name);
  };
  // The caption is followed by " - [" and the first name, then " - " and the second name only when
  // DualChan is set, and finally "]".
  std::string title = std::string(kProgramCaption) + " - [" + name(1);
  if (settings.DualChan) title += " - " + name(2);
  return title + "]";
}

}  // namespace tonegate
