/*
 * Builds the engine's parts around the one Settings object they share and runs the start-up and
 * shutdown sequences. The constructor hands each part references to settings_, the ports and,
 * where it calls back, the engine itself. Start loads the settings file before anything reads
 * them, then applies both modems, starts the servers, opens the KISS link, PTT and capture, and
 * reports what came up. Tuning and modem changes write into settings_. The receivers then pick
 * them up at once through ApplyModem, or with the next captured buffer through FreqChanged.
 */
#include "engine/engine.h"

#include "base/round.h"
#include "config/settings_file.h"
#include "config/settings_io.h"
#include "dsp/fec_block.h"

namespace tonegate {

// Members are built in their declaration order in engine.h, so settings_, rs_ and txLists_ exist
// before gate_, link_ and the others that are given references to them.
Engine::Engine(EnginePorts ports, std::filesystem::path settingsFile)
    : ports_(ports),
      settingsFile_(std::move(settingsFile)),
      gate_(settings_, txLists_, ports.TimeSource, ports.Ui),
      link_(settings_, ports.TimeSource, *this, "log.txt", &ports.Ui),
      roster_(ports.TimeSource, ports.Ui),
      kiss_(settings_, ports.KissTransport, gate_, roster_, *this),
      agw_(settings_, ports.AgwTransport, link_, gate_, roster_, ports.TimeSource),
      wideDigipeaters_([&ports](int) { return WideDigipeater(ports.TimeSource); }),
      receivers_([this](int channel) { return ChannelReceiver(settings_, channel); }),
      modulators_([this](int channel) {
        // Each modulator gets a builder of FX.25 blocks; the lambda captures this, so it uses the
        // engine's one Reed-Solomon coder rs_ whenever a block is built.
        return ChannelModulator(settings_, channel, *this,
                                [this](const std::string& frame) { return BuildFecBlock(frame, rs_); });
      }) {
  // Event receivers are registered only after every member has been constructed.
  ports_.Sound.SetEvents(this);
  ports_.AgwTransport.SetEvents(&agw_);
  ports_.KissTransport.SetEvents(&kiss_);
}

void Engine::Start() {
  ports_.Ui.SetTitle(std::string(kProgramCaption));
  LoadSettingsFile(settingsFile_, settings_, ports_.Ui);
  // Needs the loaded settings: each call derives the channel's modem values and builds its filters
  // from them.
  ApplyModem(1);
  ApplyModem(2);
  // A failed listen also clears the Server flag in settings_.AGW or settings_.KISS itself.
  agwState_ = StartServer(ports_.AgwTransport, settings_.AGW, "AGW host port is busy!", "AGWHost");
  kissState_ = StartServer(ports_.KissTransport, settings_.KISS, "KISS port is busy!", "KISS");
  const bool kissLinkOpen = OpenKissLink();
  OpenPttPort();
  ApplyPriority();
  OpenCapture();
  ShowStartupSummary(kissLinkOpen);
  // 4 means no tick is pending; tick work starts only after the timer sets TickFlag to 3.
  TickFlag = 4;
  if ((settings_.DisableUnit & kDisableTimer) == 0) ports_.System.StartTimer();
}

ServerState Engine::StartServer(HostTransport& transport, ServerSettings& server, const char* busyText,
                                const char* section) {
  if (!server.Server) return ServerState::kOff;
  if (transport.Listen(server.Bind, server.Port)) return ServerState::kListening;
  server.Server = false;
  std::string failure = transport.ListenFailure();
  if (failure.empty()) {
    failure = std::string(busyText) + " " + server.Bind + ":" + std::to_string(server.Port) +
              " is in use: is another Tonegate or TNC running? Stop it, or choose another Port in section [" +
              section + "] of " + settingsFile_.string() + ".";
  }
  ports_.Ui.ShowMessage(MessageKind::Warning, failure);
  return ServerState::kFailed;
}

void Engine::ShowStartupSummary(bool kissLinkOpen) {
  StartupFacts facts;
  facts.SettingsFile = std::filesystem::absolute(settingsFile_).string();
  facts.CaptureDevice = ports_.Sound.DeviceText(CaptureDevice(), true);
  facts.PlaybackDevice = ports_.Sound.DeviceText(PlaybackDevice(), false);
  facts.PttOpen = ports_.Ptt.PttPortOpen();
  facts.Agw = agwState_;
  facts.Kiss = kissState_;
  facts.KissLinkOpen = kissLinkOpen;
  for (const std::string& line : StartupSummary(settings_, facts)) ports_.Ui.ShowMessage(MessageKind::Status, line);
}

// Sound is closed first, so no more buffers start receptions or transmissions while the rest shuts
// down.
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
  // 2 tells TickWork's guard that shutdown has begun, before the PTT port and servers close.
  TickBusy = 2;
  ClosePttPort();
  ports_.AgwTransport.StopListening();
  ports_.KissTransport.StopListening();
  // Same condition as OpenKissLink, so the link is closed only where one could have been opened.
  if (ports_.KissLink && !settings_.KissPtyLink.empty()) ports_.KissLink->CloseLink();
  SaveSettings();
}

bool Engine::OpenKissLink() {
  // False when no link is configured, the platform has none, or opening failed (with a warning);
  // true only when open.
  if (settings_.KissPtyLink.empty() || !ports_.KissLink) return false;
  if (const std::optional<std::string> error = ports_.KissLink->OpenLink(settings_.KissPtyLink)) {
    ports_.Ui.ShowMessage(MessageKind::Warning,
                          "Cannot open KISS link " + settings_.KissPtyLink + ": " + *error);
    return false;
  }
  return true;
}

bool Engine::SaveSettings() {
  return SaveSettingsFile(settingsFile_, settings_, ports_.Ui);
}

void Engine::ApplyModem(int channel) {
  ApplyModemSettings(settings_, channel);
  // Filters are rebuilt from the values ApplyModemSettings just derived, then the receivers are
  // cleared of state from the old modem.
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

// Out-of-range values change nothing and return false. Setting FreqChanged lets
// ServeFrequencyChanges redesign the band-pass filter at the next captured buffer.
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
  // Pixel x times the bin width RXRate/kFFTSize, rounded. For example, RXRate 12000 with a
  // 1024-point size puts x = 150 at 1757.8, so 1758 Hz.
  const auto frequency = static_cast<float>(Round(x * static_cast<double>(settings_.RXRate) / kFFTSize));
  c.RXFreq = LimitCentreFrequency(frequency, CentreFrequencyLimits(settings_, channel));
  // FreqChanged is not set here; the redesign waits for the frequency box to call Tune.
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
