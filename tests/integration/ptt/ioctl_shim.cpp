// Preloaded into PTT tests: stands in for the modem-control lines of a serial port and for the
// registers of a parallel port, so the real PTT code runs unchanged on a pty and on a plain file.
// Each call is logged, one line per call, to the file named by TONEGATE_IOCTL_LOG:
//   <monotonic ns> <device path> <request> <value> <state>
// value: the bits or byte passed or read; state: the modem lines or the data register afterwards.
// State is kept per device (by inode), as a real port keeps it across descriptors. Other requests
// go to the real ioctl. Closing a descriptor of an emulated device is logged as "close".
#include <dlfcn.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kMaxDevices = 32;

struct Device {
  dev_t Dev;
  ino_t Ino;
  int Lines;
  unsigned char Data;
  unsigned char Control;
  unsigned char Status;
};

// A preloaded shim has nowhere else to keep the emulated hardware between calls.
struct Hardware {
  // Recursive: logging closes its own file while the lock is held.
  pthread_mutex_t Lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  Device Devices[kMaxDevices];
  int Count = 0;
};
Hardware hardware;

Device* Known(const struct stat& st) {
  for (int i = 0; i < hardware.Count; ++i) {
    if (hardware.Devices[i].Dev == st.st_dev && hardware.Devices[i].Ino == st.st_ino)
      return &hardware.Devices[i];
  }
  return nullptr;
}

Device* Find(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  if (Device* known = Known(st)) return known;
  if (hardware.Count == kMaxDevices) return nullptr;
  // A tty raises DTR and RTS when it is opened; a parallel port's data latch starts at zero.
  Device& d = hardware.Devices[hardware.Count++];
  d = Device{st.st_dev, st.st_ino, TIOCM_DTR | TIOCM_RTS, 0x00, 0x0C, 0x78};
  return &d;
}

void Log(int fd, const char* request, unsigned value, unsigned state) {
  const char* name = std::getenv("TONEGATE_IOCTL_LOG");
  if (!name) return;
  char link[64];
  char path[512];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  FILE* log = std::fopen(name, "a");
  if (!log) return;
  std::fprintf(log, "%lld %s %s 0x%02x 0x%02x\n",
               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, path, request, value, state);
  std::fclose(log);
}

bool Emulated(unsigned long request) {
  switch (request) {
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET:
    case TIOCMGET:
    case PPCLAIM:
    case PPRELEASE:
    case PPWDATA:
    case PPRDATA:
    case PPRSTATUS:
    case PPRCONTROL:
    case PPWCONTROL:
      return true;
    default:
      return false;
  }
}

void Emulate(int fd, Device& d, unsigned long request, void* arg) {
  int* bits = static_cast<int*>(arg);
  unsigned char* byte = static_cast<unsigned char*>(arg);
  switch (request) {
    case TIOCMBIS:
      d.Lines |= *bits;
      Log(fd, "TIOCMBIS", *bits, d.Lines);
      break;
    case TIOCMBIC:
      d.Lines &= ~*bits;
      Log(fd, "TIOCMBIC", *bits, d.Lines);
      break;
    case TIOCMSET:
      d.Lines = *bits;
      Log(fd, "TIOCMSET", *bits, d.Lines);
      break;
    case TIOCMGET:
      *bits = d.Lines;
      Log(fd, "TIOCMGET", *bits, d.Lines);
      break;
    case PPCLAIM:
      Log(fd, "PPCLAIM", 0, d.Data);
      break;
    case PPRELEASE:
      Log(fd, "PPRELEASE", 0, d.Data);
      break;
    case PPWDATA:
      d.Data = *byte;
      Log(fd, "PPWDATA", *byte, d.Data);
      break;
    case PPRDATA:
      *byte = d.Data;
      Log(fd, "PPRDATA", *byte, d.Data);
      break;
    case PPRSTATUS:
      *byte = d.Status;
      Log(fd, "PPRSTATUS", *byte, d.Data);
      break;
    case PPRCONTROL:
      *byte = d.Control;
      Log(fd, "PPRCONTROL", *byte, d.Data);
      break;
    case PPWCONTROL:
      d.Control = *byte;
      Log(fd, "PPWCONTROL", *byte, d.Data);
      break;
  }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);

  if (Emulated(request)) {
    pthread_mutex_lock(&hardware.Lock);
    Device* d = Find(fd);
    if (d) Emulate(fd, *d, request, arg);
    pthread_mutex_unlock(&hardware.Lock);
    return d ? 0 : -1;
  }
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}

extern "C" int close(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0) {
    pthread_mutex_lock(&hardware.Lock);
    if (const Device* d = Known(st)) Log(fd, "close", 0, d->Lines);
    pthread_mutex_unlock(&hardware.Lock);
  }
  using Close = int (*)(int);
  static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  return real(fd);
}
