#include "platform/net/tcp_listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tonegate {
namespace {

bool IsWildcardV6(const sockaddr* address) {
  if (address->sa_family != AF_INET6) return false;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  return std::memcmp(&a, &in6addr_any, sizeof a) == 0;
}

// A listening socket on one address, or the errno that stopped it.
int OpenListening(const addrinfo& info, std::uint16_t port, int& error) {
  const int fd = ::socket(info.ai_family, info.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, info.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (info.ai_family == AF_INET6) {
    // "::" takes IPv4 clients too; a particular IPv6 address only its own.
    const int v6Only = IsWildcardV6(info.ai_addr) ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
  }
  sockaddr_storage address{};
  std::memcpy(&address, info.ai_addr, info.ai_addrlen);
  const std::uint16_t networkPort = htons(port);
  if (info.ai_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = networkPort;
  } else {
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = networkPort;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), info.ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

TcpListener::TcpListener(std::function<void(int)> accepted)
    : accepted_(std::move(accepted)), resume_(std::make_unique<QTimer>()) {
  resume_->setSingleShot(true);
  QObject::connect(resume_.get(), &QTimer::timeout, resume_.get(), [this] { Resume(); });
}

TcpListener::~TcpListener() {
  Close();
}

std::optional<TcpListener::Failure> TcpListener::Listen(const std::string& bindText, std::uint16_t port) {
  Close();
  // An empty text would mean every interface to the resolver; that must be asked for explicitly.
  if (bindText.empty()) return Failure{true, "no address given"};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int status = ::getaddrinfo(bindText.c_str(), nullptr, &hints, &found); status != 0) {
    return Failure{true, ::gai_strerror(status)};
  }
  std::optional<Failure> failure;
  int lastError = EADDRNOTAVAIL;
  for (const addrinfo* info = found; info != nullptr && !failure; info = info->ai_next) {
    int error = 0;
    const int fd = OpenListening(*info, port, error);
    if (fd >= 0) {
      sockets_.push_back(fd);
      if (port == 0) port = BoundPort(fd);  // the same free port on the other addresses
    } else if (error == EADDRNOTAVAIL || error == EAFNOSUPPORT) {
      lastError = error;  // a family this host does not run: the other addresses serve
    } else {
      failure = Failure{false, std::strerror(error)};
    }
  }
  ::freeaddrinfo(found);
  if (!failure && sockets_.empty()) failure = Failure{false, std::strerror(lastError)};
  if (failure) {
    Close();
    return failure;
  }
  for (const int fd : sockets_) {
    notifiers_.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
    QObject::connect(notifiers_.back().get(), &QSocketNotifier::activated, notifiers_.back().get(),
                     [this, fd] { Accept(fd); });
  }
  return std::nullopt;
}

void TcpListener::Close() {
  notifiers_.clear();
  for (const int fd : sockets_) ::close(fd);
  sockets_.clear();
  resume_->stop();
  paused_ = false;
  pauseMs_ = kFirstPauseMs;
}

std::uint16_t TcpListener::Port() const {
  return sockets_.empty() ? 0 : BoundPort(sockets_.front());
}

void TcpListener::Accept(int listening) {
  while (true) {
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      pauseMs_ = kFirstPauseMs;
      accepted_(fd);
      continue;
    }
    switch (errno) {
      case EAGAIN:  // the same as EWOULDBLOCK on Linux
        return;
      // A connection that failed before it was taken; the next may be fine.
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
        continue;
      // Out of descriptors or memory (or anything unforeseen): the connection stays waiting in
      // the backlog, and the socket would report it at once again.
      default:
        Pause();
        return;
    }
  }
}

void TcpListener::Pause() {
  paused_ = true;
  for (const auto& notifier : notifiers_) notifier->setEnabled(false);
  resume_->start(pauseMs_);
  pauseMs_ = std::min(2 * pauseMs_, kLongestPauseMs);
}

void TcpListener::Resume() {
  paused_ = false;
  for (const auto& notifier : notifiers_) notifier->setEnabled(true);
}

}  // namespace tonegate
