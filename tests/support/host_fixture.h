#pragma once

#include <string>
#include <vector>

#include "base/frame_list.h"
#include "config/settings.h"
#include "host/admission_gate.h"
#include "host/client_roster.h"
#include "host/transmit_queue.h"
#include "support/fakes.h"

namespace tonegate {

// What the host servers stand on in the unit tests: the settings, the transmit queues of both
// channels and the admission gate in front of them, telling a fake display what it refuses.
struct HostFixture {
  Settings Config;
  FixedClock Clock;
  FakeUi Display;
  PerChannel<TransmitQueue> Queues;
  AdmissionGate Gate{Config, Queues, Clock, Display};
  ClientRoster Roster{Clock, Display};

  // The frames of a channel's transmit list, and those KISS clients left for the channel access.
  FrameList Listed(int channel) const { return Frames(Queues[channel].List()); }
  FrameList Held(int channel) const { return Frames(Queues[channel].Held()); }

  static FrameList Frames(const std::deque<TxFrame>& queue) {
    FrameList frames;
    for (const TxFrame& frame : queue) frames.push_back(frame.Frame);
    return frames;
  }
};

}  // namespace tonegate
