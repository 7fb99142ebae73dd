/*
 * Builds the device listing. ListAlsaDevices merges the capture and playback name lists from
 * AlsaDeviceNames: capture order comes first, and names found only in playback are appended. It
 * looks up each name's description in the hint table and probes each direction the name appears in
 * by briefly opening it with Capabilities. A probe failure becomes text in the listing rather than
 * an error, with alsa-lib's own reports gathered by an AlsaErrorCapture scope. While the probes
 * run, SilencedStderr points the process's stderr at /dev/null.
 */
#include "platform/alsa/alsa_devices.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/alsa/alsa_errors.h"
#include "platform/alsa/alsa_streams.h"

namespace tonegate {
namespace {

// Collapses a range to one number when both ends match: (2, 2) gives "2" and (8000, 48000) gives
// "8000-48000".
std::string Range(unsigned low, unsigned high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

std::string Capabilities(const std::string& name, snd_pcm_stream_t direction) {
  const AlsaErrorCapture alsa;
  snd_pcm_t* pcm = nullptr;
  // Opening non-blocking makes a device held by another program fail at once instead of waiting.
  // The capture scope above collects alsa-lib's report of that failure.
  int err = snd_pcm_open(&pcm, name.c_str(), direction, SND_PCM_NONBLOCK);
  if (err < 0) {
    const std::string reason = alsa.Reason();
    // The ALSA part is appended only when alsa-lib reported something during the open.
    return std::string("cannot open: ") + snd_strerror(err) +
           (reason.empty() ? "" : " (ALSA: " + reason + ")");
  }
  // From here on, the owners release the PCM and the parameter block on every return path.
  const std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> owner(pcm, snd_pcm_close);
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_malloc(&hw);
  const std::unique_ptr<snd_pcm_hw_params_t, void (*)(snd_pcm_hw_params_t*)> hwOwner(hw,
                                                                                     snd_pcm_hw_params_free);
  // The unrestricted configuration space gives the device's full channel and rate limits, which
  // are read below.
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) return std::string("cannot ask: ") + snd_strerror(err);
  unsigned channelsLow = 0, channelsHigh = 0, rateLow = 0, rateHigh = 0;
  snd_pcm_hw_params_get_channels_min(hw, &channelsLow);
  snd_pcm_hw_params_get_channels_max(hw, &channelsHigh);
  snd_pcm_hw_params_get_rate_min(hw, &rateLow, nullptr);
  snd_pcm_hw_params_get_rate_max(hw, &rateHigh, nullptr);
  // The plural follows the upper bound: (1, 2) reads "1-2 channels" and (1, 1) reads "1 channel".
  std::string text = Range(channelsLow, channelsHigh) + (channelsHigh == 1 ? " channel, " : " channels, ") +
                     Range(rateLow, rateHigh) + " Hz";
  // Flags devices that OpenAlsaPcm would reject, since it insists on 16-bit little-endian samples.
  if (snd_pcm_hw_params_test_format(pcm, hw, SND_PCM_FORMAT_S16_LE) != 0) text += ", no 16-bit samples";
  return text;
}

// One field of a hint on one line: ALSA breaks descriptions into lines.
std::string Hint(void* hint, const char* what) {
  // A missing field gives a null pointer; the loop then adds nothing and the text stays empty.
  char* value = snd_device_name_get_hint(hint, what);
  std::string text;
  for (const char* c = value; c != nullptr && *c != '\0'; ++c)
    text += *c == '\n' ? std::string(", ") : std::string(1, *c);
  free(value);
  return text;
}

// The descriptions of the devices the hints know ("default" has none there).
std::map<std::string, std::string> Descriptions() {
  const AlsaErrorCapture quiet;
  std::map<std::string, std::string> descriptions;
  void** hints = nullptr;
  // On failure the map is empty, and every device is listed with an empty description.
  if (snd_device_name_hint(-1, "pcm", &hints) != 0) return descriptions;
  // emplace keeps the first description when the hints name a device twice.
  for (void** hint = hints; *hint; ++hint) descriptions.emplace(Hint(*hint, "NAME"), Hint(*hint, "DESC"));
  snd_device_name_free_hint(hints);
  return descriptions;
}

// Keeps what plugins write straight to stderr out of the listing while it lives.
class SilencedStderr {
 public:
  // saved_ keeps a duplicate of the real stderr descriptor so the destructor can put it back.
  SilencedStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  ~SilencedStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  int saved_;
};

}  // namespace

std::vector<AlsaDeviceInfo> ListAlsaDevices() {
  const std::vector<std::string> capture = AlsaDeviceNames(SND_PCM_STREAM_CAPTURE);
  const std::vector<std::string> playback = AlsaDeviceNames(SND_PCM_STREAM_PLAYBACK);
  // "default" heads both lists, so it stays first in the merged one.
  std::vector<std::string> names = capture;
  for (const std::string& name : playback) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  const std::map<std::string, std::string> descriptions = Descriptions();
  std::vector<AlsaDeviceInfo> devices;
  // Silencing starts only after the names and descriptions are gathered, and it lasts until
  // return, so it covers exactly the per-device probes.
  const SilencedStderr silence;
  for (const std::string& name : names) {
    const auto description = descriptions.find(name);
    AlsaDeviceInfo device{name, description != descriptions.end() ? description->second : "", {}, {}, {}, {}};
    // A name found in only one list leaves the other direction's number and text empty.
    if (const auto at = std::find(capture.begin(), capture.end(), name); at != capture.end()) {
      device.CaptureNumber = static_cast<std::size_t>(at - capture.begin());
      device.Capture = Capabilities(name, SND_PCM_STREAM_CAPTURE);
    }
    if (const auto at = std::find(playback.begin(), playback.end(), name); at != playback.end()) {
      device.PlaybackNumber = static_cast<std::size_t>(at - playback.begin());
      device.Playback = Capabilities(name, SND_PCM_STREAM_PLAYBACK);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace tonegate
