#include "platform/ptt/rig_ptt.h"

#include <hamlib/rig.h>

#include <cerrno>
#include <cstring>

#include "platform/ptt/ptt_options.h"

namespace tonegate {

namespace {

// Hamlib's message for an error code, without the debug trace rigerror adds.
std::string RigError(int code) {
  const std::string text = ::rigerror2(code);
  return text.substr(0, text.find('\n'));
}

bool SetConf(RIG* rig, const char* name, const std::string& value) {
  const token_t token = ::rig_token_lookup(rig, name);
  return token != RIG_CONF_END && ::rig_set_conf(rig, token, value.c_str()) == RIG_OK;
}

}  // namespace

OpenedLines RigPtt::OpenRig(std::string_view options) {
  const std::vector<std::string> fields = SplitFields(options, ':');
  if (fields.size() < 3 || !fields[0].empty() || fields[2].empty()) return OpenFailed("expected RIG:model:device[:baud]");
  const std::optional<unsigned> model = FieldNumber(fields[1], 1, 999999);
  // A serial device may have its speed after it; a radio on the network is host:port.
  const bool serial = fields[2].starts_with('/');
  const bool valid = serial ? fields.size() == 3 || (fields.size() == 4 && FieldNumber(fields[3], 1, 4000000))
                            : fields.size() <= 4;
  if (!model || !valid) return OpenFailed("expected RIG:model:device[:baud]");
  if (!serial) return Open(static_cast<int>(*model), std::string(options.substr(fields[1].size() + 2)), "");
  return Open(static_cast<int>(*model), fields[2], fields.size() == 4 ? fields[3] : "");
}

OpenedLines RigPtt::OpenRigctld(std::string_view options) {
  const std::vector<std::string> fields = SplitFields(options, ':');
  if (fields.size() != 3 || !fields[0].empty() || fields[1].empty() || !FieldNumber(fields[2], 1, 65535)) {
    return OpenFailed("expected RIGCTLD:host:port");
  }
  return Open(RIG_MODEL_NETRIGCTL, fields[1] + ":" + fields[2], "");
}

OpenedLines RigPtt::Open(int model, const std::string& path, const std::string& baud) {
  // Hamlib reports through its own stderr trace otherwise; we report what matters ourselves.
  ::rig_set_debug(RIG_DEBUG_NONE);
  RIG* rig = ::rig_init(static_cast<rig_model_t>(model));
  if (rig == nullptr) return OpenFailed("Hamlib knows no radio model " + std::to_string(model));
  std::unique_ptr<RigPtt> ptt(new RigPtt(rig));
  if (!SetConf(rig, "rig_pathname", path) || (!baud.empty() && !SetConf(rig, "serial_speed", baud))) {
    return OpenFailed("Hamlib does not take " + path + (baud.empty() ? "" : " at " + baud + " baud"));
  }
  // Bounded waits: a radio that does not answer must not stall the TNC for long.
  SetConf(rig, "timeout", "1000");
  SetConf(rig, "retry", "0");
  errno = 0;
  if (const int error = ::rig_open(rig); error != RIG_OK) {
    // Hamlib says "IO error" alone; the system's reason is what tells the user what to mend.
    const int cause = errno;
    return OpenFailed(RigError(error) + (cause != 0 ? std::string(": ") + std::strerror(cause) : ""));
  }
  ptt->open_ = true;
  if (const int error = ::rig_set_ptt(rig, RIG_VFO_CURR, RIG_PTT_OFF); error != RIG_OK) {
    return OpenFailed("PTT: " + RigError(error));
  }
  return {std::move(ptt), {}};
}

RigPtt::~RigPtt() {
  if (open_) ::rig_close(rig_);
  ::rig_cleanup(rig_);
}

void RigPtt::SetLine(int, bool on) {
  ::rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
}

}  // namespace tonegate
