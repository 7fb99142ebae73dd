#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace tonegate::test {
namespace {

using Strings = std::vector<std::string>;

class LinkSessionTest : public LinkFixture {};

TEST_F(LinkSessionTest, SabmToARegisteredCallOpensAnIncomingLink) {
  clock.Millis += 5000;
  Hear(UFrame(kFromB, kKindSABM, true, 1));
  EXPECT_EQ(Sent(), Strings{"UA r F"});
  EXPECT_EQ(station.Events.Texts('C'), Strings{"5/1/1"});
  EXPECT_EQ(station.Events.Events[0].Path.substr(0, 6), "BBB   ");
  const TAX25Port& p = Session();
  EXPECT_EQ(p.State, kStateLink);
  EXPECT_EQ(p.DestCall, "BBB-2");
  EXPECT_EQ(p.MyCall, "AAA-1");
  EXPECT_EQ(p.DigiPath, "");
  EXPECT_EQ(p.Direction, "Incoming");
  EXPECT_EQ(p.Owner, kOwner);
  EXPECT_DOUBLE_EQ(p.BeginTime, LocalDateTime(clock));
}

TEST_F(LinkSessionTest, HostConnectsThroughDigipeaters) {
  ASSERT_TRUE(Link().ConnectRequest(7, 1, "CCC-3", "BBB", {"DG1", " DG2-2 "}));
  const TAX25Port& p = Session();
  EXPECT_EQ(p.State, kStateTryLink);
  EXPECT_EQ(p.MyCall, "CCC-3");
  EXPECT_EQ(p.DestCall, "BBB-0");
  EXPECT_EQ(p.DigiPath, "DG2-2,DG1-0");
  EXPECT_EQ(p.Direction, "Outgoing");
  EXPECT_EQ(station.Transmit(), Strings{UFrame("BBB-0,CCC-3,DG1-0,DG2-2", kKindSABM, true, 1)});

  Hear(Repeated(UFrame("CCC-3,BBB-0,DG2-2,DG1-0", kKindUA, false, 1)));
  EXPECT_EQ(p.State, kStateLink);
  EXPECT_EQ(station.Events.Texts('C'), Strings{"7/1/0"});
}

// A connect request for a link that exists starts no second session (it would take the first one's
// frames, and in the end its peer's link): while our SABM is out nothing changes, and once the
// link is up, the client that asked is told it is connected.
TEST_F(LinkSessionTest, AConnectRequestForAnExistingLinkStartsNoSecondSession) {
  ASSERT_TRUE(Link().ConnectRequest(7, 1, "CCC-3", "BBB-2", {}));
  EXPECT_EQ(Sent(), Strings{"SABM c P"});
  EXPECT_TRUE(Link().ConnectRequest(7, 1, "CCC-3", "BBB-2", {}));
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(station.Events.Events.empty());

  Hear(UFrame("CCC-3,BBB-2", kKindUA, false, 1));
  EXPECT_TRUE(Link().ConnectRequest(8, 1, "CCC-3", "BBB-2", {}));
  Connect();  // BBB-2 calls AAA-1, registered by client 5
  EXPECT_TRUE(Link().ConnectRequest(kOwner, 1, "AAA-1", "BBB-2", {}));
  EXPECT_EQ(station.Events.Texts('C'), (Strings{"7/1/0", "8/1/0", "5/1/1", "5/1/0"}));
  EXPECT_EQ(station.Events.Events[1].Path, "BBB-2,CCC-3");
  EXPECT_EQ(Link().ActiveSessionCount(1), 2);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Session(0).Owner, 7);
}

// Data handed over while the link is being set up survives the SABM's repetitions and goes out
// with the UA's arrival, not after the first idle poll.
TEST_F(LinkSessionTest, DataHandedOverBeforeTheUAGoesOutAtOnce) {
  Link().ConnectRequest(kOwner, 1, "AAA-1", "BBB-2", {});
  EXPECT_TRUE(Link().DataRequest(1, "AAA-1", "BBB-2", "early"));
  EXPECT_EQ(Sent(), Strings{"SABM c P"});
  station.Ticks(50);
  EXPECT_EQ(Sent(), Strings{"SABM c P"});
  Hear(UFrame(kFromB, kKindUA, false, 1));
  EXPECT_EQ(Sent(), Strings{"I c 0/0 P 'early'"});
  EXPECT_EQ(Session().State, kStateWaitAck);
}

TEST_F(LinkSessionTest, TheThirtyThirdCallerGetsDM) {
  for (int i = 0; i < kSessionsPerPort; ++i) {
    Hear(UFrame("AAA-1,S" + std::to_string(i), kKindSABM, true, 1));
  }
  EXPECT_EQ(Link().ActiveSessionCount(1), kSessionsPerPort);
  EXPECT_EQ(Session(1).DestCall, "S1-0");
  station.Transmit();
  EXPECT_FALSE(Link().ConnectRequest(kOwner, 1, "AAA-1", "CCC", {}));

  Hear(UFrame("AAA-1,LATE", kKindSABM, true, 1));
  EXPECT_EQ(station.Transmit(), Strings{UFrame("LATE-0,AAA-1", kKindDM, false, 1)});
  EXPECT_EQ(station.Events.Texts('C').size(), 32u);
}

TEST_F(LinkSessionTest, SabmWhileOurSabmIsOutstandingEndsAsAnIncomingLink) {
  ASSERT_TRUE(Link().ConnectRequest(kOwner, 1, "AAA-1", "BBB-2", {}));
  Hear(UFrame(kFromB, kKindSABM, true, 1));
  EXPECT_EQ(station.Events.Texts('d'), Strings{"5/1/1"});
  EXPECT_EQ(station.Events.Texts('C'), Strings{"5/1/1"});
  EXPECT_EQ(Session().State, kStateLink);
  EXPECT_EQ(Session().Direction, "Incoming");
  EXPECT_EQ(Sent(), Strings{"UA r F"});
}

TEST_F(LinkSessionTest, RepeatedSabmOnAFreshLinkOnlyRepeatsTheUA) {
  Connect();
  Hear(UFrame(kFromB, kKindSABM, true, 1));
  EXPECT_EQ(Sent(), Strings{"UA r F"});
  EXPECT_EQ(station.Events.Texts('C'), Strings{"5/1/1"});
  EXPECT_TRUE(station.Events.Texts('d').empty());
}

TEST_F(LinkSessionTest, SabmAfterDataRestartsTheLinkAndLogsTheOldOne) {
  Connect();
  Hear(IFrame(kFromB, 0, 0, 0, "hello!"));
  clock.Millis += 2000;
  Hear(UFrame(kFromB, kKindSABM, true, 1));
  EXPECT_EQ(station.Events.Texts('d'), Strings{"5/1/1"});
  EXPECT_EQ(station.Events.Texts('C'), (Strings{"5/1/1", "5/1/1"}));
  EXPECT_EQ(Session().State, kStateLink);
  EXPECT_EQ(Session().RXByte, 0);
  EXPECT_EQ(Session().RecvSeq, 0);
  EXPECT_EQ(Sent(), Strings{"UA r F"});
  const std::string log = ReadFile(dir / "log.txt");
  EXPECT_NE(log.find("AAA-1     BBB-2     0      0         1      6         0      0     3     3     "),
            std::string::npos)
      << log;
}

// Links end however they end with one statistics line when they carried data.
TEST_F(LinkSessionTest, EveryEndOfALinkWithDataWritesOneStatisticsLine) {
  const std::vector<std::function<void()>> ends = {
      [&] { Hear(UFrame(kFromB, kKindDISC, true, 1)); },
      [&] { Hear(UFrame(kFromB, kKindDM, false, 0)); },
      [&] { Hear(BuildFrame("abc", kFromB, 0, 0, 0, kClassU, kKindFRMR, 0, 0)); },
      [&] { Link().DisconnectRequest(kOwner, 1, "AAA-1", "BBB-2"); },
  };
  for (std::size_t i = 0; i < ends.size(); ++i) {
    Connect();
    Hear(IFrame(kFromB, 0, 0, 0, "data"));
    clock.Millis += 3000;
    ends[i]();
    EXPECT_EQ(Session().State, kStateFree);
    const std::string log = ReadFile(dir / "log.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(i + 3)) << log;
  }
}

struct EndCase {
  std::uint8_t State;
  const char* Name;
  std::uint8_t Kind;
  int PF;
  Strings Answer;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.Name << " in state " << int{c.State};
}

class LinkEndTest : public LinkFixture, public ::testing::WithParamInterface<EndCase> {};

// DISC, DM and FRMR end a link in any state with a disconnected event of kind 1; DISC is answered
// by DM while our SABM is outstanding and by UA otherwise, FRMR by DM, DM by nothing. A SABME on a
// link means the remote started afresh in a mode we do not speak: DM, and our side ends.
TEST_P(LinkEndTest, RemoteEndsTheLink) {
  const EndCase& end = GetParam();
  if (end.State == kStateTryLink) {
    Link().ConnectRequest(kOwner, 1, "AAA-1", "BBB-2", {});
  } else {
    Outstanding(end.State == kStateLink ? 0 : 1);
    if (end.State == kStateCheckLink) station.Ticks(50);
  }
  station.Transmit();
  ASSERT_EQ(Session().State, end.State);

  Hear(BuildFrame("", kFromB, 0, 0, 0, kClassU, end.Kind, static_cast<std::uint8_t>(end.PF),
                  end.Kind == kKindDISC || end.Kind == kKindSABME ? 1 : 0));
  EXPECT_EQ(Sent(), end.Answer);
  EXPECT_EQ(station.Events.Texts('d'), Strings{"5/1/1"});
  EXPECT_EQ(Session().State, kStateFree);
  EXPECT_EQ(Session().DestCall, "");
}

std::vector<EndCase> EndCases() {
  std::vector<EndCase> cases;
  for (std::uint8_t state : {kStateLink, kStateCheckLink, kStateWaitAck, kStateTryLink}) {
    cases.push_back({state, "DISC", kKindDISC, 1, {state == kStateTryLink ? "DM r F" : "UA r F"}});
    cases.push_back({state, "DM", kKindDM, 0, {}});
    cases.push_back({state, "FRMR", kKindFRMR, 0, {"DM r F"}});
    if (state != kStateTryLink) cases.push_back({state, "SABME", kKindSABME, 1, {"DM r F"}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(StatesAndFrames, LinkEndTest, ::testing::ValuesIn(EndCases()));

TEST_F(LinkSessionTest, HostDisconnectTellsTheClientAtOnceAndSendsDisc) {
  Hear(Repeated(UFrame("AAA-1,BBB-2,DG1", kKindSABM, true, 1)));
  station.Transmit();
  ASSERT_EQ(Session().DigiPath, "DG1-0");

  EXPECT_TRUE(Link().DisconnectRequest(kOwner, 1, "AAA-1", "BBB-2"));
  EXPECT_EQ(station.Events.Texts('d'), Strings{"5/1/0"});
  EXPECT_EQ(station.Events.Events.back().Path, "BBB-2,AAA-1");
  EXPECT_EQ(Session().State, kStateFree);
  EXPECT_EQ(station.Transmit(), Strings{UFrame("BBB-2,AAA-1,DG1-0", kKindDISC, true, 1)});

  Hear(Repeated(UFrame("AAA-1,BBB-2,DG1", kKindUA, false, 1)));
  EXPECT_EQ(station.Events.Events.size(), 2u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(Link().DisconnectRequest(kOwner, 1, "AAA-1", "BBB-2"));
}

// Copies of the remote's frames heard over another digipeater path are not the link's: no DM
// answers them (it would end the remote's link), and none opens a second one.
TEST_F(LinkSessionTest, FramesOverAnotherDigipeaterPathAreIgnored) {
  Connect();
  const std::string otherPath = "AAA-1,BBB-2,DG1";
  for (const std::string& frame :
       {UFrame(otherPath, kKindSABM, true, 1), UFrame(otherPath, kKindSABME, true, 1),
        IFrame(otherPath, 0, 0, 1, "copy"), SFrame(otherPath, kKindRR, true, 0, 1),
        UFrame(otherPath, kKindDISC, true, 1)}) {
    Hear(Repeated(frame));
    EXPECT_TRUE(Sent().empty()) << Describe(frame);
  }
  EXPECT_EQ(Link().ActiveSessionCount(1), 1);
  EXPECT_EQ(Session().State, kStateLink);
  EXPECT_EQ(station.Events.Events.size(), 1u);
}

// A station of AX.25 2.2 calling with SABME learns at once that we speak 2.0; its SABM then opens
// the link. While our own SABM is out, a SABME changes nothing on our side.
TEST_F(LinkSessionTest, SabmeIsAnsweredByDM) {
  Hear(UFrame(kFromB, kKindSABME, true, 1));
  EXPECT_EQ(Sent(), Strings{"DM r F"});
  EXPECT_EQ(Link().ActiveSessionCount(1), 0);
  Hear(UFrame(kFromB, kKindSABM, true, 1));
  EXPECT_EQ(Sent(), Strings{"UA r F"});
  EXPECT_EQ(station.Events.Texts('C'), Strings{"5/1/1"});

  Link().ConnectRequest(kOwner, 1, "AAA-1", "CCC-3", {});
  station.Transmit();
  Hear(UFrame("AAA-1,CCC-3", kKindSABME, true, 1));
  EXPECT_EQ(Sent(), Strings{"DM r F"});
  EXPECT_EQ(Session(1).State, kStateTryLink);
}

std::string TestFrame(const std::string& path, bool command, int pf, const std::string& info) {
  return WithFcs(EncodeAddress(path, command ? 1 : 0) +
                 static_cast<char>(MakeControl(0, 0, kClassU, kKindTEST, static_cast<std::uint8_t>(pf))) +
                 info);
}

// TEST commands to our calls come back with the same information, along the reversed path, with or
// without a link; responses and frames for other calls get nothing.
TEST_F(LinkSessionTest, TestIsEchoed) {
  const std::string info("ping\0\xFF", 6);
  Hear(Repeated(TestFrame("AAA-1,BBB-2,DG1,DG2", true, 1, info)));
  EXPECT_EQ(station.Transmit(), Strings{TestFrame("BBB-2,AAA-1,DG2,DG1", false, 1, info)});
  Connect();
  Hear(TestFrame(kFromB, true, 0, "on a link"));
  EXPECT_EQ(station.Transmit(), Strings{TestFrame(kToB, false, 0, "on a link")});
  Hear(TestFrame(kFromB, false, 1, "an answer"));
  Hear(TestFrame("ZZZ-1,BBB-2", true, 1, "not ours"));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Session().State, kStateLink);
}

// On a link, a command we do not implement (XID here) is rejected with FRMR: the rejected control
// field, V(R) and V(S), and W set. The link stays; responses and anything during set-up are ignored.
TEST_F(LinkSessionTest, UnknownCommandsOnALinkGetFRMR) {
  Connect();
  Hear(IFrame(kFromB, 0, 0, 0, "r0"));
  station.Transmit();
  Hear(UFrame(kFromB, kKindXID, true, 1));
  const std::vector<std::string> sent = station.Transmit();
  ASSERT_EQ(Describe(sent), Strings{"FRMR r F"});
  const FrameInfo frmr = DecodeFrame(sent[0]);
  EXPECT_EQ(frmr.Pid, 0xBF);  // XID with P
  EXPECT_EQ(frmr.Info, std::string("\x20\x01", 2));
  Hear(UFrame(kFromB, kKindXID, false, 1));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Session().State, kStateLink);
  EXPECT_EQ(station.Events.Texts('d'), Strings{});

  Link().ConnectRequest(kOwner, 1, "AAA-1", "CCC-3", {});
  station.Transmit();
  Hear(UFrame("AAA-1,CCC-3", kKindXID, true, 1));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LinkSessionTest, FramesStillOnTheirWayThroughDigipeatersAreIgnored) {
  Hear(UFrame("AAA-1,BBB-2,DG1", kKindSABM, true, 1));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Link().ActiveSessionCount(1), 0);
}

struct StrayCase {
  std::string Frame;
  bool AnsweredByDM;
};

void PrintTo(const StrayCase& c, std::ostream* os) {
  *os << Describe(c.Frame);
}

class StrayFrameTest : public LinkFixture, public ::testing::WithParamInterface<StrayCase> {};

// A frame for no session: every command to a registered call but SABM and UI gets a DM (SABME and
// XID included, so a station of AX.25 2.2 falls back to 2.0 at once); anything else is dropped.
TEST_P(StrayFrameTest, AnswersOnlyLinkCommandsToRegisteredCalls) {
  Hear(GetParam().Frame);
  EXPECT_EQ(Sent(), GetParam().AnsweredByDM ? Strings{"DM r F"} : Strings{});
  EXPECT_EQ(Link().ActiveSessionCount(1), 0);
  EXPECT_TRUE(station.Events.Events.empty());
}

INSTANTIATE_TEST_SUITE_P(Link, StrayFrameTest,
                         ::testing::Values(StrayCase{IFrame("AAA-1,BBB-2", 0, 0, 0, "x"), true},
                                           StrayCase{SFrame("AAA-1,BBB-2", kKindRR, true, 0, 1), true},
                                           StrayCase{SFrame("AAA-1,BBB-2", kKindRNR, true, 0, 0), true},
                                           StrayCase{SFrame("AAA-1,BBB-2", kKindREJ, true, 0, 0), true},
                                           StrayCase{UFrame("AAA-1,BBB-2", kKindDISC, true, 1), true},
                                           StrayCase{UFrame("AAA-1,BBB-2", kKindSABME, true, 1), true},
                                           StrayCase{UFrame("AAA-1,BBB-2", kKindXID, true, 1), true},
                                           StrayCase{UFrame("AAA-1,BBB-2", kKindXID, false, 1), false},
                                           StrayCase{SFrame("AAA-1,BBB-2", kKindRR, false, 0, 1), false},
                                           StrayCase{UFrame("AAA-1,BBB-2", kKindUA, false, 1), false},
                                           StrayCase{UFrame("AAA-1,BBB-2", kKindUI, true, 0), false},
                                           StrayCase{IFrame("ZZZ-1,BBB-2", 0, 0, 0, "x"), false}));

TEST_F(LinkSessionTest, RegistrationsAreUniqueWhoeverAsks) {
  EXPECT_TRUE(Link().RegisterCall(6, " CCC "));
  EXPECT_FALSE(Link().RegisterCall(6, "CCC-0"));
  EXPECT_FALSE(Link().RegisterCall(7, "CCC"));
  EXPECT_EQ(Link().OwnerOfCall("CCC-0"), 6);
  EXPECT_EQ(Link().OwnerOfCall("CCC-1"), kNoOwner);
  Link().UnregisterCall("CCC");
  EXPECT_EQ(Link().OwnerOfCall("CCC-0"), kNoOwner);
  EXPECT_TRUE(Link().RegisterCall(7, "CCC-0"));
}

TEST_F(LinkSessionTest, AClientGoingAwayFreesItsSessionsSilently) {
  Connect();                                               // to AAA-1, registered by client 5
  Link().ConnectRequest(kOwner, 1, "DDD-4", "EEE-5", {});  // client 5's own outgoing link
  Link().ConnectRequest(7, 1, "CCC-3", "FFF-6", {});       // another client's link
  station.Transmit();
  const std::size_t events = station.Events.Events.size();

  Link().DropOwner(kOwner);
  EXPECT_EQ(Session(0).State, kStateFree);
  EXPECT_EQ(Session(1).State, kStateFree);
  EXPECT_EQ(Session(2).State, kStateTryLink);
  EXPECT_TRUE(station.Transmit().empty());
  EXPECT_EQ(station.Events.Events.size(), events);
  EXPECT_EQ(Link().OwnerOfCall("AAA-1"), kNoOwner);

  Hear(UFrame(kFromB, kKindSABM, true, 1));
  EXPECT_TRUE(Sent().empty());
}

// Retry exhaustion releases the link with a DISC and tells the client kind 2 (retry-out).
TEST_F(LinkSessionTest, RetryExhaustionDisconnectsWithKindTwo) {
  Configure().Retries = 3;
  // What each of four retry times sends, the frames taken off the queue as they come.
  const auto fourRetryTimes = [&] {
    Strings sent;
    for (int i = 0; i < 4; ++i) {
      station.Ticks(50);
      for (const std::string& frame : Sent()) sent.push_back(frame);
    }
    return sent;
  };

  Link().ConnectRequest(kOwner, 1, "AAA-1", "BBB-2", {});
  EXPECT_EQ(Sent(), Strings{"SABM c P"});
  EXPECT_EQ(fourRetryTimes(), (Strings{"SABM c P", "SABM c P", "DISC c P"}));
  EXPECT_EQ(station.Events.Texts('d'), Strings{"5/1/2"});
  EXPECT_EQ(Session().State, kStateFree);

  Outstanding(1);
  EXPECT_EQ(fourRetryTimes(), (Strings{"I c 0/0 P 'b0'", "I c 0/0 P 'b0'", "RR c 0 P", "DISC c P"}));
  EXPECT_EQ(station.Events.Texts('d'), (Strings{"5/1/2", "5/1/2"}));
}

TEST_F(LinkSessionTest, ANewIncomingLinkStartsWithFreshTimers) {
  Outstanding(1);
  station.Ticks(50);
  ASSERT_EQ(Session().RetryCount, 1);
  Hear(UFrame(kFromB, kKindDISC, true, 1));
  Hear(UFrame(kFromB, kKindSABM, true, 1));
  EXPECT_EQ(Session().State, kStateLink);
  EXPECT_EQ(Session().RetryCount, 0);
  EXPECT_EQ(Session().T1Count, 0);
}

TEST_F(LinkSessionTest, ALinkInAReusedSessionNumbersFromZero) {
  Outstanding(2);
  Hear(SFrame(kFromB, kKindRR, false, 2, 1));
  Hear(UFrame(kFromB, kKindDISC, true, 1));
  Connect();
  SendBlocks(5, 1);
  EXPECT_EQ(Sent(), Strings{"I c 0/0 P 'b5'"});
}

TEST_F(LinkSessionTest, HostsAndTheAirCannotGrowTheTablesWithoutBound) {
  for (std::size_t i = 1; i < kMaxRegisteredCalls; ++i) Link().RegisterCall(6, "R" + std::to_string(i));
  EXPECT_FALSE(Link().RegisterCall(6, "ONEMORE"));

  Connect();
  for (std::size_t i = 0; i < kMaxUserQueueBlocks; ++i) Session().UserQueue.push_back("x");
  EXPECT_FALSE(Link().DataRequest(1, "AAA-1", "BBB-2", "one more"));

  for (int i = 0; i < 300; ++i) Hear(IFrame("AAA-1,X" + std::to_string(i), 0, 0, 0, "?"));
  EXPECT_EQ(Session(0).OutQueue.size(), kMaxOutQueueFrames);
}

}  // namespace
}  // namespace tonegate::test
