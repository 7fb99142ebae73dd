#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tonegate {

// One PCM device as `tonegate --list-devices` shows it.
struct AlsaDeviceInfo {
  std::string Name;         // what SndRXDeviceName / SndTXDeviceName take
  std::string Description;  // ALSA's description, on one line
  // Its place in the capture and playback lists, which SndRXDevice / SndTXDevice count in.
  std::optional<std::size_t> CaptureNumber;
  std::optional<std::size_t> PlaybackNumber;
  // What the device offers in each direction ("2 channels, 8000-48000 Hz"), or why it cannot
  // be opened.
  std::string Capture;
  std::string Playback;
};

// Every device of the capture and playback lists, each opened briefly to ask what it can do.
// Call it before any audio stream runs: some plugins (JACK) write to stderr on their own, which
// is kept out of the listing for the time of the probe.
std::vector<AlsaDeviceInfo> ListAlsaDevices();

}  // namespace tonegate
