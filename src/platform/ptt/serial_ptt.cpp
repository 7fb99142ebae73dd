#include "platform/ptt/serial_ptt.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tonegate {

OpenedLines SerialPtt::Open(const std::string& device, bool swapPins) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenFailed(std::strerror(errno));
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    const int error = errno;
    ::close(fd);
    return OpenFailed(std::strerror(error));
  }
  // Nobody else may open the line while it keys a transmitter.
  ::ioctl(fd, TIOCEXCL);
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B2400);
  ::cfsetospeed(&tio, B2400);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // Output XON/XOFF on, input XON/XOFF off; RTS is ours to drive, not the flow control's.
  tio.c_iflag &= ~(IXOFF | PARMRK);
  tio.c_iflag |= IXON;
  ::tcsetattr(fd, TCSANOW, &tio);
  int line = TIOCM_DTR;
  ::ioctl(fd, TIOCMBIC, &line);
  line = TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &line);
  return {std::unique_ptr<PttLines>(new SerialPtt(fd, swapPins)), {}};
}

SerialPtt::~SerialPtt() {
  ::close(fd_);
}

void SerialPtt::SetLine(int line, bool on) {
  int bits = (line == 0) != swapPins_ ? TIOCM_RTS : TIOCM_DTR;
  ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace tonegate
