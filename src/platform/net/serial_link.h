#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace tonegate {

// A host on a serial line, moving raw bytes both ways on the Qt event loop of the thread that
// made it. The setting names the line:
//   PATH          a pseudo-terminal, reached by its clients through a symbolic link at PATH (a
//                 stale link there is replaced; anything else there is left alone and refused);
//                 the link is removed again when the line closes
//   DEVICE:SPEED  a real serial device (/dev/ttyUSB0:9600), raw 8N1 without flow control
class SerialLink {
 public:
  using Received = std::function<void(std::string_view bytes)>;
  // The line went away (a USB serial adapter pulled); it stays quiet until closed, which must
  // not happen from inside this call.
  using Failed = std::function<void(const std::string& reason)>;

  // Output not taken by the line beyond this is dropped: a serial host that reads nothing must
  // not grow memory, and a client that attaches later is better off without old frames.
  static constexpr std::size_t kMaxUnsentBytes = 16 * 1024;

  SerialLink(Received received, Failed failed);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // The reason when the line cannot be opened.
  std::optional<std::string> Open(const std::string& setting);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  void Write(std::string_view bytes);
  // The pseudo-terminal's own device (/dev/pts/N); empty for a serial device.
  const std::string& PtyName() const { return ptyName_; }

 private:
  std::optional<std::string> OpenPty(const std::string& linkPath);
  std::optional<std::string> OpenDevice(const std::string& device, unsigned speed);
  void Watch();
  void Read();
  void Flush();
  void Fail(int error);

  Received received_;
  Failed failed_;
  int fd_ = -1;
  // The pseudo-terminal's slave, held open so that the master never reads as hung up while no
  // client has it open.
  int slaveFd_ = -1;
  std::string linkPath_;
  std::string ptyName_;
  std::string unsent_;
  std::unique_ptr<QSocketNotifier> reader_;
  std::unique_ptr<QSocketNotifier> writer_;
};

}  // namespace tonegate
