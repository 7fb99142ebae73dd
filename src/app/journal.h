#pragma once

#include <string>
#include <string_view>

namespace tonegate {

// Syslog priorities, as the journal reads them from a line's "<N>" prefix.
inline constexpr int kPriorityError = 3;
inline constexpr int kPriorityWarning = 4;
inline constexpr int kPriorityNotice = 5;
inline constexpr int kPriorityInfo = 6;

// Whether the descriptor is connected to systemd's journal: systemd names that connection's
// device and inode in JOURNAL_STREAM.
bool WritesToJournal(int fd);

// Text as lines for the output: CRs dropped, lines separated by LF, none after the last (the
// writer ends the line). For the journal every line starts with its priority, so that errors
// stand apart from the monitor lines (journalctl -p err) and no line takes its priority from
// text received over the air.
std::string OutputLines(std::string_view text, int priority, bool journal);

}  // namespace tonegate
