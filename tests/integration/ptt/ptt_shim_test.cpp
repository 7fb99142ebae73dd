// The PTT controller on a pty and on a placeholder file, with the modem lines and the parallel
// port registers emulated by the preloaded ioctl shim, which logs every call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ax25/frame_codec.h"
#include "platform/ptt/ptt_controller.h"
#include "support/radio_sim.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

// One line of the shim's log after parsing: the device path, the request name, the value passed,
// and the state afterwards. Value and State are read as hex.
struct Call {
  std::string Path;
  std::string Request;
  unsigned Value;
  unsigned State;
};

// Any message the controller shows becomes a test failure, so a test using messages_ also checks
// that opening and switching raise no complaint.
class NoMessages final : public MessageSink {
 public:
  void ShowMessage(MessageKind, const std::string& text) override { ADD_FAILURE() << "message: " << text; }
};

class PttShimTest : public testing::Test {
 protected:
  // The log path is put in the environment before any device is opened, so every call the
  // controller makes lands in the file that TakeAll reads.
  void SetUp() override {
    ::setenv("TONEGATE_IOCTL_LOG", log_.c_str(), 1);
    // A pty stands in for a serial port. grantpt and unlockpt must succeed before its slave side
    // can be opened, and ptsname gives the path the controller opens.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::ptsname(master_);
  }
  // Only the master is closed here, because the controller opens and closes the slave itself.
  void TearDown() override { ::close(master_); }

  // The calls logged since the last look, on every device.
  std::vector<Call> TakeAll() {
    std::vector<Call> calls;
    std::ifstream in(log_);
    std::string line;
    std::size_t index = 0;
    while (std::getline(in, line)) {
      if (index++ < seen_) continue;
      std::istringstream fields(line);
      long long time = 0;
      Call c;
      // The leading time field is read and dropped. std::hex stays set on the stream, so both
      // Value and State are parsed as hex.
      fields >> time >> c.Path >> c.Request >> std::hex >> c.Value >> c.State;
      calls.push_back(c);
    }
    seen_ = index;
    return calls;
  }

  // The calls on one device logged since the last look.
  std::vector<Call> Take(const std::string& path) {
    // This goes through TakeAll, so calls on other devices since the last look are used up and
    // dropped as well. A later Take on another path will not see them.
    std::vector<Call> calls = TakeAll();
    std::erase_if(calls, [&path](const Call& c) { return c.Path != path; });
    return calls;
  }

  // The data bytes written to a parallel port since the last call of Take.
  std::vector<unsigned> DataWrites(const std::string& path) {
    std::vector<unsigned> values;
    for (const Call& c : Take(path)) {
      // Only PPWDATA values are kept, so claims, reads and releases in between do not count.
      if (c.Request == "PPWDATA") values.push_back(c.Value);
    }
    return values;
  }

  // Creates an empty file to act as the device and returns its canonical path. The tests compare
  // that path with the Path column of the log.
  std::filesystem::path Placeholder(const std::string& name) {
    const std::filesystem::path path = dir_ / name;
    test::WriteFile(path, "");
    return std::filesystem::canonical(path);
  }

  // dir_ is declared before log_, so it is already built when log_'s initializer uses it.
  test::TempDir dir_{"ptt-shim"};
  std::string log_ = (dir_ / "ioctl.log").string();
  // The number of log lines already handed out, counted over every device.
  std::size_t seen_ = 0;
  int master_ = -1;
  std::string slave_;
  NoMessages messages_;
};

// A call as the tests compare it: the request, and for writes and modem-line changes the value
// and the state afterwards.
std::string Describe(const Call& c) {
  // Value and state are printed in decimal. For example, a parallel write of 0xC3 reads "PPWDATA
  // 195 -> 195". Every other request is shown by name only.
  if (c.Request == "PPWDATA" || c.Request.starts_with("TIOCM") || c.Request.starts_with("GPIO")) {
    return c.Request + " " + std::to_string(c.Value) + " -> " + std::to_string(c.State);
  }
  return c.Request;
}

std::vector<std::string> Describe(const std::vector<Call>& calls) {
  std::vector<std::string> texts;
  for (const Call& c : calls) texts.push_back(Describe(c));
  return texts;
}

// These are the modem-line bit masks from the termios headers, used as the shim's Value and State.
constexpr unsigned kDtr = TIOCM_DTR;
constexpr unsigned kRts = TIOCM_RTS;

// Opening clears DTR and then RTS, each with its own TIOCMBIC, so both lines end low (state 0).
TEST_F(PttShimTest, SerialLinesAreLowRightAfterOpening) {
  PttController ptt(messages_);
  ptt.OpenPttPort({slave_, true, false});
  ASSERT_TRUE(ptt.PttPortOpen());
  const std::vector<Call> calls = Take(slave_);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Request, "TIOCMBIC");
  EXPECT_EQ(calls[0].Value, kDtr);
  EXPECT_EQ(calls[1].Request, "TIOCMBIC");
  EXPECT_EQ(calls[1].Value, kRts);
  EXPECT_EQ(calls[1].State, 0u);
}

// With DualPTT, channel 1 keys RTS and channel 2 keys DTR, and swapping exchanges them. Without
// DualPTT, channel 2 keys the same line as channel 1 would.
TEST_F(PttShimTest, SerialLineFollowsChannelSwapAndDualPtt) {
  struct Case {
    bool dual;
    bool swap;
    int channel;
    unsigned line;
  };
  const Case cases[] = {
      {true, false, 1, kRts}, {true, false, 2, kDtr},  {true, true, 1, kDtr},
      {true, true, 2, kRts},  {false, false, 2, kRts}, {false, true, 2, kDtr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dual " << c.dual << " swap " << c.swap << " channel " << c.channel);
    PttController ptt(messages_);
    ptt.OpenPttPort({slave_, c.dual, c.swap});
    // Drops the two clears made while opening, so only the switching is counted.
    Take(slave_);
    ptt.PttOn(c.channel);
    std::vector<Call> calls = Take(slave_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Request, "TIOCMBIS");
    EXPECT_EQ(calls[0].Value, c.line);
    // State equal to the line shows that only that line is up while the channel transmits.
    EXPECT_EQ(calls[0].State, c.line);
    ptt.PttOff(c.channel);
    calls = Take(slave_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Request, "TIOCMBIC");
    EXPECT_EQ(calls[0].Value, c.line);
    EXPECT_EQ(calls[0].State, 0u);
  }
}

// COM12 is looked up as ttyS11 in the directory given to the constructor. Here that name is a
// symlink to the pty slave.
TEST_F(PttShimTest, ComNumberNamesTheTtySDevice) {
  std::filesystem::create_symlink(slave_, dir_ / "ttyS11");
  PttController ptt(messages_, dir_.Path().string());
  ptt.OpenPttPort({"COM12", true, false});
  EXPECT_TRUE(ptt.PttPortOpen());
  ptt.PttOn(1);
  const std::vector<Call> calls = Take(slave_);
  // The three calls are the two clears from opening, then the TIOCMBIS for channel 1.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].Request, "TIOCMBIS");
}

TEST_F(PttShimTest, ParallelPortIsTestedOnceAndEachChannelKeepsTheOtherBits) {
  const std::string port = Placeholder("parport0").string();
  {
    // 0x3C is written directly before the controller exists, so the register holds bits the
    // controller must keep.
    const int fd = ::open(port.c_str(), O_RDWR);
    unsigned char preset = 0x3C;
    ASSERT_EQ(::ioctl(fd, PPWDATA, &preset), 0);
    ::close(fd);
  }
  // Drops the preset write so that only the controller's calls are examined.
  Take(port);
  PttController ptt(messages_, dir_.Path().string());
  // SwapPTTPins has no effect on a parallel port.
  ptt.OpenPttPort({"LPT1", true, true});
  ASSERT_TRUE(ptt.PttPortOpen());
  const std::vector<Call> opening = Take(port);
  ASSERT_FALSE(opening.empty());
  EXPECT_EQ(opening.front().Request, "PPCLAIM");
  std::vector<unsigned> writes;
  for (const Call& c : opening) {
    if (c.Request == "PPWDATA") writes.push_back(c.Value);
  }
  // The presence test when the port is opened, then channel 1 off and channel 2 off.
  EXPECT_EQ(writes, (std::vector<unsigned>{0x00, 0x55, 0xAA, 0x3C, 0x3C, 0x3C}));

  // Each switch is one write that changes only the bits of its own channel.
  const std::pair<int, unsigned> ons[] = {{1, 0x3F}, {2, 0xFF}};
  for (const auto& [channel, after] : ons) {
    ptt.PttOn(channel);
    EXPECT_EQ(DataWrites(port), std::vector<unsigned>{after}) << "on " << channel;
  }
  ptt.PttOff(1);
  EXPECT_EQ(DataWrites(port), std::vector<unsigned>{0xFC});
  ptt.PttOn(1);
  EXPECT_EQ(DataWrites(port), std::vector<unsigned>{0xFF});

  // Closing while both transmit lowers both lines, then lets the port go.
  ptt.ClosePttPort();
  // Each lowering on close is a PPRDATA read followed by one write: 0xFF becomes 0xFC, then 0xFC
  // becomes 0x3C.
  std::vector<std::string> closing;
  for (const Call& c : Take(port)) {
    closing.push_back(c.Request == "PPWDATA" ? "data " + std::to_string(c.Value) : c.Request);
  }
  EXPECT_EQ(closing, (std::vector<std::string>{"PPRDATA", "data " + std::to_string(0xFC), "PPRDATA",
                                               "data " + std::to_string(0x3C), "PPRELEASE", "close"}));
}

// With no preset, keying channel 2 without DualPTT writes just channel 1's bits, 0x03.
TEST_F(PttShimTest, ParallelWithoutDualPttKeysChannelOneBits) {
  const std::string port = Placeholder("parport1").string();
  PttController ptt(messages_, dir_.Path().string());
  ptt.OpenPttPort({"LPT2", false, false});
  ASSERT_TRUE(ptt.PttPortOpen());
  // Drops the opening calls so that back() is the write made by PttOn.
  Take(port);
  ptt.PttOn(2);
  EXPECT_EQ(DataWrites(port).back(), 0x03u);
}

// LPTn is expected to use parport(n-1) in the given directory and leave the other two files
// untouched.
TEST_F(PttShimTest, LptNamesClaimTheirOwnParportOnly) {
  const std::string ports[] = {Placeholder("parport0").string(), Placeholder("parport1").string(),
                               Placeholder("parport2").string()};
  const std::pair<const char*, int> cases[] = {{"LPT1", 0}, {"LPT2", 1}, {"LPT3", 2}};
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(name);
    PttController ptt(messages_, dir_.Path().string());
    ptt.OpenPttPort({name, true, false});
    EXPECT_TRUE(ptt.PttPortOpen());
    ptt.ClosePttPort();
    const std::vector<Call> calls = TakeAll();
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> requests;
      for (const Call& c : calls) {
        if (c.Path == ports[i]) requests.push_back(c.Request);
      }
      if (i != index) {
        EXPECT_TRUE(requests.empty()) << ports[i];
        continue;
      }
      // At least three requests: the claim, then the release and the close at the end.
      ASSERT_GE(requests.size(), 3u);
      EXPECT_EQ(requests.front(), "PPCLAIM");
      EXPECT_EQ((std::vector<std::string>{requests.end() - 2, requests.end()}),
                (std::vector<std::string>{"PPRELEASE", "close"}));
    }
  }
}

// The HID reports written to a file standing in for a hidraw device since the last call, as
// "levels directions" in hex; every report must have the GPIO form.
class Reports {
 public:
  // Reads the whole file on each Take and returns only the 5-byte reports after seen_. Bytes 0, 1
  // and 4 must be zero.
  explicit Reports(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> Take() {
    const std::string bytes = test::ReadFile(path_);
    std::vector<std::string> reports;
    // The loop stops before a trailing partial report. For example, with 12 bytes it returns two
    // reports, leaves seen_ at 10, and the check after the loop fails.
    for (; seen_ + 5 <= bytes.size(); seen_ += 5) {
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[seen_ + i]); };
      EXPECT_TRUE(byte(0) == 0 && byte(1) == 0 && byte(4) == 0) << "report " << seen_ / 5;
      char text[8];
      std::snprintf(text, sizeof text, "%02x %02x", byte(2), byte(3));
      reports.emplace_back(text);
    }
    EXPECT_EQ(seen_, bytes.size()) << "a partial report";
    return reports;
  }

 private:
  std::string path_;
  std::size_t seen_ = 0;
};

// One step of a PTT device's life and what it must do to the lines.
struct Step {
  const char* action;  // "open", "on", "off", "close"
  int channel;
  // What the test must read after the step, as HID reports or as Describe texts, depending on the
  // test.
  std::vector<std::string> expected;
};

// An action with none of the four names does nothing.
void Perform(PttController& ptt, const PttSettings& settings, const Step& step) {
  const std::string action = step.action;
  if (action == "open") ptt.OpenPttPort(settings);
  if (action == "on") ptt.PttOn(step.channel);
  if (action == "off") ptt.PttOff(step.channel);
  if (action == "close") ptt.ClosePttPort();
}

TEST_F(PttShimTest, Cm108ReportsSetOurPinsAndAChannelNeverChangesTheOthersLine) {
  const std::string hid = Placeholder("hidraw1").string();
  // A uevent file under a fake sysfs root, which is passed as the constructor's third argument.
  // Plain "CM108" is expected to find hidraw1 through it.
  std::filesystem::create_directories(dir_ / "sys/class/hidraw/hidraw1/device");
  test::WriteFile(dir_ / "sys/class/hidraw/hidraw1/device/uevent", "HID_ID=0003:00000D8C:0000013C\n");
  struct Case {
    std::string ptt;
    bool dual;
    std::vector<Step> steps;
  };
  // Pin n is bit n-1 of the report. Pin 3 gives 0x04; pins 1 and 4 give 0x01 and 0x08, with
  // directions 0x09; pins 2 and 4 give directions 0x0a.
  const Case cases[] = {
      // The chip found, pin 3: one line, keyed while either channel transmits.
      {"CM108",
       true,
       {{"open", 0, {"00 04"}},
        {"on", 1, {"04 04"}},
        {"on", 2, {"04 04"}},
        {"off", 1, {"04 04"}},
        {"off", 2, {"00 04"}},
        {"close", 0, {"00 04"}}}},
      // Pins 1 and 4, one per channel; closing mid-transmission lowers both.
      {"CM108:" + hid + ":1,4",
       true,
       {{"open", 0, {"00 09"}},
        {"on", 1, {"01 09"}},
        {"on", 2, {"09 09"}},
        {"off", 1, {"08 09"}},
        {"on", 1, {"09 09"}},
        {"close", 0, {"08 09", "00 09"}}}},
      // Without DualPTT channel B keys the first pin.
      {"CM108:2,4", false, {{"open", 0, {"00 0a"}}, {"on", 2, {"02 0a"}}, {"off", 2, {"00 0a"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptt);
    test::WriteFile(hid, "");  // each opening writes from the start of the file
    Reports reports(hid);
    PttController ptt(messages_, dir_.Path().string(), (dir_ / "sys").string());
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << step.action << " " << step.channel);
      Perform(ptt, {c.ptt, c.dual, false}, step);
      EXPECT_EQ(reports.Take(), step.expected);
    }
    // Closes the port for the case that has no close step, and closes it a second time for the
    // others. The leftover reports are only drained, and the last call logged on the file must be
    // the close.
    ptt.ClosePttPort();
    reports.Take();
    EXPECT_EQ(Describe(Take(hid)).back(), "close");
  }
}

TEST_F(PttShimTest, Cm108RefusesAnotherVendorsDevice) {
  const std::string hid = Placeholder("hidraw3").string();
  ::setenv("TONEGATE_HID_VENDOR", "046d", 1);
  class Collect final : public MessageSink {
   public:
    void ShowMessage(MessageKind, const std::string& text) override { Texts.push_back(text); }
    std::vector<std::string> Texts;
  } messages;
  // No sysfs root is passed here, unlike the previous test.
  PttController ptt(messages, dir_.Path().string());
  ptt.OpenPttPort({"CM108:" + hid, true, false});
  ::unsetenv("TONEGATE_HID_VENDOR");
  EXPECT_FALSE(ptt.PttPortOpen());
  EXPECT_EQ(messages.Texts,
            std::vector<std::string>{"Cannot open port: CM108:" + hid + " (not a C-Media device (USB vendor 046d))"});
  // An empty file proves that no report was written to the refused device.
  EXPECT_EQ(test::ReadFile(hid), "") << "nothing is sent to it";
}

TEST_F(PttShimTest, GpioLinesFollowTheirChannelsActiveHighOrLow) {
  const std::string chip = Placeholder("gpiochip0").string();
  struct Case {
    std::string ptt;
    bool dual;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // One line, keyed while either channel transmits.
      {"GPIO:gpiochip0:17",
       true,
       {{"open", 0, {"GPIOREQUEST 17 -> 0"}},
        {"on", 1, {"GPIOSET 17 -> 1"}},
        {"on", 2, {"GPIOSET 17 -> 1"}},
        {"off", 1, {"GPIOSET 17 -> 1"}},
        {"off", 2, {"GPIOSET 17 -> 0"}},
        {"close", 0, {"GPIOSET 17 -> 0", "GPIORELEASE 17 -> 0", "close"}}}},
      // Line 5 keys when low; closing mid-transmission releases both lines inactive.
      {chip + ":-5,27",
       true,
       {{"open", 0, {"GPIOREQUEST 5 -> 1", "GPIOREQUEST 27 -> 0"}},
        {"on", 1, {"GPIOSET 5 -> 0"}},
        {"on", 2, {"GPIOSET 27 -> 1"}},
        {"off", 1, {"GPIOSET 5 -> 1"}},
        {"on", 1, {"GPIOSET 5 -> 0"}},
        {"close", 0, {"GPIOSET 5 -> 1", "GPIOSET 27 -> 0", "GPIORELEASE 5 -> 1", "GPIORELEASE 27 -> 0", "close"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptt);
    // Drops the previous case's calls on the same chip file.
    Take(chip);
    PttController ptt(messages_, dir_.Path().string());
    // The full-path case is written without the prefix, so "GPIO:" is added here.
    const std::string name = c.ptt.starts_with("GPIO:") ? c.ptt : "GPIO:" + c.ptt;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << step.action << " " << step.channel);
      Perform(ptt, {name, c.dual, false}, step);
      EXPECT_EQ(Describe(Take(chip)), step.expected);
    }
  }
}

// Shutting down while both channels transmit: every line goes low before the port is let go,
// and nothing else touches the lines on the way.
TEST_F(PttShimTest, ShutdownMidTransmissionLowersEveryLineBeforeClosing) {
  const std::string parport = Placeholder("parport0").string();
  // The modem state expected while both channels key the serial port.
  const unsigned both = kRts | kDtr;
  struct Case {
    std::string ptt;
    std::string device;
    std::string keyed;  // the last call while both channels transmit
    std::vector<std::string> closing;
  };
  // On the parallel port, both channels keyed is 0x03 | 0xC0 = 195. Closing drops channel 1's bits
  // to reach 192, then channel 2's to reach 0. The serial port clears RTS (channel 1) before DTR.
  const Case cases[] = {
      {slave_, slave_, "TIOCMBIS " + std::to_string(kDtr) + " -> " + std::to_string(both),
       {"TIOCMBIC " + std::to_string(kRts) + " -> " + std::to_string(kDtr),
        "TIOCMBIC " + std::to_string(kDtr) + " -> 0", "close"}},
      {"LPT1", parport, "PPWDATA 195 -> 195",
       {"PPRDATA", "PPWDATA 192 -> 192", "PPRDATA", "PPWDATA 0 -> 0", "PPRELEASE", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptt);
    // Given the temp directory, so LPT1 resolves to the parport0 placeholder.
    PttController ptt(messages_, dir_.Path().string());
    test::TestStation s("ptt-shutdown",
                       "[Modem]\nModemType1=1\nModemType2=1\nDCDThreshold=0\n[Init]\nDualChan=1\nPTT=" + c.ptt +
                           "\n[AX25_A]\nPersist=255\n[AX25_B]\nPersist=255\n",
                       nullptr, &ptt);
    s.Tnc.Start();
    ASSERT_TRUE(ptt.PttPortOpen());
    const std::string frame = BuildFrame(std::string(200, 'x'), "APRS,N0CALL", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
    s.Tnc.TxList(1).push_back(frame);
    s.Tnc.TxList(2).push_back(frame);
    // Drops the calls made while the station opened the port.
    Take(c.device);
    // Up to 20 silent capture buffers are fed until both channels have started playback.
    for (int i = 0; i < 20 && !(s.Sound.PlaybackOpen[1] && s.Sound.PlaybackOpen[2]); ++i) s.Sound.CaptureSilence();
    ASSERT_TRUE(s.Sound.PlaybackOpen[1] && s.Sound.PlaybackOpen[2]);
    s.Sound.PlayOne(1);
    s.Sound.PlayOne(2);
    const std::vector<std::string> keying = Describe(Take(c.device));
    ASSERT_FALSE(keying.empty());
    EXPECT_EQ(keying.back(), c.keyed);

    // Shutdown alone must produce the whole closing sequence, with nothing between the lowering
    // and the release.
    s.Tnc.Shutdown();
    EXPECT_EQ(Describe(Take(c.device)), c.closing);
  }
}

}  // namespace
}  // namespace tonegate
