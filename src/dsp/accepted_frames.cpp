#include "dsp/accepted_frames.h"

#include <algorithm>

namespace tonegate {

void AcceptedFrames::AcceptFrame(int receiver, int variant, const std::string& frame, DecodeMethod method) {
  AcceptLabelled(frame, std::string(MethodLabel(method)));
  if (receiver == 0) results_[static_cast<std::size_t>(variant)] = static_cast<std::uint8_t>(method);
}

void AcceptedFrames::AcceptLabelled(const std::string& frame, std::string label) {
  const bool known = std::any_of(frames_.begin(), frames_.end(),
                                 [&](const ReceivedFrame& accepted) { return accepted.Frame == frame; });
  if (!known) frames_.push_back({frame, std::move(label)});
}

std::vector<ReceivedFrame> AcceptedFrames::FinishBuffer(bool preEmphasisAll,
                                                        std::optional<std::string_view> fecSuffix) {
  std::string indicator;
  if (preEmphasisAll) {
    for (std::uint8_t& result : results_) {
      indicator += "-+#$"[result & 3];
      result = 0;
    }
  }
  std::vector<ReceivedFrame> handedOn;
  std::vector<std::string> current;
  current.reserve(frames_.size());
  for (ReceivedFrame& accepted : frames_) {
    if (std::find(previous_.begin(), previous_.end(), accepted.Frame) == previous_.end()) {
      std::string label = fecSuffix        ? accepted.Label + std::string(*fecSuffix)
                          : preEmphasisAll ? indicator
                                           : accepted.Label;
      handedOn.push_back({accepted.Frame, std::move(label)});
    }
    current.push_back(std::move(accepted.Frame));
  }
  previous_ = std::move(current);
  frames_.clear();
  return handedOn;
}

}  // namespace tonegate
