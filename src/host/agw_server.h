#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "config/settings.h"
#include "ports/ports.h"
#include "host/admission_gate.h"
#include "host/client_roster.h"
#include "link/link_layer.h"

// The AGWPE server: the client table, the reassembly of 36-byte-header frames from the TCP
// stream, the informational replies, registration, monitoring and raw-frame switches, the
// transmit kinds, the raw-frame feed and the monitor frames, and connected mode: the link
// requests go to the link layer, whose events come back as notifications to the owning client.
// Every frame a client hands in, and every call sign of a link request, passes the admission gate.
//
// Port 255 passes the port check: the kinds that concern no channel behave as on port 0 ('g'
// echoes 255), the kinds that address a channel use the first channel.
//
// Registrations and links belong to the client that made them (or, for an incoming link, to the
// client that registered the call): only that client can take the registration back, send on the
// link, end it or ask how much of it is outstanding, and it gets the link's notices.

namespace tonegate {

class AgwServer final : public TransportEvents, public LinkEvents {
 public:
  // The link layer is only used once requests arrive, so it may be built after the server.
  AgwServer(const Settings& settings, HostTransport& transport, LinkLayer& link, AdmissionGate& gate,
            ClientRoster& roster, const Clock& clock);

  void ClientConnected(ConnectionId connection) override { AgwClientConnect(connection); }
  void BytesReceived(ConnectionId connection, std::string_view bytes) override {
    AgwReceive(connection, bytes);
  }
  void ClientGone(ConnectionId connection) override { AgwClientGone(connection); }

  void AgwClientConnect(ConnectionId socket);
  void AgwClientGone(ConnectionId socket);
  void AgwReceive(ConnectionId socket, std::string_view bytes);

  // To the connection with that handle, if it is still there; send errors are swallowed.
  void AgwSendToClient(ConnectionId socket, std::string_view bytes);
  // A frame (with FCS) to every client that asked for raw frames.
  void AgwRawFeed(int channel, const std::string& frame);
  // The monitor text of a frame (with FCS) to every monitoring client; direction is
  // kMonitorReceived or kMonitorTransmitted.
  void AgwMonitor(int channel, const std::string& frame, int direction);

  void LinkConnected(LinkOwner owner, int port, int kind, const std::string& pathText) override;
  void LinkDisconnected(LinkOwner owner, int port, int kind, const std::string& pathText) override;
  void LinkData(LinkOwner owner, int port, std::uint8_t pid, const std::string& data,
                const std::string& pathText) override;

  // Bytes received from a client and not yet handled; 0 for an unknown one.
  std::size_t PendingBytes(ConnectionId socket) const;

 private:
  struct Client {
    ConnectionId Socket = 0;
    std::string Buffer;
    bool MonitorFlag = false;
    bool RawFlag = false;
  };

  // A frame from a client, parsed.
  struct Request {
    ConnectionId Socket = 0;
    std::uint8_t Port = 0;
    char Kind = 0;
    std::uint8_t Pid = 0;
    std::string CallFrom;
    std::string CallTo;
    std::string Data;
  };

  Client* FindClient(ConnectionId socket);
  const Client* FindClient(ConnectionId socket) const;
  void HandleFrame(ConnectionId socket, std::string_view frame);
  void Dispatch(const Request& request);
  void Register(const Request& request);
  void ConnectViaDigipeaters(int channel, const Request& request);
  void DisconnectRequest(int channel, const Request& request);
  void AnswerNoLink(const Request& request);
  // This client's link between the calls, if there is one.
  std::optional<int> FindOwnLink(int channel, const Request& request, const std::string& myCall,
                                 const std::string& destCall) const;
  void Outstanding(int channel, const Request& request);
  void OutstandingOnPort(int channel, const Request& request);
  void ConnectRequest(int channel, const Request& request, const std::vector<std::string>& digipeaters);
  void DataRequest(int channel, const Request& request);
  void SendUiViaDigipeaters(int channel, const Request& request);
  void SendRaw(int channel, const Request& request);

  const Settings& settings_;
  HostTransport& transport_;
  LinkLayer& link_;
  AdmissionGate& gate_;
  ClientRoster& roster_;
  const Clock& clock_;
  std::vector<Client> agwClients_;
};

}  // namespace tonegate
