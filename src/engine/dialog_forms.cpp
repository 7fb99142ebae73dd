/*
 * Moves the device and modem dialogs between stored settings and the text fields the user edits,
 * and checks what comes back. The fill functions turn settings into field texts. The check
 * functions trim each field in place and parse each one, in a fixed order, as a 32-bit integer.
 * They return either the numbers or the message of the first failure. Range checks follow the
 * parsing, and a 9600-baud modem type also needs both sample rates at or above its minimum on each
 * channel in use.
 */
#include "engine/dialog_forms.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "ports/ports.h"

namespace tonegate {
namespace {

// A number field's text, already trimmed, as the 32-bit integer it stands for.
std::optional<std::int32_t> FieldInteger(const std::string& text) {
  // Parsing to 64 bits first means a value such as 3000000000 is rejected rather than wrapped into
  // the 32-bit range.
  const std::optional<std::int64_t> value = ParseInteger(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

struct NumberCheck {
  std::string* Text;
  std::int32_t* Value;
  const char* Message;
};

// Trims every field, then converts them in order; the message of the first that fails.
std::optional<std::string> RunChecks(std::vector<NumberCheck> checks) {
  // All fields are trimmed before any is parsed, so the form shows trimmed text even when an
  // earlier field's message is returned.
  for (const NumberCheck& check : checks) *check.Text = Trim(*check.Text);
  for (const NumberCheck& check : checks) {
    const std::optional<std::int32_t> value = FieldInteger(*check.Text);
    // Fields before the failing one have already stored their values; later ones leave theirs
    // untouched.
    if (!value) return check.Message;
    *check.Value = *value;
  }
  return std::nullopt;
}

// The rates the dialog takes: the classic range, and those the 9600-baud modem can run at.
bool AcceptedRate(std::int32_t rate) {
  // Passing either range is enough here; a rate that passes may still fail NeedsG3ruhRates when a
  // channel uses the 9600-baud type.
  return (rate >= 7000 && rate <= 13000) ||
         (rate >= static_cast<std::int32_t>(kMinG3ruhSampleRate) && rate <= kHighestSampleRate);
}

// True when the modem type is the 9600-baud one and a rate is too low for it.
bool NeedsG3ruhRates(std::uint32_t modemType, std::int32_t txRate, std::int32_t rxRate) {
  // The bounds test comes first, so a stored type beyond the table counts as not needing the
  // higher rates instead of indexing past kModemTypes.
  const auto least = static_cast<std::int32_t>(kMinG3ruhSampleRate);
  return modemType < kModemTypeCount && kModemTypes[modemType].Class == ModemFamily::kG3ruh &&
         (txRate < least || rxRate < least);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// "Settings"

std::string DeviceListText(std::string_view name) {
  // Names longer than kDeviceTextLength are cut to that many characters; shorter ones come back
  // whole.
  return std::string(name.substr(0, kDeviceTextLength));
}

// A name found anywhere in the list wins over the stored index. The index is used when the name is
// empty or absent, and position 0 when the index is past the end, which includes an empty list.
int DevicePosition(const std::vector<std::string>& devices, std::uint32_t index, const std::string& name) {
  if (!name.empty()) {
    const auto found = std::find(devices.begin(), devices.end(), name);
    if (found != devices.end()) return static_cast<int>(found - devices.begin());
  }
  return index < devices.size() ? static_cast<int>(index) : 0;
}

// NONE, COM1 to COM15 and LPT1 to LPT3 come first, 19 entries, then the found ports as given. A
// port in use that matches none of these is appended, so the current choice stays selectable.
std::vector<std::string> PttPortList(const std::vector<std::string>& found, const std::string& inUse) {
  std::vector<std::string> list{"NONE"};
  for (int n = 1; n <= 15; ++n) list.push_back("COM" + std::to_string(n));
  for (int n = 1; n <= 3; ++n) list.push_back("LPT" + std::to_string(n));
  list.insert(list.end(), found.begin(), found.end());
  if (!inUse.empty() && std::find(list.begin(), list.end(), inUse) == list.end()) list.push_back(inUse);
  return list;
}

// Numbers become decimal text; strings and flags are copied unchanged.
DeviceForm FillDeviceForm(const Settings& settings) {
  DeviceForm form;
  form.DualChan = settings.DualChan;
  form.TXRotate = settings.TXRotate;
  form.SCO = settings.SCO;
  form.DispMode = settings.DispMode;
  form.StopWF = settings.StopWF;
  form.TXSampleRate = std::to_string(settings.TXSampleRate);
  form.TXCorrPPM = std::to_string(settings.TX_corr_PPM);
  form.RXSampleRate = std::to_string(settings.RXSampleRate);
  form.RXCorrPPM = std::to_string(settings.RX_corr_PPM);
  form.Priority = settings.Priority;
  form.AGWPort = std::to_string(settings.AGWCfg.Port);
  form.AGWServer = settings.AGWCfg.Server;
  form.KISSPort = std::to_string(settings.KISSCfg.Port);
  form.KISSServer = settings.KISSCfg.Server;
  form.PTT = settings.PTT;
  form.DualPTT = settings.DualPTT;
  form.SwapPTTPins = settings.SwapPTTPins;
  return form;
}

// Reports problems in this order: parse failures, sample rate ranges, the 9600-baud rate need per
// channel, corrections, then ports.
std::variant<DeviceNumbers, std::string> CheckDeviceForm(DeviceForm& form, const Settings& settings) {
  DeviceNumbers n;
  if (std::optional<std::string> message = RunChecks({
          {&form.TXSampleRate, &n.TXSampleRate, "Check TXSampleRate value must be integer number!"},
          {&form.RXSampleRate, &n.RXSampleRate, "Check RXSampleRate value must be integer number!"},
          {&form.TXCorrPPM, &n.TXCorrPPM, "Check TX correction PPM value must be integer number!"},
          {&form.RXCorrPPM, &n.RXCorrPPM, "Check RX correction PPM value must be integer number!"},
          {&form.AGWPort, &n.AGWPort, "AGWPE Server Port value must be integer number!"},
          {&form.KISSPort, &n.KISSPort, "KISS Server Port value must be integer number!"},
      })) {
    return *message;
  }
  // The accepted range is wider than the one the messages name.
  if (!AcceptedRate(n.TXSampleRate)) return std::string("TXSampleRate value must be in range 8000-12000 hz!");
  if (!AcceptedRate(n.RXSampleRate)) return std::string("RXSampleRate value must be in range 8000-12000 hz!");
  // Channels are numbered from 1. The second channel is checked only when the form's DualChan is
  // set, and each channel uses its stored modem type.
  for (int channel = 1; channel <= (form.DualChan ? 2 : 1); ++channel) {
    if (NeedsG3ruhRates(settings.Channel[channel].ModemType, n.TXSampleRate, n.RXSampleRate)) {
      return std::string(kG3ruhRateMessage);
    }
  }
  // A correction of a million parts or more would leave no sample rate to design filters for.
  if (n.TXCorrPPM < -kLargestCorrection || n.TXCorrPPM > kLargestCorrection) {
    return std::string("TX correction PPM value must be in range -100000..100000!");
  }
  if (n.RXCorrPPM < -kLargestCorrection || n.RXCorrPPM > kLargestCorrection) {
    return std::string("RX correction PPM value must be in range -100000..100000!");
  }
  // A port beyond 16 bits would otherwise be cut to another port without a word.
  if (n.AGWPort < kLowestPort || n.AGWPort > kHighestPort) {
    return std::string("AGWPE Server Port value must be in range 1-65535!");
  }
  if (n.KISSPort < kLowestPort || n.KISSPort > kHighestPort) {
    return std::string("KISS Server Port value must be in range 1-65535!");
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// "Modem settings"

std::vector<std::string> SortedModemNames() {
  // Sorted for display, so positions here do not match kModemTypes indices; the form keeps the
  // name and ModemIndexOfName maps it back.
  std::vector<std::string> names;
  for (const ModemType& type : kModemTypes) names.emplace_back(type.Name);
  std::sort(names.begin(), names.end());
  return names;
}

ModemChannelForm FillModemForm(const Settings& settings, int channel) {
  const ChannelSettings& c = settings.Channel[channel];
  ModemChannelForm form;
  // A stored type beyond the table is shown as the first type rather than read past the end.
  form.ModeName = std::string(kModemTypes[c.ModemType < kModemTypeCount ? c.ModemType : 0].Name);
  form.TxDelay = std::to_string(c.TxDelay);
  form.TxTail = std::to_string(c.TxTail);
  form.NRRcvrPairs = std::to_string(c.NRRcvrPairs);
  form.RcvrShift = std::to_string(c.RcvrShift);
  form.BitRecovery = c.BitRecovery;
  form.Default = c.Default;
  form.PreEmphasisDB = c.PreEmphasisDB;
  // PreEmphasisAll holds more than a flag: any nonzero value ticks this box, and only
  // kAllWithDeEmphasis ticks the de-emphasis one.
  form.PreEmphasisAll = c.PreEmphasisAll != 0;
  form.WithDeEmphasis = c.PreEmphasisAll == kAllWithDeEmphasis;
  form.KISSOptimization = c.KISSOptimization;
  // The box shows the inverse of NonAX25Frm.
  form.NonAX25Filter = !c.NonAX25Frm;
  form.PacLen = std::to_string(c.PacLen);
  form.FX25 = c.FX25;
  // Filter fields show the chosen type's defaults when Default is set, and otherwise the channel's
  // own values.
  ShowFilterValues(form, ShownFilterValues(settings, channel, form.ModeName, form.Default));
  return form;
}

FilterValues ShownFilterValues(const Settings& settings, int channel, std::string_view modeName,
                               bool defaultChecked) {
  if (defaultChecked) {
    // Only the frequencies come from the type; the tap counts are kDefaultBPFTap and
    // kDefaultLPFTap whichever type is named.
    const ModemType& type = kModemTypes[static_cast<std::size_t>(ModemIndexOfName(modeName))];
    return {type.BPF, type.TXBPF, type.LPF, kDefaultBPFTap, kDefaultLPFTap};
  }
  const ChannelSettings& c = settings.Channel[channel];
  return {c.BPF, c.TXBPF, c.LPF, c.BPFTap, c.LPFTap};
}

void ShowFilterValues(ModemChannelForm& form, const FilterValues& values) {
  form.BPF = std::to_string(values.BPF);
  form.TXBPF = std::to_string(values.TXBPF);
  form.LPF = std::to_string(values.LPF);
  form.BPFTap = std::to_string(values.BPFTap);
  form.LPFTap = std::to_string(values.LPFTap);
}

std::variant<ModemNumbers, std::string> CheckModemForm(ModemForm& form, const Settings& settings) {
  ModemNumbers n;
  // Both form and numbers are indexed by channel number, 1 and 2. Both channels' fields are parsed
  // regardless of DualChan, so bad text in an unused channel still stops the dialog.
  ModemChannelForm& a = form[1];
  ModemChannelForm& b = form[2];
  ModemChannelNumbers& na = n[1];
  ModemChannelNumbers& nb = n[2];
  // The texts are those users have always seen, wording included.
  if (std::optional<std::string> message = RunChecks({
          {&a.TxDelay, &na.TxDelay, "Check TXDelay value, must be integer number!"},
          {&a.TxTail, &na.TxTail, "Check TXTail Taps value, must be integer number!"},
          {&b.TxDelay, &nb.TxDelay, "Check TXDelay Taps value, must be integer number!"},
          {&b.TxTail, &nb.TxTail, "Check TXTail Taps value, must be integer number!"},
          {&a.NRRcvrPairs, &na.NRRcvrPairs, "Check Additional receivers value, must be integer number!"},
          {&a.RcvrShift, &na.RcvrShift, "Check Additional receivers shift value, must be integer number!"},
          {&b.NRRcvrPairs, &nb.NRRcvrPairs, "Check Additional receivers value, must be integer number!"},
          {&b.RcvrShift, &nb.RcvrShift, "Check Additional receivers shift value, must be integer number!"},
          {&a.BPF, &na.BPF, "Check BPF value, must be integer number!"},
          {&a.TXBPF, &na.TXBPF, "Check TXBPF value, must be integer number!"},
          {&a.LPF, &na.LPF, "Check LPF value, must be integer number!"},
          {&a.BPFTap, &na.BPFTap, "Check BPF Taps value, must be integer number!"},
          {&a.LPFTap, &na.LPFTap, "Check LPF Taps value, must be integer number!"},
          {&b.BPF, &nb.BPF, "Check BPF value, must be integer number!"},
          {&b.TXBPF, &nb.TXBPF, "Check TXBPF value, must be integer number!"},
          {&b.LPF, &nb.LPF, "Check LPF value, must be integer number!"},
          {&b.BPFTap, &nb.BPFTap, "Check BPF Taps value, must be integer number!"},
          {&b.LPFTap, &nb.LPFTap, "Check LPF Taps value, must be integer number!"},
          {&a.PacLen, &na.PacLen, "Check PacLen value, must be integer number!"},
          {&b.PacLen, &nb.PacLen, "Check PacLen value, must be integer number!"},
      })) {
    return *message;
  }
  // Unlike the device check, this uses the stored DualChan and stored sample rates, together with
  // the modem chosen in the form.
  for (int channel = 1; channel <= (settings.DualChan ? 2 : 1); ++channel) {
    if (NeedsG3ruhRates(static_cast<std::uint32_t>(ModemIndexOfName(form[channel].ModeName)),
                        settings.TXSampleRate, settings.RXSampleRate)) {
      return std::string(kG3ruhRateMessage);
    }
  }
  // Beyond parsing and the rate rule, these numbers get no range checks here.
  return n;
}

}  // namespace tonegate
