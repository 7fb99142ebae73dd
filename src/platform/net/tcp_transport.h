#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/ports.h"
#include "platform/net/tcp_listener.h"

class QTcpSocket;
class QObject;

namespace tonegate {

// A host server's transport on non-blocking Qt TCP sockets. Events come from the Qt event loop
// of the thread that created the object; the ones caused by a call into the transport (closing a
// connection, dropping a client that stopped reading) are queued, so none arrives re-entrantly.
class TcpTransport final : public HostTransport {
 public:
  // A client whose output waiting in user space grows past this is disconnected.
  static constexpr std::int64_t kMaxUnsentBytes = 1 << 20;

  TcpTransport();
  ~TcpTransport() override;
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  void SetEvents(TransportEvents* events) override { events_ = events; }
  // bindAddress is an address or a host name; "0.0.0.0" listens on every IPv4 interface, "::" on
  // every interface.
  bool Listen(const std::string& bindAddress, std::uint16_t port) override;
  std::string ListenFailure() const override { return listenFailure_; }
  void StopListening() override;
  void Send(ConnectionId connection, std::string_view bytes) override;
  void Close(ConnectionId connection) override;
  std::vector<ConnectionId> Connections() const override;
  std::string PeerAddress(ConnectionId connection) const override;

  // The port actually listened on (useful after Listen with port 0).
  std::uint16_t ServerPort() const;
  // Accepting waits a moment because the process has run out of descriptors.
  bool AcceptPaused() const { return listener_.Paused(); }

 private:
  struct Client {
    ConnectionId Id;
    QTcpSocket* Socket;
    std::string Address;
  };

  void Accept(int fd);
  void Read(ConnectionId id);
  void Gone(ConnectionId id);
  // Removes the connection at once and reports it gone through the event loop.
  void Drop(ConnectionId id);
  std::vector<Client>::iterator Find(ConnectionId id);

  TransportEvents* events_ = nullptr;
  // Receives the sockets' signals and the queued reports and owns the sockets; deleting it
  // cancels the reports.
  std::unique_ptr<QObject> context_;
  TcpListener listener_;
  std::string listenFailure_;
  std::vector<Client> clients_;
  ConnectionId nextId_ = 1;
};

}  // namespace tonegate
