#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dsp/bit_recovery.h"
#include "dsp/bit_string.h"

namespace tonegate {

inline constexpr std::size_t kMaxLevelString = 36873;  // levels collected per frame at most
inline constexpr std::size_t kMaxByteFrame = 4097;     // bytes a byte frame collects at most
inline constexpr std::size_t kClosingFlagLevels = 7;   // the closing flag's bits before it is seen

// True when bits 1 to 6 of the flag register are all 1: the eighth bit of a flag (or an abort).
inline bool FlagSeen(std::uint8_t reg) {
  return (reg & 0x7E) == 0x7E;
}

// Frame collection for the AFSK family: the levels V and V' of every bit between two flags,
// kept for bit recovery.
class LevelCollector {
 public:
  LevelCollector() {
    levels_.Reserve(kMaxLevelString);
    alternative_.Reserve(kMaxLevelString);
  }

  // One bit: its level, alternative level and NRZI bit. onFrame(levels, alternative, startLevel)
  // runs when a flag closes a frame.
  template <class OnFrame>
  void Push(int level, int alternative, int b, OnFrame&& onFrame) {
    register_ = static_cast<std::uint8_t>((register_ >> 1) | ((b & 1) << 7));
    const bool flag = FlagSeen(register_);
    if (flag && collecting_) {
      collecting_ = false;
      onFrame(levels_, alternative_, startLevel_);
    }
    if (collecting_ && levels_.Size() < kMaxLevelString) {
      levels_.PushBack(level != 0);
      alternative_.PushBack(alternative != 0);
    }
    if (flag && !collecting_) {
      collecting_ = true;
      levels_.Clear();
      alternative_.Clear();
      startLevel_ = level;
    }
  }

  // A new modem setting: whatever was being collected is abandoned.
  void Clear() { collecting_ = false; }
  bool Collecting() const { return collecting_; }

 private:
  std::uint8_t register_ = 0;
  bool collecting_ = false;
  BitString levels_;
  BitString alternative_;
  int startLevel_ = 0;
};

// Frame collection for the PSK families: de-stuffing and packing on the fly.
class ByteCollector {
 public:
  // One data bit. onFrame(bytes) runs when a flag closes a frame on a byte boundary.
  template <class OnFrame>
  void Push(int b, OnFrame&& onFrame) {
    register_ = static_cast<std::uint8_t>((register_ >> 1) | ((b & 1) << 7));
    const bool flag = FlagSeen(register_);
    if (flag && collecting_) {
      collecting_ = false;
      // The closing flag's first six bits sit in the byte being assembled.
      if (bitCount_ == 6) onFrame(std::as_const(bytes_));
    }
    if (collecting_) Collect(b & 1);
    if (flag && !collecting_) {
      collecting_ = true;
      bytes_.clear();
      bitCount_ = 0;
      ones_ = 0;
    }
  }

  void Clear() {
    collecting_ = false;
    bitCount_ = 0;
  }

 private:
  void Collect(int b);

  std::uint8_t register_ = 0;
  bool collecting_ = false;
  std::string bytes_;
  std::uint8_t byte_ = 0;
  int bitCount_ = 0;
  int ones_ = 0;
};

// What the level-string decoding needs of the settings.
struct LevelFrameRules {
  std::uint16_t RawPktMinLen = 17;
  bool SingleRecovery = false;  // BitRecovery 1
  std::uint16_t MEMRecovery = 200;
  // The levels come out of the 9600-baud descrambler, where one wrong bit on the air makes three
  // levels wrong: "SINGLE" inverts them together.
  bool Scrambled = false;
};

struct DecodedFrame {
  std::string Frame;
  DecodeMethod Method = DecodeMethod::kDirect;
};

// A closed level-string frame: the closing flag removed, NRZI, de-stuffing, the length and FCS
// checks and the bit-recovery attempts. Remembers the frame's bits in memory. Returns the frame
// to accept, if any.
std::optional<DecodedFrame> DecodeLevelFrame(const BitString& levels, const BitString& alternative,
                                             int startLevel, const LevelFrameRules& rules, BitMemory& memory);

}  // namespace tonegate
