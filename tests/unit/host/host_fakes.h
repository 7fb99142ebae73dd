/*
 * Test doubles for the host servers: a transport that passes connection events to whatever
 * registered with SetEvents and records each send per connection, and a clock fixed at one
 * instant. Connect, Receive and Disconnect call straight into the registered events, so SetEvents
 * must come first. Take returns and clears what a connection has been sent, so each check sees
 * only the output since the previous one.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "engine/ports.h"

namespace tonegate {

// Records what the servers send; a chosen connection can be made to fail every send.
class FakeTransport final : public HostTransport {
 public:
  void SetEvents(TransportEvents* events) override { events_ = events; }
  bool Listen(const std::string&, std::uint16_t) override { return true; }
  void StopListening() override {}
  void Send(ConnectionId connection, std::string_view bytes) override {
    // A throwing send lets tests check that the server keeps serving its other clients.
    if (Failing == connection) throw std::runtime_error("connection reset");
    Sent[connection] += bytes;
  }
  // Close only records the call: Open keeps the connection and no ClientGone event is raised.
  void Close(ConnectionId connection) override { Closed.push_back(connection); }
  std::vector<ConnectionId> Connections() const override { return Open; }

  void Connect(ConnectionId connection) {
    Open.push_back(connection);
    events_->ClientConnected(connection);
  }
  void Receive(ConnectionId connection, std::string_view bytes) { events_->BytesReceived(connection, bytes); }
  void Disconnect(ConnectionId connection) {
    std::erase(Open, connection);
    events_->ClientGone(connection);
  }
  // What the connection received since the last call.
  std::string Take(ConnectionId connection) {
    // operator[] creates an empty entry for a connection never sent to, so Take returns empty for
    // it.
    std::string bytes = Sent[connection];
    Sent[connection].clear();
    return bytes;
  }

  std::vector<ConnectionId> Open;
  std::map<ConnectionId, std::string> Sent;
  std::vector<ConnectionId> Closed;
  std::optional<ConnectionId> Failing;

 private:
  TransportEvents* events_ = nullptr;
};

// 2026-03-01 14:05:09 UTC; local time one hour ahead.
class FixedClock final : public Clock {
 public:
  std::int64_t UnixMillis() const override { return 1772373909000; }
  std::int32_t UtcOffsetSeconds() const override { return 3600; }
};

}  // namespace tonegate
