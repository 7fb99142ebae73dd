#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <utility>
#include <string>

namespace tonegate {

// An ordered list of frame strings (append, remove-first, find-identical, clear): the channel
// transmit lists, the KISS frame lists and the like. Frames are copied by value between lists.
using FrameList = std::deque<std::string>;

// Whoever fills a list faster than the channel can transmit (a host, or the air through the
// digipeater) must not grow memory without bound: a list holding this many frames takes no more.
inline constexpr std::size_t kMaxQueuedFrames = 1024;

// Appends the frame unless the list is full; false when it was dropped.
inline bool AppendBounded(FrameList& list, std::string frame) {
  if (list.size() >= kMaxQueuedFrames) return false;
  list.push_back(std::move(frame));
  return true;
}

inline bool Contains(const FrameList& list, const std::string& frame) {
  return std::find(list.begin(), list.end(), frame) != list.end();
}

}  // namespace tonegate
