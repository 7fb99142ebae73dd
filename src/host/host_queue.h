#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/frame_list.h"

namespace tonegate {

// Appends a frame from a host to a waiting list; with KISS optimisation only when AdmitHostFrame
// accepts it.
void QueueHostFrame(FrameList& queue, std::string frame, bool kissOptimization);

}  // namespace tonegate
