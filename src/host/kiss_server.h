#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "ports/ports.h"
#include "host/admission_gate.h"
#include "host/client_roster.h"

// The KISS server: hosts exchange whole AX.25 frames (without FCS) framed by FEND, with the
// KISS port in the high nibble of the command byte. Command 0 carries a frame; command 12
// carries a frame tagged with a two-byte identifier, which comes back to the client that sent it
// once the frame has been played. Both pass the admission gate; the frames then wait in the
// channel's transmit queue for the channel access. The parameter commands 1 to 5 (transmit delay,
// persistence, slot time, transmit tail, full duplex) go to whoever keeps the channel's
// parameters; commands beyond those are accepted and ignored.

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

// Told of every parameter command: the client, the channel (1 or 2), the command and its value byte.
class KissParameterSink {
 public:
  virtual ~KissParameterSink() = default;
  virtual void KissParameter(ConnectionId client, int channel, std::uint8_t command, std::uint8_t value) = 0;
};

class KissServer final : public TransportEvents {
 public:
  KissServer(const Settings& settings, HostTransport& transport, AdmissionGate& gate, ClientRoster& roster,
             KissParameterSink& parameters);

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
  // The acknowledgement of a tagged frame that has been played, to the client that tagged it.
  void KissSendAck(ConnectionId socket, int channel, const std::string& id);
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
  void KissHandleFrame(ConnectionId socket, std::string_view piece);
  void Broadcast(std::string_view bytes);

  const Settings& settings_;
  HostTransport& transport_;
  AdmissionGate& gate_;
  ClientRoster& roster_;
  KissParameterSink& parameters_;
  std::vector<Client> kissClients_;
};

}  // namespace tonegate
