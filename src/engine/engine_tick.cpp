// The 100 ms tick: the link layer's timers, the status table, the level meters and the tray.
#include "engine/engine.h"

namespace tonegate {

void Engine::LinkTick() {
  TickFlag = 4;
  PerChannel<bool> playing;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    playing[channel] = playback_[channel].PlaybackState == kPlaybackPlaying;
  }
  link_.LinkTick(playing);
}

void Engine::TickWork() {
  if (TickBusy != 0 || (settings_.DisableUnit & kDisableTimer) != 0) return;
  TickBusy = 1;
  if (const std::optional<std::vector<StatusRow>> rows = statusTable_.Refresh(link_)) {
    ports_.Ui.ShowStatusTable(*rows);
  }
  for (int channel = 1; channel <= (settings_.DualChan ? 2 : 1); ++channel) {
    ports_.Ui.ShowInputLevel(channel, levels_[channel].TakeReading(settings_.RXRate));
  }
  if (TrayState == 3) {
    if (++trayCounter_ == 10) TrayState = 0;
  }
  if (TrayState != 3 && TrayState != lastTrayShown_) {
    trayCounter_ = 0;
    ports_.Ui.ShowTrayIcon(TrayState);
    if (TrayState == 1) TrayState = 3;  // the receive icon stays for ten ticks
    lastTrayShown_ = TrayState;
  }
  TickBusy = 0;
}

}  // namespace tonegate
