/*
 * Turns each descriptor the listener accepts into a QTcpSocket client with a new ConnectionId,
 * stored in clients_ with its peer address text. The sockets' readyRead, disconnected and
 * errorOccurred signals reach Read and Gone through context_, and those pass bytes and departures
 * on to the events sink. Drop removes a client at once but reports its departure through a queued
 * call, so Send and Close never deliver ClientGone while they are still running. An id no longer
 * in clients_ is ignored by Read, Gone, Drop and Send, and gives PeerAddress an empty string.
 */
#include "platform/net/tcp_transport.h"

#include <unistd.h>

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <algorithm>

namespace tonegate {
namespace {

// "192.0.2.7:40312", "[2001:db8::7]:40312"; an IPv4 client of a dual-stack socket shows as IPv4.
std::string AddressText(const QTcpSocket& socket) {
  QHostAddress address = socket.peerAddress();
  bool mapped = false;
  const quint32 ipv4 = address.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(ipv4);
  // The brackets keep the colons of an IPv6 address apart from the port separator.
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                           ? QStringLiteral("[%1]").arg(address.toString())
                           : address.toString();
  return (host + QStringLiteral(":") + QString::number(socket.peerPort())).toStdString();
}

}  // namespace

TcpTransport::TcpTransport()
    : context_(std::make_unique<QObject>()), listener_([this](int fd) { Accept(fd); }) {}

TcpTransport::~TcpTransport() {
  // Disconnecting every signal first keeps anything a socket emits while it is deleted from
  // reaching Read or Gone on a transport that is being destroyed.
  for (const Client& client : clients_) {
    client.Socket->disconnect();
    delete client.Socket;
  }
}

bool TcpTransport::Listen(const std::string& bindAddress, std::uint16_t port) {
  listenFailure_.clear();
  // A plain bind failure leaves listenFailure_ empty, as cleared above; only a name that does not
  // resolve gets its own text.
  const std::optional<TcpListener::Failure> failure = listener_.Listen(bindAddress, port);
  // A port in use keeps the familiar "port is busy" text; a name that leads nowhere says so.
  if (failure && failure->Unresolved) {
    listenFailure_ = "Cannot listen on port " + std::to_string(port) + ": the Bind address \"" + bindAddress +
                     "\" cannot be resolved (" + failure->Reason + ")";
  }
  return !failure;
}

void TcpTransport::StopListening() {
  listener_.Close();
}

std::uint16_t TcpTransport::ServerPort() const {
  return listener_.Port();
}

void TcpTransport::Accept(int fd) {
  // Owned by context_, so that sockets still awaiting deleteLater go with the transport.
  auto* socket = new QTcpSocket(context_.get());
  // If the socket refuses the descriptor it never took ownership of it, and Accept owns every
  // descriptor the listener hands over, so it is closed here.
  if (!socket->setSocketDescriptor(fd)) {
    delete socket;
    ::close(fd);
    return;
  }
  // nextId_ only ever grows, so an id is never reused while this transport lives.
  const ConnectionId id = nextId_++;
  clients_.push_back({id, socket, AddressText(*socket)});
  // The lambdas capture the id rather than an iterator or pointer, because push_back and erase on
  // clients_ invalidate both.
  QObject::connect(socket, &QTcpSocket::readyRead, context_.get(), [this, id] { Read(id); });
  QObject::connect(socket, &QTcpSocket::disconnected, context_.get(), [this, id] { Gone(id); });
  // A failing socket can emit both errorOccurred and disconnected; the second Gone finds no client
  // and returns.
  QObject::connect(socket, &QTcpSocket::errorOccurred, context_.get(), [this, id] { Gone(id); });
  if (events_) events_->ClientConnected(id);
}

void TcpTransport::Read(ConnectionId id) {
  const auto it = Find(id);
  if (it == clients_.end()) return;
  const QByteArray bytes = it->Socket->readAll();
  if (!bytes.isEmpty() && events_)
    events_->BytesReceived(id, std::string_view(bytes.constData(), bytes.size()));
}

void TcpTransport::Gone(ConnectionId id) {
  // What the client sent before it went still counts.
  Read(id);
  // The lookup is repeated because the BytesReceived handler called from Read may already have
  // closed this connection and erased it.
  const auto it = Find(id);
  if (it == clients_.end()) return;
  QTcpSocket* socket = it->Socket;
  // The client is erased before ClientGone so the handler no longer sees it in Connections();
  // deleteLater is used because Gone runs inside one of this socket's own signals.
  clients_.erase(it);
  socket->disconnect(context_.get());
  socket->deleteLater();
  if (events_) events_->ClientGone(id);
}

void TcpTransport::Drop(ConnectionId id) {
  const auto it = Find(id);
  if (it == clients_.end()) return;
  QTcpSocket* socket = it->Socket;
  clients_.erase(it);
  socket->disconnect(context_.get());
  // abort discards any output still queued and closes at once, unlike a graceful close.
  socket->abort();
  socket->deleteLater();
  // Posting to context_ means the report is dropped if the transport is destroyed before the event
  // loop runs it.
  QMetaObject::invokeMethod(
      context_.get(),
      [this, id] {
        if (events_) events_->ClientGone(id);
      },
      Qt::QueuedConnection);
}

void TcpTransport::Send(ConnectionId connection, std::string_view bytes) {
  const auto it = Find(connection);
  if (it == clients_.end() || bytes.empty()) return;
  QTcpSocket* socket = it->Socket;
  socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Hand what the kernel takes now to it, so a large burst to a client that reads is not mistaken
  // for a client that stopped reading.
  if (socket->bytesToWrite() > kMaxUnsentBytes) socket->flush();
  if (socket->bytesToWrite() > kMaxUnsentBytes) Drop(connection);
}

void TcpTransport::Close(ConnectionId connection) {
  Drop(connection);
}

std::vector<ConnectionId> TcpTransport::Connections() const {
  std::vector<ConnectionId> ids;
  ids.reserve(clients_.size());
  for (const Client& client : clients_) ids.push_back(client.Id);
  return ids;
}

std::string TcpTransport::PeerAddress(ConnectionId connection) const {
  for (const Client& client : clients_) {
    if (client.Id == connection) return client.Address;
  }
  return {};
}

std::vector<TcpTransport::Client>::iterator TcpTransport::Find(ConnectionId id) {
  return std::find_if(clients_.begin(), clients_.end(), [id](const Client& c) { return c.Id == id; });
}

}  // namespace tonegate
