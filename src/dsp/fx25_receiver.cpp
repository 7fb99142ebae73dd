/*
 * Watches each receiver's bits for an FX.25 tag, collects the announced block and hands it to the
 * channel's Fx25Frames for decoding. FinishBuffer runs once per buffer. It appends decoded frames
 * not already handed on since their tag's buffer, then advances the buffer count that later tags
 * record.
 */
#include "dsp/fx25_receiver.h"

#include <algorithm>

namespace tonegate {
namespace {

// One FX.25 block spans few frames of a channel; this many recent ones cover it.
constexpr std::size_t kRecentFrames = 64;

}  // namespace

void Fx25Collector::Push(int bit, Fx25Frames& frames, std::size_t minLength) {
  if (code_ == nullptr) {
    // Older bits move toward bit 0, so after 64 bits the window holds the whole tag.
    bits_ = (bits_ >> 1) | (static_cast<std::uint64_t>(bit & 1) << 63);
    code_ = MatchFx25Tag(bits_);
    if (code_ != nullptr) {
      block_.clear();
      byte_ = 0;
      bitCount_ = 0;
      since_ = frames.Buffer();
    }
    return;
  }
  byte_ = static_cast<std::uint8_t>(byte_ | ((bit & 1) << bitCount_));
  if (++bitCount_ < 8) return;
  block_.push_back(byte_);
  byte_ = 0;
  bitCount_ = 0;
  // Tag 2, for example, needs 128 + 16 = 144 bytes, that is 1152 bits after the tag.
  if (block_.size() < code_->DataBytes + code_->CheckBytes) return;
  frames.Collected(*code_, block_, since_, minLength);
  Clear();
}

void Fx25Collector::Clear() {
  // With the window emptied, a new tag needs 64 fresh bits.
  code_ = nullptr;
  bits_ = 0;
}

void Fx25Frames::Collected(const Fx25Code& code, const std::vector<std::uint8_t>& block, std::uint64_t since,
                           std::size_t minLength) {
  if (std::optional<Fx25Codec::Unwrapped> unwrapped = codec_.Unwrap(code, block, minLength)) {
    decoded_.push_back({std::move(unwrapped->Frame), unwrapped->Corrected, since});
  }
}

std::vector<ReceivedFrame> Fx25Frames::FinishBuffer(std::vector<ReceivedFrame> handedOn) {
  const auto remember = [&](const std::string& frame) {
    recent_.push_back({frame, buffer_});
    // Only the latest kRecentFrames frames are remembered.
    if (recent_.size() > kRecentFrames) recent_.pop_front();
  };
  for (const ReceivedFrame& frame : handedOn) remember(frame.Frame);
  for (const Decoded& d : decoded_) {
    const bool known = std::any_of(recent_.begin(), recent_.end(), [&](const Recent& r) {
      // A frame handed on in the tag's buffer or later counts as the same transmission.
      return r.Frame == d.Frame && r.Buffer >= d.Since;
    });
    if (known) continue;
    handedOn.push_back({d.Frame, "FX.25 Err: " + std::to_string(d.Corrected)});
    // A second receiver decoding the same block in this buffer is then suppressed.
    remember(d.Frame);
  }
  decoded_.clear();
  ++buffer_;
  return handedOn;
}

}  // namespace tonegate
