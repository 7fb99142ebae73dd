#include "host/host_queue.h"

#include <cstdint>
#include <utility>

#include "ax25/frame_codec.h"
#include "ax25/reception.h"

namespace tonegate {

std::string WithFcs(std::string_view body) {
  std::string frame(body);
  const std::uint16_t fcs = FrameFcs(frame, frame.size());
  frame += static_cast<char>(fcs & 0xFF);
  frame += static_cast<char>(fcs >> 8);
  return frame;
}

void QueueHostFrame(FrameList& queue, std::string frame, bool kissOptimization) {
  if (queue.size() >= kMaxHostQueuedFrames) return;
  if (!kissOptimization || AdmitHostFrame(frame, queue)) queue.push_back(std::move(frame));
}

}  // namespace tonegate
