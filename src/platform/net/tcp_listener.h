#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tonegate {

// The listening sockets of one server: one for every address its bind text names (an address, or
// a host name such as "localhost" that resolves to several), accepting connections from the Qt
// event loop. When the process runs out of descriptors, accepting pauses for a while, longer each
// time up to kLongestPauseMs, instead of waking at once again for the connection it cannot take.
class TcpListener {
 public:
  static constexpr int kFirstPauseMs = 100;
  static constexpr int kLongestPauseMs = 1600;

  struct Failure {
    bool Unresolved = false;  // the bind text names no address; otherwise binding failed
    std::string Reason;
  };

  // Receives each accepted connection's descriptor (non-blocking, close-on-exec) to own.
  explicit TcpListener(std::function<void(int)> accepted);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on every address of bindText; nothing when all is well. Port 0 takes a free port,
  // the same one on every address. "0.0.0.0" is every IPv4 interface, "::" every interface.
  std::optional<Failure> Listen(const std::string& bindText, std::uint16_t port);
  void Close();
  std::uint16_t Port() const;
  bool Paused() const { return paused_; }

 private:
  void Accept(int listening);
  void Pause();
  void Resume();

  std::function<void(int)> accepted_;
  std::vector<int> sockets_;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  std::unique_ptr<QTimer> resume_;
  int pauseMs_ = kFirstPauseMs;
  bool paused_ = false;
};

}  // namespace tonegate
