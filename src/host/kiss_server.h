#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame_list.h"
#include "base/per_channel.h"
#include "config/settings.h"
#include "engine/ports.h"

// The KISS server: hosts exchange whole AX.25 frames (without FCS) framed by FEND, with the
// KISS port in the high nibble of the command byte. Command 0 carries a frame; command 12
// carries a frame tagged with a two-byte identifier, which comes back to every client once
// the frame has been on the air. Parameter commands are accepted and ignored.

namespace tonegate {

inline constexpr char kFend = '\xC0';
inline constexpr char kFesc = '\xDB';
inline constexpr char kTfend = '\xDC';
inline constexpr char kTfesc = '\xDD';

// An unfinished frame longer than this closes the client's connection.
inline constexpr std::size_t kKissMaxPending = 65535;

// FESC TFEND -> FEND first, then FESC TFESC -> FESC, each pass left to right without rescanning
// what it produced. Malformed escapes stay as they are.
std::string KissUnescape(std::string_view bytes);
// FESC -> FESC TFESC first, then FEND -> FESC TFEND.
std::string KissEscape(std::string_view bytes);

class KissServer final : public TransportEvents {
 public:
  KissServer(const Settings& settings, HostTransport& transport);

  void ClientConnected(ConnectionId connection) override { KissClientConnect(connection); }
  void BytesReceived(ConnectionId connection, std::string_view bytes) override {
    KissReceive(connection, bytes);
  }
  void ClientGone(ConnectionId connection) override { KissClientGone(connection); }

  void KissClientConnect(ConnectionId socket);
  void KissClientGone(ConnectionId socket);
  void KissReceive(ConnectionId socket, std::string_view bytes);

  // One frame (with FCS) to every connected client; frames of 2 bytes or fewer send nothing.
  void KissSendToClients(int channel, const std::string& frame);
  // The channel's due acknowledgements, in one string to every connected client.
  void KissSendAcks(int channel);

  // The KISS share of a transmit opportunity: the frames already in txList go to the clients,
  // then the clients' own frames join txList (each offered to agwRawFeed first, when it is set),
  // and the identifiers of tagged frames become due.
  void MoveToTransmit(int channel, FrameList& txList,
                      const std::function<void(const std::string&)>& agwRawFeed);

  const FrameList& KissFrames(int channel) const { return kissFrames_[channel]; }
  const std::vector<std::string>& KissAckWaiting(int channel) const { return kissAckWaiting_[channel]; }
  const std::vector<std::string>& KissAckDue(int channel) const { return kissAckDue_[channel]; }
  // Bytes of an unfinished frame held for a client; 0 for an unknown one.
  std::size_t PendingBytes(ConnectionId socket) const;

 private:
  struct Client {
    ConnectionId Socket = 0;
    std::string Buffer;  // bytes after the last FEND
    bool Closing = false;
  };

  Client* FindClient(ConnectionId socket);
  const Client* FindClient(ConnectionId socket) const;
  void KissHandleFrame(std::string_view piece);
  void QueueFrame(int channel, std::string_view body);
  void Broadcast(std::string_view bytes);

  const Settings& settings_;
  HostTransport& transport_;
  std::vector<Client> kissClients_;
  PerChannel<FrameList> kissFrames_;
  PerChannel<std::vector<std::string>> kissAckWaiting_;
  PerChannel<std::vector<std::string>> kissAckDue_;
};

}  // namespace tonegate
