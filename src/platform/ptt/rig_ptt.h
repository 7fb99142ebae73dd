#pragma once

#include <string>
#include <string_view>

#include "platform/ptt/ptt_lines.h"

struct s_rig;

namespace tonegate {

// PTT through a radio's CAT interface with Hamlib: the radio has one transmitter, keyed while
// either channel transmits. The names:
//   RIG:<model>:<device>[:<baud>]   a radio Hamlib drives itself (model number from rigctl -l);
//                                   device is a serial device, or host:port for a radio on the network
//   RIGCTLD:<host>:<port>           a radio shared through a running rigctld
// Every call waits for the radio's answer, at most about a second.
class RigPtt final : public PttLines {
 public:
  // options: what follows "RIG" or "RIGCTLD". Releases PTT once the radio answers.
  static OpenedLines OpenRig(std::string_view options);
  static OpenedLines OpenRigctld(std::string_view options);
  ~RigPtt() override;
  RigPtt(const RigPtt&) = delete;
  RigPtt& operator=(const RigPtt&) = delete;

  int LineCount() const override { return 1; }
  void SetLine(int line, bool on) override;

 private:
  explicit RigPtt(s_rig* rig) : rig_(rig) {}
  static OpenedLines Open(int model, const std::string& path, const std::string& baud);
  s_rig* rig_;
  bool open_ = false;
};

}  // namespace tonegate
