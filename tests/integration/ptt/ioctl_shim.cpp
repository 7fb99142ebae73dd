// Preloaded into PTT tests: stands in for the modem-control lines of a serial port, the registers
// of a parallel port, a HID device's identity and a GPIO chip, so the real PTT code runs
// unchanged on a pty and on plain files. Each call is logged, one line per call, to the file
// named by TONEGATE_IOCTL_LOG:
//   <monotonic ns> <device path> <request> <value> <state>
// value: the bits or byte passed or read (a GPIO line's offset); state: the modem lines, the data
// register or the GPIO line's level afterwards. State is kept per device (by inode), as real
// hardware keeps it across descriptors. Closing a descriptor of an emulated device is logged as
// "close". Other requests and files go to the real calls.
//
// A plain file named gpiochipN looks like a GPIO character device (major 254, minor N, with its
// sysfs entry), with 54 lines. A HID device reports vendor TONEGATE_HID_VENDOR (hex, default
// 0d8c, C-Media) and product 000c.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/hidraw.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxDevices = 32;
constexpr unsigned kGpioLines = 54;
constexpr unsigned kGpioMajor = 254;
constexpr const char* kGpioSysfs = "/sys/bus/gpio/devices/gpiochip";

struct Device {
  dev_t Dev;
  ino_t Ino;
  char Path[256];
  int Lines;
  unsigned char Data;
  unsigned char Control;
  unsigned char Status;
  unsigned char Gpio[kGpioLines];
};

// A request for GPIO lines, made through the chip; its own descriptor sets them.
struct Handle {
  dev_t Dev;
  ino_t Ino;
  Device* Chip;
  unsigned Count;
  unsigned Offsets[GPIOHANDLES_MAX];
  bool ActiveLow;
};

// A preloaded shim has nowhere else to keep the emulated hardware between calls.
struct Hardware {
  // Recursive: logging closes its own file while the lock is held.
  pthread_mutex_t Lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  Device Devices[kMaxDevices];
  int Count = 0;
  Handle Handles[kMaxDevices];
  int HandleCount = 0;
};
Hardware hardware;

template <typename T>
T Real(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

Device* Known(const struct stat& st) {
  for (int i = 0; i < hardware.Count; ++i) {
    if (hardware.Devices[i].Dev == st.st_dev && hardware.Devices[i].Ino == st.st_ino)
      return &hardware.Devices[i];
  }
  return nullptr;
}

Handle* KnownHandle(const struct stat& st) {
  for (int i = 0; i < hardware.HandleCount; ++i) {
    if (hardware.Handles[i].Dev == st.st_dev && hardware.Handles[i].Ino == st.st_ino)
      return &hardware.Handles[i];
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
  d = Device{st.st_dev, st.st_ino, {}, TIOCM_DTR | TIOCM_RTS, 0x00, 0x0C, 0x78, {}};
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, d.Path, sizeof d.Path - 1);
  d.Path[n > 0 ? n : 0] = 0;
  return &d;
}

void Log(const char* path, const char* request, unsigned value, unsigned state) {
  const char* name = std::getenv("TONEGATE_IOCTL_LOG");
  if (!name) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  FILE* log = std::fopen(name, "a");
  if (!log) return;
  std::fprintf(log, "%lld %s %s 0x%02x 0x%02x\n",
               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, path, request, value, state);
  std::fclose(log);
}

// The N of a file named gpiochipN, or -1.
int GpioChipNumber(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  if (std::strncmp(base, "gpiochip", 8) != 0) return -1;
  return std::atoi(base + 8);
}

void LookLikeGpioChip(const char* path, struct stat* st) {
  const int number = GpioChipNumber(path);
  if (number < 0 || !S_ISREG(st->st_mode)) return;
  st->st_mode = (st->st_mode & ~S_IFMT) | S_IFCHR;
  st->st_rdev = makedev(kGpioMajor, static_cast<unsigned>(number));
}

// The N of the sysfs entry /sys/bus/gpio/devices/gpiochipN/dev, or -1.
int GpioSysfsNumber(const char* path) {
  const std::size_t prefix = std::strlen(kGpioSysfs);
  if (std::strncmp(path, kGpioSysfs, prefix) != 0) return -1;
  char* end = nullptr;
  const long number = std::strtol(path + prefix, &end, 10);
  return end != path + prefix && std::strcmp(end, "/dev") == 0 ? static_cast<int>(number) : -1;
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
    case HIDIOCGRAWINFO:
    case GPIO_GET_CHIPINFO_IOCTL:
    case GPIO_GET_LINEINFO_IOCTL:
    case GPIO_GET_LINEHANDLE_IOCTL:
    case GPIOHANDLE_SET_LINE_VALUES_IOCTL:
    case GPIOHANDLE_GET_LINE_VALUES_IOCTL:
      return true;
    default:
      return false;
  }
}

int RequestLines(Device& chip, gpiohandle_request& request) {
  if (request.lines == 0 || request.lines > GPIOHANDLES_MAX || hardware.HandleCount == kMaxDevices) {
    errno = EINVAL;
    return -1;
  }
  for (unsigned i = 0; i < request.lines; ++i) {
    if (request.lineoffsets[i] >= kGpioLines) {
      errno = EINVAL;
      return -1;
    }
  }
  const int fd = memfd_create("gpio-lines", MFD_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  Handle& h = hardware.Handles[hardware.HandleCount++];
  h = Handle{st.st_dev, st.st_ino, &chip, request.lines, {}, (request.flags & GPIOHANDLE_REQUEST_ACTIVE_LOW) != 0};
  for (unsigned i = 0; i < request.lines; ++i) {
    h.Offsets[i] = request.lineoffsets[i];
    if (request.flags & GPIOHANDLE_REQUEST_OUTPUT) {
      chip.Gpio[h.Offsets[i]] = (request.default_values[i] != 0) != h.ActiveLow;
    }
    Log(chip.Path, "GPIOREQUEST", h.Offsets[i], chip.Gpio[h.Offsets[i]]);
  }
  request.fd = fd;
  return 0;
}

int EmulateHandle(Handle& h, unsigned long request, void* arg) {
  auto* data = static_cast<gpiohandle_data*>(arg);
  for (unsigned i = 0; i < h.Count; ++i) {
    unsigned char& level = h.Chip->Gpio[h.Offsets[i]];
    if (request == GPIOHANDLE_SET_LINE_VALUES_IOCTL) {
      level = (data->values[i] != 0) != h.ActiveLow;
      Log(h.Chip->Path, "GPIOSET", h.Offsets[i], level);
    } else if (request == GPIOHANDLE_GET_LINE_VALUES_IOCTL) {
      data->values[i] = (level != 0) != h.ActiveLow;
    } else {
      errno = ENOTTY;
      return -1;
    }
  }
  return 0;
}

int Emulate(Device& d, unsigned long request, void* arg) {
  int* bits = static_cast<int*>(arg);
  unsigned char* byte = static_cast<unsigned char*>(arg);
  switch (request) {
    case TIOCMBIS:
      d.Lines |= *bits;
      Log(d.Path, "TIOCMBIS", *bits, d.Lines);
      break;
    case TIOCMBIC:
      d.Lines &= ~*bits;
      Log(d.Path, "TIOCMBIC", *bits, d.Lines);
      break;
    case TIOCMSET:
      d.Lines = *bits;
      Log(d.Path, "TIOCMSET", *bits, d.Lines);
      break;
    case TIOCMGET:
      *bits = d.Lines;
      Log(d.Path, "TIOCMGET", *bits, d.Lines);
      break;
    case PPCLAIM:
      Log(d.Path, "PPCLAIM", 0, d.Data);
      break;
    case PPRELEASE:
      Log(d.Path, "PPRELEASE", 0, d.Data);
      break;
    case PPWDATA:
      d.Data = *byte;
      Log(d.Path, "PPWDATA", *byte, d.Data);
      break;
    case PPRDATA:
      *byte = d.Data;
      Log(d.Path, "PPRDATA", *byte, d.Data);
      break;
    case PPRSTATUS:
      *byte = d.Status;
      Log(d.Path, "PPRSTATUS", *byte, d.Data);
      break;
    case PPRCONTROL:
      *byte = d.Control;
      Log(d.Path, "PPRCONTROL", *byte, d.Data);
      break;
    case PPWCONTROL:
      d.Control = *byte;
      Log(d.Path, "PPWCONTROL", *byte, d.Data);
      break;
    case HIDIOCGRAWINFO: {
      auto* info = static_cast<hidraw_devinfo*>(arg);
      const char* vendor = std::getenv("TONEGATE_HID_VENDOR");
      info->bustype = 3;  // USB
      info->vendor = static_cast<__s16>(std::strtol(vendor ? vendor : "0d8c", nullptr, 16));
      info->product = 0x000c;
      Log(d.Path, "HIDIOCGRAWINFO", static_cast<unsigned short>(info->vendor), 0);
      break;
    }
    case GPIO_GET_CHIPINFO_IOCTL: {
      auto* info = static_cast<gpiochip_info*>(arg);
      *info = gpiochip_info{};
      std::snprintf(info->name, sizeof info->name, "gpiochip%d", GpioChipNumber(d.Path));
      std::snprintf(info->label, sizeof info->label, "tonegate-test");
      info->lines = kGpioLines;
      break;
    }
    case GPIO_GET_LINEINFO_IOCTL: {
      auto* info = static_cast<gpioline_info*>(arg);
      if (info->line_offset >= kGpioLines) {
        errno = EINVAL;
        return -1;
      }
      const unsigned offset = info->line_offset;
      *info = gpioline_info{};
      info->line_offset = offset;
      break;
    }
    case GPIO_GET_LINEHANDLE_IOCTL:
      return RequestLines(d, *static_cast<gpiohandle_request*>(arg));
    default:
      errno = ENOTTY;
      return -1;
  }
  return 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);

  if (Emulated(request)) {
    pthread_mutex_lock(&hardware.Lock);
    int result = -1;
    struct stat st;
    if (fstat(fd, &st) == 0) {
      if (Handle* h = KnownHandle(st)) {
        result = EmulateHandle(*h, request, arg);
      } else if (Device* d = Find(fd)) {
        result = Emulate(*d, request, arg);
      }
    }
    pthread_mutex_unlock(&hardware.Lock);
    return result;
  }
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real = Real<Ioctl>("ioctl");
  return real(fd, request, arg);
}

extern "C" int close(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0) {
    pthread_mutex_lock(&hardware.Lock);
    if (const Device* d = Known(st)) Log(d->Path, "close", 0, d->Lines);
    if (const Handle* h = KnownHandle(st)) {
      for (unsigned i = 0; i < h->Count; ++i) Log(h->Chip->Path, "GPIORELEASE", h->Offsets[i], h->Chip->Gpio[h->Offsets[i]]);
    }
    pthread_mutex_unlock(&hardware.Lock);
  }
  using Close = int (*)(int);
  static const Close real = Real<Close>("close");
  return real(fd);
}

extern "C" int stat(const char* path, struct stat* st) {
  using Stat = int (*)(const char*, struct stat*);
  static const Stat real = Real<Stat>("stat");
  const int result = real(path, st);
  if (result == 0) LookLikeGpioChip(path, st);
  return result;
}

extern "C" int lstat(const char* path, struct stat* st) {
  using Stat = int (*)(const char*, struct stat*);
  static const Stat real = Real<Stat>("lstat");
  const int result = real(path, st);
  if (result == 0) LookLikeGpioChip(path, st);
  return result;
}

extern "C" int access(const char* path, int mode) {
  if (GpioSysfsNumber(path) >= 0) return 0;
  using Access = int (*)(const char*, int);
  static const Access real = Real<Access>("access");
  return real(path, mode);
}

extern "C" int open(const char* path, int flags, ...) {
  const int number = GpioSysfsNumber(path);
  if (number >= 0) {
    const int fd = memfd_create("gpio-sysfs", MFD_CLOEXEC);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%u:%d\n", kGpioMajor, number);
    if (fd < 0 || write(fd, text, static_cast<std::size_t>(n)) != n) return -1;
    lseek(fd, 0, SEEK_SET);
    return fd;
  }
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  using Open = int (*)(const char*, int, ...);
  static const Open real = Real<Open>("open");
  return real(path, flags, mode);
}
