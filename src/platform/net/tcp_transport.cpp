#include "platform/net/tcp_transport.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace tonegate {

namespace {

QHostAddress BindAddress(const std::string& text) {
  if (text == "0.0.0.0") return QHostAddress(QHostAddress::AnyIPv4);
  if (text == "::") return QHostAddress(QHostAddress::Any);
  return QHostAddress(QString::fromStdString(text));
}

}  // namespace

TcpTransport::TcpTransport()
    : context_(std::make_unique<QObject>()), server_(std::make_unique<QTcpServer>()) {
  QObject::connect(server_.get(), &QTcpServer::newConnection, context_.get(), [this] { Accept(); });
}

TcpTransport::~TcpTransport() {
  for (const Client& client : clients_) {
    client.Socket->disconnect();
    delete client.Socket;
  }
}

bool TcpTransport::Listen(const std::string& bindAddress, std::uint16_t port) {
  StopListening();
  const QHostAddress address = BindAddress(bindAddress);
  if (address.isNull()) return false;
  return server_->listen(address, port);
}

void TcpTransport::StopListening() {
  server_->close();
}

std::uint16_t TcpTransport::ServerPort() const {
  return server_->serverPort();
}

void TcpTransport::Accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    const ConnectionId id = nextId_++;
    // Owned by context_, so that sockets still awaiting deleteLater go with the transport.
    socket->setParent(context_.get());
    clients_.push_back({id, socket});
    QObject::connect(socket, &QTcpSocket::readyRead, context_.get(), [this, id] { Read(id); });
    QObject::connect(socket, &QTcpSocket::disconnected, context_.get(), [this, id] { Gone(id); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, context_.get(), [this, id] { Gone(id); });
    if (events_) events_->ClientConnected(id);
  }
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
  const auto it = Find(id);
  if (it == clients_.end()) return;
  QTcpSocket* socket = it->Socket;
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
  socket->abort();
  socket->deleteLater();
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

std::vector<TcpTransport::Client>::iterator TcpTransport::Find(ConnectionId id) {
  return std::find_if(clients_.begin(), clients_.end(), [id](const Client& c) { return c.Id == id; });
}

}  // namespace tonegate
