// KISS on a serial line: the engine opens it at start-up, after the servers, and closes it at
// shutdown; the host on it is one more KISS client.
#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "support/radio_sim.h"

namespace tonegate::test {
namespace {

TEST(KissLinkTest, OpenedAfterTheServersClosedAtShutdownAndServedWithoutTheTcpServer) {
  TestStation s("kiss-link", "[KISS]\nServer=0\nPtyLink=/tmp/kisstnc\n[Modem]\nModemType1=1\nDCDThreshold=0\n"
                             "[AX25_A]\nPersist=255\n");
  s.Tnc.Start();
  EXPECT_EQ(s.Log, (CallLog{"open link /tmp/kisstnc", "open ptt NONE", "priority 2", "open capture", "start timer"}));
  EXPECT_EQ(s.Kiss.ListenedOn, "") << "the TCP server stays off";
  EXPECT_TRUE(s.Ui.Messages.empty());

  // The link's host sends a frame; it goes on the air.
  s.Kiss.Connect(-1);
  const std::string frame = BuildFrame("on the line", "APRS,N0CALL", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
  s.Kiss.Receive(-1, std::string("\xC0\x00", 2) + frame.substr(0, frame.size() - 2) + "\xC0");
  s.Log.clear();
  for (int i = 0; i < 20 && !s.Sound.PlaybackOpen[1]; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Log, (CallLog{"ptt on 1", "open playback 1"}));

  s.Log.clear();
  s.Tnc.Shutdown();
  EXPECT_EQ(s.Log.back(), "close link");
}

TEST(KissLinkTest, ALinkThatCannotBeOpenedIsReportedAndTheRestRuns) {
  TestStation s("kiss-link-fails", "[KISS]\nServer=1\nPtyLink=/tmp/notes.txt\n");
  s.KissLink.Error = "/tmp/notes.txt exists and is not a symbolic link";
  s.Tnc.Start();
  EXPECT_EQ(s.Ui.Messages, std::vector<std::string>{"Cannot open KISS link /tmp/notes.txt: /tmp/notes.txt exists "
                                                    "and is not a symbolic link"});
  EXPECT_EQ(s.Kiss.ListenedOn, "127.0.0.1:8100");
  EXPECT_TRUE(s.Tnc.CaptureOpen());
}

}  // namespace
}  // namespace tonegate::test
