#include "host/agw_server.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "ax25/frame_codec.h"
#include "host/agw_frame.h"
#include "host/monitor_text.h"

namespace tonegate {
namespace {

// Port 255 addresses the server, or the first channel for the kinds that need one, as clients
// that do not ask for the port list expect.
constexpr std::uint8_t kServerPort = 255;
constexpr std::size_t kDigipeaterFieldLength = 10;
constexpr int kMaxDigipeaters = 7;
// Received link data reaches the client in pieces of at most this many bytes.
constexpr std::size_t kDataPiece = 250;

const std::string kVersionData("\xD5\x07\x00\x00\x7F\x00\x00\x00", 8);
const std::string kCapabilitiesData("\x00\xFF\x19\x04\x80\x0F\x06\x00\x01\x00\x00\x00", 12);

std::string PortInformation(bool dualChan) {
  const std::string ports =
      dualChan ? "2;Port1 with SoundCard Ch: A;Port2 with SoundCard Ch: B;" : "1;Port1 with SoundCard Ch: A;";
  return ports + std::string(21, '\0');
}

std::uint8_t Octet(char c) {
  return static_cast<std::uint8_t>(c);
}

const std::string kDisconnectedFrom = "*** DISCONNECTED From Station ";
const std::string kTextEnd("\r\0", 2);

// Data blocks of a link not yet acknowledged: waiting for the window and in it.
std::size_t OutstandingCount(const TAX25Port& session) {
  return session.State == kStateFree ? 0 : session.UserQueue.size() + session.Window.size();
}

// A 32-bit little-endian count whose low 16 bits wrap.
std::string CountData(std::size_t count) {
  return std::string{static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF), '\0', '\0'};
}

// A call as the link layer keeps it: upper-cased when it is a valid call sign. Looking up a link
// needs nothing more, so an invalid call simply finds none.
std::string LinkCall(const std::string& text) {
  GateResult checked = CheckCallText(text);
  return checked.Ok() ? std::move(checked.Value) : text;
}

// The digipeater fields of 'V' and 'v': count fields of 10 bytes each; empty ones are skipped.
std::vector<AgwDigipeater> Digipeaters(std::string_view fields, int count) {
  std::vector<AgwDigipeater> digipeaters;
  for (int i = 0; i < count; ++i) {
    AgwDigipeater digipeater = AgwDigipeaterField(
        fields.substr(static_cast<std::size_t>(i) * kDigipeaterFieldLength, kDigipeaterFieldLength));
    if (!digipeater.Call.empty()) digipeaters.push_back(std::move(digipeater));
  }
  return digipeaters;
}

// The remote and own calls a link event's path text starts with.
std::pair<std::string, std::string> LinkCalls(const std::string& pathText) {
  const auto [remote, own] = FirstTwoCalls(pathText);
  return {NormalizeCall(remote), NormalizeCall(own)};
}

}  // namespace

AgwServer::AgwServer(const Settings& settings, HostTransport& transport, LinkLayer& link, AdmissionGate& gate,
                     ClientRoster& roster, const Clock& clock)
    : settings_(settings), transport_(transport), link_(link), gate_(gate), roster_(roster), clock_(clock) {}

AgwServer::Client* AgwServer::FindClient(ConnectionId socket) {
  return const_cast<Client*>(std::as_const(*this).FindClient(socket));
}

const AgwServer::Client* AgwServer::FindClient(ConnectionId socket) const {
  const auto it = std::find_if(agwClients_.begin(), agwClients_.end(),
                               [socket](const Client& client) { return client.Socket == socket; });
  return it == agwClients_.end() ? nullptr : &*it;
}

std::size_t AgwServer::PendingBytes(ConnectionId socket) const {
  const Client* client = FindClient(socket);
  return client == nullptr ? 0 : client->Buffer.size();
}

void AgwServer::AgwClientConnect(ConnectionId socket) {
  agwClients_.push_back(Client{socket, {}, false, false});
  roster_.Connected(ClientKind::kAgw, socket, transport_.PeerAddress(socket));
}

void AgwServer::AgwClientGone(ConnectionId socket) {
  link_.DropOwner(socket);
  std::erase_if(agwClients_, [socket](const Client& client) { return client.Socket == socket; });
  roster_.Gone(ClientKind::kAgw, socket);
}

void AgwServer::AgwReceive(ConnectionId socket, std::string_view bytes) {
  Client* client = FindClient(socket);
  if (client == nullptr) return;

  // The rest kept between reads is always shorter than one whole frame (36 + 65535 bytes).
  std::string buffer = std::move(client->Buffer);
  buffer += bytes;
  std::size_t start = 0;
  while (buffer.size() - start >= kAgwHeaderLength) {
    const std::size_t length = Octet(buffer[start + 28]) + 256u * Octet(buffer[start + 29]);
    if (buffer.size() - start < kAgwHeaderLength + length) break;
    HandleFrame(socket, std::string_view(buffer).substr(start, kAgwHeaderLength + length));
    start += kAgwHeaderLength + length;
  }
  buffer.erase(0, start);

  // Handling a frame may have changed the table; the rest belongs to this socket only.
  if (Client* owner = FindClient(socket)) owner->Buffer = std::move(buffer);
}

void AgwServer::HandleFrame(ConnectionId socket, std::string_view frame) {
  Request request;
  request.Socket = socket;
  request.Port = Octet(frame[0]);
  request.Kind = frame[4];
  request.Pid = Octet(frame[6]) == 0 ? 0xF0 : Octet(frame[6]);
  request.CallFrom = AgwReadCall(frame.substr(8, kAgwCallLength));
  request.CallTo = AgwReadCall(frame.substr(18, kAgwCallLength));
  request.Data = std::string(frame.substr(kAgwHeaderLength));

  const bool portPasses =
      request.Port == 0 || request.Port == kServerPort || (request.Port == 1 && settings_.DualChan);
  if (portPasses) {
    Dispatch(request);
  } else if (std::string_view("MVKCcvD").find(request.Kind) != std::string_view::npos) {
    // A frame meant for the air is refused aloud, so the client's operator learns of the wrong port.
    gate_.Refuse(request.Port + 1, {FrameOrigin::kAgw, socket},
                 "port " + std::to_string(request.Port) + " is not one of this TNC's ports (" +
                     (settings_.DualChan ? "0 and 1" : "only 0: DualChan is off") + ")");
  }
}

void AgwServer::Dispatch(const Request& request) {
  switch (request.Kind) {
    case 'R':
      AgwSendToClient(request.Socket, AgwFrame(0, 'R', 0, "", "", kVersionData));
      return;
    case 'G':
      AgwSendToClient(request.Socket, AgwFrame(0, 'G', 0, "", "", PortInformation(settings_.DualChan)));
      return;
    case 'g':
      AgwSendToClient(request.Socket, AgwFrame(request.Port, 'g', 0, "", "", kCapabilitiesData));
      return;
    case 'X':
      Register(request);
      return;
    case 'x':
      link_.UnregisterCall(request.Socket, request.CallFrom);
      return;
    case 'm':
    case 'k':
      if (Client* client = FindClient(request.Socket)) {
        bool& flag = request.Kind == 'm' ? client->MonitorFlag : client->RawFlag;
        flag = !flag;
      }
      return;
    default:
      break;
  }

  const int channel = request.Port == kServerPort ? 1 : request.Port + 1;
  switch (request.Kind) {
    case 'M':
      gate_.QueueUi(channel, {FrameOrigin::kAgw, request.Socket}, {request.CallTo, request.CallFrom},
                    request.Pid, request.Data);
      return;
    case 'V':
      SendUiViaDigipeaters(channel, request);
      return;
    case 'K':
      SendRaw(channel, request);
      return;
    case 'C':
    case 'c':  // with a PID for the link's I frames; ours carry F0 like those of 'C'
      ConnectRequest(channel, request, {});
      return;
    case 'v':
      ConnectViaDigipeaters(channel, request);
      return;
    case 'D':
      DataRequest(channel, request);
      return;
    case 'd':
      DisconnectRequest(channel, request);
      return;
    case 'Y':
      Outstanding(channel, request);
      return;
    case 'y':
      OutstandingOnPort(channel, request);
      return;
    default:
      return;
  }
}

void AgwServer::Register(const Request& request) {
  const bool registered = link_.RegisterCall(request.Socket, request.CallFrom);
  AgwSendToClient(request.Socket,
                  AgwFrame(0, 'X', 0, request.CallFrom, "", std::string(1, registered ? 1 : 0)));
}

void AgwServer::SendUiViaDigipeaters(int channel, const Request& request) {
  std::string_view data = request.Data;
  const int count = data.empty() ? 0 : Octet(data[0]);
  data.remove_prefix(std::min<std::size_t>(1, data.size()));

  std::vector<std::string> path{request.CallTo, request.CallFrom};
  // A digipeater marked as having repeated the frame marks those before it too, as in monitor
  // texts, where only the last one to repeat a frame shows the mark.
  std::size_t repeated = 0;
  const std::size_t fieldsLength = static_cast<std::size_t>(count) * kDigipeaterFieldLength;
  if (count >= 1 && count <= kMaxDigipeaters && data.size() >= fieldsLength) {
    for (AgwDigipeater& digipeater : Digipeaters(data, count)) {
      path.push_back(std::move(digipeater.Call));
      if (digipeater.Repeated) repeated = path.size() - 2;
    }
    data.remove_prefix(fieldsLength);
  }
  gate_.QueueUi(channel, {FrameOrigin::kAgw, request.Socket}, path, request.Pid, data, repeated);
}

void AgwServer::ConnectViaDigipeaters(int channel, const Request& request) {
  std::string_view data = request.Data;
  if (data.empty()) return;
  const int count = Octet(data[0]);
  data.remove_prefix(1);
  if (count < 1 || count > kMaxDigipeaters ||
      data.size() < static_cast<std::size_t>(count) * kDigipeaterFieldLength) {
    return;
  }
  // The fields run to the end of the data, normally exactly count of them. Every frame of a link
  // has to pass all of them, so a repeated mark means nothing here.
  std::vector<std::string> calls;
  for (AgwDigipeater& digipeater : Digipeaters(
           data, static_cast<int>((data.size() + kDigipeaterFieldLength - 1) / kDigipeaterFieldLength))) {
    calls.push_back(std::move(digipeater.Call));
  }
  ConnectRequest(channel, request, calls);
}

void AgwServer::ConnectRequest(int channel, const Request& request,
                               const std::vector<std::string>& digipeaters) {
  std::vector<std::string> calls{request.CallFrom, request.CallTo};
  calls.insert(calls.end(), digipeaters.begin(), digipeaters.end());
  const HostOrigin origin{FrameOrigin::kAgw, request.Socket};
  const std::optional<std::vector<std::string>> checked = gate_.CheckCalls(channel, origin, calls);
  if (!checked) return;
  // Two links cannot share their calls: another client's link stays as it is.
  if (const std::optional<int> index = link_.FindSessionByCalls(channel, (*checked)[0], (*checked)[1]);
      index && link_.Session(channel, *index).Owner != request.Socket) {
    gate_.Refuse(channel, origin,
                 "another client has the link from " + (*checked)[0] + " to " + (*checked)[1]);
    AnswerNoLink(request);
    return;
  }
  link_.ConnectRequest(request.Socket, channel, (*checked)[0], (*checked)[1],
                       {checked->begin() + 2, checked->end()});
}

void AgwServer::DataRequest(int channel, const Request& request) {
  const HostOrigin origin{FrameOrigin::kAgw, request.Socket};
  const std::optional<std::vector<std::string>> calls =
      gate_.CheckCalls(channel, origin, {request.CallFrom, request.CallTo});
  if (!calls) return;
  const std::optional<int> index = link_.FindSessionByCalls(channel, (*calls)[0], (*calls)[1]);
  if (!index || link_.Session(channel, *index).Owner != request.Socket) {
    gate_.Refuse(channel, origin, "this client has no link from " + (*calls)[0] + " to " + (*calls)[1]);
    return;
  }
  const std::size_t addresses = 2 + CountPathItems(link_.Session(channel, *index).DigiPath);
  if (!gate_.CheckLinkData(channel, origin, addresses, request.Data.size())) return;
  if (!link_.DataRequest(channel, (*calls)[0], (*calls)[1], request.Data)) {
    gate_.Refuse(channel, origin, "the link's queue of data to send is full");
  }
}

void AgwServer::DisconnectRequest(int channel, const Request& request) {
  if (link_.DisconnectRequest(request.Socket, channel, LinkCall(request.CallFrom), LinkCall(request.CallTo)))
    return;
  AnswerNoLink(request);
}

// The client has no link between the calls: it is told at once, so that it is not left waiting,
// naming the remote station as every other notice about a link does.
void AgwServer::AnswerNoLink(const Request& request) {
  AgwSendToClient(request.Socket, AgwFrame(request.Port, 'd', 0, request.CallTo, request.CallFrom,
                                           kDisconnectedFrom + AgwStationText(request.CallTo) + kTextEnd));
}

std::optional<int> AgwServer::FindOwnLink(int channel, const Request& request, const std::string& myCall,
                                          const std::string& destCall) const {
  const std::optional<int> index = link_.FindSessionByCalls(channel, LinkCall(myCall), LinkCall(destCall));
  if (!index || link_.Session(channel, *index).Owner != request.Socket) return std::nullopt;
  return index;
}

void AgwServer::Outstanding(int channel, const Request& request) {
  // Clients name the link's calls in either order.
  std::optional<int> index = FindOwnLink(channel, request, request.CallFrom, request.CallTo);
  if (!index) index = FindOwnLink(channel, request, request.CallTo, request.CallFrom);
  if (!index) return;
  AgwSendToClient(request.Socket, AgwFrame(request.Port, 'Y', 0, request.CallFrom, request.CallTo,
                                           CountData(OutstandingCount(link_.Session(channel, *index)))));
}

// What this client still has waiting for the channel: its unproto and raw frames not yet played,
// and the data of its links not yet acknowledged. Clients pace their traffic by it.
void AgwServer::OutstandingOnPort(int channel, const Request& request) {
  std::size_t sum = gate_.Waiting(channel, {FrameOrigin::kAgw, request.Socket});
  for (int index = 0; index < kSessionsPerPort; ++index) {
    const TAX25Port& session = link_.Session(channel, index);
    if (session.Owner == request.Socket) sum += OutstandingCount(session);
  }
  AgwSendToClient(request.Socket, AgwFrame(request.Port, 'y', 0, "", "", CountData(sum)));
}

void AgwServer::SendRaw(int channel, const Request& request) {
  // The first byte is the client's own port/command byte; the header's port decides.
  const std::string_view body = std::string_view(request.Data).substr(request.Data.empty() ? 0 : 1);
  gate_.QueueRaw(channel, {FrameOrigin::kAgw, request.Socket}, body);
}

void AgwServer::AgwSendToClient(ConnectionId socket, std::string_view bytes) {
  for (const ConnectionId connection : transport_.Connections()) {
    if (connection != socket) continue;
    try {
      transport_.Send(connection, bytes);
    } catch (...) {
    }
  }
}

void AgwServer::AgwRawFeed(int channel, const std::string& frame) {
  const auto port = static_cast<std::uint8_t>(channel - 1);
  std::string data(1, static_cast<char>(port * 16));
  data += std::string_view(frame).substr(0, frame.size() - std::min<std::size_t>(2, frame.size()));
  // The call fields name the frame's source and destination, as clients that read only the
  // header show them.
  const MonitorAddressTexts calls = MonitorAddresses(DecodeFrame(frame).Path);
  const std::string message = AgwFrame(port, 'K', 0, calls.From, calls.To, data);
  for (const ConnectionId connection : transport_.Connections()) {
    const Client* client = FindClient(connection);
    if (client != nullptr && client->RawFlag) AgwSendToClient(connection, message);
  }
}

void AgwServer::LinkConnected(LinkOwner owner, int port, int kind, const std::string& pathText) {
  const auto [remote, own] = LinkCalls(pathText);
  const std::string text =
      kind == kConnectedIncoming ? "*** CONNECTED To Station " : "*** CONNECTED With Station ";
  AgwSendToClient(owner, AgwFrame(static_cast<std::uint8_t>(port - 1), 'C', 0, remote, own,
                                  text + AgwStationText(remote) + kTextEnd));
}

void AgwServer::LinkDisconnected(LinkOwner owner, int port, int kind, const std::string& pathText) {
  const auto [remote, own] = LinkCalls(pathText);
  const std::string text =
      kind == kDisconnectedRetryOut ? "*** DISCONNECTED RETRYOUT With " : kDisconnectedFrom;
  AgwSendToClient(owner, AgwFrame(static_cast<std::uint8_t>(port - 1), 'd', 0, remote, own,
                                  text + AgwStationText(remote) + kTextEnd));
}

void AgwServer::LinkData(LinkOwner owner, int port, std::uint8_t pid, const std::string& data,
                         const std::string& pathText) {
  const auto [remote, own] = LinkCalls(pathText);
  std::size_t pos = 0;
  do {
    const std::string_view piece = std::string_view(data).substr(pos, kDataPiece);
    AgwSendToClient(owner, AgwFrame(static_cast<std::uint8_t>(port - 1), 'D', pid, remote, own, piece));
    pos += kDataPiece;
  } while (pos < data.size());
}

void AgwServer::AgwMonitor(int channel, const std::string& frame, int direction) {
  const FrameInfo info = DecodeFrame(frame);
  const std::optional<char> kind = AgwMonitorKind(info.Kind, direction);
  if (!kind) return;
  std::string message;
  for (const ConnectionId connection : transport_.Connections()) {
    const Client* client = FindClient(connection);
    if (client == nullptr || !client->MonitorFlag) continue;
    if (message.empty()) {
      const MonitorAddressTexts calls = MonitorAddresses(info.Path);
      message = AgwFrame(static_cast<std::uint8_t>(channel - 1), *kind, 0, calls.From, calls.To,
                         AgwMonitorText(channel, frame, clock_, settings_.UTCTime));
    }
    AgwSendToClient(connection, message);
  }
}

}  // namespace tonegate
