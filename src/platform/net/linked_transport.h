#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "ports/ports.h"
#include "platform/net/serial_link.h"

class QObject;

namespace tonegate {

// A server's transport made of its TCP connections and a serial link, which takes part as one
// more connection (the first, while it is open): the server treats a host on the serial line
// exactly like one on TCP. Events caused by a call into the transport are queued, as the TCP
// transport's are.
class LinkedTransport final : public HostTransport, public SerialLinkPort {
 public:
  // TCP connections count up from 1.
  static constexpr ConnectionId kLinkConnection = -1;

  LinkedTransport(HostTransport& tcp, MessageSink& messages);
  ~LinkedTransport() override;
  LinkedTransport(const LinkedTransport&) = delete;
  LinkedTransport& operator=(const LinkedTransport&) = delete;

  void SetEvents(TransportEvents* events) override;
  bool Listen(const std::string& bindAddress, std::uint16_t port) override { return tcp_.Listen(bindAddress, port); }
  std::string ListenFailure() const override { return tcp_.ListenFailure(); }
  void StopListening() override { tcp_.StopListening(); }
  void Send(ConnectionId connection, std::string_view bytes) override;
  // For the serial link: the host starts afresh, as if it had reconnected; the line stays open.
  void Close(ConnectionId connection) override;
  std::vector<ConnectionId> Connections() const override;
  std::string PeerAddress(ConnectionId connection) const override;

  std::optional<std::string> OpenLink(const std::string& setting) override;
  void CloseLink() override;
  const SerialLink& Link() const { return link_; }

 private:
  void Queue(void (LinkedTransport::*event)());
  void LinkConnected();
  void LinkGone();
  void LinkFailed(const std::string& reason);

  HostTransport& tcp_;
  MessageSink& messages_;
  TransportEvents* events_ = nullptr;
  std::string setting_;
  SerialLink link_;
  std::unique_ptr<QObject> context_;  // receives the queued events; deleting it cancels them
};

}  // namespace tonegate
