#pragma once

// The engine talks to the operating system through these ports. platform/ implements them
// on ALSA, files, termios, ppdev and Qt Network; tests implement them with fakes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonegate {

// ---------------------------------------------------------------------------------------------
// Sound

inline constexpr int kBufferFrames = 512;  // stereo frames per capture and per playback buffer
inline constexpr int kBufferSamples = 2 * kBufferFrames;
inline constexpr int kBufferBytes = kBufferSamples * 2;

// Why a stream could not be opened. Code follows the classic wave-interface numbering that the
// user-visible texts are keyed on (1 unspecified, 2 device ID out of range, 4 device already
// allocated, 6 no device driver present, 7 memory allocation error / incorrect samplerate,
// 8 function isn't supported, 11 invalid parameter; anything else "unknown error");
// Reason is the sound system's own explanation.
struct SoundError {
  int Code = 1;
  std::string Reason;
};

// A device is chosen by its position in the device list (0 = the system default), unless a
// name is given, which wins.
struct SoundDevice {
  std::uint32_t Index = 0;
  std::string Name;
};

class SoundEvents {
 public:
  virtual ~SoundEvents() = default;
  // One captured buffer: kBufferFrames interleaved left/right 16-bit frames. byteCount is the
  // number of bytes the device really recorded into it (kBufferBytes for a full buffer).
  virtual void CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) = 0;
  // The oldest queued playback buffer of the channel has been played (not merely handed to the
  // driver). Reported once per queued buffer, in queue order.
  virtual void PlaybackBufferDone(int channel) = 0;
  // The capture stream failed for good (its device went away) and is closed; device is the name
  // it was opened by, which opens it again once it is back.
  virtual void CaptureFailed(const std::string& device, const std::string& reason) = 0;
  // The channel's playback stream failed for good and is closed; its queued buffers are never
  // reported played.
  virtual void PlaybackFailed(int channel, const std::string& device, const std::string& reason) = 0;
};

// Every event is delivered on the engine's thread, one at a time, never from inside a call
// into the port.
class SoundPort {
 public:
  virtual ~SoundPort() = default;
  virtual void SetEvents(SoundEvents* events) = 0;

  virtual std::vector<std::string> CaptureDevices() = 0;
  virtual std::vector<std::string> PlaybackDevices() = 0;

  // 16-bit stereo at the given rate; bufferCount buffers of kBufferFrames frames in the ring.
  virtual std::optional<SoundError> OpenCapture(const SoundDevice& device, unsigned rate,
                                                unsigned bufferCount) = 0;
  // Buffers still on their way are dropped.
  virtual void CloseCapture() = 0;

  // One playback stream per channel; the channel's samples already sit on its own side of
  // each stereo frame (the other side is zero, or a copy with single channel output).
  virtual std::optional<SoundError> OpenPlayback(int channel, const SoundDevice& device, unsigned rate,
                                                 unsigned bufferCount) = 0;
  virtual void QueuePlayback(int channel, std::span<const std::int16_t> interleaved) = 0;
  // Abandons whatever is still queued; no further PlaybackBufferDone for this stream.
  virtual void ClosePlayback(int channel) = 0;

  // The device a stream of that direction opens, as the operator knows it (a device's name, a
  // file, a pipe), quoted where it is a name.
  virtual std::string DeviceText(const SoundDevice& device, bool /*capture*/) {
    return device.Name.empty() ? "device " + std::to_string(device.Index) : "\"" + device.Name + "\"";
  }
};

// ---------------------------------------------------------------------------------------------
// PTT

struct PttSettings {
  // "NONE", "COM1".."COM15", "LPT1".."LPT3", a serial device path "/dev/...", or one of the kinds
  // beyond serial and parallel ports: "CM108...", "GPIO:...", "RIG:...", "RIGCTLD:...".
  std::string PTT = "NONE";
  bool DualPTT = true;
  bool SwapPTTPins = false;
};

class PttPort {
 public:
  virtual ~PttPort() = default;
  // Opens the port the settings name; a failure is reported as "Cannot open port: " + name + the
  // reason in brackets, and leaves PTT off while everything else runs.
  virtual void OpenPttPort(const PttSettings& settings) = 0;
  // Lowers every line, then closes the port.
  virtual void ClosePttPort() = 0;
  virtual bool PttPortOpen() const = 0;
  virtual void PttOn(int channel) = 0;
  virtual void PttOff(int channel) = 0;
  // PTT devices present besides the fixed names (USB serial adapters, USB sound chips with PTT
  // pins), as names OpenPttPort takes.
  virtual std::vector<std::string> FoundPorts() const { return {}; }
};

// ---------------------------------------------------------------------------------------------
// Host transport (one per TCP server)

using ConnectionId = std::int64_t;

class TransportEvents {
 public:
  virtual ~TransportEvents() = default;
  virtual void ClientConnected(ConnectionId connection) = 0;
  // Everything readable at once, as one byte string.
  virtual void BytesReceived(ConnectionId connection, std::string_view bytes) = 0;
  // On disconnect and on a socket error; reported once per connection.
  virtual void ClientGone(ConnectionId connection) = 0;
};

class HostTransport {
 public:
  virtual ~HostTransport() = default;
  virtual void SetEvents(TransportEvents* events) = 0;
  // False when the address or port cannot be opened (for example, it is in use).
  virtual bool Listen(const std::string& bindAddress, std::uint16_t port) = 0;
  // After a failed Listen whose cause is not the port (a bind address that names nothing), the
  // message that says so; empty otherwise.
  virtual std::string ListenFailure() const { return {}; }
  virtual void StopListening() = 0;
  // Errors are swallowed; a client whose unsent output grows past a bound is disconnected.
  virtual void Send(ConnectionId connection, std::string_view bytes) = 0;
  virtual void Close(ConnectionId connection) = 0;
  // The open connections in the order they were accepted.
  virtual std::vector<ConnectionId> Connections() const = 0;
  // Where an open connection comes from, for the operator ("127.0.0.1:40312"); empty when unknown.
  virtual std::string PeerAddress(ConnectionId) const { return {}; }
};

// A host on a serial line beside a server's TCP connections (a pseudo-terminal, or a real
// serial device): its connection appears among the server transport's, for as long as it is open.
class SerialLinkPort {
 public:
  virtual ~SerialLinkPort() = default;
  // Opens the line the setting names; the reason when it cannot.
  virtual std::optional<std::string> OpenLink(const std::string& setting) = 0;
  virtual void CloseLink() = 0;
};

// ---------------------------------------------------------------------------------------------
// The process

class SystemPort {
 public:
  virtual ~SystemPort() = default;
  // The periodic 100 ms timer; each period ends in Engine::TimerFired.
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
  // Priority 0 Normal, 1 Above Normal, 2 Highest, 3 Real Time, as far as the system allows.
  virtual void ApplyPriority(std::uint8_t priority) = 0;
};

}  // namespace tonegate
