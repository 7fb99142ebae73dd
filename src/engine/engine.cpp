#include "engine/engine.h"

#include "base/round.h"
#include "config/settings_file.h"
#include "config/settings_io.h"
#include "dsp/fec_block.h"

namespace tonegate {

Engine::Engine(EnginePorts ports, std::filesystem::path settingsFile)
    : ports_(ports),
      settingsFile_(std::move(settingsFile)),
      gate_(settings_, txLists_, ports.TimeSource, ports.Ui),
      link_(settings_, ports.TimeSource, *this, "log.txt", &ports.Ui),
      kiss_(settings_, ports.KissTransport, gate_, *this),
      agw_(settings_, ports.AgwTransport, link_, gate_, ports.TimeSource),
      wideDigipeaters_([&ports](int) { return WideDigipeater(ports.TimeSource); }),
      receivers_([this](int channel) { return ChannelReceiver(settings_, channel); }),
      modulators_([this](int channel) {
        return ChannelModulator(settings_, channel, *this,
                                [this](const std::string& frame) { return BuildFecBlock(frame, rs_); });
      }) {
  ports_.Sound.SetEvents(this);
  ports_.AgwTransport.SetEvents(&agw_);
  ports_.KissTransport.SetEvents(&kiss_);
}

void Engine::Start() {
  ports_.Ui.SetTitle(std::string(kProgramCaption));
  LoadSettingsFile(settingsFile_, settings_, ports_.Ui);
  ApplyModem(1);
  ApplyModem(2);
  StartServer(ports_.AgwTransport, settings_.AGW, "AGW host port is busy!");
  StartServer(ports_.KissTransport, settings_.KISS, "KISS port is busy!");
  OpenKissLink();
  OpenPttPort();
  ApplyPriority();
  OpenCapture();
  TickFlag = 4;
  if ((settings_.DisableUnit & kDisableTimer) == 0) ports_.System.StartTimer();
}

void Engine::StartServer(HostTransport& transport, ServerSettings& server, const char* busyText) {
  if (!server.Server) return;
  if (!transport.Listen(server.Bind, server.Port)) {
    server.Server = false;
    const std::string failure = transport.ListenFailure();
    ports_.Ui.ShowMessage(MessageKind::Warning, failure.empty() ? busyText : failure);
  }
}

void Engine::Shutdown() {
  CloseCapture();
  for (int channel = 1; channel <= kChannelCount; ++channel) ClosePlayback(channel);
  if (const std::uint64_t refused = gate_.RefusedTotal(); refused > 0) {
    ports_.Ui.ShowMessage(MessageKind::Notice, std::to_string(refused) + " frames from hosts were refused");
  }
  if (const std::size_t unsent = UnsentFrames(); unsent > 0) {
    ports_.Ui.ShowMessage(MessageKind::Notice, std::to_string(unsent) + " queued frames were not sent");
  }
  if ((settings_.DisableUnit & kDisableTimer) == 0) ports_.System.StopTimer();
  TickBusy = 2;
  ClosePttPort();
  ports_.AgwTransport.StopListening();
  ports_.KissTransport.StopListening();
  if (ports_.KissLink && !settings_.KissPtyLink.empty()) ports_.KissLink->CloseLink();
  SaveSettings();
}

void Engine::OpenKissLink() {
  if (settings_.KissPtyLink.empty() || !ports_.KissLink) return;
  if (const std::optional<std::string> error = ports_.KissLink->OpenLink(settings_.KissPtyLink)) {
    ports_.Ui.ShowMessage(MessageKind::Warning,
                          "Cannot open KISS link " + settings_.KissPtyLink + ": " + *error);
  }
}

bool Engine::SaveSettings() {
  return SaveSettingsFile(settingsFile_, settings_, ports_.Ui);
}

void Engine::ApplyModem(int channel) {
  ApplyModemSettings(settings_, channel);
  receivers_[channel].ApplyFilters();
  receivers_[channel].ClearReceivers();
  ports_.Ui.SetTitle(TitleText(settings_));
  ports_.Ui.ModemApplied(channel);
  // A modem that cannot work at the sample rates stays off, and says so.
  if (channel == 1 || settings_.DualChan) {
    if (const std::optional<std::string> problem = SampleRateProblem(settings_, channel)) {
      ports_.Ui.ShowMessage(MessageKind::Warning, *problem);
    }
  }
}

bool Engine::Tune(int channel, float frequency) {
  const FrequencyLimits limits = CentreFrequencyLimits(settings_, channel);
  if (frequency < limits.Lower || frequency > limits.Upper) return false;
  ChannelSettings& c = settings_.Channel[channel];
  c.RXFreq = frequency;
  c.TXFreq = frequency;
  c.FreqChanged = true;
  return true;
}

int Engine::TuneToPointer(int channel, int x) {
  ChannelSettings& c = settings_.Channel[channel];
  const auto frequency = static_cast<float>(Round(x * static_cast<double>(settings_.RXRate) / kFFTSize));
  c.RXFreq = LimitCentreFrequency(frequency, CentreFrequencyLimits(settings_, channel));
  c.TXFreq = c.RXFreq;
  return static_cast<int>(Round(c.RXFreq));
}

void Engine::SetModemType(int channel, std::string_view name) {
  settings_.Channel[channel].ModemType = static_cast<std::uint32_t>(ModemIndexOfName(name));
  ApplyModem(channel);
}

void Engine::RebuildFilters(int channel) {
  receivers_[channel].ApplyFilters();
}

void Engine::ApplyPriority() {
  ports_.System.ApplyPriority(settings_.Priority);
}

}  // namespace tonegate
