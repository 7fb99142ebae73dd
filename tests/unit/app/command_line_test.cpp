/*
 * Checks ParseCommandLine against a table of argument lists, each giving the action, the complaint
 * text (empty when there is none) and, for kRun, the option values that must come out.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tonegate {
namespace {

using Action = CommandLine::Action;

struct LineCase {
  std::vector<std::string> Args;
  Action Do = Action::kRun;
  std::string Complaint;
  Options Run;
};

// Lets gtest name a failing case by its arguments, separated by blanks, instead of printing the
// struct's bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
  for (const std::string& arg : c.Args) *out << arg << ' ';
}

class CommandLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParse, GivesTheActionAndOptions) {
  const LineCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.Args);
  EXPECT_EQ(line.Do, c.Do);
  EXPECT_EQ(line.Complaint, c.Complaint);
  // Only kRun is compared for options, so cases for help, version, listing and errors can give {}
  // without saying what Run holds then.
  if (c.Do != Action::kRun) return;
  EXPECT_EQ(line.Run.Config, c.Run.Config);
  EXPECT_EQ(line.Run.AudioIn, c.Run.AudioIn);
  EXPECT_EQ(line.Run.AudioOut, c.Run.AudioOut);
  EXPECT_EQ(line.Run.Headless, c.Run.Headless);
  EXPECT_EQ(line.Run.Fast, c.Run.Fast);
  EXPECT_EQ(line.Run.Levels, c.Run.Levels);
}

// A value comes as the next argument or after '='. '-' is taken as a value, and an empty value
// after '=' counts as missing. --help wins over --headless, a near miss such as --list-device is
// not matched as a prefix, and a bare argument is refused even after --help.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineParse,
    ::testing::Values(
        LineCase{{}, Action::kRun, "", {}},
        LineCase{{"--headless", "--config", "a.ini", "--audio-in", "-", "--fast"},
                 Action::kRun,
                 "",
                 {"a.ini", "-", "", true, true}},
        LineCase{{"--config=b.ini", "--audio-out=out.wav"},
                 Action::kRun,
                 "",
                 {"b.ini", "", "out.wav", false, false}},
        LineCase{{"--levels", "--headless"}, Action::kRun, "", {"", "", "", false, true, true}},
        LineCase{{"--headless", "--help"}, Action::kHelp, "", {}}, LineCase{{"-h"}, Action::kHelp, "", {}},
        LineCase{{"--version"}, Action::kVersion, "", {}},
        LineCase{{"--list-devices"}, Action::kListDevices, "", {}},
        LineCase{{"--config"}, Action::kWrong, "option '--config' needs a value", {}},
        LineCase{{"--audio-in="}, Action::kWrong, "option '--audio-in' needs a value", {}},
        LineCase{{"--headless=yes"}, Action::kWrong, "option '--headless' takes no value", {}},
        LineCase{{"--list-device"}, Action::kWrong, "unknown option '--list-device'", {}},
        LineCase{{"-x"}, Action::kWrong, "unknown option '-x'", {}},
        LineCase{{"--help", "tonegate.ini"}, Action::kWrong, "unexpected argument 'tonegate.ini'", {}}));

}  // namespace
}  // namespace tonegate
