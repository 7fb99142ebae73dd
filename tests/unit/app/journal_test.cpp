/*
 * Checks how output text becomes lines for a terminal or for the systemd journal, and how a
 * descriptor is recognised as the journal's stream.
 */
#include "app/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tonegate {
namespace {

struct LinesCase {
  const char* Text;
  int Priority;
  bool Journal;
  const char* Expected;
};

TEST(OutputLines, PlainForATerminalWithPrioritiesForTheJournal) {
  // CRLF becomes LF and a trailing CR is dropped. For the journal each line gets the priority
  // prefix, 6 for kPriorityInfo and 3 for kPriorityError here, put ahead of whatever the line
  // already starts with.
  const LinesCase cases[] = {
      {"1:Fm N0CALL To APRS <UI C Pid=F0 Len=5>\r\nhello", kPriorityInfo, false,
       "1:Fm N0CALL To APRS <UI C Pid=F0 Len=5>\nhello"},
      {"1:Fm N0CALL To APRS <UI C Pid=F0 Len=5>\r\nhello", kPriorityInfo, true,
       "<6>1:Fm N0CALL To APRS <UI C Pid=F0 Len=5>\n<6>hello"},
      // Text from the air that looks like a priority stays text.
      {"1:Fm N0CALL To APRS\r\n<0>emergency", kPriorityInfo, true,
       "<6>1:Fm N0CALL To APRS\n<6><0>emergency"},
      {"tonegate: error: Cannot open port: COM3", kPriorityError, true,
       "<3>tonegate: error: Cannot open port: COM3"},
      {"tonegate: warning: KISS port is busy!", kPriorityWarning, false,
       "tonegate: warning: KISS port is busy!"},
      {"ends with a CR\r", kPriorityInfo, true, "<6>ends with a CR"},
  };
  for (const LinesCase& c : cases)
    EXPECT_EQ(OutputLines(c.Text, c.Priority, c.Journal), c.Expected) << c.Text;
}

// systemd names the journal's stream by device and inode; any other stream is not the journal.
TEST(WritesToJournal, OnlyTheStreamJournalStreamNames) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  struct stat status {};
  ASSERT_EQ(::fstat(fds[1], &status), 0);
  // JOURNAL_STREAM holds device and inode in decimal as 'dev:ino'. The pipe's write end supplies a
  // pair that matches it.
  const std::string name = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);

  ::unsetenv("JOURNAL_STREAM");
  // With the variable unset, no descriptor counts as the journal.
  EXPECT_FALSE(WritesToJournal(fds[1]));
  ::setenv("JOURNAL_STREAM", name.c_str(), 1);
  EXPECT_TRUE(WritesToJournal(fds[1]));
  ::setenv("JOURNAL_STREAM",
           (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1)).c_str(), 1);
  // Same device, inode one higher: both numbers must match, not just the device. The variable is
  // unset again afterwards so it does not leak into other tests.
  EXPECT_FALSE(WritesToJournal(fds[1]));
  ::unsetenv("JOURNAL_STREAM");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tonegate
