#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dsp/reed_solomon.h"

namespace tonegate {

// FX.25: an AX.25 frame, flags and bit stuffing included, carried as the data of one Reed-Solomon
// codeword after a 64-bit correlation tag that names the code. Receivers that know nothing of it
// still find the frame between its flags; those that do can correct the block first.
struct Fx25Code {
  int Tag = 0;                 // 1..11
  std::uint64_t Value = 0;     // sent bit 0 first, after NRZI decoding
  std::size_t DataBytes = 0;   // the data part sent, k
  std::size_t CheckBytes = 0;  // 16, 32 or 64
};

inline constexpr std::array<Fx25Code, 11> kFx25Codes{{
    {1, 0xB74DB7DF8A532F3E, 239, 16},
    {2, 0x26FF60A600CC8FDE, 128, 16},
    {3, 0xC7DC0508F3D9B09E, 64, 16},
    {4, 0x8F056EB4369660EE, 32, 16},
    {5, 0x6E260B1AC5835FAE, 223, 32},
    {6, 0xFF94DC634F1CFF4E, 128, 32},
    {7, 0x1EB7B9CDBC09C00E, 64, 32},
    {8, 0xDBF869BD2DBB1776, 32, 32},
    {9, 0x3ADB0C13DEAE2836, 191, 64},
    {10, 0xAB69DB6A543188D6, 128, 64},
    {11, 0x4A4ABEC4A724B796, 64, 64},
}};

inline constexpr std::size_t kFx25TagBits = 64;
// A tag received with this many wrong bits or fewer still counts; tags differ in 32.
inline constexpr int kFx25TagTolerance = 8;

// The code whose tag the last 64 bits (the newest in bit 63) are, within the tolerance.
const Fx25Code* MatchFx25Tag(std::uint64_t bits);

// The code a transmitter uses for a data part of dataBytes with checkBytes check bytes: the
// smallest that holds it; nothing when none does (the frame then goes out as plain AX.25).
const Fx25Code* PickFx25Code(std::size_t checkBytes, std::size_t dataBytes);

// The Reed-Solomon side of FX.25 for each number of check bytes. The data part and the check
// bytes are the two ends of one RS(255, 255 - check) codeword, highest power first, with zeros
// in between.
class Fx25Codec {
 public:
  Fx25Codec();

  // What goes on the air in place of the frame (with its FCS): tag, data part, check bytes, to be
  // sent without bit stuffing. Nothing when the stuffed frame is too long for every code of
  // checkBytes (16, 32 or 64).
  std::optional<std::string> Wrap(std::string_view frame, std::size_t checkBytes);

  struct Unwrapped {
    std::string Frame;  // with its FCS
    int Corrected = 0;  // bytes the code corrected
  };
  // The frame a received block carries: the block corrected, the frame found between its flags,
  // at least minLength bytes with a good FCS. Nothing when the block cannot be corrected, when a
  // correction lands where the code has its zeros, or when no such frame is in it.
  std::optional<Unwrapped> Unwrap(const Fx25Code& code, std::span<const std::uint8_t> block,
                                  std::size_t minLength);

 private:
  TReedSolomon& Rs(std::size_t checkBytes);

  std::array<TReedSolomon, 3> rs_;  // 16, 32, 64 check bytes
};

}  // namespace tonegate
