/*
 * Checks WriteSessionLog and SessionLog, which append one line of link statistics to a text log.
 * Each test works in its own folder under the build tree, and Entry builds a fixed entry whose
 * length in seconds is the only variable, with times counted in days. The expected text shows the
 * rules: two header lines when the file is new, fixed-width columns cut when too wide, per-second
 * rates rounded half to even, and CR LF line ends. Failures come back as a message, and SessionLog
 * passes one failure to its MessageSink until a write succeeds again.
 */
#include "ax25/session_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tonegate {
namespace {

namespace fs = std::filesystem;

// Written once, when the file is new.
constexpr const char* kHeader =
    "Mycall    CorrCall  TXPkt  TXByte    RXPkt  RXByte    FCPkt  TXCPS RXCPS T.CPS Begin session     "
    "SesTime\r\n"
    "--------  --------- ------ --------- ------ --------- ------ ----- ----- ----- ----------------- "
    "--------\r\n";

// 09-12-25 06:00:00; quarter days are exact in binary, so durations below are exact too.
constexpr double kBegin = 46000.25;
// Times are day counts, so one second is 1/86400 of a day.
constexpr double kSecond = 1.0 / 86400;

class SessionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder named after it, emptied before and removed after, so runs never see
    // each other's files.
    dir_ = fs::path(TONEGATE_BINARY_DIR) / "test-tmp" / "session_log" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "log.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Both byte counts are nonzero so a line is written; only the session length varies.
  static SessionLogEntry Entry(double seconds) {
    SessionLogEntry entry;
    entry.MyCall = "N0AAA-1";
    entry.DestCall = "N0BBB-12";
    entry.TXPkt = 3;
    entry.TXByte = 200;
    entry.RXPkt = 4;
    entry.RXByte = 300;
    entry.FCPkt = 1;
    entry.BeginTime = kBegin;
    entry.EndTime = kBegin + seconds * kSecond;
    return entry;
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(SessionLogTest, StatLogOffTouchesNothing) {
  WriteSessionLog(Entry(2), false, file_);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SessionLogTest, LinksShorterThanASecondAreNotLogged) {
  // Half a second is under the one-second minimum, so not even the file is created.
  WriteSessionLog(Entry(0.5), true, file_);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SessionLogTest, NewFileGetsHeadersAndLaterEntriesAppend) {
  WriteSessionLog(Entry(2), true, file_);
  // Rates over two seconds: 200 / 2 = 100, 300 / 2 = 150 and 500 / 2 = 250 per second.
  const std::string line =
      "N0AAA-1   N0BBB-12  3      200       4      300       1      100   150   250   09-12-25 06:00:00 "
      "00:00:02\r\n";
  EXPECT_EQ(Contents(), kHeader + line);
  WriteSessionLog(Entry(2), true, file_);
  EXPECT_EQ(Contents(), kHeader + line + line);
}

TEST_F(SessionLogTest, NoPayloadWritesHeadersOnly) {
  SessionLogEntry entry = Entry(60);
  entry.TXByte = 0;
  entry.RXByte = 0;
  WriteSessionLog(entry, true, file_);
  // With no bytes either way the file gets its headers but no line, and later writes add none.
  EXPECT_EQ(Contents(), kHeader);
  WriteSessionLog(entry, true, file_);
  EXPECT_EQ(Contents(), kHeader);
}

TEST_F(SessionLogTest, ColumnsAreCutAndRatesRoundHalfToEven) {
  SessionLogEntry entry;
  entry.MyCall = "ABCDEFGHIJK";
  entry.DestCall = "";
  entry.TXPkt = 1234567;
  entry.TXByte = 108000;  // 2.5 per second over half a day
  entry.RXPkt = -5;
  entry.RXByte = 151200;  // 3.5 per second
  entry.FCPkt = 1234567890;
  entry.BeginTime = kBegin;
  entry.EndTime = kBegin + 0.5;
  WriteSessionLog(entry, true, file_);
  // Calls are cut to 9 characters and counts to 6; over 43200 seconds 2.5 rounds to 2, 3.5 to 4,
  // and the total 6 per second.
  EXPECT_EQ(Contents(), std::string(kHeader) +
                            "ABCDEFGHI           123456 108000    -5     151200    123456 2     4     6     "
                            "09-12-25 06:00:00 12:00:00\r\n");
}

TEST_F(SessionLogTest, SessionTimeDropsWholeDays) {
  SessionLogEntry entry = Entry(0);
  // One and a quarter days show as 06:00:00.
  entry.EndTime = kBegin + 1.25;
  WriteSessionLog(entry, true, file_);
  const std::string contents = Contents();
  EXPECT_EQ(contents.substr(contents.size() - 10), "06:00:00\r\n");
}

TEST_F(SessionLogTest, ALogThatCannotBeWrittenSaysWhy) {
  // A missing folder, which is not created, a folder in place of the file, and a full device each
  // fail.
  const fs::path cases[] = {dir_ / "missing" / "log.txt", dir_, "/dev/full"};
  for (const fs::path& path : cases) {
    const std::optional<std::string> failure = WriteSessionLog(Entry(2), true, path);
    ASSERT_TRUE(failure) << path;
    EXPECT_NE(failure->find("Cannot write the statistics log " + path.string() + ": "), std::string::npos) << *failure;
  }
  // The reason comes from the system error text.
  EXPECT_NE(WriteSessionLog(Entry(2), true, "/dev/full")->find("No space left on device"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // A successful write returns no message.
  EXPECT_FALSE(WriteSessionLog(Entry(2), true, file_));
}

class Messages final : public MessageSink {
 public:
  void ShowMessage(MessageKind, const std::string& text) override { Texts.push_back(text); }
  std::vector<std::string> Texts;
};

TEST_F(SessionLogTest, AFailingLogIsReportedOnceUntilItWorksAgain) {
  Messages messages;
  SessionLog log(dir_ / "later" / "log.txt", &messages);
  // Three failed writes give one message.
  for (int link = 0; link < 3; ++link) log.Write(Entry(2), true);
  EXPECT_EQ(messages.Texts.size(), 1u);
  fs::create_directory(dir_ / "later");
  log.Write(Entry(2), true);
  EXPECT_EQ(messages.Texts.size(), 1u);
  fs::remove_all(dir_ / "later");
  // After a success the next failure is reported again, and only once.
  log.Write(Entry(2), true);
  log.Write(Entry(2), true);
  EXPECT_EQ(messages.Texts.size(), 2u);
}

}  // namespace
}  // namespace tonegate
