/*
 * Collects every non-free link session into rows for the status table, on one tick in eleven. The
 * rows are kept between redraws, and a throughput column is filled in from the byte counts against
 * marks stored back into the sessions.
 */
#include "engine/status_table.h"

#include <array>
#include <cstdlib>

#include "base/round.h"

namespace tonegate {
namespace {

constexpr std::array<const char*, 6> kStateTexts{"No link", "Link", "Chk link", "Wait ack", "Try link", "Try unlink"};

}  // namespace

std::optional<std::vector<StatusRow>> StatusTable::Refresh(LinkLayer& link) {
  // For ten calls in a row it returns nothing; the eleventh returns rows and resets the counter.
  if (refreshCounter_ < 10) {
    ++refreshCounter_;
    return std::nullopt;
  }
  refreshCounter_ = 0;

  std::vector<TAX25Port*> active;
  for (int port = 1; port <= kChannelCount; ++port) {
    for (int index = 0; index < kSessionsPerPort; ++index) {
      TAX25Port& session = link.Session(port, index);
      if (session.State != kStateFree) active.push_back(&session);
    }
  }
  // The grid keeps its cells between redraws; at least one (empty) row stays.
  rows_.resize(std::max<std::size_t>(active.size(), 1), StatusRow(kStatusColumns));
  // With no active sessions the single kept row is blanked, so stale session text is not shown.
  if (active.empty()) rows_[0] = StatusRow(kStatusColumns);

  std::string stateText;
  for (std::size_t r = 0; r < active.size(); ++r) {
    TAX25Port& s = *active[r];
    StatusRow& row = rows_[r];
    row[0] = s.MyCall;
    row[1] = s.DestCall;
    // A state outside 1..5 keeps the text of the row before.
    if (s.State >= 1 && s.State <= 5) stateText = kStateTexts[s.State];
    row[2] = stateText;
    row[3] = std::to_string(s.TXPkt);
    row[4] = std::to_string(s.TXByte);
    row[5] = std::to_string(s.RXPkt);
    row[6] = std::to_string(s.RXByte);
    row[7] = std::to_string(s.FCPkt);
    row[10] = s.Direction;
    // speedCounter_ advances once per row drawn, so only the row on which it reaches 30 gets its
    // throughput cells rewritten and its marks reset. For example, TXByte 3000 against a mark of
    // 1500 gives 1500 / 30 = 50.
    if (speedCounter_ == 30) {
      speedCounter_ = 0;
      row[8] = std::to_string(Round(std::abs(static_cast<double>(s.TXByte) - s.TXByteMark) / 30.0));
      row[9] = std::to_string(Round(std::abs(static_cast<double>(s.RXByte) - s.RXByteMark) / 30.0));
      s.RXByteMark = s.RXByte;
      s.TXByteMark = s.TXByte;
    } else {
      ++speedCounter_;
    }
  }
  return rows_;
}

}  // namespace tonegate
