/*
 * Implements SoundPort on top of the stream classes. OpenCapture and OpenPlayback resolve a device
 * to a name, open a PCM with OpenAlsaPcm and hand it to an AlsaCapture or AlsaPlayback, whose I/O
 * thread calls back. Each callback is re-posted as a queued call on context_, so CaptureReady,
 * CaptureLost, PlaybackDone and PlaybackLost run on the owner's thread. Every open takes a fresh
 * id from nextId_, and the handlers compare it with captureId_, streamId_ or voiceId_ to drop
 * events from streams or voices that have since been closed or replaced. Two playback channels on
 * the same device and rate may share one AlsaPlayback, each as a voice.
 */
#include "platform/alsa/alsa_sound.h"

#include <QMetaObject>
#include <QObject>

#include "platform/alsa/alsa_streams.h"

namespace tonegate {

namespace {

// ALSA's library prints its own errors on stderr; we report them ourselves, once, and a device
// that went away is tried again every few seconds, which would repeat them each time.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

AlsaSound::AlsaSound(Mixing mixing)
    : mixing_(mixing), counters_(std::make_shared<AlsaCounters>()), context_(std::make_unique<QObject>()) {
  // Replaces alsa-lib's process-wide error handler with one that drops every report.
  snd_lib_error_set_handler(QuietAlsaError);
}

AlsaSound::~AlsaSound() {
  // Streams close first so that their threads have been joined and post nothing more; deleting
  // context_ afterwards discards the calls still queued.
  CloseCapture();
  ClosePlayback(1);
  ClosePlayback(2);
  context_.reset();
}

std::vector<std::string> AlsaSound::CaptureDevices() {
  return AlsaDeviceNames(SND_PCM_STREAM_CAPTURE);
}
std::vector<std::string> AlsaSound::PlaybackDevices() {
  return AlsaDeviceNames(SND_PCM_STREAM_PLAYBACK);
}

std::optional<std::string> AlsaSound::DeviceName(const SoundDevice& device,
                                                 const std::vector<std::string>& list,
                                                 SoundError& error) const {
  // A name wins over an index. The list is only consulted for an unnamed device, where index 0 is
  // "default".
  if (!device.Name.empty()) return device.Name;
  if (device.Index < list.size()) return list[device.Index];
  // error is written only on this path; callers read it only when nullopt comes back.
  error = SoundError{2, "no sound device number " + std::to_string(device.Index)};
  return std::nullopt;
}

std::optional<SoundError> AlsaSound::OpenCapture(const SoundDevice& device, unsigned rate,
                                                 unsigned bufferCount) {
  // The previous capture is closed and its id cleared first, so events still queued from it fail
  // the id check in the handlers.
  CloseCapture();
  SoundError error;
  const std::optional<std::string> name =
      DeviceName(device, device.Name.empty() ? CaptureDevices() : std::vector<std::string>{}, error);
  if (!name) return error;
  auto pcm = OpenAlsaPcm(*name, SND_PCM_STREAM_CAPTURE, rate, bufferCount);
  if (auto* failure = std::get_if<SoundError>(&pcm)) return *failure;
  // Ids start at 1, so 0 in captureId_ means that no capture is open.
  const std::uint64_t id = nextId_++;
  captureId_ = id;
  capture_ = std::make_unique<AlsaCapture>(
      std::get<snd_pcm_t*>(pcm), rate, bufferCount, counters_,
      [this, id](std::vector<std::int16_t> buffer) {
        // This runs on the capture thread. The buffer travels inside the queued call, and
        // CaptureReady checks id before using it.
        QMetaObject::invokeMethod(
            context_.get(), [this, id, b = std::move(buffer)]() mutable { CaptureReady(id, std::move(b)); },
            Qt::QueuedConnection);
      },
      [this, id, device = *name](std::string reason) {
        // The resolved name is kept, so a failure names the device even when it was chosen by
        // index and can be reopened by that name.
        QMetaObject::invokeMethod(
            context_.get(), [this, id, device, reason] { CaptureLost(id, device, reason); }, Qt::QueuedConnection);
      });
  return std::nullopt;
}

void AlsaSound::CloseCapture() {
  capture_.reset();
  captureId_ = 0;
}

void AlsaSound::CaptureLost(std::uint64_t streamId, const std::string& device, const std::string& reason) {
  if (streamId != captureId_) return;
  CloseCapture();
  // CaptureFailed comes after the stream is closed, so the handler may reopen capture from inside
  // it.
  if (events_) events_->CaptureFailed(device, reason);
}

void AlsaSound::CaptureReady(std::uint64_t streamId, std::vector<std::int16_t> buffer) {
  // Buffers still queued from a lost or replaced stream are dropped here.
  if (streamId != captureId_ || !capture_) return;
  if (events_) events_->CaptureBufferReady(buffer, kBufferBytes);
  // The engine is done with the buffer once the call returns, unless it closed capture meanwhile.
  if (streamId == captureId_ && capture_) capture_->Returned();
}

std::optional<SoundError> AlsaSound::OpenPlayback(int channel, const SoundDevice& device, unsigned rate,
                                                  unsigned bufferCount) {
  if (!IsChannel(channel)) return SoundError{11, "no channel " + std::to_string(channel)};
  ClosePlayback(channel);
  SoundError error;
  const std::optional<std::string> name =
      DeviceName(device, device.Name.empty() ? PlaybackDevices() : std::vector<std::string>{}, error);
  if (!name) return error;
  const std::uint64_t id = nextId_++;
  // Channels are 1 and 2, so 3 - channel is the other one.
  const std::shared_ptr<AlsaPlayback>& other = playback_[3 - channel];
  // Joining is possible only where the other channel already plays the same device name at the
  // same rate.
  const bool canJoin = other && other->Device() == *name && other->Rate() == rate;
  // With kAlways, a joinable channel never opens a stream of its own. With kWhenBusy, a second
  // open is tried first. If it fails with code 4 (device already allocated) and the other channel
  // is joinable, the channel joins; any other failure is returned. For example, channel 1 plays
  // "hw:0" at 48000 Hz, channel 2's open of "hw:0" is refused as busy, and channel 2 then joins
  // channel 1's stream.
  if (!(canJoin && mixing_ == Mixing::kAlways)) {
    auto pcm = OpenAlsaPcm(*name, SND_PCM_STREAM_PLAYBACK, rate, bufferCount);
    if (auto* failure = std::get_if<SoundError>(&pcm); failure && !(canJoin && failure->Code == 4))
      return *failure;
    if (auto* opened = std::get_if<snd_pcm_t*>(&pcm)) {
      playback_[channel] = std::make_shared<AlsaPlayback>(
          *opened, *name, rate, counters_,
          [this](std::uint64_t voiceId, int ch) {
            QMetaObject::invokeMethod(
                context_.get(), [this, voiceId, ch] { PlaybackDone(voiceId, ch); }, Qt::QueuedConnection);
          },
          [this, id, device = *name](std::string reason) {
            QMetaObject::invokeMethod(
                context_.get(), [this, id, device, reason] { PlaybackLost(id, device, reason); },
                Qt::QueuedConnection);
          });
      // A stream of its own carries the same id as its voice.
      streamId_[channel] = id;
    }
  }
  // This is reached only when joining: the channel shares the other's AlsaPlayback and its stream
  // id, so losing that stream reports both channels.
  if (!playback_[channel]) {
    playback_[channel] = other;
    streamId_[channel] = streamId_[3 - channel];
  }
  // Even a joined channel gets a fresh voice id, so its done events stay apart from the other
  // channel's.
  voiceId_[channel] = id;
  playback_[channel]->AddVoice(id, channel);
  return std::nullopt;
}

void AlsaSound::QueuePlayback(int channel, std::span<const std::int16_t> interleaved) {
  if (!IsChannel(channel) || !playback_[channel]) return;
  playback_[channel]->Queue(voiceId_[channel], interleaved);
}

std::string AlsaSound::DeviceText(const SoundDevice& device, bool capture) {
  // An index past the list reads as, for example, "device 5 (not present)" when only two devices
  // exist.
  if (!device.Name.empty()) return "\"" + device.Name + "\"";
  const std::vector<std::string> list = capture ? CaptureDevices() : PlaybackDevices();
  if (device.Index < list.size()) return "\"" + list[device.Index] + "\"";
  return "device " + std::to_string(device.Index) + " (not present)";
}

void AlsaSound::ClosePlayback(int channel) {
  if (!IsChannel(channel) || !playback_[channel]) return;
  // Removing the voice first stops the stream from mixing it. Resetting the pointer then destroys
  // the stream only if the other channel no longer holds it.
  playback_[channel]->RemoveVoice(voiceId_[channel]);
  // The stream closes with its last voice.
  playback_[channel].reset();
  voiceId_[channel] = 0;
  streamId_[channel] = 0;
}

void AlsaSound::PlaybackLost(std::uint64_t streamId, const std::string& device, const std::string& reason) {
  // Every channel on the lost stream is closed and reported, which means both channels when they
  // are mixed.
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (!playback_[channel] || streamId_[channel] != streamId) continue;
    ClosePlayback(channel);
    if (events_) events_->PlaybackFailed(channel, device, reason);
  }
}

void AlsaSound::PlaybackDone(std::uint64_t voiceId, int channel) {
  // Done events of a closed or replaced voice are ignored, because voiceId_ is then 0 or a newer
  // id.
  if (voiceId_[channel] != voiceId || !events_) return;
  events_->PlaybackBufferDone(channel);
}

}  // namespace tonegate
