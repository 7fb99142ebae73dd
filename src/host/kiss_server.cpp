/*
 * Turns the byte stream of each KISS host connection into frames, and frames back into bytes.
 * Incoming bytes are kept per client up to the last FEND. Each complete piece between FENDs is
 * unescaped and split by its first byte into port and command, then passed to the admission gate
 * as plain or tagged data, or to the parameter sink. Outgoing frames lose their two FCS bytes, are
 * escaped and wrapped in FENDs, and go to every transport connection. Acknowledgements go only to
 * the client that asked, if it is still known.
 */
#include "host/kiss_server.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tonegate {
namespace {

constexpr std::uint8_t kCommandData = 0x00;
constexpr std::uint8_t kCommandAck = 0x0C;
// Transmit delay, persistence, slot time, transmit tail and full duplex.
constexpr std::uint8_t kFirstParameter = 0x01;
constexpr std::uint8_t kLastParameter = 0x05;

// Replaces every pair a b by c, left to right, without looking at what it produced.
std::string ReplacePairs(std::string_view bytes, char a, char b, char c) {
  std::string result;
  result.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == a && i + 1 < bytes.size() && bytes[i + 1] == b) {
      result += c;
      ++i;
    } else {
      result += bytes[i];
    }
  }
  return result;
}

std::string ReplaceByte(std::string_view bytes, char from, std::string_view to) {
  std::string result;
  result.reserve(bytes.size());
  for (char byte : bytes) {
    if (byte == from) {
      result += to;
    } else {
      result += byte;
    }
  }
  return result;
}

// The KISS port is the channel minus one, placed in the high nibble: channel 2 with command 12
// gives 0x1C, and channel 1 with data gives 0x00.
char CommandByte(int channel, std::uint8_t command) {
  return static_cast<char>(((channel - 1) << 4) | command);
}

}  // namespace

std::string KissUnescape(std::string_view bytes) {
  // Example: FESC TFEND FESC TFESC becomes FEND FESC TFESC after the first pass and FEND FESC
  // after the second.
  return ReplacePairs(ReplacePairs(bytes, kFesc, kTfend, kFend), kFesc, kTfesc, kFesc);
}

std::string KissEscape(std::string_view bytes) {
  // FESC is escaped before FEND so that the FESC added for each FEND is not escaped again: a lone
  // FEND becomes FESC TFEND, not FESC TFESC TFEND.
  return ReplaceByte(ReplaceByte(bytes, kFesc, std::string{kFesc, kTfesc}), kFend,
                     std::string{kFesc, kTfend});
}

KissServer::KissServer(const Settings& settings, HostTransport& transport, AdmissionGate& gate,
                       ClientRoster& roster, KissParameterSink& parameters)
    : settings_(settings), transport_(transport), gate_(gate), roster_(roster), parameters_(parameters) {}

void KissServer::KissClientConnect(ConnectionId socket) {
  kissClients_.push_back(Client{socket, {}, false});
  roster_.Connected(ClientKind::kKiss, socket, transport_.PeerAddress(socket));
}

void KissServer::KissClientGone(ConnectionId socket) {
  // Erasing from the vector moves or destroys entries, so a pointer returned by FindClient must
  // not be held across this call.
  std::erase_if(kissClients_, [socket](const Client& client) { return client.Socket == socket; });
  roster_.Gone(ClientKind::kKiss, socket);
}

const KissServer::Client* KissServer::FindClient(ConnectionId socket) const {
  const auto it = std::find_if(kissClients_.begin(), kissClients_.end(),
                               [socket](const Client& client) { return client.Socket == socket; });
  return it == kissClients_.end() ? nullptr : &*it;
}

KissServer::Client* KissServer::FindClient(ConnectionId socket) {
  // The mutable overload reuses the const search; the element itself belongs to the non-const
  // kissClients_.
  return const_cast<Client*>(std::as_const(*this).FindClient(socket));
}

std::size_t KissServer::PendingBytes(ConnectionId socket) const {
  const Client* client = FindClient(socket);
  return client == nullptr ? 0 : client->Buffer.size();
}

void KissServer::KissReceive(ConnectionId socket, std::string_view bytes) {
  Client* client = FindClient(socket);
  // Bytes for an unknown client, or for one already being closed, are discarded.
  if (client == nullptr || client->Closing) return;

  // The stored rest holds no FEND, so only the new bytes need searching.
  std::string buffer = std::move(client->Buffer);
  // Example: a stored rest of "ab" plus new bytes "c FEND d" is searched from index 2. The FEND is
  // found at 3, "abc" is handed on and "d" is kept.
  const std::size_t searchFrom = buffer.size();
  buffer += bytes;
  std::size_t pieceStart = 0;
  for (std::size_t fend = buffer.find(kFend, searchFrom); fend != std::string::npos;
       fend = buffer.find(kFend, pieceStart)) {
    // Back-to-back FENDs give empty pieces, which are skipped.
    if (fend > pieceStart)
      KissHandleFrame(socket, std::string_view(buffer).substr(pieceStart, fend - pieceStart));
    pieceStart = fend + 1;
  }
  // Everything up to and including the last FEND is consumed, so the kept rest holds no FEND.
  buffer.erase(0, pieceStart);

  if (buffer.size() > kKissMaxPending) {
    // Whatever else arrives before the connection is gone is dropped, so the buffer stays bounded.
    client->Closing = true;
    client->Buffer = std::string();
    // A failure to close is ignored; the entry stays marked Closing until KissClientGone removes
    // it.
    try {
      transport_.Close(socket);
    } catch (...) {
    }
    return;
  }
  client->Buffer = std::move(buffer);
}

void KissServer::KissHandleFrame(ConnectionId socket, std::string_view piece) {
  const std::string frame = KissUnescape(piece);
  // The whole piece, command byte included, is unescaped before it is split; a piece that
  // unescapes to nothing is dropped.
  if (frame.empty()) return;
  const auto cmd = static_cast<std::uint8_t>(frame[0]);
  // Example: command byte 0x1C gives channel 2 (KISS port 1) and command 12.
  const int channel = (cmd >> 4) + 1;
  const std::uint8_t command = cmd & 0x0F;
  const std::string_view rest = std::string_view(frame).substr(1);
  const HostOrigin origin{FrameOrigin::kKiss, socket};
  if (channel != 1 && !(channel == 2 && settings_.DualChan)) {
    // A frame meant for the air is refused aloud, so the client's operator learns of the wrong port.
    if (command == kCommandData || command == kCommandAck) {
      gate_.Refuse(channel, origin,
                   "KISS port " + std::to_string(channel - 1) + " is not one of this TNC's ports (" +
                       (settings_.DualChan ? "0 and 1" : "only 0: DualChan is off") + ")");
    }
    // Parameter and other commands for a port that does not exist are dropped without a reply.
    return;
  }
  if (command == kCommandData) {
    gate_.QueueRaw(channel, origin, rest);
  } else if (command == kCommandAck && rest.size() >= 2) {
    // The first two bytes after the command byte are the identifier that KissSendAck returns
    // later; a tagged frame with fewer than two bytes is dropped.
    gate_.QueueRaw(channel, origin, rest.substr(2), std::string(rest.substr(0, 2)));
  } else if (command >= kFirstParameter && command <= kLastParameter && !rest.empty()) {
    // Only the first value byte is passed on. Later bytes are ignored, as are commands above 5
    // other than 12.
    parameters_.KissParameter(socket, channel, command, static_cast<std::uint8_t>(rest[0]));
  }
}

void KissServer::Broadcast(std::string_view bytes) {
  // One client's failure must not cost the others the frame.
  for (const ConnectionId connection : transport_.Connections()) {
    try {
      // Sends to every connection the transport lists, not only to those in kissClients_.
      transport_.Send(connection, bytes);
    } catch (...) {
    }
  }
}

void KissServer::KissSendToClients(int channel, const std::string& frame) {
  // Nothing is sent while no KISS client is registered, or when the frame holds no more than its
  // two FCS bytes.
  if (kissClients_.empty() || frame.size() <= 2) return;
  std::string encoded{kFend, CommandByte(channel, kCommandData)};
  // The trailing two FCS bytes are cut off before escaping.
  encoded += KissEscape(std::string_view(frame).substr(0, frame.size() - 2));
  encoded += kFend;
  Broadcast(encoded);
}

void KissServer::KissSendAck(ConnectionId socket, int channel, const std::string& id) {
  if (FindClient(socket) == nullptr) return;  // the client has gone since it asked
  try {
    // The identifier is escaped like frame data; a failure to send is ignored.
    transport_.Send(socket, std::string{kFend, CommandByte(channel, kCommandAck)} + KissEscape(id) + kFend);
  } catch (...) {
  }
}

}  // namespace tonegate
