#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace tonegate::test {

// One engine on fake ports, with its settings file in a directory of its own. The AGWPE server
// may be given a real transport, and PTT a real port, instead of the fakes.
class TestStation {
 public:
  TestStation(const std::string& name, const std::string& settingsText, HostTransport* agwTransport = nullptr,
              PttPort* ptt = nullptr);

  TempDir Dir;
  CallLog Log;
  FakeSound Sound{Log};
  FakePtt Ptt{Log};
  FakeTransport Agw;
  FakeTransport Kiss;
  FakeLink KissLink{Log};
  FakeUi Ui;
  FakeSystem System{Log};
  FixedClock Clock;
  SeededRandom Random{1};
  Engine Tnc;
};

// Two stations on one simulated radio channel: what one plays, the other captures on the same
// side, buffer by buffer, with the 100 ms timer ticking in simulated time.
class RadioSim {
 public:
  RadioSim(const std::string& settingsA, const std::string& settingsB, HostTransport* agwA = nullptr,
           HostTransport* agwB = nullptr);

  // One capture period (kBufferFrames frames) on both stations.
  void Step();
  // Steps until done() holds or the simulated time runs out; true when done() held.
  bool RunUntil(const std::function<bool()>& done, double maxSeconds);

  TestStation A;
  TestStation B;
  double Seconds = 0;

 private:
  void Transfer(TestStation& from, std::array<std::int16_t, kBufferSamples>& into);
  double sinceTick_ = 0;
};

}  // namespace tonegate::test
