/*
 * Decodes HDLC frames from received bits in two ways: ByteCollector de-stuffs and packs bits into
 * bytes as they arrive, while DecodeLevelFrame works on a whole level string once its closing flag
 * is seen. DecodeLevelFrame tries, in order, NRZI decoding and de-stuffing, the length check, the
 * FCS check, memory repair and then "SINGLE" recovery.
 */
#include "dsp/hdlc_receiver.h"

#include "ax25/frame_codec.h"

namespace tonegate {

void ByteCollector::Collect(int b) {
  // The bit after five ones is the stuffed 0, so it is dropped and the count restarts.
  if (ones_ == 5) {
    ones_ = 0;
    return;
  }
  ones_ = b != 0 ? ones_ + 1 : 0;
  // Bits enter at the top and shift down, least significant first. Bytes past kMaxByteFrame are
  // dropped, but bits are still counted.
  byte_ = static_cast<std::uint8_t>((byte_ >> 1) | (b != 0 ? 0x80 : 0));
  if (++bitCount_ == 8) {
    if (bytes_.size() < kMaxByteFrame) bytes_ += static_cast<char>(byte_);
    bitCount_ = 0;
  }
}

std::optional<DecodedFrame> DecodeLevelFrame(const BitString& levels, const BitString& alternative,
                                             int startLevel, const LevelFrameRules& rules,
                                             BitMemory& memory) {
  std::size_t n = levels.Size();
  // A level string shorter than the closing flag is decoded whole.
  if (n >= kClosingFlagLevels) n -= kClosingFlagLevels;
  BitString bits;
  NrziDecode(levels, n, startLevel, bits);
  std::string frame;
  DestuffAndPack(bits, frame);
  if (frame.size() < rules.RawPktMinLen) return std::nullopt;

  const bool recoverable = n <= kMaxRecoveryBits;
  // This runs before the FCS check, so good frames are remembered as well.
  if (recoverable) memory.Remember(bits, rules.MEMRecovery);
  if (FcsIsGood(frame)) return DecodedFrame{std::move(frame), DecodeMethod::kDirect};
  if (!recoverable) return std::nullopt;
  if (std::optional<std::string> repaired = memory.Repair(bits, frame)) {
    return DecodedFrame{std::move(*repaired), DecodeMethod::kMem};
  }
  if (rules.SingleRecovery) {
    if (std::optional<std::string> repaired =
            SingleRecover(levels, alternative, n, startLevel, rules.RawPktMinLen,
                          rules.Scrambled ? std::span<const std::size_t>(kDescramblerSpread)
                                          : std::span<const std::size_t>(kSingleLevel))) {
      return DecodedFrame{std::move(*repaired), DecodeMethod::kSingle};
    }
  }
  return std::nullopt;
}

}  // namespace tonegate
