/*
 * Builds and reads FX.25 blocks. DataPart lays out the frame bit-stuffed between flags and pads it
 * with flag bits to a code's data length. Wrap picks the smallest code that fits, places the
 * packed bytes in a Reed-Solomon message and emits tag, data and reversed check bytes. Unwrap
 * undoes that layout in a 255-symbol codeword and decodes it. It then rejects corrections in the
 * zero padding and searches the corrected bits for a frame with a good FCS. Each check count has
 * one TReedSolomon, reset before every use.
 */
#include "dsp/fx25.h"

#include <vector>

#include "ax25/frame_codec.h"
#include "dsp/hdlc_receiver.h"
#include "dsp/vector_math.h"

namespace tonegate {
namespace {

constexpr std::uint8_t kFlag = 0x7E;
constexpr std::size_t kCodeword = 255;

// The data part of a frame: opening flag, the frame stuffed, closing flag, then flags continued
// bit by bit, packed least significant bit first.
class DataPart {
 public:
  void Flag() {
    // Bits go out least significant first, the same order Packed uses.
    for (int i = 0; i < 8; ++i) Bit((kFlag >> i) & 1);
  }
  void Stuffed(std::string_view bytes) {
    int ones = 0;
    for (const char c : bytes) {
      for (int i = 0; i < 8; ++i) {
        const int bit = (static_cast<std::uint8_t>(c) >> i) & 1;
        Bit(bit);
        // The run of ones carries across byte boundaries: 0xFF then 0x01 gives 11111 0 111 1 0,
        // because the fifth one counts bits from both bytes.
        ones = bit != 0 ? ones + 1 : 0;
        if (ones == 5) {
          Bit(0);
          ones = 0;
        }
      }
    }
  }
  // Rounds up, so 17 bits need 3 bytes.
  std::size_t Bytes() const { return (bits_.size() + 7) / 8; }
  std::string Packed(std::size_t bytes) {
    // Padding restarts the flag pattern at its bit 0, which continues the closing flag seamlessly.
    for (std::size_t k = 0; bits_.size() < 8 * bytes; ++k) bits_.push_back((kFlag >> (k % 8)) & 1);
    std::string packed(bytes, '\0');
    for (std::size_t i = 0; i < 8 * bytes; ++i)
      packed[i / 8] = static_cast<char>(packed[i / 8] | (bits_[i] << (i % 8)));
    return packed;
  }

 private:
  void Bit(int bit) { bits_.push_back(bit); }
  std::vector<int> bits_;
};

constexpr std::array<std::uint64_t, kFx25Codes.size()> kTagValues = [] {
  std::array<std::uint64_t, kFx25Codes.size()> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = kFx25Codes[i].Value;
  return values;
}();

}  // namespace

// Every receiver runs this at every bit: the machine's bit count instruction matters here.
const Fx25Code* MatchFx25Tag(std::uint64_t bits) {
  const std::size_t i = FirstWithinBits(bits, kTagValues, kFx25TagTolerance);
  // An index at or past the table's end is taken as no match.
  return i < kFx25Codes.size() ? &kFx25Codes[i] : nullptr;
}

const Fx25Code* PickFx25Code(std::size_t checkBytes, std::size_t dataBytes) {
  const Fx25Code* best = nullptr;
  for (const Fx25Code& code : kFx25Codes) {
    if (code.CheckBytes != checkBytes || code.DataBytes < dataBytes) continue;
    // Keeps the smallest fitting data length: 100 bytes with 16 check bytes picks tag 2 (128) over
    // tag 1 (239).
    if (best == nullptr || code.DataBytes < best->DataBytes) best = &code;
  }
  return best;
}

Fx25Codec::Fx25Codec() : rs_{TReedSolomon(8, 16), TReedSolomon(8, 32), TReedSolomon(8, 64)} {}

TReedSolomon& Fx25Codec::Rs(std::size_t checkBytes) {
  // Any count other than 16 or 32 uses the 64-byte codec.
  return rs_[checkBytes == 16 ? 0 : checkBytes == 32 ? 1 : 2];
}

std::optional<std::string> Fx25Codec::Wrap(std::string_view frame, std::size_t checkBytes) {
  DataPart data;
  data.Flag();
  data.Stuffed(frame);
  data.Flag();
  const Fx25Code* code = PickFx25Code(checkBytes, data.Bytes());
  if (code == nullptr) return std::nullopt;
  const std::string packed = data.Packed(code->DataBytes);

  // Data byte i is the coefficient of x^(254 - i): message symbol k - 1 - i of the codec.
  TReedSolomon& rs = Rs(checkBytes);
  const auto k = static_cast<std::size_t>(rs.MessageLength());
  std::vector<int> message(k, 0);
  // With k = 239 and a 128-byte code, data byte 0 lands in message[238]. message[0..110] stay
  // zero, and those are the zeros between data and check bytes.
  for (std::size_t i = 0; i < packed.size(); ++i) message[k - 1 - i] = static_cast<std::uint8_t>(packed[i]);
  rs.Reset();
  const std::vector<int> codeword = rs.Encode(message);

  std::string block;
  // The tag goes low byte first, so bit 0 of Value is sent first.
  for (std::size_t i = 0; i < 8; ++i) block += static_cast<char>((code->Value >> (8 * i)) & 0xFF);
  block += packed;
  // The check bytes go out in reverse index order, from codeword[checkBytes - 1] down to
  // codeword[0].
  for (std::size_t q = 0; q < checkBytes; ++q) block += static_cast<char>(codeword[checkBytes - 1 - q]);
  return block;
}

std::optional<Fx25Codec::Unwrapped> Fx25Codec::Unwrap(const Fx25Code& code,
                                                      std::span<const std::uint8_t> block,
                                                      std::size_t minLength) {
  const std::size_t check = code.CheckBytes;
  // Only a block of exactly the code's length is decoded.
  if (block.size() != code.DataBytes + check) return std::nullopt;
  std::vector<int> codeword(kCodeword, 0);
  for (std::size_t i = 0; i < code.DataBytes; ++i) codeword[kCodeword - 1 - i] = block[i];
  for (std::size_t q = 0; q < check; ++q) codeword[check - 1 - q] = block[code.DataBytes + q];
  TReedSolomon& rs = Rs(check);
  rs.Reset();
  const int corrected = rs.Decode(codeword);
  // A negative count means the decoder could not correct the block.
  if (corrected < 0) return std::nullopt;
  // The zeros between data and check bytes are known: a correction there is a false one.
  for (std::size_t p = check; p < kCodeword - code.DataBytes; ++p) {
    if (codeword[p] != 0) return std::nullopt;
  }

  // The frame between the flags of the corrected data part.
  std::optional<std::string> frame;
  ByteCollector collector;
  // Stops at the first acceptable frame; shorter ones and ones with a bad FCS are passed over and
  // the search goes on.
  for (std::size_t i = 0; i < code.DataBytes && !frame; ++i) {
    const int byte = codeword[kCodeword - 1 - i];
    for (int bit = 0; bit < 8 && !frame; ++bit) {
      collector.Push((byte >> bit) & 1, [&](const std::string& bytes) {
        if (bytes.size() >= minLength && FcsIsGood(bytes)) frame = bytes;
      });
    }
  }
  if (!frame) return std::nullopt;
  return Unwrapped{std::move(*frame), corrected};
}

}  // namespace tonegate
