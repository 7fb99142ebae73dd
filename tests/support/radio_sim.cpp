/*
 * Builds test stations on fake ports and couples two of them through one simulated channel. Each
 * Step plays at most one queued buffer per channel of each station and mixes it into the other
 * station's next capture. It fires both engines' timers every 100 ms of simulated time. RunUntil
 * repeats Step against this simulated clock, not wall time.
 */
#include "support/radio_sim.h"

#include <algorithm>

namespace tonegate::test {

TestStation::TestStation(const std::string& name, const std::string& settingsText, HostTransport* agwTransport,
                         PttPort* ptt)
    : Dir(name),
      Tnc({Sound, ptt != nullptr ? *ptt : Ptt, agwTransport != nullptr ? *agwTransport : Agw, Kiss, Ui, System, Clock,
           Random, &KissLink},
          Dir / "tonegate.ini") {
  // The file is written only after Tnc has been built with its path, so it is in place before a
  // caller calls Tnc.Start.
  WriteFile(Dir / "tonegate.ini", settingsText);
}

RadioSim::RadioSim(const std::string& settingsA, const std::string& settingsB, HostTransport* agwA,
                   HostTransport* agwB)
    : A("radio-a", settingsA, agwA), B("radio-b", settingsB, agwB) {
  A.Tnc.Start();
  B.Tnc.Start();
}

void RadioSim::Transfer(TestStation& from, std::array<std::int16_t, kBufferSamples>& into) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (!from.Sound.PlaybackOpen[channel] || from.Sound.Queued[channel].empty()) continue;
    const std::vector<std::int16_t> played = from.Sound.PlayOne(channel);
    for (std::size_t i = 0; i < into.size() && i < played.size(); ++i) {
      // Adds into the other station's buffer with saturation, so both stations can key up at once;
      // for example, 30000 plus 10000 clamps to 32767.
      into[i] = static_cast<std::int16_t>(std::clamp(into[i] + played[i], -32768, 32767));
    }
  }
}

void RadioSim::Step() {
  std::array<std::int16_t, kBufferSamples> toA{};
  std::array<std::int16_t, kBufferSamples> toB{};
  Transfer(A, toB);
  Transfer(B, toA);
  sinceTick_ += kBufferFrames * 1000.0 / A.Tnc.Config().RXSampleRate;
  // Subtracting 100 instead of zeroing carries the remainder, which keeps the tick rate right when
  // a buffer is not a whole number of milliseconds.
  if (sinceTick_ >= 100) {
    sinceTick_ -= 100;
    A.Tnc.TimerFired();
    B.Tnc.TimerFired();
  }
  A.Sound.Capture(toA);
  B.Sound.Capture(toB);
  Seconds += kBufferFrames / static_cast<double>(A.Tnc.Config().RXSampleRate);
}

bool RadioSim::RunUntil(const std::function<bool()>& done, double maxSeconds) {
  const double end = Seconds + maxSeconds;
  while (Seconds < end) {
    // Checks done() before each step and once more after time runs out.
    if (done()) return true;
    Step();
  }
  return done();
}

}  // namespace tonegate::test
