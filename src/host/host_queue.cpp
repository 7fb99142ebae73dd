/*
 * Adds a host's frame to a waiting list through AppendBounded, first letting AdmitHostFrame reject
 * it when KISS optimisation is on.
 */
#include "host/host_queue.h"

#include <cstdint>
#include <utility>

#include "ax25/frame_codec.h"
#include "ax25/reception.h"

namespace tonegate {

void QueueHostFrame(FrameList& queue, std::string frame, bool kissOptimization) {
  if (kissOptimization && !AdmitHostFrame(frame, queue)) return;
  AppendBounded(queue, std::move(frame));
}

}  // namespace tonegate
