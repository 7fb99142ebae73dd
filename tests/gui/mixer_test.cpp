// Which mixer "Output volume" and "Input Volume" start.
#include "gui/mixer.h"

#include <gtest/gtest.h>

#include <set>

namespace tonegate {
namespace {

// Checks ChooseMixer against a table of installed-program sets. For each case, the lambda reports
// a program as installed only if it is in the case's set. The chosen command is joined with spaces
// and compared with the expected string. pavucontrol wins whenever present, then alsamixer inside
// a terminal, and nothing is chosen without both alsamixer and a terminal.
struct MixerCase {
  std::set<QString> Installed;
  MixerView View;
  QString Expected;  // program and arguments; empty: none
};

TEST(MixerTest, PavucontrolFirstThenAlsamixerInATerminal) {
  // Playback maps to pavucontrol tab 3 and capture to tab 4. x-terminal-emulator wins over xterm
  // when both are present. gnome-terminal takes "--" where the other terminals take "-e".
  const MixerCase cases[] = {
      {{"pavucontrol", "alsamixer", "x-terminal-emulator"}, MixerView::kPlayback, "pavucontrol --tab=3"},
      {{"pavucontrol"}, MixerView::kCapture, "pavucontrol --tab=4"},
      {{"alsamixer", "x-terminal-emulator", "xterm"},
       MixerView::kPlayback,
       "x-terminal-emulator -e alsamixer -V playback"},
      {{"alsamixer", "gnome-terminal"}, MixerView::kCapture, "gnome-terminal -- alsamixer -V capture"},
      {{"alsamixer", "xterm"}, MixerView::kCapture, "xterm -e alsamixer -V capture"},
      {{"alsamixer"}, MixerView::kPlayback, ""},
      {{"xterm"}, MixerView::kPlayback, ""},
      {{}, MixerView::kCapture, ""},
  };
  for (const MixerCase& c : cases) {
    const std::optional<MixerCommand> mixer =
        ChooseMixer(c.View, [&](const QString& name) { return c.Installed.count(name) > 0; });
    // A missing command becomes an empty QString, so an empty Expected means ChooseMixer returned
    // no value.
    const QString got = mixer ? (QStringList{mixer->Program} + mixer->Arguments).join(' ') : QString();
    EXPECT_EQ(got, c.Expected);
  }
}

}  // namespace
}  // namespace tonegate
