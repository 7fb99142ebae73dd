#pragma once

// What the AGWPE and KISS stream targets share: clients whose bytes arrive in pieces of any size,
// interleaved, with clients leaving and new ones arriving, all from one fuzz input.

#include <cstdint>
#include <functional>
#include <vector>

#include "fuzz_input.h"
#include "support/fakes.h"

namespace tonegate::fuzz {

// Each step is one byte: the top two bits name one of three client slots and the low six give a
// piece length (1..64) of the bytes that follow, sent by that client; top bits 3 are an event
// instead: a client slot (low two bits 0..2) leaves and a new client takes its place, or (3)
// onEvent runs, e.g. a tick of the timer.
inline void FeedClients(FuzzInput& input, FakeTransport& transport, const std::function<void()>& onEvent) {
  std::vector<ConnectionId> slots = {1, 2, 3};
  ConnectionId next = 4;
  for (const ConnectionId id : slots) transport.Connect(id);
  while (!input.Empty()) {
    const std::uint8_t step = input.Byte();
    if ((step >> 6) < 3) {
      transport.Receive(slots[step >> 6], input.Take((step & 63) + 1u));
    } else if ((step & 3) < 3) {
      transport.Disconnect(slots[step & 3]);
      slots[step & 3] = next++;
      transport.Connect(slots[step & 3]);
    } else {
      onEvent();
    }
  }
}

}  // namespace tonegate::fuzz
