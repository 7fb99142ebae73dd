#include "dsp/hdlc_transmit.h"

namespace tonegate {

void HdlcTransmitter::StartNext(int channel, TxFrameSource& source, const FrameWrapper& wrap) {
  std::optional<std::string> frame = source.TakeTxFrame(channel);
  wrapped_ = false;
  if (frame && wrap) {
    if (std::optional<std::string> block = wrap(*frame)) {
      frame = std::move(block);
      wrapped_ = true;
    }
  }
  frame_ = frame.value_or(std::string());
  nextByte_ = 0;
  byte_ = kFlag;
  flagBits_ = 0;
  byteBits_ = 8;
  ones_ = 0;
  stuff_ = false;
  subState_ = frame ? SubState::kOpeningFlag : SubState::kClosingFlag;
}

HdlcTransmitter::Bit HdlcTransmitter::NextTxBit(int channel, TxFrameSource& source, const FrameWrapper& wrap) {
  if (subState_ == SubState::kTakeFrame) StartNext(channel, source, wrap);

  if (subState_ == SubState::kFrameBytes && byteBits_ == 8) {
    if (nextByte_ < frame_.size()) {
      byte_ = static_cast<std::uint8_t>(frame_[nextByte_++]);
      byteBits_ = 0;
    } else {
      frameOpen_ = true;
      StartNext(channel, source, wrap);
    }
  }

  Bit bit;
  if (subState_ == SubState::kOpeningFlag || subState_ == SubState::kClosingFlag) {
    bit.Value = (kFlag >> flagBits_) & 1;
    if (++flagBits_ == 8) {
      if (frameOpen_) {
        frameOpen_ = false;
        source.TxFrameDone(channel);
      }
      if (subState_ == SubState::kOpeningFlag) {
        subState_ = SubState::kFrameBytes;
      } else {
        bit.DataEnded = true;
        subState_ = SubState::kTakeFrame;
      }
    }
    return bit;
  }

  const int dataBit = byte_ & 1;
  bool consumed = true;
  if (wrapped_) {
    bit.Value = dataBit;
  } else {
    // A stuffed 0 goes out in place of the data bit; the count of ones runs across bytes.
    bit.Value = stuff_ ? 0 : dataBit;
    stuff_ = false;
    ones_ = bit.Value == 1 ? ones_ + 1 : 0;
    if (ones_ == 5) {
      ones_ = 0;
      stuff_ = true;
    }
    // After a fifth one the bit is consumed with the stuffed 0 that follows it, so the byte
    // (and the frame) ends only once that 0 has gone out.
    consumed = !stuff_;
  }
  if (consumed) {
    byte_ = static_cast<std::uint8_t>(byte_ >> 1);
    ++byteBits_;
  }
  return bit;
}

}  // namespace tonegate
