#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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
// created. File errors drop the entry silently, so that the link release that calls this always
// completes.
void WriteSessionLog(const SessionLogEntry& entry, bool statLog, const std::filesystem::path& file);

}  // namespace tonegate
