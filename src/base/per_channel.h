#pragma once

#include <array>
#include <concepts>
#include <cstddef>

namespace tonegate {

// Radio channels A and B are numbered 1 and 2 wherever a channel passes between modules.
inline constexpr int kChannelCount = 2;

inline constexpr bool IsChannel(int channel) { return channel >= 1 && channel <= kChannelCount; }

// A table with one entry per radio channel, indexed by the channel number 1..2.
template <class T>
class PerChannel {
 public:
  PerChannel() = default;
  // Builds each entry from its channel number, for entries that cannot be default-constructed.
  template <class Make>
    requires std::invocable<Make, int>
  explicit PerChannel(Make make) : items_{make(1), make(2)} {
    static_assert(kChannelCount == 2);
  }

  T& operator[](int channel) { return items_.at(static_cast<std::size_t>(channel - 1)); }
  const T& operator[](int channel) const { return items_.at(static_cast<std::size_t>(channel - 1)); }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::array<T, kChannelCount> items_{};
};

}  // namespace tonegate
