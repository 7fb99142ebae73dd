#pragma once

#include <cstdint>
#include <random>

namespace tonegate {

// Randomness enters the core only through this port, so that tests replay exactly.
class Random {
 public:
  virtual ~Random() = default;
  // A value drawn uniformly from 0 .. bound - 1; bound must be at least 1.
  virtual std::uint32_t Below(std::uint32_t bound) = 0;
};

class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Below(std::uint32_t bound) override {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace tonegate
