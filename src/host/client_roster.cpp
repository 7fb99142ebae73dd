/*
 * Keeps the connected host clients in the order they connected, posting a status line as each
 * arrives or leaves and counting its played frames. Every change bumps generation_, which a view
 * compares to decide when to redraw. A Gone or FrameSent for an unknown client changes nothing.
 */
#include "host/client_roster.h"

#include <algorithm>

namespace tonegate {
namespace {

std::string ClientText(ClientKind kind, const std::string& address) {
  return std::string(ClientKindName(kind)) + " client " + (address.empty() ? "(address unknown)" : address);
}

}  // namespace

const char* ClientKindName(ClientKind kind) {
  return kind == ClientKind::kAgw ? "AGWPE" : "KISS";
}

void ClientRoster::Connected(ClientKind kind, ConnectionId connection, std::string address) {
  messages_.ShowMessage(MessageKind::Status, ClientText(kind, address) + " connected");
  clients_.push_back({kind, connection, std::move(address), clock_.UnixMillis(), 0});
  ++generation_;
}

void ClientRoster::Gone(ClientKind kind, ConnectionId connection) {
  // A client is matched by kind and connection together, so an AGWPE client and a KISS client with
  // the same handle stay apart.
  const auto client = std::find_if(clients_.begin(), clients_.end(), [&](const HostClient& c) {
    return c.Kind == kind && c.Connection == connection;
  });
  if (client == clients_.end()) return;
  messages_.ShowMessage(MessageKind::Status, ClientText(kind, client->Address) + " disconnected");
  clients_.erase(client);
  ++generation_;
}

void ClientRoster::FrameSent(ClientKind kind, ConnectionId connection) {
  for (HostClient& client : clients_) {
    if (client.Kind == kind && client.Connection == connection) {
      ++client.FramesSent;
      ++generation_;
      return;
    }
  }
}

}  // namespace tonegate
