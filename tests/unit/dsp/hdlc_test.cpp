/*
 * Tests the HDLC receive path on bit and level strings built by hand: the level collector that
 * gathers NRZI levels between flags, the byte collector, and DecodeLevelFrame with its repairs.
 * One repair votes over copies kept in the bit memory; the other inverts a single doubtful level.
 * The Receiver struct feeds levels one at a time, derives each data bit from whether the level
 * repeated, and passes every closed level string straight to DecodeLevelFrame while recording its
 * length. LevelString builds the exact string the collector would hold, so DecodeLevelFrame can
 * also be called directly. NaiveSingle decodes every single-level flip in full and is the
 * reference the fast SingleRecover must match.
 */
#include <gtest/gtest.h>

#include <random>

#include "ax25/frame_codec.h"
#include "dsp/hdlc_receiver.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

using test::HdlcBits;
using test::NrziLevels;
using test::TestFrame;

// A level-string collector with its decoding, fed level by level.
struct Receiver {
  LevelCollector collector;
  // Shared by every frame fed to this receiver, so repeated copies accumulate in it across Feed
  // calls.
  BitMemory memory;
  LevelFrameRules rules;
  // Starts at 0, the same as NrziLevels' default start level, so the first bit comes out right.
  int previousLevel = 0;
  std::vector<std::size_t> collected;  // the level-string length of every closed frame
  std::vector<DecodedFrame> frames;

  void Feed(const std::vector<int>& levels, const std::vector<int>& alternatives = {}) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const int level = levels[i];
      // NRZI decoding: a repeated level is a 1 and a change is a 0.
      const int b = level == previousLevel ? 1 : 0;
      previousLevel = level;
      // Without alternatives each level is its own alternative, so no level counts as doubtful.
      collector.Push(level, alternatives.empty() ? level : alternatives[i], b,
                     [&](const BitString& s, const BitString& alternative, int startLevel) {
                       collected.push_back(s.Size());
                       if (auto frame = DecodeLevelFrame(s, alternative, startLevel, rules, memory)) {
                         frames.push_back(*frame);
                       }
                     });
    }
  }
  std::vector<std::string> Frames() const {
    std::vector<std::string> out;
    for (const DecodedFrame& f : frames) out.push_back(f.Frame);
    return out;
  }
};

// The bits of one frame as they go on the air between flags.
std::vector<int> StuffedBits(const std::string& frame) {
  std::vector<int> bits = HdlcBits({frame}, 0, 1);
  // HdlcBits with no leading flags and one trailing flag gives the stuffed frame plus its closing
  // flag; dropping the last 8 bits leaves the frame alone.
  bits.resize(bits.size() - 8);
  return bits;
}

// The level string the collector holds for the bits T of a frame: T NRZI-encoded from the start
// level, then the first seven bits of the closing flag.
BitString LevelString(const std::vector<int>& t, int startLevel) {
  std::vector<int> bits = t;
  // Seven flag bits, matching the 8 levels per byte plus 7 that
  // HoldsEightLevelsPerByteAndSevenOfTheClosingFlag shows the collector keeps.
  for (int i = 0; i < 7; ++i) bits.push_back((0x7E >> i) & 1);
  BitString s;
  for (const int level : NrziLevels(bits, startLevel)) s.PushBack(level != 0);
  return s;
}

std::optional<DecodedFrame> Decode(const std::vector<int>& t, BitMemory& memory, LevelFrameRules rules = {}) {
  const BitString s = LevelString(t, 1);
  // The string is passed as its own alternative, so no level is doubtful and only the direct and
  // memory paths can succeed.
  return DecodeLevelFrame(s, s, 1, rules, memory);
}

std::string WithFcs(std::string body) {
  // The FCS is appended low byte first.
  const std::uint16_t fcs = FrameFcs(body, body.size());
  body += static_cast<char>(fcs & 0xFF);
  body += static_cast<char>(fcs >> 8);
  return body;
}

TEST(LevelCollector, AcceptsAFrameOfExactlyTheLeastLengthAndDropsAShorterOne) {
  const std::string shortest = BuildFrame("", "APRS,N0CALL", 0, 0, 0, kClassU, kKindDM, 0, 0);
  // Two 7-byte addresses, one control byte and a 2-byte FCS make 17; a DM frame carries no PID or
  // information.
  ASSERT_EQ(shortest.size(), 17u);
  // The two addresses with a fresh FCS: 16 bytes with a good FCS, one byte under the least length.
  const std::string tooShort = WithFcs(shortest.substr(0, 14));
  ASSERT_EQ(tooShort.size(), 16u);
  Receiver r;
  r.Feed(NrziLevels(HdlcBits({tooShort, shortest})));
  EXPECT_EQ(r.Frames(), std::vector<std::string>{shortest});
  EXPECT_EQ(r.frames[0].Method, DecodeMethod::kDirect);
  // Only the accepted 17-byte frame is in the memory.
  EXPECT_EQ(r.memory.Size(), 1u);  // the short one is neither remembered nor repaired
}

TEST(LevelCollector, HoldsEightLevelsPerByteAndSevenOfTheClosingFlag) {
  // Look for a frame whose bits need no stuffing.
  std::string frame;
  for (int i = 0; i < 1000; ++i) {
    frame = TestFrame(std::to_string(i), "APRS,N0CALL");
    // A frame without stuffed bits makes the expected length exactly 8 per byte plus 7.
    if (StuffedBits(frame).size() == 8 * frame.size()) break;
  }
  ASSERT_EQ(StuffedBits(frame).size(), 8 * frame.size());
  Receiver r;
  r.Feed(NrziLevels(HdlcBits({frame}, 1, 1)));
  ASSERT_EQ(r.Frames(), std::vector<std::string>{frame});
  EXPECT_EQ(r.collected, std::vector<std::size_t>{8 * frame.size() + 7});
}

TEST(LevelCollector, StuffedBitsComeOutAndFramesMaySitBackToBack) {
  // The 0xFF runs and the 0x7E bytes force stuffing inside flag-like patterns; one leading and one
  // trailing flag leave a single flag between the frames.
  const std::string first = TestFrame(std::string("\xFF\x1F\xF8~\x7E\xFF\xFF", 7));
  const std::string second = TestFrame("second");
  Receiver r;
  r.Feed(NrziLevels(HdlcBits({first, second}, 1, 1)));
  EXPECT_EQ(r.Frames(), (std::vector<std::string>{first, second}));
}

TEST(LevelCollector, AnAbortEndsTheFrameAndStartsANewOne) {
  const std::string lost = TestFrame("lost in an abort");
  const std::string kept = TestFrame("kept");
  std::vector<int> bits = HdlcBits({}, 2, 1);
  const std::vector<int> part = StuffedBits(lost);
  bits.insert(bits.end(), part.begin(), part.begin() + 100);
  // Seven ones in a row is an abort, cutting the lost frame after 100 bits; the kept frame then
  // starts with its own flag.
  bits.insert(bits.end(), 7, 1);
  const std::vector<int> rest = HdlcBits({kept}, 1, 1);
  bits.insert(bits.end(), rest.begin(), rest.end());
  Receiver r;
  r.Feed(NrziLevels(bits));
  EXPECT_EQ(r.Frames(), std::vector<std::string>{kept});
}

TEST(LevelCollector, StopsGrowingAtItsLimit) {
  std::vector<int> bits = HdlcBits({}, 1, 1);
  // Alternating bits never make five ones in a row, so neither stuffing nor a flag breaks the run,
  // and the collector has to cap the string.
  for (int i = 0; i < 40000; ++i) bits.push_back(i & 1);
  const std::vector<int> flag = HdlcBits({}, 1, 1);
  bits.insert(bits.end(), flag.begin(), flag.end());
  Receiver r;
  r.Feed(NrziLevels(bits));
  ASSERT_EQ(r.collected.size(), 1u);
  EXPECT_EQ(r.collected[0], kMaxLevelString);
  EXPECT_TRUE(r.frames.empty());
}

TEST(ByteCollector, TakesOnlyFramesThatEndOnAByteBoundary) {
  const std::string frame = TestFrame(std::string("\xFF\xFF stuffed \x1F", 12));
  for (const int extra : {0, 1, 2}) {
    std::vector<int> bits = HdlcBits({}, 2, 1);
    const std::vector<int> body = StuffedBits(frame);
    bits.insert(bits.end(), body.begin(), body.end());
    // Extra zero bits push the closing flag off a byte boundary; only extra == 0 gives whole
    // bytes.
    bits.insert(bits.end(), static_cast<std::size_t>(extra), 0);
    const std::vector<int> flags = HdlcBits({}, 2, 1);
    bits.insert(bits.end(), flags.begin(), flags.end());
    ByteCollector collector;
    std::vector<std::string> frames;
    // Flag after flag closes an empty frame, which the length check drops later.
    for (const int b : bits) {
      collector.Push(b, [&](const std::string& f) {
        if (!f.empty()) frames.push_back(f);
      });
    }
    if (extra == 0) {
      EXPECT_EQ(frames, std::vector<std::string>{frame});
    } else {
      EXPECT_TRUE(frames.empty()) << extra;
    }
  }
}

TEST(MemRecovery, AVoteOverThreeCopiesRepairsTheThird) {
  const std::string frame = TestFrame("a frame heard three times, each time with one bit wrong");
  const std::vector<int> t = StuffedBits(frame);
  BitMemory memory;
  // Each copy is wrong at a different position, so at every position two of the three copies hold
  // the right bit.
  for (const std::size_t wrong : {20u, 90u, 200u}) {
    std::vector<int> copy = t;
    copy[wrong] ^= 1;
    const std::optional<DecodedFrame> decoded = Decode(copy, memory);
    if (wrong != 200) {
      // The first two copies fail their FCS and there are not yet three copies to vote over.
      EXPECT_FALSE(decoded) << "no vote with fewer than three copies";
    } else {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->Frame, frame);
      EXPECT_EQ(decoded->Method, DecodeMethod::kMem);
    }
  }
  EXPECT_EQ(memory.Size(), 3u);
}

TEST(MemRecovery, ATieVotesForZero) {
  const std::string frame = TestFrame("tie break");
  const std::vector<int> t = StuffedBits(frame);
  // Finds the first 1 and the first 0 at or after bit 30 of the frame.
  std::size_t one = 30, zero = 30;
  while (t[one] != 1) ++one;
  while (t[zero] != 0) ++zero;
  for (const std::size_t position : {one, zero}) {
    BitMemory memory;
    std::vector<int> wrong = t;
    wrong[position] ^= 1;
    EXPECT_FALSE(Decode(wrong, memory));
    EXPECT_TRUE(Decode(t, memory));
    EXPECT_TRUE(Decode(t, memory));
    // Two copies say 1 at the position, two say 0.
    const std::optional<DecodedFrame> repaired = Decode(wrong, memory);
    // With the tie voting 0, the repair works only where the true bit is 0, that is when the
    // flipped position was a 0.
    EXPECT_EQ(repaired.has_value(), position == zero) << position;
  }
}

TEST(MemRecovery, LongFramesAreNeitherRememberedNorRepairedAndTheMemoryIsBounded) {
  const std::string longFrame = TestFrame(std::string(360, 'x'));
  std::vector<int> t = StuffedBits(longFrame);
  // A 360-byte information field puts the frame's bits over the recovery limit.
  ASSERT_GT(t.size(), kMaxRecoveryBits);
  t[100] ^= 1;
  BitMemory memory;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Decode(t, memory));
  EXPECT_EQ(memory.Size(), 0u);

  LevelFrameRules rules;
  // MEMRecovery of 2 caps the memory at two copies, so five frames leave two.
  rules.MEMRecovery = 2;
  for (int i = 0; i < 5; ++i) Decode(StuffedBits(TestFrame("frame " + std::to_string(i))), memory, rules);
  EXPECT_EQ(memory.Size(), 2u);
}

TEST(SingleRecovery, InvertsADoubtfulLevelToRepairTheFrame) {
  const std::string frame = TestFrame("one level was sliced wrong");
  const BitString good = LevelString(StuffedBits(frame), 0);
  for (const bool doubtful : {true, false}) {
    for (const std::uint8_t recovery : {0, 1}) {
      BitString wrong, alternative;
      for (std::size_t i = 0; i < good.Size(); ++i) {
        // Level 77 is sliced wrong; the alternative holds the good level only when it is doubtful,
        // otherwise it repeats the wrong one.
        wrong.PushBack(i == 77 ? !good[i] : good[i]);
        alternative.PushBack(i == 77 && doubtful ? good[i] : wrong[i]);
      }
      BitMemory memory;
      LevelFrameRules rules;
      rules.SingleRecovery = recovery == 1;
      const std::optional<DecodedFrame> decoded = DecodeLevelFrame(wrong, alternative, 0, rules, memory);
      // The frame is remembered in every case, decoded or not.
      EXPECT_EQ(memory.Size(), 1u);
      if (doubtful && recovery == 1) {
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->Frame, frame);
        EXPECT_EQ(decoded->Method, DecodeMethod::kSingle);
      } else {
        EXPECT_FALSE(decoded) << doubtful << " " << int{recovery};
      }
    }
  }
}

TEST(SingleRecovery, RepairsOnlyToSaneAX25) {
  // The same damage as above, but the frame carries a control character: sent as it is, it is
  // decoded, yet a repair to it is refused.
  const std::string frame = TestFrame("bell \x07 inside");
  const BitString good = LevelString(StuffedBits(frame), 0);
  BitString wrong, alternative;
  for (std::size_t i = 0; i < good.Size(); ++i) {
    wrong.PushBack(i == 77 ? !good[i] : good[i]);
    alternative.PushBack(good[i]);
  }
  BitMemory memory;
  LevelFrameRules rules;
  rules.SingleRecovery = true;
  const std::optional<DecodedFrame> direct = DecodeLevelFrame(good, good, 0, rules, memory);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->Frame, frame);
  EXPECT_FALSE(DecodeLevelFrame(wrong, alternative, 0, rules, memory));
}

// Every attempt decoded in full, as the rule is written: the reference for the fast search.
std::optional<std::string> NaiveSingle(const BitString& s, const BitString& alternative, std::size_t n,
                                       int start, std::size_t minLength) {
  for (std::size_t i = 0; i < n; ++i) {
    // Only doubtful levels, where the two slicings differ, are tried.
    if (s[i] == alternative[i]) continue;
    BitString flipped, t;
    for (std::size_t k = 0; k < n; ++k) flipped.PushBack(k == i ? !s[k] : s[k]);
    NrziDecode(flipped, n, start, t);
    std::string bytes;
    // A nonzero result from DestuffAndPack means the bits could not be destuffed into whole bytes,
    // so this flip is skipped.
    if (DestuffAndPack(t, bytes) != 0) continue;
    // Truncated to kMaxSingleBytes before the checks, as SingleRecover does.
    if (bytes.size() > kMaxSingleBytes) bytes.resize(kMaxSingleBytes);
    if (bytes.size() >= minLength && FcsIsGood(bytes) && IsSaneAX25Frame(bytes)) return bytes;
  }
  return std::nullopt;
}

TEST(SingleRecovery, FindsWhatTryingEveryDoubtfulLevelInFullFinds) {
  std::mt19937 random(7);
  int repaired = 0;
  for (int round = 0; round < 300; ++round) {
    std::string info(static_cast<std::size_t>(random() % 40), 'x');
    // About one byte in four is 0xFF, so that many frames need stuffing.
    for (char& c : info) c = static_cast<char>(random() % 4 == 0 ? 0xFF : 0x20 + random() % 95);
    const std::string frame = TestFrame(info);
    const BitString good = LevelString(StuffedBits(frame), 0);
    // The seven levels of the closing flag are left out of n.
    const std::size_t n = good.Size() - 7;
    BitString s, alternative;
    const std::size_t flip = random() % n;
    // Every third round flips a second level, which a single inversion usually cannot undo; n
    // marks no second flip.
    const std::size_t secondFlip = round % 3 == 0 ? random() % n : n;
    for (std::size_t i = 0; i < good.Size(); ++i) {
      const bool level = (i == flip || i == secondFlip) ? !good[i] : good[i];
      s.PushBack(level);
      // The flipped level is always doubtful, and about one in eight others too; none of the
      // closing flag's levels is.
      alternative.PushBack(i < n && (i == flip || random() % 8 == 0) ? !level : level);
    }
    const std::optional<std::string> fast = SingleRecover(s, alternative, n, 0, 17);
    EXPECT_EQ(fast, NaiveSingle(s, alternative, n, 0, 17)) << "round " << round;
    repaired += fast.has_value();
  }
  // More than half of the 300 rounds must end in a repair, so the comparison is not won on
  // failures alone.
  EXPECT_GT(repaired, 150);
}

}  // namespace
}  // namespace tonegate
