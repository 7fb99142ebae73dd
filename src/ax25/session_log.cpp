#include "ax25/session_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/clock.h"
#include "base/round.h"

namespace tonegate {
namespace {

constexpr double kSecondsPerDay = 86'400;

constexpr const char* kHeader =
    "Mycall    CorrCall  TXPkt  TXByte    RXPkt  RXByte    FCPkt  TXCPS RXCPS T.CPS Begin session     "
    "SesTime\r\n"
    "--------  --------- ------ --------- ------ --------- ------ ----- ----- ----- ----------------- "
    "--------\r\n";

// Left-aligned and cut to the width, followed by the column separator.
std::string Column(const std::string& value, std::size_t width) {
  return (value + std::string(9, ' ')).substr(0, width) + ' ';
}

std::string Column(std::int64_t value, std::size_t width) {
  return Column(std::to_string(value), width);
}

std::string EntryLine(const SessionLogEntry& entry, double seconds) {
  const double txRate = entry.TXByte / seconds;
  const double rxRate = entry.RXByte / seconds;
  // The duration shows as a time of day: whole days drop out.
  return Column(entry.MyCall, 9) + Column(entry.DestCall, 9) + Column(entry.TXPkt, 6) +
         Column(entry.TXByte, 9) + Column(entry.RXPkt, 6) + Column(entry.RXByte, 9) + Column(entry.FCPkt, 6) +
         Column(Round(txRate), 5) + Column(Round(rxRate), 5) + Column(Round(txRate + rxRate), 5) +
         DateTimeText(CivilFromDateTime(entry.BeginTime)) + ' ' +
         TimeText(CivilFromDateTime(entry.EndTime - entry.BeginTime)) + "\r\n";
}

}  // namespace

std::optional<std::string> WriteSessionLog(const SessionLogEntry& entry, bool statLog,
                                           const std::filesystem::path& file) {
  if (!statLog) return std::nullopt;
  const double seconds = (entry.EndTime - entry.BeginTime) * kSecondsPerDay;
  // Written so that a NaN time is skipped like a link shorter than a second.
  if (!(seconds >= 1)) return std::nullopt;
  const std::string line = EntryLine(entry, seconds);

  const auto failure = [&file](const std::string& reason) {
    return "Cannot write the statistics log " + file.string() + ": " + reason;
  };
  std::error_code error;
  const bool exists = std::filesystem::exists(file, error);
  if (error) return failure(error.message());
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!exists) out << kHeader;
  if (entry.TXByte > 0 || entry.RXByte > 0) out << line;
  // A full disk shows only when the buffered text is handed to the system.
  out.flush();
  if (!out) return failure(errno != 0 ? std::strerror(errno) : "write error");
  return std::nullopt;
}

void SessionLog::Write(const SessionLogEntry& entry, bool statLog) {
  const std::optional<std::string> failure = WriteSessionLog(entry, statLog, file_);
  if (failure && !failing_ && messages_ != nullptr) messages_->ShowMessage(MessageKind::Error, *failure);
  if (statLog) failing_ = failure.has_value();
}

}  // namespace tonegate
