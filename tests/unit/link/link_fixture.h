#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_harness.h"
#include "support/temp_dir.h"

namespace tonegate::test {

// One station whose client 5 registered AAA-1, played against a remote station BBB-2 written by
// hand. Frames from the remote use kFromB (to AAA-1, from BBB-2); our answers go along kToB.
class LinkFixture : public ::testing::Test {
 protected:
  static constexpr LinkOwner kOwner = 5;
  static inline const std::string kFromB = "AAA-1,BBB-2";
  static inline const std::string kToB = "BBB-2,AAA-1";

  LinkFixture() : dir("link"), station(Settings{}, clock, dir / "log.txt") {
    station.Config.StatLog = true;
    station.Link.RegisterCall(kOwner, "AAA-1");
  }

  LinkLayer& Link() { return station.Link; }
  TAX25Port& Session(int index = 0) { return station.Link.Session(1, index); }
  const ChannelSettings& Channel() { return station.Config.Channel[1]; }
  ChannelSettings& Configure() { return station.Config.Channel[1]; }

  void Hear(const std::string& frame) { station.Hear(frame); }
  std::vector<std::string> Sent() { return Describe(station.Transmit()); }

  // BBB-2 connects to AAA-1 (session 0); the UA is taken off the queue.
  void Connect() {
    Hear(UFrame(kFromB, kKindSABM, true, 1));
    station.Transmit();
  }

  // Blocks "b<first>".."b<first+count-1>" join the user queue at once, as when they waited for an
  // acknowledgement, and SendPending runs.
  void SendBlocks(int first, int count) {
    for (int i = first; i < first + count; ++i) Session().UserQueue.push_back("b" + std::to_string(i));
    Link().SendPending(1, 0, kToB, Session().SendSeq);
  }

  // A link with n blocks outstanding in state 3, their frames sent.
  void Outstanding(int n) {
    Connect();
    SendBlocks(0, n);
    station.Transmit();
  }

  // Ticks until the session leaves the given state; the number of ticks, or -1 after limit.
  int TicksWhileState(std::uint8_t state, int limit, int index = 0) {
    for (int ticks = 1; ticks <= limit; ++ticks) {
      station.Tick();
      if (Session(index).State != state) return ticks;
    }
    return -1;
  }

  FakeClock clock;
  TempDir dir;
  Station station;
};

}  // namespace tonegate::test
