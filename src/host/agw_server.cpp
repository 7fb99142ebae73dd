#include "host/agw_server.h"

#include <algorithm>

#include "ax25/frame_codec.h"
#include "ax25/reception.h"
#include "host/agw_frame.h"
#include "host/monitor_text.h"

namespace tonegate {
namespace {

// Port 255 addresses the server rather than a channel.
constexpr std::uint8_t kServerPort = 255;
constexpr std::size_t kDigipeaterFieldLength = 10;
constexpr int kMaxDigipeaters = 7;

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

}  // namespace

AgwServer::AgwServer(const Settings& settings, HostTransport& transport, PerChannel<FrameList>& txLists,
                     const Clock& clock)
    : settings_(settings), transport_(transport), txLists_(txLists), clock_(clock) {}

AgwServer::Client* AgwServer::FindClient(ConnectionId socket) {
  const auto it = std::find_if(agwClients_.begin(), agwClients_.end(),
                               [socket](const Client& client) { return client.Socket == socket; });
  return it == agwClients_.end() ? nullptr : &*it;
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
}

void AgwServer::AgwClientGone(ConnectionId socket) {
  std::erase_if(agwClients_, [socket](const Client& client) { return client.Socket == socket; });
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
  if (portPasses) Dispatch(request);
}

void AgwServer::Dispatch(const Request& request) {
  switch (request.Kind) {
    case 'R':
      Reply(request, AgwFrame(0, 'R', 0, "", "", kVersionData));
      return;
    case 'G':
      Reply(request, AgwFrame(0, 'G', 0, "", "", PortInformation(settings_.DualChan)));
      return;
    case 'g':
      Reply(request, AgwFrame(request.Port, 'g', 0, "", "", kCapabilitiesData));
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

  if (request.Port == kServerPort) return;
  const int channel = request.Port + 1;
  switch (request.Kind) {
    case 'M':
      SendUi(channel, request, request.CallTo + "," + request.CallFrom, request.Data);
      return;
    case 'V':
      SendUiViaDigipeaters(channel, request);
      return;
    case 'K':
      SendRaw(channel, request);
      return;
    default:
      return;
  }
}

void AgwServer::Reply(const Request& request, std::string_view frame) {
  AgwSendToClient(request.Socket, frame);
}

void AgwServer::SendUi(int channel, const Request& request, const std::string& pathText,
                       std::string_view info) {
  txLists_[channel].push_back(BuildFrame(info, pathText, request.Pid, 0, 0, kClassU, kKindUI, 0, 1));
}

void AgwServer::SendUiViaDigipeaters(int channel, const Request& request) {
  std::string_view data = request.Data;
  const int count = data.empty() ? 0 : Octet(data[0]);
  data.remove_prefix(std::min<std::size_t>(1, data.size()));

  std::string pathText = request.CallTo + "," + request.CallFrom + ",";
  const std::size_t fieldsLength = static_cast<std::size_t>(count) * kDigipeaterFieldLength;
  if (count >= 1 && count <= kMaxDigipeaters && data.size() >= fieldsLength) {
    std::vector<std::string> digipeaters;
    for (int i = 0; i < count; ++i) {
      std::string call = AgwDigipeaterCall(
          data.substr(static_cast<std::size_t>(i) * kDigipeaterFieldLength, kDigipeaterFieldLength));
      if (!call.empty()) digipeaters.push_back(std::move(call));
    }
    for (std::size_t i = 0; i < digipeaters.size(); ++i) pathText += (i > 0 ? "," : "") + digipeaters[i];
    data.remove_prefix(fieldsLength);
  }
  SendUi(channel, request, pathText, data);
}

void AgwServer::SendRaw(int channel, const Request& request) {
  // The first byte is the client's own port/command byte; the header's port decides.
  std::string frame = request.Data.empty() ? std::string() : request.Data.substr(1);
  const std::uint16_t fcs = FrameFcs(frame, frame.size());
  frame += static_cast<char>(fcs & 0xFF);
  frame += static_cast<char>(fcs >> 8);
  FrameList& txList = txLists_[channel];
  if (!settings_.Channel[channel].KISSOptimization || AdmitHostFrame(frame, txList))
    txList.push_back(std::move(frame));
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
  const std::string message = AgwFrame(port, 'K', 0, "", "", data);
  for (const ConnectionId connection : transport_.Connections()) {
    const Client* client = FindClient(connection);
    if (client != nullptr && client->RawFlag) AgwSendToClient(connection, message);
  }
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
