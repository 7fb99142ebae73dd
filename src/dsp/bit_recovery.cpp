#include "dsp/bit_recovery.h"

#include <algorithm>
#include <vector>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

// The de-stuffing and packing of one bit stream, one bit at a time.
struct Destuffer {
  std::uint8_t ones = 0;  // consecutive 1 bits; after five, the next bit is a stuffed one
  std::uint8_t bitCount = 0;
  std::uint8_t byte = 0;

  // True when the bit completed a byte.
  bool Push(bool t) {
    bool complete = false;
    if (ones < 5) {
      byte = static_cast<std::uint8_t>((byte >> 1) | (t ? 0x80 : 0));
      if (++bitCount == 8) {
        bitCount = 0;
        complete = true;
      }
    }
    if (ones == 5 || !t) ones = 0;
    if (t) ++ones;
    return complete;
  }
};

// The destuffer's state before a bit, with the number of bytes completed by then.
struct Checkpoint {
  Destuffer state;
  std::size_t length = 0;
};

// From equal checkpoints on, two decodings of the same remaining bits are identical.
bool SameCheckpoint(const Destuffer& d, std::size_t length, const Checkpoint& c) {
  const auto mask = static_cast<std::uint8_t>(0xFF00 >> d.bitCount);
  return length == c.length && d.ones == c.state.ones && d.bitCount == c.state.bitCount &&
         (d.byte & mask) == (c.state.byte & mask);
}

bool TailsEqual(const BitString& a, const BitString& b) {
  const std::size_t n = a.Size();
  for (std::size_t k = n - std::min(n, kMemTailBits); k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

}  // namespace

std::string_view MethodLabel(DecodeMethod method) {
  switch (method) {
    case DecodeMethod::kMem:
      return "MEM";
    case DecodeMethod::kSingle:
      return "SINGLE";
    case DecodeMethod::kDirect:
      break;
  }
  return "";
}

void NrziDecode(const BitString& levels, std::size_t n, int startLevel, BitString& bits) {
  bits.Clear();
  bool previous = startLevel != 0;
  for (std::size_t k = 0; k < n; ++k) {
    const bool level = levels[k];
    bits.PushBack(level == previous);
    previous = level;
  }
}

int DestuffAndPack(const BitString& bits, std::string& bytes) {
  bytes.clear();
  Destuffer d;
  for (std::size_t k = 0; k < bits.Size(); ++k) {
    if (d.Push(bits[k])) bytes += static_cast<char>(d.byte);
  }
  return d.bitCount;
}

void BitMemory::Remember(const BitString& bits, std::size_t limit) {
  entries_.push_back(bits);
  if (entries_.size() > limit) entries_.pop_front();
}

std::optional<std::string> BitMemory::Repair(const BitString& bits, std::string_view frame) const {
  const std::size_t n = bits.Size();
  const std::size_t n0 = frame.size();
  if (n <= kMemTailBits || n0 < 3) return std::nullopt;

  const std::size_t voted = n - kMemTailBits;
  std::vector<std::uint32_t> ones(voted, 0);
  std::uint32_t candidates = 0;
  for (const BitString& entry : entries_) {
    if (entry.Size() != n || !TailsEqual(entry, bits)) continue;
    ++candidates;
    for (std::size_t i = 0; i < voted; ++i) ones[i] += entry[i];
  }
  if (candidates <= 2) return std::nullopt;

  BitString majority;
  majority.Reserve(n);
  for (std::size_t i = 0; i < voted; ++i) majority.PushBack(2 * ones[i] > candidates);
  for (std::size_t i = voted; i < n; ++i) majority.PushBack(bits[i]);

  std::string voteBytes;
  DestuffAndPack(majority, voteBytes);
  const std::size_t body = n0 - 2;
  const unsigned received =
      static_cast<std::uint8_t>(frame[body]) | (unsigned{static_cast<std::uint8_t>(frame[body + 1])} << 8);
  if (voteBytes.size() < body || FrameFcs(voteBytes, body) != received) return std::nullopt;
  // The received FCS stays: the vote never changes the tail that carries it.
  voteBytes.resize(body);
  voteBytes.append(frame.substr(body));
  if (!IsSaneAX25Frame(voteBytes)) return std::nullopt;
  return voteBytes;
}

std::optional<std::string> SingleRecover(const BitString& levels, const BitString& alternative, std::size_t n,
                                         int startLevel, std::size_t minLength,
                                         std::span<const std::size_t> spread) {
  BitString bits;
  NrziDecode(levels, n, startLevel, bits);

  // The decoding as received, with its state before every bit: an attempt restarts from the
  // state before its inverted level and stops early once it is back in step with this decoding.
  std::vector<Checkpoint> checkpoints(n + 1);
  std::string bytes;
  Destuffer d;
  for (std::size_t k = 0; k < n; ++k) {
    checkpoints[k] = {d, bytes.size()};
    if (d.Push(bits[k])) bytes += static_cast<char>(d.byte);
  }
  checkpoints[n] = {d, bytes.size()};
  const int leftoverAsReceived = d.bitCount;

  std::string attempt;
  for (std::size_t i = 0; i < n; ++i) {
    if (levels[i] == alternative[i]) continue;
    // Inverting level i + o inverts the NRZI bits i + o and i + o + 1.
    const auto inverted = [&](std::size_t k) {
      bool flip = false;
      for (const std::size_t o : spread) flip ^= k == i + o || k == i + o + 1;
      return flip;
    };
    const std::size_t lastInverted = i + spread.back() + 1;
    Destuffer e = checkpoints[i].state;
    std::size_t length = checkpoints[i].length;
    attempt.assign(bytes, 0, std::min(length, kMaxSingleBytes));
    bool inStep = false;
    for (std::size_t k = i; k < n && !inStep; ++k) {
      if (e.Push(bits[k] != inverted(k))) {
        if (attempt.size() < kMaxSingleBytes) attempt += static_cast<char>(e.byte);
        ++length;
      }
      inStep = k >= lastInverted && SameCheckpoint(e, length, checkpoints[k + 1]);
    }
    const int leftover = inStep ? leftoverAsReceived : e.bitCount;
    if (leftover != 0) continue;
    if (inStep && length < bytes.size() && attempt.size() < kMaxSingleBytes) {
      attempt.append(bytes, length, kMaxSingleBytes - attempt.size());
    }
    if (attempt.size() >= minLength && FcsIsGood(attempt) && IsSaneAX25Frame(attempt)) return attempt;
  }
  return std::nullopt;
}

}  // namespace tonegate
