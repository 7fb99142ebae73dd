#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dsp/filters.h"
#include "dsp/modulator.h"
#include "ports/ports.h"

namespace tonegate {

// One transmission of channel A rendered by a modulator of its own, buffer by buffer, as the
// engine would queue it: how many buffers it takes, and the buffer (counted from 1) in which each
// frame ends with its closing flag.
struct RenderedTransmission {
  int Buffers = 0;
  std::vector<int> FrameEnds;
};

inline RenderedTransmission RenderTransmission(const Settings& settings, std::deque<std::string> frames) {
  class Source final : public TxFrameSource {
   public:
    explicit Source(std::deque<std::string> frames) : frames_(std::move(frames)) {}
    std::optional<std::string> TakeTxFrame(int) override {
      if (frames_.empty()) return std::nullopt;
      std::string frame = std::move(frames_.front());
      frames_.pop_front();
      return frame;
    }
    void TxFrameDone(int) override { Rendered.FrameEnds.push_back(Rendered.Buffers); }
    RenderedTransmission Rendered;

   private:
    std::deque<std::string> frames_;
  };
  Source source(std::move(frames));
  ChannelModulator modulator(settings, 1, source, {});
  ChannelFilters filters;
  BuildTransmitFilter(filters, settings, 1);
  std::vector<float> block(kBufferFrames);
  modulator.StartTransmission();
  while (modulator.State() != ModulatorState::kComplete) {
    ++source.Rendered.Buffers;
    modulator.FillTxBlock(block, filters.Transmit);
  }
  return source.Rendered;
}

}  // namespace tonegate
