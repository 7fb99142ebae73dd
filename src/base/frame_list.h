#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <utility>
#include <string>

namespace tonegate {

// An ordered list of frame strings (append, remove-first, find-identical, clear): a link session's
// output queue and the like. Frames are copied by value between lists.
using FrameList = std::deque<std::string>;

inline bool Contains(const FrameList& list, const std::string& frame) {
  return std::find(list.begin(), list.end(), frame) != list.end();
}

}  // namespace tonegate
