#pragma once

#include <string>
#include <vector>

#include "platform/alsa/alsa_devices.h"
#include "platform/ptt/ptt_port_list.h"

namespace tonegate {

// The text of `tonegate --list-devices`: the sound devices with the names and numbers the
// settings take and what each can do, then the PTT ports with the value of PTT for each.
std::string DeviceListText(const std::vector<AlsaDeviceInfo>& sound, const std::vector<FoundPttPort>& ptt);

}  // namespace tonegate
