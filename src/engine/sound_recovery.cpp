// A sound device that fails for good (a USB sound card reset or pulled, its sound server gone):
// the TNC keeps running with its servers, clients, links and waiting frames, the transmitter is
// released, and the device is reopened by name until it is back.
#include "engine/engine.h"

namespace tonegate {
namespace {

// Capture is tried again every 3 s (timer ticks of 100 ms).
constexpr int kReopenTicks = 30;

}  // namespace

void Engine::TimerFired() {
  TickFlag = 3;
  if (!lostCapture_.empty() && --reopenTicks_ <= 0) ReopenCapture();
}

void Engine::CaptureFailed(const std::string& device, const std::string& reason) {
  if (!captureOpen_) return;
  captureOpen_ = false;  // the port has closed it
  lostCapture_ = device;
  reopenTicks_ = kReopenTicks;
  ReportSoundLost(device, "input: " + reason);
}

void Engine::PlaybackFailed(int channel, const std::string& device, const std::string& reason) {
  PlaybackChannel& p = playback_[channel];
  if (p.PlaybackState != kPlaybackPlaying) return;
  p.PlaybackState = kPlaybackIdle;  // the port has closed it
  PttOff(channel);
  // The frames not yet taken stay queued; transmitting waits as after a failed opening.
  p.RetryWait = kPlaybackRetryBuffers;
  lostPlayback_ = device;
  ReportSoundLost(device, "output: " + reason);
}

void Engine::ReopenCapture() {
  reopenTicks_ = kReopenTicks;
  if (ports_.Sound.OpenCapture({0, lostCapture_}, settings_.RXSampleRate, settings_.RXBufNumber)) return;
  captureOpen_ = true;
  const std::string device = std::move(lostCapture_);
  lostCapture_.clear();
  // The device is back as a whole: waiting frames may go at the next chance.
  for (PlaybackChannel& p : playback_) p.RetryWait = 0;
  ReportSoundBack(device);
}

void Engine::ReportSoundLost(const std::string& device, const std::string& reason) {
  if (soundLost_) return;
  soundLost_ = true;
  ports_.Ui.ShowMessage(MessageKind::Error, "Sound device " + device + " failed (" + reason +
                                                "); Tonegate keeps running and reopens it when it is back");
}

void Engine::ReportSoundBack(const std::string& device) {
  if (!soundLost_) return;
  soundLost_ = false;
  ports_.Ui.ShowMessage(MessageKind::Information, "Sound device " + device + " is back");
}

}  // namespace tonegate
