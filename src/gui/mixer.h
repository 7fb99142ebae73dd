#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tonegate {

enum class MixerView { kPlayback, kCapture };

struct MixerCommand {
  QString Program;
  QStringList Arguments;
};

// The mixer to start for a view: pavucontrol on its output or input devices page where it is
// installed, otherwise alsamixer in a terminal. installed tells whether a program is on the path.
std::optional<MixerCommand> ChooseMixer(MixerView view, const std::function<bool(const QString&)>& installed);

inline constexpr const char* kNoMixerMessage =
    "No mixer program found. Install pavucontrol, or alsa-utils (alsamixer) and a terminal emulator.";

}  // namespace tonegate
