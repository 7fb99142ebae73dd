#include "app/monitor_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>

namespace tonegate {
namespace {

std::uint64_t LineCount(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

MonitorOutput::MonitorOutput(int fd) : fd_(fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return;
  if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
    // An opening of our own may be non-blocking without changing the open file that others (the
    // shell, the other programs of a pipeline) share with us.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
      fd_ = own;
      ownFd_ = true;
    }
  }
  guardedWrites_ = !ownFd_;
  writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
  writable_->setEnabled(false);
  QObject::connect(writable_.get(), &QSocketNotifier::activated, writable_.get(), [this] { Drain(); });
}

MonitorOutput::~MonitorOutput() {
  writable_.reset();
  while (!held_.empty() && !broken_) {
    const std::size_t before = held_.size();
    Drain();
    if (held_.size() < before) continue;
    pollfd room{fd_, POLLOUT, 0};
    if (::poll(&room, 1, kCloseWaitMs) <= 0) break;
  }
  const std::uint64_t lost = droppedSinceNote_ + LineCount(held_);
  if (lost > 0) {
    // Only what stderr takes at once: it may be the very pipe nobody reads.
    const std::string note = DroppedNote(lost);
    pollfd room{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0) {
      [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, note.data(), note.size());
    }
  }
  if (ownFd_) ::close(fd_);
}

std::string MonitorOutput::DroppedNote(std::uint64_t lines) {
  return "tonegate: " + std::to_string(lines) + " lines dropped here: the output was not read in time\n";
}

void MonitorOutput::WriteLine(std::string_view line) {
  const auto drop = [this] {
    ++droppedSinceNote_;
    ++droppedTotal_;
  };
  if (broken_) return drop();
  // After a gap the note comes first, so it marks the place where lines are missing.
  const std::string note = droppedSinceNote_ > 0 ? DroppedNote(droppedSinceNote_) : std::string();
  const std::size_t size = note.size() + line.size() + 1;
  // An empty queue takes any line, so a long one still passes a reader that keeps up.
  if (!held_.empty() && held_.size() + size > kMaxHeldBytes) return drop();
  held_ += note;
  held_ += line;
  held_ += '\n';
  droppedSinceNote_ = 0;
  Drain();
}

void MonitorOutput::Drain() {
  while (!held_.empty() && !broken_) {
    const std::ptrdiff_t taken = TryWrite(held_);
    if (taken < 0) {
      broken_ = true;
      droppedTotal_ += LineCount(held_);
      droppedSinceNote_ += LineCount(held_);
      held_.clear();
    } else if (taken == 0) {
      break;
    } else {
      held_.erase(0, static_cast<std::size_t>(taken));
    }
  }
  if (writable_) writable_->setEnabled(!held_.empty() && !broken_);
}

std::ptrdiff_t MonitorOutput::TryWrite(std::string_view bytes) {
  std::size_t size = bytes.size();
  if (guardedWrites_) {
    pollfd room{fd_, POLLOUT, 0};
    if (::poll(&room, 1, 0) != 1) return 0;
    if ((room.revents & POLLOUT) == 0) return (room.revents & (POLLERR | POLLHUP)) != 0 ? -1 : 0;
    // A pipe or socket that polls writable takes this much without waiting.
    size = std::min<std::size_t>(size, PIPE_BUF);
  }
  while (true) {
    const ssize_t n = ::write(fd_, bytes.data(), size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

}  // namespace tonegate
