// FX.25 blocks as a receiver collects them: a frame wrapped with 16, 32 or 64 check bytes, then
// spoiled by arbitrary bytes. Whatever arrives, a frame taken from a block has a good FCS and at
// least the least length, and a block with no more wrong bytes than the code corrects gives back
// the frame that was sent.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ax25/frame_codec.h"
#include "dsp/fx25.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonegate;
  fuzz::FuzzInput input(data, size);
  const std::size_t check = std::size_t{16} << (input.Byte() % 3);
  const std::string frame = WithFcs(input.Take(input.Byte()));
  Fx25Codec codec;
  const std::optional<std::string> wrapped = codec.Wrap(frame, check);
  if (!wrapped) return 0;
  std::uint64_t tag = 0;  // sent lowest byte first
  for (std::size_t i = 0; i < 8; ++i)
    tag |= std::uint64_t{static_cast<std::uint8_t>((*wrapped)[i])} << (8 * i);
  const Fx25Code* code = MatchFx25Tag(tag);
  if (code == nullptr || tag != code->Value) std::abort();

  std::vector<std::uint8_t> block(wrapped->begin() + kFx25TagBits / 8, wrapped->end());
  std::size_t wrong = 0;
  const std::string_view spoil = input.Rest();
  for (std::size_t i = 0; i < spoil.size() && i < block.size(); ++i) {
    block[i] ^= static_cast<std::uint8_t>(spoil[i]);
    if (spoil[i] != 0) ++wrong;
  }
  const std::optional<Fx25Codec::Unwrapped> result = codec.Unwrap(*code, block, 17);
  if (result && (!FcsIsGood(result->Frame) || result->Frame.size() < 17)) std::abort();
  if (wrong <= check / 2 && frame.size() >= 17 && (!result || result->Frame != frame)) std::abort();
  return 0;
}
