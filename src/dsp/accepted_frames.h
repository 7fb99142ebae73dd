#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/bit_recovery.h"

namespace tonegate {

inline constexpr int kEmphasisVariants = 3;  // 0 "None", 1 "6 dB", 2 "12 dB"

// A frame handed on at the end of a buffer, with its FCS, and the label ReceiveFrame annotates it
// with.
struct ReceivedFrame {
  std::string Frame;
  std::string Label;

  bool operator==(const ReceivedFrame&) const = default;
};

// The frames a channel's receivers accepted during the current buffer, the previous buffer's
// frames and the emphasis results of the main receiver.
class AcceptedFrames {
 public:
  // Appends the frame unless an identical one is already in the list. For receiver 0 the
  // variant's emphasis result is set either way.
  void AcceptFrame(int receiver, int variant, const std::string& frame, DecodeMethod method);
  // Appends a frame with its own label unless an identical one is already in the list; no
  // emphasis result (the FEC mode).
  void AcceptLabelled(const std::string& frame, std::string label);

  // The end-of-buffer hand-off: every frame of the list that is not in the previous list, in
  // order, labelled with its own label followed by fecSuffix in the FEC mode, else with the
  // emphasis indicator (with PreEmphasisAll) or its own label.
  std::vector<ReceivedFrame> FinishBuffer(bool preEmphasisAll,
                                          std::optional<std::string_view> fecSuffix = {});

  std::uint8_t EmphasisResult(int variant) const { return results_[static_cast<std::size_t>(variant)]; }

 private:
  std::vector<ReceivedFrame> frames_;
  std::vector<std::string> previous_;
  std::array<std::uint8_t, kEmphasisVariants> results_{};
};

}  // namespace tonegate
