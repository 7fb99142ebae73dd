/*
 * Tests how the host transmit queue filters and orders frames. AdmitHostFrame is checked for how
 * it filters RR polls against what is already queued. TransmitQueue is checked for its bookkeeping
 * from taking a frame to its play-out, for how sources take turns, and for its bound on held
 * frames.
 */
#include "host/transmit_queue.h"

#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "support/host_fixture.h"

namespace tonegate {
namespace {

std::string Ui(const std::string& info) {
  return BuildFrame(info, "APRS,N0CALL", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}
std::string IFrame(const std::string& path, const std::string& info, std::uint8_t ns = 0) {
  return BuildFrame(info, path, 0xF0, 0, ns, kClassI, kKindI, 0, 1);
}
std::string Rr(const std::string& path, std::uint8_t command) {
  return BuildFrame("", path, 0, 0, 0, kClassS, kKindRR, 1, command);
}

// Frames default to the AGW origin and client 5, which is what Waiting(kAgw, 5) counts.
TxFrame Agw(const std::string& frame, ConnectionId client = 5) {
  return {frame, FrameOrigin::kAgw, client, {}};
}

std::deque<TxFrame> Queue(std::initializer_list<std::string> frames) {
  std::deque<TxFrame> queue;
  for (const std::string& frame : frames) queue.push_back(Agw(frame));
  return queue;
}

TEST(TransmitQueueTest, AdmitHostFrame) {
  const std::string path = "B,A";
  const std::string poll = Rr(path, 1);
  const std::string info = IFrame(path, "data");

  std::deque<TxFrame> queue;
  EXPECT_TRUE(AdmitHostFrame(poll, queue));  // empty queue
  queue = Queue({poll});
  EXPECT_FALSE(AdmitHostFrame(poll, queue));        // identical repeat
  EXPECT_TRUE(AdmitHostFrame(Rr(path, 0), queue));  // a response is not a poll
  EXPECT_TRUE(AdmitHostFrame(info, queue));         // an I frame replaces the poll
  EXPECT_TRUE(queue.empty());

  queue = Queue({info});
  EXPECT_FALSE(AdmitHostFrame(poll, queue));         // poll waits behind the I frame
  EXPECT_TRUE(AdmitHostFrame(Rr("C,A", 1), queue));  // other addresses
  queue = Queue({poll, Rr("C,A", 1), Ui("x")});
  // Only the poll on path B,A is dropped; the poll to C,A and the UI frame stay, in their order.
  EXPECT_TRUE(AdmitHostFrame(IFrame(path, "more", 1), queue));
  EXPECT_EQ(HostFixture::Frames(queue), (FrameList{Rr("C,A", 1), Ui("x")}));
}

// Taken frames still count in Waiting until TakePlayed is given the buffer that FrameModulated
// assigned them. For a frame ending in buffer 3, TakePlayed(2) is too early.
TEST(TransmitQueueTest, FramesCountUntilPlayedAndCutOffFramesGoBackToTheHead) {
  TransmitQueue queue;
  queue.Append(Agw(Ui("one")));
  queue.Append(Agw(Ui("two"), 6));
  queue.Append(Agw(Ui("three")));
  EXPECT_EQ(queue.TakeNext(), Ui("one"));
  EXPECT_EQ(queue.TakeNext(), Ui("two"));
  queue.FrameModulated(3);  // "one" ends in buffer 3
  EXPECT_TRUE(queue.TakePlayed(2).empty());
  EXPECT_EQ(queue.Waiting(FrameOrigin::kAgw, 5), 2u);  // taken is not yet sent
  const std::vector<TxFrame> played = queue.TakePlayed(3);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].Frame, Ui("one"));
  EXPECT_EQ(queue.Waiting(FrameOrigin::kAgw, 5), 1u);
  EXPECT_EQ(queue.Waiting(FrameOrigin::kAgw, 6), 1u);
  EXPECT_EQ(queue.Waiting(FrameOrigin::kKiss, 5), 0u);

  // "two" was taken but its end never played: it goes first next time.
  queue.ReturnUnplayed();
  // Unsent now counts "two", back at the head, and "three", which was never taken.
  EXPECT_EQ(queue.Unsent(), 2u);
  EXPECT_EQ(queue.TakeNext(), Ui("two"));
}

// Each source, meaning an origin with its client, gets one frame per turn, in the order the
// sources appeared, and keeps its own order. Held KISS frames join the rotation only at
// ReleaseHeld.
TEST(TransmitQueueTest, SourcesTakeTurnsAndKeepTheirOrder) {
  TransmitQueue queue;
  for (const char* info : {"A1", "A2", "A3"}) queue.Append(Agw(Ui(info)));
  queue.Hold({Ui("K1"), FrameOrigin::kKiss, 5, {}});
  queue.Hold({Ui("K2"), FrameOrigin::kKiss, 5, {}});
  queue.ReleaseHeld();
  queue.Append({Ui("L1"), FrameOrigin::kLink, 0, {}});
  queue.Append(Agw(Ui("B1"), 6));
  std::string order;
  while (const std::optional<std::string> frame = queue.TakeNext()) order += DecodeFrame(*frame).Info + " ";
  EXPECT_EQ(order, "A1 K1 L1 B1 A2 K2 A3 ");
}

TEST(TransmitQueueTest, PollsAnIFrameReplacesFreeTheirRoom) {
  TransmitQueue queue;
  const std::string poll = Rr("B,A", 1);
  // Each poll gets a distinct four-digit suffix, so none is an identical repeat. Polls keep coming
  // until HasRoom refuses that size.
  for (std::size_t i = 0; queue.HasRoom(FrameOrigin::kKiss, poll.size() + 4); ++i) {
    ASSERT_TRUE(queue.AppendOptimized({poll + std::to_string(1000 + i), FrameOrigin::kKiss, 7, {}}, true));
  }
  // The filling stopped when the held-frame count reached the frame bound.
  EXPECT_EQ(queue.Held().size(), kTransmitBound.Frames);
  EXPECT_TRUE(queue.AppendOptimized({IFrame("B,A", "data"), FrameOrigin::kKiss, 7, {}}, true));
  EXPECT_EQ(queue.Unsent(), 1u);
  EXPECT_TRUE(queue.HasRoom(FrameOrigin::kKiss, poll.size()));
}

}  // namespace
}  // namespace tonegate
