#include <ostream>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace tonegate::test {
namespace {

using Strings = std::vector<std::string>;

class LinkTransferTest : public LinkFixture {
 protected:
  std::string RR(int nr, int f) { return SFrame(kFromB, kKindRR, false, nr, f); }
};

TEST_F(LinkTransferTest, FiveBlocksGoOutThreeThenTwo) {
  Connect();
  SendBlocks(0, 5);
  EXPECT_EQ(Sent(), (Strings{"I c 0/0 'b0'", "I c 1/0 'b1'", "I c 2/0 P 'b2'"}));
  EXPECT_EQ(Session().State, kStateWaitAck);

  Hear(RR(3, 1));
  EXPECT_EQ(Session().TXPkt, 3);
  EXPECT_EQ(Session().TXByte, 6);
  EXPECT_EQ(Sent(), (Strings{"I c 3/0 'b3'", "I c 4/0 P 'b4'"}));
}

TEST_F(LinkTransferTest, PartialAcknowledgementFreesOnlyWhatItAcknowledges) {
  Outstanding(3);
  Hear(RR(1, 0));
  EXPECT_EQ(Session().TXPkt, 1);
  EXPECT_EQ(Session().Window.size(), 2u);
  EXPECT_EQ(Session().State, kStateWaitAck);
  EXPECT_TRUE(Sent().empty());

  EXPECT_EQ(TicksWhileState(kStateWaitAck, 100), 50);
  EXPECT_EQ(Sent(), Strings{"I c 1/0 P 'b1'"});
}

struct RetransmitCase {
  int Mode;
  Strings Resent;
  std::uint8_t SendSeq;
};

void PrintTo(const RetransmitCase& c, std::ostream* os) {
  *os << "mode " << c.Mode;
}

class RetransmitAfterPollTest : public LinkTransferTest,
                                public ::testing::WithParamInterface<RetransmitCase> {};

// Three frames outstanding, a poll, and an answer acknowledging the first: mode 1 resends the
// second alone with P, mode 0 everything unacknowledged and new data up to Maxframe.
TEST_P(RetransmitAfterPollTest, ResendsAsTheModeSays) {
  Configure().TXFrmMode = static_cast<std::uint8_t>(GetParam().Mode);
  Outstanding(3);
  Session().UserQueue.push_back("b3");
  station.Ticks(50);
  ASSERT_EQ(Sent(), Strings{"I c 0/0 P 'b0'"});

  Hear(RR(1, 1));
  EXPECT_EQ(Sent(), GetParam().Resent);
  EXPECT_EQ(Session().SendSeq, GetParam().SendSeq);
  EXPECT_EQ(Session().SendSeqTop, GetParam().Mode == 1 ? 3 : 4);
  EXPECT_EQ(Session().State, kStateWaitAck);
}

INSTANTIATE_TEST_SUITE_P(Link, RetransmitAfterPollTest,
                         ::testing::Values(RetransmitCase{1, {"I c 1/0 P 'b1'"}, 2},
                                           RetransmitCase{
                                               0, {"I c 1/0 'b1'", "I c 2/0 'b2'", "I c 3/0 P 'b3'"}, 4}));

TEST_F(LinkTransferTest, InModeOneTheNextAcknowledgementIsTakenInRange) {
  Outstanding(3);
  station.Ticks(50);
  station.Transmit();
  Hear(RR(1, 1));
  station.Transmit();
  Hear(RR(3, 1));
  EXPECT_EQ(Session().TXPkt, 3);
  EXPECT_EQ(Session().State, kStateLink);
}

struct CollectorCase {
  int FrameCollector;
  Strings Delivered;
  int FCPkt;
};

void PrintTo(const CollectorCase& c, std::ostream* os) {
  *os << "collector " << c.FrameCollector;
}

class CollectorTest : public LinkTransferTest, public ::testing::WithParamInterface<CollectorCase> {};

// N(S) 1 before 0: REJ with the unchanged N(R); with a collector the missing frame brings both
// payloads in one event. A repeat of a delivered frame is not collected, and answered by RR: there
// is nothing to retransmit.
TEST_P(CollectorTest, OutOfSequenceFrames) {
  Configure().FrameCollector = static_cast<std::uint16_t>(GetParam().FrameCollector);
  Connect();
  Hear(IFrame(kFromB, 1, 0, 1, "one"));
  EXPECT_EQ(Sent(), Strings{"REJ r 0 F"});
  Hear(IFrame(kFromB, 0, 0, 0, "zero"));
  Hear(IFrame(kFromB, 0, 0, 0, "zero"));
  const Strings answers = Sent();
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back().substr(0, 4), "RR r");

  Strings delivered;
  for (const LinkEvent& e : station.Events.Events) {
    if (e.Type == 'D') delivered.push_back(e.Data);
  }
  EXPECT_EQ(delivered, GetParam().Delivered);
  EXPECT_EQ(Session().FCPkt, GetParam().FCPkt);
  EXPECT_EQ(Session().RXPkt, static_cast<int>(GetParam().Delivered.size()) + GetParam().FCPkt);
  EXPECT_TRUE(Session().Collector.empty());
}

INSTANTIATE_TEST_SUITE_P(Link, CollectorTest,
                         ::testing::Values(CollectorCase{6, {"zeroone"}, 1}, CollectorCase{0, {"zero"}, 0}));

// Only frames within our own window are collected (N(S) 1 and 2 with Maxframe 3): one further
// ahead may be an old frame repeated late. It is asked for again instead.
TEST_F(LinkTransferTest, TheCollectorKeepsWithinOurWindow) {
  Connect();
  Hear(IFrame(kFromB, 3, 0, 0, "three"));
  Hear(IFrame(kFromB, 2, 0, 0, "two"));
  EXPECT_EQ(Sent(), (Strings{"REJ r 0"}));
  Hear(IFrame(kFromB, 1, 0, 0, "one"));
  Hear(IFrame(kFromB, 0, 0, 0, "zero"));
  EXPECT_EQ(station.Events.DataFor(kOwner), "zeroonetwo");
  EXPECT_EQ(Session().RecvSeq, 3);
  EXPECT_TRUE(Session().Collector.empty());
}

struct PollCase {
  std::size_t Length;
  Strings Polls;
};

void PrintTo(const PollCase& c, std::ostream* os) {
  *os << c.Length << " bytes";
}

class IPollTest : public LinkTransferTest, public ::testing::WithParamInterface<PollCase> {};

// A first outstanding payload of up to IPOLL bytes is itself the poll, twice; then RR polls.
TEST_P(IPollTest, PollsWithTheFrameWhileItIsShort) {
  Connect();
  Session().UserQueue.push_back(std::string(GetParam().Length, 'p'));
  Link().SendPending(1, 0, kToB, 0);
  station.Transmit();
  Strings polls;
  for (int i = 0; i < 3; ++i) {
    station.Ticks(50);
    for (const std::string& frame : Sent()) polls.push_back(frame.substr(0, frame.find('\'')));
  }
  EXPECT_EQ(polls, GetParam().Polls);
  EXPECT_EQ(Session().State, kStateCheckLink);
}

INSTANTIATE_TEST_SUITE_P(Link, IPollTest,
                         ::testing::Values(PollCase{80, {"I c 0/0 P ", "I c 0/0 P ", "RR c 0 P"}},
                                           PollCase{81, {"RR c 0 P", "RR c 0 P", "RR c 0 P"}}));

struct RetryTimeCase {
  bool DynamicFrack;
  int Links;
  const char* Digis;
  int Ticks;
};

void PrintTo(const RetryTimeCase& c, std::ostream* os) {
  *os << (c.DynamicFrack ? "dynamic, " : "") << c.Links << " links" << c.Digis;
}

class RetryTimeTest : public LinkTransferTest, public ::testing::WithParamInterface<RetryTimeCase> {};

// T1 = FrackTime (5 s), plus half of it per further active link with DynamicFrack, plus twice the
// base per digipeater.
TEST_P(RetryTimeTest, PollsWhenT1Expires) {
  Configure().DynamicFrack = GetParam().DynamicFrack;
  Hear(Repeated(UFrame(kFromB + GetParam().Digis, kKindSABM, true, 1)));
  for (int i = 1; i < GetParam().Links; ++i) Hear(UFrame("AAA-1,C" + std::to_string(i), kKindSABM, true, 1));
  SendBlocks(0, 1);
  station.Transmit();
  EXPECT_EQ(TicksWhileState(kStateWaitAck, 1000), GetParam().Ticks);
}

INSTANTIATE_TEST_SUITE_P(Link, RetryTimeTest,
                         ::testing::Values(RetryTimeCase{false, 3, "", 50}, RetryTimeCase{true, 1, "", 50},
                                           RetryTimeCase{true, 3, "", 100},
                                           RetryTimeCase{false, 1, ",D1,D2", 250},
                                           RetryTimeCase{true, 2, ",D1", 225}));

TEST_F(LinkTransferTest, T1CountsOnlyWhileNothingWaitsAndTheChannelIsSilent) {
  Outstanding(1);
  Session().OutQueue.push_back(UFrame(kToB, kKindUA, false, 1));
  station.Ticks(100);
  station.Transmit();
  station.Ticks(100, true);
  EXPECT_EQ(Session().State, kStateWaitAck);
  EXPECT_EQ(TicksWhileState(kStateWaitAck, 100), 50);
}

class IdleTimeTest : public LinkTransferTest, public ::testing::WithParamInterface<std::uint16_t> {};

// Up to the largest IdleTime (18 hours) the link check comes on time.
TEST_P(IdleTimeTest, AnIdleLinkIsPolledAfterIdleTime) {
  Configure().IdleTime = GetParam();
  Connect();
  station.Ticks(GetParam() * 10);
  EXPECT_TRUE(Sent().empty());
  station.Tick();
  EXPECT_EQ(Session().State, kStateCheckLink);
  EXPECT_EQ(Sent(), Strings{"RR c 0 P"});
  Hear(RR(0, 1));
  EXPECT_EQ(Session().State, kStateLink);
  EXPECT_TRUE(Sent().empty());
}

INSTANTIATE_TEST_SUITE_P(Link, IdleTimeTest, ::testing::Values(180, 65535));

enum class Waiting { kAcknowledgement, kUA, kPollOfIdleLink };

void PrintTo(Waiting w, std::ostream* os) {
  *os << (w == Waiting::kAcknowledgement ? "acknowledgement"
          : w == Waiting::kUA            ? "UA"
                                         : "poll of an idle link");
}

class BusyChannelTest : public LinkTransferTest, public ::testing::WithParamInterface<Waiting> {};

// A channel that never frees (a carrier that does not end, a channel no longer served) takes none
// of the session's frames, so T1 stands still. The link is given up after twice the time its
// retries take on a silent channel, not before that time, and not never: the client is told once,
// and only the DISC waits for the channel.
TEST_P(BusyChannelTest, ALinkEndsWithinBoundedTime) {
  switch (GetParam()) {
    case Waiting::kAcknowledgement:
      Outstanding(2);
      break;
    case Waiting::kUA:
      Link().ConnectRequest(kOwner, 1, "AAA-1", "BBB-2", {});
      break;
    case Waiting::kPollOfIdleLink:
      Connect();
      break;
  }
  station.Ticks(800);
  EXPECT_NE(Session().State, kStateFree);
  station.Ticks(6000 - 800);  // ten minutes
  EXPECT_EQ(Session().State, kStateFree);
  EXPECT_EQ(station.Events.Texts('d'), Strings{"5/1/2"});
  EXPECT_EQ(Describe(std::vector<std::string>(Session().OutQueue.begin(), Session().OutQueue.end())),
            Strings{"DISC c P"});
}

INSTANTIATE_TEST_SUITE_P(Link, BusyChannelTest,
                         ::testing::Values(Waiting::kAcknowledgement, Waiting::kUA,
                                           Waiting::kPollOfIdleLink));

// Host data longer than PacLen goes out as several I frames of at most PacLen bytes, in order; a
// block that would overfill the queue is refused whole.
TEST_F(LinkTransferTest, HostDataIsSplitIntoFramesOfAtMostPacLen) {
  Configure().PacLen = 16;
  Connect();
  ASSERT_TRUE(Link().DataRequest(1, "AAA-1", "BBB-2", "0123456789abcdefGHIJKLMNOPQRSTUVwxyz"));
  EXPECT_EQ(Sent(),
            (Strings{"I c 0/0 '0123456789abcdef'", "I c 1/0 'GHIJKLMNOPQRSTUV'", "I c 2/0 P 'wxyz'"}));

  Session().UserQueue.resize(kMaxUserQueueBlocks - 2);
  EXPECT_FALSE(Link().DataRequest(1, "AAA-1", "BBB-2", std::string(33, 'x')));
  EXPECT_EQ(Session().UserQueue.size(), kMaxUserQueueBlocks - 2);
  EXPECT_TRUE(Link().DataRequest(1, "AAA-1", "BBB-2", std::string(32, 'x')));
}

struct AnswerCase {
  std::uint8_t Kind;
  bool Command;
  int PF;
  Strings Answer;
  std::uint8_t State;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << Describe(SFrame("AAA-1,BBB-2", c.Kind, c.Command, 0, c.PF));
}

class SupervisoryTest : public LinkTransferTest, public ::testing::WithParamInterface<AnswerCase> {};

// Supervisory frames on a link with one frame outstanding.
TEST_P(SupervisoryTest, AnswersAndState) {
  Outstanding(1);
  Hear(SFrame(kFromB, GetParam().Kind, GetParam().Command, 0, GetParam().PF));
  EXPECT_EQ(Sent(), GetParam().Answer);
  EXPECT_EQ(Session().State, GetParam().State);
}

INSTANTIATE_TEST_SUITE_P(Link, SupervisoryTest,
                         ::testing::Values(AnswerCase{kKindRR, true, 1, {"RR r 0 F"}, kStateWaitAck},
                                           AnswerCase{kKindRR, true, 0, {"RR r 0"}, kStateWaitAck},
                                           AnswerCase{kKindRNR, true, 0, {"RR r 0 F"}, kStateWaitAck},
                                           AnswerCase{kKindREJ, true, 0, {"RR r 0 F"}, kStateWaitAck},
                                           AnswerCase{kKindRNR, false, 0, {}, kStateCheckLink},
                                           AnswerCase{
                                               kKindREJ, false, 0, {"I c 0/0 P 'b0'"}, kStateWaitAck}));

TEST_F(LinkTransferTest, IFramesWaitUntilTheLinkIsUp) {
  Link().ConnectRequest(kOwner, 1, "AAA-1", "BBB-2", {});
  Hear(IFrame(kFromB, 0, 0, 1, "early"));
  EXPECT_EQ(Sent(), Strings{"SABM c P"});
  EXPECT_TRUE(station.Events.Events.empty());
}

// What goes out of a queue built up while the channel was busy; the link has received two
// frames (V(R) 2) and has one frame, N(S) 0, outstanding.
struct PruneCase {
  const char* Name;
  Strings Queued;
  Strings Kept;
};

void PrintTo(const PruneCase& c, std::ostream* os) {
  *os << c.Name;
}

class OptimizeOutQueueTest : public LinkTransferTest, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(OptimizeOutQueueTest, Prunes) {
  Connect();
  Hear(IFrame(kFromB, 0, 0, 0, "r0"));
  Hear(IFrame(kFromB, 1, 0, 0, "r1"));
  SendBlocks(0, 1);
  station.Transmit();
  ASSERT_EQ(Session().RecvSeq, 2);

  Session().OutQueue.assign(GetParam().Queued.begin(), GetParam().Queued.end());
  EXPECT_EQ(Sent(), GetParam().Kept);
}

const std::string kToBPath = "BBB-2,AAA-1";
std::string OurRR(int nr, int f, bool command = false) {
  return SFrame(kToBPath, kKindRR, command, nr, f);
}
std::string OurREJ(int nr, int f) {
  return SFrame(kToBPath, kKindREJ, false, nr, f);
}

INSTANTIATE_TEST_SUITE_P(
    Link, OptimizeOutQueueTest,
    ::testing::Values(PruneCase{"TwoRRsKeepTheOneWithF", {OurRR(2, 0), OurRR(2, 1)}, {"RR r 2 F"}},
                      PruneCase{"StaleRRGoes", {OurRR(1, 1), OurRR(2, 0)}, {"RR r 2"}},
                      PruneCase{
                          "CurrentRejReplacesRRs", {OurRR(2, 1), OurREJ(2, 0), OurREJ(2, 1)}, {"REJ r 2 F"}},
                      PruneCase{"StaleRejGoes", {OurREJ(1, 1), OurRR(2, 0)}, {"RR r 2"}},
                      PruneCase{"PollGoesInState3", {OurRR(2, 1, true)}, {}},
                      PruneCase{"IFrameGetsTheCurrentNR",
                                {IFrame(kToBPath, 0, 0, 1, "b0"), IFrame(kToBPath, 1, 0, 0, "gone")},
                                {"I c 0/2 P 'b0'"}},
                      PruneCase{"OnlySabmGoesOfTheUFrames",
                                {UFrame(kToBPath, kKindSABM, true, 1), UFrame(kToBPath, kKindUA, false, 1),
                                 UFrame(kToBPath, kKindDM, false, 1), UFrame(kToBPath, kKindDISC, true, 1)},
                                {"UA r F", "DM r F", "DISC c P"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// An N(R) outside the outstanding frames acknowledges nothing.
TEST_F(LinkTransferTest, AnNROutsideTheOutstandingFramesFreesNothing) {
  for (int nr : {4, 5, 6, 7}) {
    Outstanding(3);
    Hear(RR(nr, 0));
    Hear(IFrame(kFromB, 0, nr, 0, "i"));
    EXPECT_EQ(Session().TXPkt, 0) << nr;
    EXPECT_EQ(Session().Window.size(), 3u) << nr;
    EXPECT_EQ(Session().AckSeq, 0) << nr;
    Hear(UFrame(kFromB, kKindDISC, true, 1));
  }
}

// A late repeat of an old poll's answer is not this poll's answer: the window keeps its numbers,
// nothing goes out, and the link waits for the real answer.
TEST_F(LinkTransferTest, ALateNRDoesNotRenumberTheWindow) {
  Outstanding(3);
  Hear(RR(2, 0));
  station.Ticks(50);
  ASSERT_EQ(Sent(), Strings{"I c 2/0 P 'b2'"});
  ASSERT_EQ(Session().State, kStateCheckLink);

  Hear(RR(1, 1));
  EXPECT_EQ(Session().TXPkt, 2);
  EXPECT_EQ(Session().AckSeq, 2);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Session().State, kStateCheckLink);
  Hear(RR(3, 1));
  EXPECT_EQ(Session().TXPkt, 3);
  EXPECT_EQ(Session().State, kStateLink);
}

}  // namespace
}  // namespace tonegate::test
