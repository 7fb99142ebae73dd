#pragma once

#include <optional>
#include <vector>

#include "engine/ui_port.h"
#include "link/link_layer.h"

namespace tonegate {

inline constexpr int kStatusColumns = 11;

// The rows of the status table, redrawn on every 11th tick (about once a second), with the
// throughput columns sampled every 30 rows drawn.
class StatusTable {
 public:
  // Rows to show on a redraw; nothing between redraws. Writes the sessions' byte marks.
  std::optional<std::vector<StatusRow>> Refresh(LinkLayer& link);

 private:
  std::uint16_t refreshCounter_ = 0;
  std::uint16_t speedCounter_ = 0;
  std::vector<StatusRow> rows_;
};

}  // namespace tonegate
