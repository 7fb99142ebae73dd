#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "link_harness.h"

namespace tonegate::test {
namespace {

constexpr LinkOwner kClientA = 11;
constexpr LinkOwner kClientB = 22;

struct TransferCase {
  int TXFrmMode;
  int FrameCollector;
  int Maxframe;
  std::uint32_t Seed;
  Impairment Channel;  // the same in both directions
};

void PrintTo(const TransferCase& c, std::ostream* os) {
  *os << "mode " << c.TXFrmMode << " collector " << c.FrameCollector << " maxframe " << c.Maxframe << " seed "
      << c.Seed << " loss " << c.Channel.Loss * 100 << "% repeats " << c.Channel.Duplicate * 100 << "% lag "
      << c.Channel.MaxDelay;
}

// Blocks of 1 .. 200 bytes, each one distinct, so that a lost, repeated or misplaced block shows.
std::vector<std::string> Blocks(char tag, int count, SeededRandom& random) {
  std::vector<std::string> blocks;
  for (int i = 0; i < count; ++i) {
    std::string block = std::string(1, tag) + std::to_string(i) + ":";
    const std::size_t length = 1 + random.Below(200);
    while (block.size() < length) block += static_cast<char>('a' + random.Below(26));
    blocks.push_back(block.substr(0, length));
  }
  return blocks;
}

// Empty when equal, otherwise where the received stream leaves the sent one.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const std::size_t at = static_cast<std::size_t>(mismatch.first - got.begin());
  return "received " + std::to_string(got.size()) + " of " + std::to_string(want.size()) +
         " bytes, first difference at " + std::to_string(at) + ": '" + got.substr(at, 20) + "' instead of '" +
         want.substr(at, 20) + "'";
}

std::string Joined(const std::vector<std::string>& blocks) {
  std::string all;
  for (const std::string& b : blocks) all += b;
  return all;
}

class LinkTransfer {
 public:
  explicit LinkTransfer(const TransferCase& c) {
    Settings settings;
    for (int ch = 1; ch <= 2; ++ch) {
      settings.Channel[ch].TXFrmMode = static_cast<std::uint8_t>(c.TXFrmMode);
      settings.Channel[ch].FrameCollector = static_cast<std::uint16_t>(c.FrameCollector);
      settings.Channel[ch].Maxframe = static_cast<std::uint8_t>(c.Maxframe);
    }
    a = std::make_unique<Station>(settings, clock);
    b = std::make_unique<Station>(settings, clock);
    channel = std::make_unique<SimChannel>(*a, *b, clock, c.Seed);
    a->Link.RegisterCall(kClientA, "AAA-1");
    b->Link.RegisterCall(kClientB, "BBB-2");
  }

  bool Connect() {
    a->Link.ConnectRequest(kClientA, 1, "AAA-1", "BBB-2", {});
    return channel->RunUntil([&] { return a->Link.Session(1, 0).State == kStateLink; }, 30000);
  }

  bool Idle(const Station& s) const {
    const TAX25Port& p = s.Link.Session(1, 0);
    return p.UserQueue.empty() && p.Window.empty();
  }

  FakeClock clock;
  std::unique_ptr<Station> a;
  std::unique_ptr<Station> b;
  std::unique_ptr<SimChannel> channel;
};

class LossyTransferTest : public ::testing::TestWithParam<TransferCase> {};

// Both stations send at once over a channel that loses, delays and repeats frames in both
// directions; every block arrives, once, in order, and the link stays up.
TEST_P(LossyTransferTest, EveryBlockArrivesOnceAndInOrder) {
  const TransferCase c = GetParam();
  LinkTransfer t(c);
  t.channel->AtoB = c.Channel;
  t.channel->BtoA = c.Channel;
  ASSERT_TRUE(t.Connect());

  SeededRandom random(c.Seed);
  const std::vector<std::string> fromA = Blocks('A', 60, random);
  const std::vector<std::string> fromB = Blocks('B', 30, random);
  for (const std::string& block : fromA) ASSERT_TRUE(t.a->Link.DataRequest(1, "AAA-1", "BBB-2", block));
  for (const std::string& block : fromB) ASSERT_TRUE(t.b->Link.DataRequest(1, "BBB-2", "AAA-1", block));

  const std::string wantAtB = Joined(fromA);
  const std::string wantAtA = Joined(fromB);
  const bool done = t.channel->RunUntil(
      [&] {
        return t.b->Events.DataFor(kClientB).size() >= wantAtB.size() &&
               t.a->Events.DataFor(kClientA).size() >= wantAtA.size() && t.Idle(*t.a) && t.Idle(*t.b);
      },
      30'000);
  EXPECT_TRUE(done) << "stalled after " << t.channel->TicksRun << " ticks";
  EXPECT_EQ(Difference(t.b->Events.DataFor(kClientB), wantAtB), "");
  EXPECT_EQ(Difference(t.a->Events.DataFor(kClientA), wantAtA), "");
  EXPECT_TRUE(t.a->Events.Texts('d').empty());
  EXPECT_TRUE(t.b->Events.Texts('d').empty());
  EXPECT_EQ(t.a->Link.Session(1, 0).TXPkt, 60);
  EXPECT_EQ(t.b->Link.Session(1, 0).RXPkt, 60);
  EXPECT_EQ(t.b->Link.Session(1, 0).FCPkt > 0, c.FrameCollector > 0);
}

// Loss, short delays and the odd repeat: a busy channel.
std::vector<TransferCase> LossyCases() {
  std::vector<TransferCase> cases;
  for (int mode : {0, 1}) {
    for (int collector : {0, 6}) {
      for (int maxframe : {3, 7}) {
        for (std::uint32_t seed : {1u, 2u})
          cases.push_back({mode, collector, maxframe, seed, {0.25, 0.05, 2}});
      }
    }
  }
  return cases;
}

// Repeats up to half a second late carry an N(R) older than the acknowledgements already taken.
// With up to three frames outstanding such an N(R) cannot pass for a new one, and it must not
// free or renumber anything.
std::vector<TransferCase> LateRepeatCases() {
  std::vector<TransferCase> cases;
  for (int mode : {0, 1}) {
    for (int collector : {0, 6}) {
      for (std::uint32_t seed = 1; seed <= 12; ++seed)
        cases.push_back({mode, collector, 3, seed, {0.3, 0.3, 5}});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lossy, LossyTransferTest, ::testing::ValuesIn(LossyCases()));
INSTANTIATE_TEST_SUITE_P(LateRepeats, LossyTransferTest, ::testing::ValuesIn(LateRepeatCases()));

enum class Outcome { kIntact, kCorrupted, kEnded };

// One transfer of 60 blocks from A to B over a channel that loses 30 % and repeats 30 % of the
// frames up to half a second late, as a digipeater does.
Outcome LateRepeatTransfer(int maxframe, std::uint32_t seed) {
  const TransferCase c{1, 6, maxframe, seed, {0.3, 0.3, 5}};
  LinkTransfer t(c);
  t.channel->AtoB = c.Channel;
  t.channel->BtoA = c.Channel;
  if (!t.Connect()) return Outcome::kEnded;
  SeededRandom random(seed);
  const std::vector<std::string> blocks = Blocks('A', 60, random);
  for (const std::string& block : blocks) t.a->Link.DataRequest(1, "AAA-1", "BBB-2", block);
  const std::string want = Joined(blocks);
  const bool done = t.channel->RunUntil(
      [&] { return t.Idle(*t.a) || t.a->Link.Session(1, 0).State == kStateFree; }, 30'000);
  if (!done || !t.a->Events.Texts('d').empty() || !t.b->Events.Texts('d').empty()) return Outcome::kEnded;
  // A believes everything was delivered; B either holds exactly the blocks or was fooled.
  return t.b->Events.DataFor(kClientB) == want ? Outcome::kIntact : Outcome::kCorrupted;
}

// Late repeats against every window size, as a table. With modulo-8 numbering a repeat late enough
// carries numbers that look current. What the link layer can tell apart (an N(R) that acknowledges
// nothing on the air, a collector entry outside the window) keeps every transfer intact up to the
// default window and none silently wrong with four frames; beyond that the protocol leaves a risk
// the table measures.
TEST(LateRepeatTest, TransfersPerWindowSize) {
  constexpr int kRuns = 100;
  std::printf("Maxframe  intact  corrupted  ended\n");
  for (int maxframe = 1; maxframe <= 7; ++maxframe) {
    int counts[3] = {0, 0, 0};
    for (std::uint32_t seed = 1; seed <= kRuns; ++seed) {
      ++counts[static_cast<int>(LateRepeatTransfer(maxframe, seed))];
    }
    std::printf("%8d  %6d  %9d  %5d\n", maxframe, counts[0], counts[1], counts[2]);
    if (maxframe <= 4) {
      EXPECT_EQ(counts[static_cast<int>(Outcome::kCorrupted)], 0) << "Maxframe " << maxframe;
    }
    if (maxframe <= 3) {
      EXPECT_EQ(counts[static_cast<int>(Outcome::kIntact)], kRuns) << "Maxframe " << maxframe;
    }
  }
}

}  // namespace
}  // namespace tonegate::test
