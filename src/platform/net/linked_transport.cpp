/*
 * Sends each call either to the TCP transport or to the serial link, depending on whether the
 * connection is kLinkConnection. Connect and gone events for the link are posted as queued calls
 * on context_, so they arrive after the call that caused them returns.
 */
#include "platform/net/linked_transport.h"

#include <QMetaObject>
#include <QObject>

namespace tonegate {

LinkedTransport::LinkedTransport(HostTransport& tcp, MessageSink& messages)
    : tcp_(tcp),
      messages_(messages),
      link_([this](std::string_view bytes) {
              // Lines read from the link arrive as traffic of kLinkConnection. With no events set,
              // they are dropped.
              if (events_) events_->BytesReceived(kLinkConnection, bytes);
            },
            [this](const std::string& reason) { LinkFailed(reason); }),
      context_(std::make_unique<QObject>()) {}

LinkedTransport::~LinkedTransport() = default;

void LinkedTransport::SetEvents(TransportEvents* events) {
  events_ = events;
  tcp_.SetEvents(events);
}

void LinkedTransport::Send(ConnectionId connection, std::string_view bytes) {
  if (connection == kLinkConnection) {
    link_.Write(bytes);
  } else {
    tcp_.Send(connection, bytes);
  }
}

void LinkedTransport::Close(ConnectionId connection) {
  if (connection != kLinkConnection) {
    tcp_.Close(connection);
    return;
  }
  if (!link_.IsOpen()) return;
  // A gone event followed by a connected event, in that order, makes the server drop the host's
  // state and start it afresh without closing the line.
  Queue(&LinkedTransport::LinkGone);
  Queue(&LinkedTransport::LinkConnected);
}

std::vector<ConnectionId> LinkedTransport::Connections() const {
  std::vector<ConnectionId> connections = tcp_.Connections();
  if (link_.IsOpen()) connections.insert(connections.begin(), kLinkConnection);
  return connections;
}

std::string LinkedTransport::PeerAddress(ConnectionId connection) const {
  return connection == kLinkConnection ? setting_ : tcp_.PeerAddress(connection);
}

std::optional<std::string> LinkedTransport::OpenLink(const std::string& setting) {
  CloseLink();
  if (std::optional<std::string> error = link_.Open(setting)) return error;
  setting_ = setting;
  Queue(&LinkedTransport::LinkConnected);
  return std::nullopt;
}

void LinkedTransport::CloseLink() {
  if (!link_.IsOpen()) return;
  link_.Close();
  Queue(&LinkedTransport::LinkGone);
}

void LinkedTransport::Queue(void (LinkedTransport::*event)()) {
  QMetaObject::invokeMethod(context_.get(), [this, event] { (this->*event)(); }, Qt::QueuedConnection);
}

void LinkedTransport::LinkConnected() {
  // The link is checked again when the event is delivered, so a link closed after the event was
  // queued produces no connected event.
  if (events_ && link_.IsOpen()) events_->ClientConnected(kLinkConnection);
}

void LinkedTransport::LinkGone() {
  if (events_) events_->ClientGone(kLinkConnection);
}

void LinkedTransport::LinkFailed(const std::string& reason) {
  messages_.ShowMessage(MessageKind::Warning, "KISS link " + setting_ + " failed: " + reason);
  // The link is closed later from the event loop because it must not be closed inside its own
  // Failed callback.
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        link_.Close();
        LinkGone();
      },
      Qt::QueuedConnection);
}

}  // namespace tonegate
