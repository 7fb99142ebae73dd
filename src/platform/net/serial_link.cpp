/*
 * Opens a serial line either as a pseudo-terminal published through a symbolic link or as a real
 * tty at a given speed, and switches it to raw mode. Bytes move through Qt socket notifiers. Read
 * drains the descriptor until it would block and passes everything it got to received_ in one
 * call. Write appends to unsent_, and Flush writes as much as the line takes. Any error other than
 * would-block goes to Fail, which silences both notifiers and reports the error text.
 */
#include "platform/net/serial_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>

namespace tonegate {

namespace {

std::string ErrorText(int error) {
  return std::strerror(error);
}

// The termios speed of a serial setting's SPEED, or 0.
speed_t SerialSpeed(unsigned speed) {
  static constexpr std::array<std::pair<unsigned, speed_t>, 9> kSpeeds{{{1200, B1200},
                                                                          {2400, B2400},
                                                                          {4800, B4800},
                                                                          {9600, B9600},
                                                                          {19200, B19200},
                                                                          {38400, B38400},
                                                                          {57600, B57600},
                                                                          {115200, B115200},
                                                                          {230400, B230400}}};
  for (const auto& [value, code] : kSpeeds) {
    if (value == speed) return code;
  }
  // 0 tells OpenDevice that the speed is not in the table; for example, 14400 gives 0.
  return 0;
}

// DEVICE:SPEED splits into the device and the speed; anything else is a pseudo-terminal's path.
std::optional<std::pair<std::string, unsigned>> DeviceSetting(const std::string& setting) {
  // The split is at the last colon, so /dev/ttyUSB0:9600 gives the device /dev/ttyUSB0 and the
  // speed 9600.
  const std::size_t colon = setting.rfind(':');
  if (colon == std::string::npos || colon == 0 || !setting.starts_with("/dev/")) return std::nullopt;
  unsigned speed = 0;
  const char* first = setting.data() + colon + 1;
  const char* last = setting.data() + setting.size();
  const auto [end, error] = std::from_chars(first, last, speed);
  // The speed text must be all digits and must fit. An empty speed, trailing text such as 9600x,
  // or an overflow turns the whole setting into a pseudo-terminal path.
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return std::make_pair(setting.substr(0, colon), speed);
}

void MakeRaw(int fd, speed_t speed) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return;
  ::cfmakeraw(&tio);
  // cfmakeraw already sets 8 data bits with no parity. Clearing CSTOPB and CRTSCTS adds one stop
  // bit and no hardware flow control, and CLOCAL ignores the modem lines.
  tio.c_cflag &= ~(CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  // Speed 0, as OpenPty passes, leaves the current speed unchanged.
  if (speed != 0) {
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
  }
  ::tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

SerialLink::SerialLink(Received received, Failed failed)
    : received_(std::move(received)), failed_(std::move(failed)) {}

SerialLink::~SerialLink() {
  Close();
}

std::optional<std::string> SerialLink::Open(const std::string& setting) {
  Close();
  if (setting.empty()) return "no path given";
  if (const auto device = DeviceSetting(setting)) return OpenDevice(device->first, device->second);
  return OpenPty(setting);
}

std::optional<std::string> SerialLink::OpenPty(const std::string& linkPath) {
  struct stat st {};
  // A missing path or an existing symbolic link is accepted. A regular file or anything else at
  // the path is refused and left in place.
  if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    return linkPath + " exists and is not a symbolic link";
  }
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  std::array<char, PATH_MAX> name{};
  if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name.data(), name.size()) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return "pseudo-terminal: " + ErrorText(error);
  }
  // Raw both ways: no echo, no line editing, every byte as it is.
  MakeRaw(fd, 0);
  const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A new link under a temporary name, then renamed over whatever link was there.
  const std::string temporary = linkPath + ".tonegate-new";
  ::unlink(temporary.c_str());
  // symlink followed by rename replaces an existing link at linkPath in one step. On any failure,
  // the temporary link and both descriptors are removed.
  if (slave < 0 || ::symlink(name.data(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), linkPath.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    if (slave >= 0) ::close(slave);
    ::close(fd);
    return linkPath + ": " + ErrorText(error);
  }
  // State is stored only once every step has succeeded, so a failed open leaves the object closed.
  fd_ = fd;
  slaveFd_ = slave;
  linkPath_ = linkPath;
  ptyName_ = name.data();
  Watch();
  return std::nullopt;
}

std::optional<std::string> SerialLink::OpenDevice(const std::string& device, unsigned speed) {
  const speed_t code = SerialSpeed(speed);
  if (code == 0) return "unsupported speed " + std::to_string(speed);
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return device + ": " + ErrorText(error);
  }
  ::ioctl(fd, TIOCEXCL);
  MakeRaw(fd, code);
  fd_ = fd;
  Watch();
  return std::nullopt;
}

void SerialLink::Watch() {
  reader_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(reader_.get(), &QSocketNotifier::activated, [this] { Read(); });
  // Flush enables the write notifier only while unsent_ holds bytes; otherwise a writable
  // descriptor would call Flush over and over.
  writer_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
  writer_->setEnabled(false);
  QObject::connect(writer_.get(), &QSocketNotifier::activated, [this] { Flush(); });
}

void SerialLink::Close() {
  reader_.reset();
  writer_.reset();
  // Only our own link goes: another program may have put its own there meanwhile.
  if (!linkPath_.empty()) {
    std::error_code error;
    // A failed read_symlink returns an empty path, which never matches a non-empty ptyName_, so
    // nothing is unlinked.
    if (std::filesystem::read_symlink(linkPath_, error) == ptyName_) ::unlink(linkPath_.c_str());
  }
  if (slaveFd_ >= 0) ::close(slaveFd_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = slaveFd_ = -1;
  linkPath_.clear();
  ptyName_.clear();
  // Bytes the closed line never took are dropped, not sent to the next line.
  unsent_.clear();
}

void SerialLink::Read() {
  std::string bytes;
  std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n == 0 ? EIO : errno;
    // Bytes read before the error or would-block are delivered first. A zero-byte read counts as
    // EIO.
    if (!bytes.empty()) received_(bytes);
    if (error != EAGAIN) Fail(error);
    return;
  }
}

void SerialLink::Write(std::string_view bytes) {
  if (fd_ < 0 || bytes.empty()) return;
  // A write that would push the queue past kMaxUnsentBytes is dropped whole: with 16000 bytes
  // queued, a 500-byte write is discarded.
  if (unsent_.size() + bytes.size() > kMaxUnsentBytes) return;
  unsent_.append(bytes);
  Flush();
}

void SerialLink::Flush() {
  while (!unsent_.empty()) {
    const ssize_t n = ::write(fd_, unsent_.data(), unsent_.size());
    if (n > 0) {
      unsent_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      Fail(errno);
      return;
    }
    // This point is reached on EAGAIN or a zero-byte write. The rest waits for the write notifier.
    break;
  }
  if (writer_) writer_->setEnabled(!unsent_.empty());
}

void SerialLink::Fail(int error) {
  // The notifier that called us may not be deleted here; the owner closes the line later.
  reader_->setEnabled(false);
  writer_->setEnabled(false);
  failed_(ErrorText(error));
}

}  // namespace tonegate
