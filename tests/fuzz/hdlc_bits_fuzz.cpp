// The HDLC bit layer fed arbitrary levels: the level collector with its decoding and both kinds of
// bit recovery, and the byte collector of the PSK receivers on the same bits. Whatever it is fed,
// a frame it accepts has a good FCS and at least the least length.
#include <cstdint>
#include <cstdlib>

#include "ax25/frame_codec.h"
#include "dsp/hdlc_receiver.h"
#include "fuzz_input.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonegate;
  fuzz::FuzzInput input(data, size);
  const std::uint8_t setup = input.Byte();
  LevelFrameRules rules;
  rules.SingleRecovery = (setup & 1) != 0;
  rules.MEMRecovery = static_cast<std::uint16_t>(1 + (setup >> 1) % 8);
  rules.RawPktMinLen = 17;
  LevelCollector levels;
  ByteCollector bytes;
  BitMemory memory;
  int previous = 0;
  // Each pair of bytes is eight levels and, bit for bit, where the slicer's alternative decision
  // differs from them.
  while (!input.Empty()) {
    const std::uint8_t levelBits = input.Byte();
    const std::uint8_t differs = input.Byte();
    for (int i = 0; i < 8; ++i) {
      const int level = (levelBits >> i) & 1;
      const int alternative = level ^ ((differs >> i) & 1);
      const int b = level == previous ? 1 : 0;
      previous = level;
      levels.Push(level, alternative, b, [&](const BitString& s, const BitString& alt, int startLevel) {
        const std::optional<DecodedFrame> frame = DecodeLevelFrame(s, alt, startLevel, rules, memory);
        if (frame && (!FcsIsGood(frame->Frame) || frame->Frame.size() < rules.RawPktMinLen)) std::abort();
      });
      bytes.Push(b, [](const std::string&) {});
    }
  }
  return 0;
}
