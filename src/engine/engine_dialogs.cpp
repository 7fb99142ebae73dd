// The settings dialogs' apply sequences, after their checks (dialog_forms).
#include "engine/engine.h"

#include "base/text.h"
#include "config/settings_io.h"

namespace tonegate {

DeviceApplyResult Engine::ApplyDeviceForm(const DeviceForm& form, const DeviceNumbers& numbers) {
  Settings& s = settings_;
  DeviceApplyResult result;
  s.DispMode = form.DispMode;
  s.StopWF = form.StopWF;

  // A DualChan change needs a restart, yet it also counts as a sound change, so the streams
  // restart too.
  result.RestartNeeded = form.DualChan != s.DualChan;
  // A device present in the form counts as a change even when it is the one already in use.
  const bool soundChange = result.RestartNeeded || form.Input || form.Output ||
                           form.SwapPTTPins != s.SwapPTTPins || form.SCO != s.SCO ||
                           form.DualPTT != s.DualPTT || form.TXRotate != s.TXRotate;
  // The port lines follow Dual PTT and the pin swap once the port is opened anew.
  const bool pttLinesChange = form.DualPTT != s.DualPTT || form.SwapPTTPins != s.SwapPTTPins;

  s.AGWCfg.Port = static_cast<std::uint16_t>(numbers.AGWPort);
  s.AGWCfg.Server = form.AGWServer;
  s.KISSCfg.Port = static_cast<std::uint16_t>(numbers.KISSPort);
  s.KISSCfg.Server = form.KISSServer;
  // The edited ports (AGWCfg, KISSCfg) are compared with the running ones, which stay as started.
  // For example, AGW port 8000 to 8001 only sets RestartNeeded.
  if (s.AGWCfg.Port != s.AGW.Port || s.AGWCfg.Server != s.AGW.Server || s.KISSCfg.Port != s.KISS.Port ||
      s.KISSCfg.Server != s.KISS.Server) {
    result.RestartNeeded = true;
  }

  if (soundChange || numbers.TXSampleRate != s.TXSampleRate || numbers.RXSampleRate != s.RXSampleRate ||
      numbers.TXCorrPPM != s.TX_corr_PPM || numbers.RXCorrPPM != s.RX_corr_PPM) {
    // Capture and playback close and both PTT lines drop before any sound setting changes. Only
    // capture is reopened below.
    CloseCapture();
    PttOff(1);
    PttOff(2);
    for (int channel = 1; channel <= kChannelCount; ++channel) ClosePlayback(channel);
    // A device chosen here is remembered by name too, so it stays chosen when others come and go.
    if (form.Input) {
      s.SndRXDevice = form.Input->Position;
      s.SndRXDeviceName = form.Input->Name;
    }
    if (form.Output) {
      s.SndTXDevice = form.Output->Position;
      s.SndTXDeviceName = form.Output->Name;
    }
    s.TXRotate = form.TXRotate;
    s.DualChan = form.DualChan;
    s.SCO = form.SCO;
    s.DualPTT = form.DualPTT;
    s.SwapPTTPins = form.SwapPTTPins;
    s.TXSampleRate = static_cast<std::uint16_t>(numbers.TXSampleRate);
    s.RXSampleRate = static_cast<std::uint16_t>(numbers.RXSampleRate);
    s.TX_corr_PPM = numbers.TXCorrPPM;
    s.RX_corr_PPM = numbers.RXCorrPPM;
    // Effective rates come from the nominal rates and their PPM corrections. Receivers are
    // redesigned after both rates are stored.
    s.RXRate = CorrectedRate(s.RXSampleRate, s.RX_corr_PPM);
    s.TXRate = CorrectedRate(s.TXSampleRate, s.TX_corr_PPM);
    for (int channel = 1; channel <= kChannelCount; ++channel) receivers_[channel].RedesignForRates();
    result.RatesApplied = true;
    OpenCapture();
  }

  // The port is reopened when its name changed, or when Dual PTT or the pin swap changed while it
  // is open. The lines are released first so none stays keyed.
  if (form.PTT != s.PTT || (pttLinesChange && ports_.Ptt.PttPortOpen())) {
    PttOff(1);
    PttOff(2);
    ClosePttPort();
    s.PTT = Trim(form.PTT);
    OpenPttPort();
  }

  if (form.Priority != s.Priority) {
    s.Priority = static_cast<std::uint8_t>(form.Priority);
    ApplyPriority();
  }

  if (result.RestartNeeded) ports_.Ui.ShowMessage(MessageKind::Warning, std::string(kRestartMessage));
  ports_.Ui.SetTitle(TitleText(s));
  // Saved on every apply, changed or not.
  SaveSettings();
  return result;
}

void Engine::ApplyModemForm(const ModemForm& form, const ModemNumbers& numbers) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    // With Default checked, the stored filter values are left alone and ApplyModem uses the type's
    // filter set.
    if (form[channel].Default) continue;  // the type's filter set will apply; the own values stay
    ChannelSettings& c = settings_.Channel[channel];
    const ModemChannelNumbers& n = numbers[channel];
    c.BPF = static_cast<std::uint16_t>(n.BPF);
    c.TXBPF = static_cast<std::uint16_t>(n.TXBPF);
    c.LPF = static_cast<std::uint16_t>(n.LPF);
    c.BPFTap = static_cast<std::uint16_t>(n.BPFTap);
    c.LPFTap = static_cast<std::uint16_t>(n.LPFTap);
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    settings_.Channel[channel].NRRcvrPairs = static_cast<std::uint8_t>(numbers[channel].NRRcvrPairs);
    settings_.Channel[channel].RcvrShift = static_cast<std::uint16_t>(numbers[channel].RcvrShift);
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    settings_.Channel[channel].TxDelay = static_cast<std::uint16_t>(numbers[channel].TxDelay);
    settings_.Channel[channel].TxTail = static_cast<std::uint16_t>(numbers[channel].TxTail);
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    // Types are stored for both channels before either ApplyModem runs. So the title and
    // sample-rate checks from channel 1's apply already see channel 2's new type.
    settings_.Channel[channel].ModemType =
        static_cast<std::uint32_t>(ModemIndexOfName(form[channel].ModeName));
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    ChannelSettings& c = settings_.Channel[channel];
    const ModemChannelForm& f = form[channel];
    c.PreEmphasisDB = static_cast<std::uint8_t>(f.PreEmphasisDB);
    c.Default = f.Default;
    // 0 when "All" is unchecked, otherwise one of the two "All" codes, depending on "With
    // de-emphasis".
    c.PreEmphasisAll = !f.PreEmphasisAll ? 0 : f.WithDeEmphasis ? kAllWithDeEmphasis : kAllPreEmphasis;
    c.KISSOptimization = f.KISSOptimization;
    c.BitRecovery = static_cast<std::uint8_t>(f.BitRecovery);
    // Stored inverted: the checked filter means NonAX25Frm 0.
    c.NonAX25Frm = !f.NonAX25Filter;
    c.PacLen = static_cast<std::uint16_t>(numbers[channel].PacLen);
    c.FX25 = static_cast<std::uint8_t>(f.FX25);
  }
  ApplyModem(1);
  ApplyModem(2);
  SaveSettings();
}

}  // namespace tonegate
