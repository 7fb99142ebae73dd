#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ax25/frame_codec.h"
#include "ax25/session_log.h"
#include "base/clock.h"
#include "base/per_channel.h"
#include "config/settings.h"
#include "link/ax25_port.h"

namespace tonegate {

// Link ports are the radio channels 1 and 2.
inline constexpr int kSessionsPerPort = 32;

// Limits that keep a misbehaving host or a jammed channel from growing memory without bound.
inline constexpr std::size_t kMaxRegisteredCalls = 1024;
inline constexpr std::size_t kMaxUserQueueBlocks = 4096;
inline constexpr std::size_t kMaxOutQueueFrames = 256;
// A link that makes no progress for this many times the time its retries take is given up,
// whatever the channel does.
inline constexpr double kStallFactor = 2;

// LinkConnected kinds.
inline constexpr int kConnectedOutgoing = 0;  // our SABM was answered by UA
inline constexpr int kConnectedIncoming = 1;  // a remote SABM opened the link
// LinkDisconnected kinds.
inline constexpr int kDisconnectedLocal = 0;     // ended by our host
inline constexpr int kDisconnectedRemote = 1;    // ended by the remote station
inline constexpr int kDisconnectedRetryOut = 2;  // given up after Retries polls or SABMs

// What the link layer tells the host side (the AGWPE server). pathText starts with the remote call,
// then our own call; the items may carry blank padding. Handlers must not call back into the
// LinkLayer.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  virtual void LinkConnected(LinkOwner owner, int port, int kind, const std::string& pathText) = 0;
  virtual void LinkDisconnected(LinkOwner owner, int port, int kind, const std::string& pathText) = 0;
  virtual void LinkData(LinkOwner owner, int port, std::uint8_t pid, const std::string& data,
                        const std::string& pathText) = 0;
};

// AX.25 connected mode: the session table, the state machine, window, acknowledgement, polling,
// timers and the sessions' output queues. Time comes only from the clock and from LinkTick.
class LinkLayer {
 public:
  // A statistics log that cannot be written is reported to messages, when given.
  LinkLayer(const Settings& settings, const Clock& clock, LinkEvents& events,
            std::filesystem::path statLogFile, MessageSink* messages = nullptr);

  // Sessions: port 1..2, index 0..31.
  TAX25Port& Session(int port, int index);
  const TAX25Port& Session(int port, int index) const;
  int ActiveSessionCount(int port) const;

  std::optional<int> FindFreeSession(int port) const;
  std::optional<int> FindSessionByCalls(int port, std::string_view myCall, std::string_view destCall) const;
  void ClearTimers(int port, int index);
  void StartConnect(int port, int index, std::string pathText);
  void Disconnect(LinkOwner owner, int port, int index, const std::string& pathText, int kind);

  // Registered calls: incoming links to them belong to the registering client.
  bool RegisterCall(LinkOwner owner, std::string_view call);
  void UnregisterCall(std::string_view call);
  // The client went away: its registrations go, and its sessions become free without a frame or an event.
  void DropOwner(LinkOwner owner);
  LinkOwner OwnerOfCall(std::string_view call) const;

  // Host requests. Calls are call texts; digis are in the order the frames pass them.
  // Each returns false when nothing was done (no free or no matching session, a full queue).
  bool ConnectRequest(LinkOwner owner, int port, std::string_view myCall, std::string_view destCall,
                      const std::vector<std::string>& digis);
  bool DataRequest(int port, std::string_view myCall, std::string_view destCall, std::string data);
  bool DisconnectRequest(LinkOwner owner, int port, std::string_view myCall, std::string_view destCall);

  // Every received frame that passed the receive filters; info is DecodeFrame(frame).
  void ReceiveLinkFrame(int port, std::string_view frame, const FrameInfo& info);

  void QueueFrame(int port, int index, std::string frame);
  void SendPending(int port, int index, const std::string& pathText, std::uint8_t nr);
  void ReceiveI(LinkOwner owner, int port, int index, std::uint8_t pid, const std::string& pathText,
                const std::string& info, std::uint8_t nr, std::uint8_t ns, std::uint8_t pf);
  void ReceiveRR(int port, int index, const std::string& pathText, bool command, std::uint8_t pf,
                 std::uint8_t nr);
  void ReceiveRNR(int port, int index, const std::string& pathText, bool command, std::uint8_t pf,
                  std::uint8_t nr);
  void ReceiveREJ(int port, int index, const std::string& pathText, bool command, std::uint8_t pf,
                  std::uint8_t nr);
  void Poll(int port, int index, std::string pathText);
  // The channel access calls this just before it moves the session's whole OutQueue to the
  // transmitter; from then on the peer may acknowledge the I frames in it.
  void OptimizeOutQueue(int port, int index);
  // Once per 100 ms tick; playing tells which channels are transmitting.
  void LinkTick(const PerChannel<bool>& playing);

 private:
  struct Registration {
    std::string Call;
    LinkOwner Owner;
  };

  static std::string WithDigis(std::string pathText, const std::string& digiPath);
  const ChannelSettings& Config(int port) const { return settings_.Channel[port]; }
  std::optional<int> FindSession(int port, std::string_view path) const;
  bool SameCallsOtherPath(int port, std::string_view path) const;
  bool IsRegisteredDest(std::string_view path) const;

  void HandleSABM(LinkOwner owner, int port, int index, const std::string& reply);
  void HandleUA(LinkOwner owner, int port, int index, const std::string& reply);
  void HandleDISC(LinkOwner owner, int port, int index, const std::string& reply);
  void HandleDM(LinkOwner owner, int port, int index, const std::string& reply);
  void HandleFRMR(LinkOwner owner, int port, int index, const std::string& reply);
  void HandleSABME(LinkOwner owner, int port, int index, const std::string& reply);
  void AnswerTEST(int port, int index, const std::string& reply, std::string_view frame,
                  const FrameInfo& info);
  void RejectCommand(int port, int index, const std::string& reply, std::string_view frame,
                     const FrameInfo& info);
  void ResetSession(int port, int index);
  void EndLink(LinkOwner owner, int port, int index, const std::string& pathText);
  void FreeSilently(int port, int index);
  void SendDM(int port, int index, const std::string& pathText);
  void WriteStatistics(const TAX25Port& session);

  void FillWindow(int port, int index);
  void SendWindow(int port, int index, const std::string& pathText);
  void QueueIFrame(int port, int index, const std::string& pathText, std::size_t windowIndex,
                   std::uint8_t pf);
  void QueueSFrame(int port, int index, const std::string& pathText, std::uint8_t kind, std::uint8_t pf,
                   std::uint8_t command);
  void AckUpTo(int port, int index, std::uint8_t nr);
  void PurgeIFrames(int port, int index);
  void CollectFrame(int port, int index, std::uint8_t ns, const std::string& info);
  std::string DrainCollector(int port, int index);
  int CollectorReach(int port) const;
  void TickSession(int port, int index, double t1, bool playing);

  const Settings& settings_;
  const Clock& clock_;
  LinkEvents& events_;
  SessionLog statLog_;
  PerChannel<std::array<TAX25Port, kSessionsPerPort>> sessions_;
  std::vector<Registration> registeredCalls_;
};

}  // namespace tonegate
