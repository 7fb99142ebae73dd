#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dsp/accepted_frames.h"
#include "dsp/fx25.h"

namespace tonegate {

class Fx25Frames;

// FX.25 reception in one receiver instance: the NRZI-decoded bits, the same the HDLC collector
// sees, are watched for a correlation tag; after one, the block it announces is collected and
// handed to the channel's Fx25Frames.
class Fx25Collector {
 public:
  // One bit. Frames shorter than minLength are not taken.
  void Push(int bit, Fx25Frames& frames, std::size_t minLength);
  // A new modem setting: a block being collected is abandoned.
  void Clear();

 private:
  std::uint64_t bits_ = 0;          // the last 64 bits, the newest in bit 63
  const Fx25Code* code_ = nullptr;  // while a block is collected
  std::vector<std::uint8_t> block_;
  std::uint8_t byte_ = 0;
  int bitCount_ = 0;
  std::uint64_t since_ = 0;  // the buffer in which the tag was seen
};

// The FX.25 side of a channel's frame hand-off: the blocks its receivers collected, corrected,
// and the frames they carry handed on after the buffer's other frames, labelled "FX.25 Err: N"
// (N the bytes the code corrected). A frame that was already handed on since its block's tag
// arrived (the plain receivers found the embedded frame themselves) is not handed on again.
class Fx25Frames {
 public:
  // The number of the current buffer.
  std::uint64_t Buffer() const { return buffer_; }
  // A block a receiver collected after a tag seen in buffer since.
  void Collected(const Fx25Code& code, const std::vector<std::uint8_t>& block, std::uint64_t since,
                 std::size_t minLength);
  // The end of the buffer: the frames the other receivers hand on, then the FX.25 frames that are new.
  std::vector<ReceivedFrame> FinishBuffer(std::vector<ReceivedFrame> handedOn);

 private:
  struct Decoded {
    std::string Frame;
    int Corrected = 0;
    std::uint64_t Since = 0;
  };
  struct Recent {
    std::string Frame;
    std::uint64_t Buffer = 0;
  };

  Fx25Codec codec_;
  std::vector<Decoded> decoded_;
  std::deque<Recent> recent_;  // frames handed on lately, oldest first
  std::uint64_t buffer_ = 0;
};

}  // namespace tonegate
