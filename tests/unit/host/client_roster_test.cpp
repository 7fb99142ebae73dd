/*
 * Checks that the client roster keeps clients apart by kind and connection number, counts the
 * frames sent to each, stamps each with the clock time when it connected, and writes one status
 * line for each arrival and departure. An AGW client and a KISS client may share a number, frames
 * for an unknown client are ignored, a repeated departure is reported once, and an empty address
 * is shown as unknown.
 */
#include "host/client_roster.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "support/fixed_clock.h"

namespace tonegate {
namespace {

TEST(ClientRosterTest, ClientsComeCountTheirFramesAndGoWithALineEachWay) {
  FixedClock clock;
  FakeUi ui;
  ClientRoster roster(clock, ui);

  // AGW client 3 and KISS client 3 become separate entries.
  roster.Connected(ClientKind::kAgw, 3, "127.0.0.1:40312");
  clock.Millis += 1000;
  roster.Connected(ClientKind::kKiss, 3, "/tmp/kisstnc");
  roster.Connected(ClientKind::kKiss, 4, "");
  roster.FrameSent(ClientKind::kKiss, 3);
  roster.FrameSent(ClientKind::kKiss, 3);
  roster.FrameSent(ClientKind::kAgw, 99);  // gone already: nothing to count

  ASSERT_EQ(roster.Clients().size(), 3U);
  EXPECT_EQ(roster.Clients()[0].FramesSent, 0U);
  EXPECT_EQ(roster.Clients()[1].FramesSent, 2U);
  // The KISS client connected one second later, and its stamp shows it.
  EXPECT_EQ(roster.Clients()[1].SinceMillis, roster.Clients()[0].SinceMillis + 1000);

  roster.Gone(ClientKind::kAgw, 3);
  roster.Gone(ClientKind::kAgw, 3);  // reported once
  ASSERT_EQ(roster.Clients().size(), 2U);
  EXPECT_EQ(roster.Clients()[0].Kind, ClientKind::kKiss);

  EXPECT_EQ(ui.StatusLines,
            (std::vector<std::string>{
                "AGWPE client 127.0.0.1:40312 connected", "KISS client /tmp/kisstnc connected",
                "KISS client (address unknown) connected", "AGWPE client 127.0.0.1:40312 disconnected"}));
  // Connection news goes to status lines only, never to messages.
  EXPECT_TRUE(ui.Messages.empty());
}

}  // namespace
}  // namespace tonegate
