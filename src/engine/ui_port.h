#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ax25/monitor_line.h"
#include "base/messages.h"
#include "dsp/input_level.h"
#include "dsp/spectrum.h"

namespace tonegate {

// One row of the status table: the columns "MyCall" .. "Direction".
using StatusRow = std::vector<std::string>;

inline constexpr int kTrayIdle = 0;
inline constexpr int kTrayReceive = 1;
inline constexpr int kTrayTransmit = 2;

// What the engine shows: the desktop window implements it, the headless program prints.
class UiPort : public MessageSink {
 public:
  virtual void SetTitle(const std::string& title) = 0;
  // A channel's modem settings were applied: its selector, frequency box and markers follow.
  virtual void ModemApplied(int channel) = 0;
  virtual void AddMonitorLine(const MonitorLine& line) = 0;
  virtual void SetDcdLamp(int channel, bool busy) = 0;
  virtual void WaterfallLine(int channel, std::span<const std::uint8_t, kWaterfallWidth> levels) = 0;
  virtual void ShowTrayIcon(int icon) = 0;
  virtual void ShowStatusTable(const std::vector<StatusRow>& rows) = 0;
  // The input level meter of a channel, about ten times a second.
  virtual void ShowInputLevel(int channel, const LevelReading& reading) = 0;
};

}  // namespace tonegate
