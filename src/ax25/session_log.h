#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/messages.h"

namespace tonegate {

// The counters and times of one finished link. Date-time values count days, local time.
struct SessionLogEntry {
  std::string MyCall;
  std::string DestCall;
  std::int32_t TXPkt = 0;
  std::int32_t TXByte = 0;
  std::int32_t RXPkt = 0;
  std::int32_t RXByte = 0;
  std::int32_t FCPkt = 0;
  double BeginTime = 0;
  double EndTime = 0;
};

// The statistics log ("log.txt" in the current directory for the program): one line per link that
// lasted at least a second and carried payload, below two header lines written when the file is
// created. A file error drops the entry, so that the link release that calls this always
// completes, and is returned as the text to show.
std::optional<std::string> WriteSessionLog(const SessionLogEntry& entry, bool statLog,
                                           const std::filesystem::path& file);

// The statistics log of a running program: a log that cannot be written is reported once, and
// again only after it has worked in between, so a full disk does not bring a message per link.
class SessionLog {
 public:
  // Without messages failures go unreported.
  SessionLog(std::filesystem::path file, MessageSink* messages) : file_(std::move(file)), messages_(messages) {}
  void Write(const SessionLogEntry& entry, bool statLog);

 private:
  std::filesystem::path file_;
  MessageSink* messages_;
  bool failing_ = false;
};

}  // namespace tonegate
