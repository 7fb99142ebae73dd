#include "platform/loop/qt_system.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <array>

namespace tonegate {

QtSystem::QtSystem(std::function<void()> timerFired) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(100);
  QObject::connect(&timer_, &QTimer::timeout, std::move(timerFired));
}

// Normal, Above Normal and Highest lower the nice value of the process (0, -5, -10); Real Time
// asks for round-robin real-time scheduling of the main thread at a low real-time priority and
// falls back to Highest. Without the privilege (RLIMIT_NICE, RLIMIT_RTPRIO or CAP_SYS_NICE) the
// system refuses and the priority stays as it was, which is harmless.
void QtSystem::ApplyPriority(std::uint8_t priority) {
  static constexpr std::array<int, 4> kNice{0, -5, -10, -10};
  if (priority > 3) return;
  sched_param parameters{};
  if (priority == 3) {
    parameters.sched_priority = 10;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0) return;
  } else {
    parameters.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
  }
  setpriority(PRIO_PROCESS, 0, kNice[priority]);
}

}  // namespace tonegate
