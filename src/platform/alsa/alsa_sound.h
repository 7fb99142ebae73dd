#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/per_channel.h"
#include "ports/ports.h"

class QObject;

namespace tonegate {

class AlsaCapture;
class AlsaPlayback;

// Counts of the glitches a stream recovered from.
struct AlsaCounters {
  // Capture audio lost: the device overran, or the engine held every buffer of the ring.
  std::atomic<std::uint64_t> CaptureOverruns{0};
  // Playback ran dry in the middle of a transmission (all queued audio played, then more came).
  std::atomic<std::uint64_t> PlaybackUnderruns{0};
};

// The sound card through ALSA. Each stream is moved by an I/O thread of its own; buffers and
// notifications reach the engine as queued calls on the thread that created this object, which
// must run a Qt event loop. A playback buffer is reported done when the device's delay says it
// has been played, so the end of a transmission is reported after its tail has left the device.
//
// Each channel plays on a stream of its own (a sound server mixes them). Where a device cannot be
// opened a second time (or always, with Mixing::kAlways), the second channel joins the stream of
// the first on the same device and rate and the two are mixed here, each on its own side; its
// audio then starts after what is already in the device, and when one of two mixed channels
// closes, what it already handed to the device plays out.
//
// A stream whose device fails for good (removed, its sound server gone) is closed and reported
// once through CaptureFailed/PlaybackFailed with the device's name, so it can be reopened by name.
class AlsaSound final : public SoundPort {
 public:
  enum class Mixing { kWhenBusy, kAlways };

  explicit AlsaSound(Mixing mixing = Mixing::kWhenBusy);
  ~AlsaSound() override;
  AlsaSound(const AlsaSound&) = delete;
  AlsaSound& operator=(const AlsaSound&) = delete;

  void SetEvents(SoundEvents* events) override { events_ = events; }
  // "default" first, then the other PCM devices ALSA knows for the direction.
  std::vector<std::string> CaptureDevices() override;
  std::vector<std::string> PlaybackDevices() override;
  std::optional<SoundError> OpenCapture(const SoundDevice& device, unsigned rate,
                                        unsigned bufferCount) override;
  void CloseCapture() override;
  std::optional<SoundError> OpenPlayback(int channel, const SoundDevice& device, unsigned rate,
                                         unsigned bufferCount) override;
  void QueuePlayback(int channel, std::span<const std::int16_t> interleaved) override;
  void ClosePlayback(int channel) override;
  std::string DeviceText(const SoundDevice& device, bool capture) override;

  std::uint64_t CaptureOverruns() const { return counters_->CaptureOverruns; }
  std::uint64_t PlaybackUnderruns() const { return counters_->PlaybackUnderruns; }

 private:
  std::optional<std::string> DeviceName(const SoundDevice& device, const std::vector<std::string>& list,
                                        SoundError& error) const;
  void CaptureReady(std::uint64_t streamId, std::vector<std::int16_t> buffer);
  void CaptureLost(std::uint64_t streamId, const std::string& device, const std::string& reason);
  void PlaybackDone(std::uint64_t voiceId, int channel);
  void PlaybackLost(std::uint64_t streamId, const std::string& device, const std::string& reason);

  Mixing mixing_;
  SoundEvents* events_ = nullptr;
  std::shared_ptr<AlsaCounters> counters_;
  std::unique_ptr<QObject> context_;  // receives the queued events; deleting it cancels them
  std::unique_ptr<AlsaCapture> capture_;
  std::uint64_t captureId_ = 0;
  PerChannel<std::shared_ptr<AlsaPlayback>> playback_;
  PerChannel<std::uint64_t> voiceId_;
  PerChannel<std::uint64_t> streamId_;  // the stream a channel plays on, shared when mixed
  std::uint64_t nextId_ = 1;
};

}  // namespace tonegate
