#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/frame_list.h"

namespace tonegate {

// A host that sends faster than the channel can transmit must not grow memory without bound:
// a list already holding this many frames takes no more from hosts.
inline constexpr std::size_t kMaxHostQueuedFrames = 1024;

// A frame a host sent without its FCS, with the FCS appended (low octet first).
std::string WithFcs(std::string_view body);

// Appends a frame from a host to a waiting list; with KISS optimisation only when AdmitHostFrame
// accepts it.
void QueueHostFrame(FrameList& queue, std::string frame, bool kissOptimization);

}  // namespace tonegate
