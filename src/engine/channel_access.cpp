// Channel access: when a channel may start a transmission.
#include "engine/engine.h"

#include <algorithm>

#include "base/round.h"
#include "config/settings_io.h"

namespace tonegate {

// Decides, once per block of received samples, whether a channel may begin sending, and if so
// queues frames and starts sending. Elapsed time drives two timers: a slot timer that a detected
// carrier resets, and a response timer that must reach the channel's response time. A half-duplex
// channel waits one idle slot, then a random persistence wait, for one send opportunity. Link
// sessions then feed frames in turn, and frames the queue holds for KISS clients are released
// after them.
void Engine::ChannelAccess(int channel, int samples) {
  const ChannelSettings& c = settings_.Channel[channel];
  ChannelAccessState& a = access_[channel];
  // For example, 512 samples at 12000 Hz make about 42.7 ms.
  const float elapsed = static_cast<float>(samples * 1000.0 / settings_.RXRate);

  a.TxBlocked = true;
  const bool busy = receivers_[channel].CarrierDetected();
  counters_[channel].Samples += static_cast<std::uint64_t>(samples);
  if (busy) counters_[channel].BusySamples += static_cast<std::uint64_t>(samples);
  ports_.Ui.SetDcdLamp(channel, busy);
  if (a.RespTimer < c.RespTime) a.RespTimer += elapsed;
  a.SlotTimer += elapsed;
  const std::uint16_t slotTime = c.ActiveSlotTime();
  if (busy) {
    a.SlotTimer = 0;
    a.SlotPhase = 0;
  }
  if (c.Kiss.FullDuplex) {
    a.TxBlocked = false;  // a full-duplex channel never waits for the others
  } else if (a.SlotPhase == 0) {
    if (a.SlotTimer >= slotTime) {
      a.SlotPhase = 1;
      // With persist 63: 256 / 63 ≈ 4.06, squared ≈ 16.5, rounded to 17, so the wait is Below(17)
      // half-slots; persist 255 gives k = 1.
      const double ratio = 256.0 / (c.ActivePersist() & 0xFF);
      const auto k = static_cast<std::uint32_t>(std::max<std::int64_t>(Round(ratio * ratio), 1));
      a.PersistWait = static_cast<float>(ports_.RandomSource.Below(k) * 0.5 * slotTime);
    }
  } else if (a.SlotTimer >= slotTime + a.PersistWait) {
    // Reached only after an idle slot plus the wait, since a carrier sends the phase back to 0
    // above; the opportunity is spent even when the checks below block it.
    a.TxBlocked = false;
    a.SlotTimer = 0;
    a.SlotPhase = 0;
  }
  // With fewer than two active sessions the response wait is skipped.
  if (link_.ActiveSessionCount(channel) < 2) a.RespTimer = c.RespTime;
  if (settings_.TXRotate) {
    for (const PlaybackChannel& p : playback_) {
      if (p.PlaybackState == kPlaybackPlaying) a.TxBlocked = true;
    }
  }
  if (a.TxBlocked || a.RespTimer < c.RespTime) return;

  // One session's frames per opportunity, in turn; what finds no room waits in the session.
  TransmitQueue& txList = txLists_[channel];
  int session = a.NextSession;
  for (int visited = 0; visited < kSessionsPerPort; ++visited) {
    TAX25Port& s = link_.Session(channel, session);
    if (!s.OutQueue.empty()) {
      link_.OptimizeOutQueue(channel, session);
      while (!s.OutQueue.empty() && txList.HasRoom(FrameOrigin::kLink, s.OutQueue.front().size())) {
        txList.Append({std::move(s.OutQueue.front()), FrameOrigin::kLink, 0, {}});
        s.OutQueue.pop_front();
      }
    }
    session = (session + 1) % kSessionsPerPort;
    if (!txList.List().empty()) {
      a.NextSession = static_cast<std::uint8_t>(session);
      break;
    }
  }
  // The KISS clients' frames follow; the gate counted them against their bound when they came.
  if (KissActive(settings_)) txList.ReleaseHeld();
  if (!txList.List().empty() && playback_[channel].PlaybackState == kPlaybackIdle && ModemRuns(settings_, channel)) {
    a.RespTimer = 0;
    StartTX(channel);
  }
}

}  // namespace tonegate
