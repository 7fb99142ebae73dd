#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/messages.h"
#include "ports/ports.h"

// The host programs connected to the servers, for the operator: a line when one comes or goes
// (with its address, so a stranger on the network stands out), and the list the window and the
// web page show.

namespace tonegate {

enum class ClientKind { kAgw, kKiss };

struct HostClient {
  ClientKind Kind = ClientKind::kAgw;
  ConnectionId Connection = 0;
  std::string Address;  // "127.0.0.1:40312", or the KISS line's path
  std::int64_t SinceMillis = 0;
  std::uint64_t FramesSent = 0;  // its frames played on the air
};

// "AGWPE" or "KISS".
const char* ClientKindName(ClientKind kind);

class ClientRoster {
 public:
  ClientRoster(const Clock& clock, MessageSink& messages) : clock_(clock), messages_(messages) {}

  void Connected(ClientKind kind, ConnectionId connection, std::string address);
  void Gone(ClientKind kind, ConnectionId connection);
  // One of the client's frames has been played.
  void FrameSent(ClientKind kind, ConnectionId connection);

  // In the order they connected.
  const std::vector<HostClient>& Clients() const { return clients_; }
  // Changes with every update, so a view can tell when to redraw.
  std::uint64_t Generation() const { return generation_; }

 private:
  const Clock& clock_;
  MessageSink& messages_;
  std::vector<HostClient> clients_;
  std::uint64_t generation_ = 0;
};

}  // namespace tonegate
