#pragma once

#include <QTimer>
#include <functional>

#include "ports/ports.h"

namespace tonegate {

// The engine's 100 ms timer on a precise Qt timer, and the process priority.
class QtSystem final : public SystemPort {
 public:
  explicit QtSystem(std::function<void()> timerFired);

  void StartTimer() override { timer_.start(); }
  void StopTimer() override { timer_.stop(); }
  void ApplyPriority(std::uint8_t priority) override;

 private:
  QTimer timer_;
};

}  // namespace tonegate
