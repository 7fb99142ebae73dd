#pragma once

#include <algorithm>
#include <deque>
#include <string>

namespace tonegate {

// An ordered list of frame strings (append, remove-first, find-identical, clear): the channel
// transmit lists, the KISS frame lists and the like. Frames are copied by value between lists.
using FrameList = std::deque<std::string>;

inline bool Contains(const FrameList& list, const std::string& frame) {
  return std::find(list.begin(), list.end(), frame) != list.end();
}

}  // namespace tonegate
