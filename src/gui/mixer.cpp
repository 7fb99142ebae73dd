/*
 * Picks the command that opens a mixer on the playback or capture view, asking the installed
 * callback about each candidate in turn. pavucontrol wins whenever it is present. Otherwise
 * alsamixer is wrapped in the first terminal found from a fixed order of preference, and nullopt
 * means that neither route is available.
 */
#include "gui/mixer.h"

namespace tonegate {

std::optional<MixerCommand> ChooseMixer(MixerView view,
                                        const std::function<bool(const QString&)>& installed) {
  const bool playback = view == MixerView::kPlayback;
  if (installed(QStringLiteral("pavucontrol"))) {
    // Its third page holds the output devices, the fourth the input devices.
    return MixerCommand{QStringLiteral("pavucontrol"),
                        {playback ? QStringLiteral("--tab=3") : QStringLiteral("--tab=4")}};
  }
  if (!installed(QStringLiteral("alsamixer"))) return std::nullopt;
  const QStringList alsamixer{QStringLiteral("alsamixer"), QStringLiteral("-V"),
                              playback ? QStringLiteral("playback") : QStringLiteral("capture")};
  for (const char* terminal :
       {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
    const QString name = QString::fromLatin1(terminal);
    if (!installed(name)) continue;
    // gnome-terminal takes the command after "--"; the others after "-e".
    const QString separator =
        name == QLatin1String("gnome-terminal") ? QStringLiteral("--") : QStringLiteral("-e");
    // For example, with only xterm installed and the playback view, the program is xterm and the
    // arguments are -e alsamixer -V playback.
    return MixerCommand{name, QStringList{separator} + alsamixer};
  }
  return std::nullopt;
}

}  // namespace tonegate
