#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tonegate {

// Hands the transmit framing the next frame of a channel's transmit list, or nothing when the
// transmission is to end.
class TxFrameSource {
 public:
  virtual ~TxFrameSource() = default;
  virtual std::optional<std::string> TakeTxFrame(int channel) = 0;
  // The frame taken last has been framed to its end, the flag after it included: once the audio
  // made so far has been played, it is on the air whole. Sources that need not know ignore it.
  virtual void TxFrameDone(int /*channel*/) {}
};

// Turns a frame into the block the FEC mode sends in its place.
using FecBlockBuilder = std::function<std::string(const std::string& frame)>;
// The block sent in place of a frame, without bit stuffing (the FEC mode's block, an FX.25
// codeword), or nothing when the frame goes out as it is.
using FrameWrapper = std::function<std::optional<std::string>(const std::string& frame)>;

// The data phase of a transmission: one flag, each frame of the transmit list bit-stuffed and
// followed by one flag, the last of which closes the transmission. Bits go least significant
// first. A frame the wrapper turns into a block is sent as that block, without stuffing.
class HdlcTransmitter {
 public:
  struct Bit {
    int Value = 0;
    bool DataEnded = false;  // this was the last bit of the data phase
  };

  // Called by the modulator with the sub-state at 0 when its data phase begins. An empty wrapper
  // sends every frame as it is.
  Bit NextTxBit(int channel, TxFrameSource& source, const FrameWrapper& wrap);
  void Reset() {
    subState_ = SubState::kTakeFrame;
    frameOpen_ = false;
  }

 private:
  enum class SubState { kTakeFrame, kFrameBytes, kClosingFlag, kOpeningFlag };

  void StartNext(int channel, TxFrameSource& source, const FrameWrapper& wrap);

  static constexpr std::uint8_t kFlag = 0x7E;

  SubState subState_ = SubState::kTakeFrame;
  std::string frame_;
  bool frameOpen_ = false;  // a frame's bytes have gone out and the flag closing it has not
  bool wrapped_ = false;  // frame_ is a block: no stuffing
  std::size_t nextByte_ = 0;
  std::uint8_t byte_ = 0;
  int byteBits_ = 8;  // bits of the current byte consumed; 8 when the next byte is due
  int flagBits_ = 0;
  int ones_ = 0;
  bool stuff_ = false;
};

}  // namespace tonegate
