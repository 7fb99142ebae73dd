/*
 * Turns the information field of monitored frames into readable text for NET/ROM, IPv4 and ARP
 * payloads. NetRomText chooses between a NODES broadcast, INP3 route information and the 20-octet
 * NET/ROM network header. IpText reads the IPv4 header and passes the bytes after it to IcmpText,
 * TcpText or UdpText. Each of these erases its own header from that shared string, so IpText
 * appends only what remains. Octet reads without bounds checks, so every decoder tests the length
 * first.
 */
#include "ax25/monitor_decoders.h"

#include <algorithm>

#include "ax25/frame_codec.h"
#include "base/text.h"

namespace tonegate {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr std::uint8_t kNetRomBroadcast = 0xFF;
constexpr std::size_t kNetRomHeaderLength = 20;
constexpr std::size_t kNodesEntryLength = 21;
constexpr std::size_t kInp3RecordLength = 10;

unsigned Octet(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// Big-endian: octets 0x01, 0x2C give 300.
unsigned Word(std::string_view bytes, std::size_t i) {
  return Octet(bytes, i) * 256 + Octet(bytes, i + 1);
}

std::string Number(long long value) {
  return std::to_string(value);
}

std::string DottedQuad(std::string_view bytes, std::size_t first) {
  return Number(Octet(bytes, first)) + "." + Number(Octet(bytes, first + 1)) + "." +
         Number(Octet(bytes, first + 2)) + "." + Number(Octet(bytes, first + 3));
}

// Bytes from pos on, at most count of them; empty beyond the end.
std::string_view Piece(std::string_view bytes, std::size_t pos, std::size_t count) {
  // Unguarded, substr would throw when pos lies past the end; here the result is empty instead.
  return pos < bytes.size() ? bytes.substr(pos, count) : std::string_view();
}

// rest follows the 0xFF octet: six octets of the sender's alias, then 21-octet entries. Each entry
// holds a shifted destination call (0..6), its alias (7..12), the shifted neighbour call (13..19)
// and a quality octet (20). A trailing partial entry is ignored.
std::string NodesText(std::string_view rest) {
  std::string text = "NODES broadcast from " + std::string(rest.substr(0, 6)) + kCrLf;
  rest.remove_prefix(6);
  while (rest.size() >= kNodesEntryLength) {
    text += "  " + std::string(rest.substr(7, 6)) + ":" + NetRomCall(rest.substr(0, 7)) + " via " +
            NetRomCall(rest.substr(13, 7)) + " Q=" + Number(Octet(rest, 20)) + kCrLf;
    rest.remove_prefix(kNodesEntryLength);
  }
  return text;
}

// Each record holds a shifted call (7 octets), a hop count, a big-endian RTT word, then
// length-prefixed options ending in a zero octet. More than ten octets are required, so the
// terminator or an option must follow.
std::string Inp3Text(std::string_view rest) {
  std::string text = std::string("[INP3 RIF]") + kCrLf;
  while (rest.size() > kInp3RecordLength) {
    std::string name = NetRomCall(rest.substr(0, 7));
    const unsigned hops = Octet(rest, 7);
    const unsigned rtt = Word(rest, 8);
    rest.remove_prefix(kInp3RecordLength);
    bool firstOption = true;
    while (!rest.empty() && Octet(rest, 0) != 0) {
      const std::size_t length = Octet(rest, 0);
      // Option type 0 carries the node's alias.
      if (firstOption && rest.size() > 1 && Octet(rest, 1) == 0) {
        const std::size_t aliasLength = length > 2 ? length - 2 : 0;
        name = std::string(Piece(rest, 2, aliasLength)) + ":" + name;
      }
      // min keeps an option length that runs past the end from overrunning rest.
      rest.remove_prefix(std::min(length, rest.size()));
      firstOption = false;
    }
    // Skips the zero octet that ends the record's options.
    if (!rest.empty()) rest.remove_prefix(1);
    text += name + " hops=" + Number(hops) + " rtt=" + Number(rtt) + kCrLf;
  }
  return text;
}

// Header layout: origin call 0..6, destination call 7..13, TTL 14, circuit index 15, circuit ID
// 16, TX sequence 17, RX sequence 18, opcode 19. NetRomText calls this only when at least 20
// octets are present.
std::string NetRomHeaderText(std::string_view info) {
  static constexpr const char* kOperations[] = {"PE",       "CON REQ", "CON ACK",  "DISC REQ",
                                                "DISQ ACK", "INFO",    "INFO ACK", "RST"};
  const unsigned circuitIndex = Octet(info, 15);
  const unsigned circuitId = Octet(info, 16);
  const unsigned txSequence = Octet(info, 17);
  const unsigned rxSequence = Octet(info, 18);
  const unsigned opcode = Octet(info, 19);
  const std::string payload(info.substr(kNetRomHeaderLength));

  const std::string head = "  [NETROM] " + NetRomCall(info.substr(0, 7)) + " to " +
                           NetRomCall(info.substr(7, 7)) + " ttl=" + Number(Octet(info, 14)) +
                           " cct=" + HexByte(static_cast<std::uint8_t>(circuitIndex)) +
                           HexByte(static_cast<std::uint8_t>(circuitId));
  const std::string seq = " S" + Number(txSequence) + " R" + Number(rxSequence);
  // The low three bits give 0..7, so the index always stays inside the eight names.
  const unsigned operation = opcode & 7;
  const std::string name = kOperations[operation];

  switch (operation) {
    case 1: {
      std::string detail;
      // The window, user call and node call need octets 0..14; the timeout octet is shown only
      // when present.
      if (payload.size() > 14) {
        detail = " w=" + Number(Octet(payload, 0)) + " " + NetRomCall(payload.substr(1, 7)) + " at " +
                 NetRomCall(payload.substr(8, 7));
        if (payload.size() > 15) detail += " t/o " + Number(Octet(payload, 15));
      }
      return head + " <" + name + ">" + detail;
    }
    case 2: {
      const std::string detail = payload.empty() ? std::string() : " w=" + Number(Octet(payload, 0));
      // In CON ACK the octets otherwise read as sequence numbers are printed as the answering
      // side's circuit.
      return head + " <" + name + ">" + detail + " my cct=" + HexByte(static_cast<std::uint8_t>(txSequence)) +
             HexByte(static_cast<std::uint8_t>(rxSequence));
    }
    case 3:
    case 4:
      return head + " <" + name + ">";
    case 5:
      return head + " <" + name + seq + ">:" + kCrLf + payload;
    case 6: {
      std::string flags;
      if (opcode & 0x80) flags += " C";  // choke
      if (opcode & 0x40) flags += " N";  // NAK
      return head + " <" + name + " R" + Number(rxSequence) + ">" + flags;
    }
    // Opcodes 0 and 7 show both sequence numbers and then the payload on the next line.
    default:
      return head + " <" + name + seq + ">" + kCrLf + payload;
  }
}

}  // namespace

// A shifted AX.25 address becomes "CALL-N", with the padding trimmed and N left out when 0. For
// example, SSID octet 0x64 gives (0x64>>1)&0x0F = 2, so "-2". Fewer than seven octets give an
// empty string.
std::string NetRomCall(std::string_view address) {
  if (address.size() < 7) return {};
  std::string call;
  for (std::size_t i = 0; i < 6; ++i) call += static_cast<char>(Octet(address, i) >> 1);
  call = Trim(call);
  const unsigned ssid = (Octet(address, 6) >> 1) & 0x0F;
  if (ssid != 0) call += "-" + Number(ssid);
  return call;
}

std::string NetRomText(std::string_view info, std::uint8_t kind) {
  if (info.empty()) return std::string(info);
  if (Octet(info, 0) == kNetRomBroadcast) {
    const std::string_view rest = info.substr(1);
    if (kind == kKindUI && rest.size() > 5) return NodesText(rest);
    if (kind == kKindI && rest.size() > kInp3RecordLength) return Inp3Text(rest);
    return std::string(info);
  }
  if (info.size() >= kNetRomHeaderLength) return NetRomHeaderText(info);
  return std::string(info);
}

std::string IpText(std::string_view info) {
  // Twenty octets is the shortest IPv4 header.
  if (info.size() < 20) return std::string(info);
  const unsigned length = Word(info, 2);
  const unsigned ttl = Octet(info, 8);
  const unsigned protocol = Octet(info, 9);
  // Fragment offset in bytes; the flag bits fall off the top.
  const unsigned offset = (Word(info, 6) * 8) & 0xFFFF;
  // The IHL nibble times four skips the header and any options; for example, 0x45 gives 20.
  std::string data(Piece(info, (Octet(info, 0) & 0x0F) * 4u, std::string_view::npos));

  std::string prot = " prot=";
  switch (protocol) {
    case 1:
      prot += "ICMP";
      break;
    case 6:
      prot += "TCP";
      break;
    case 17:
      prot += "UDP";
      break;
    default:
      prot += "Type" + Number(protocol);
      break;
  }
  std::string text = "  [IP] Fm " + DottedQuad(info, 12) + " To " + DottedQuad(info, 16) + prot +
                     " ttl=" + Number(ttl) + " len=" + Number(length);
  if (offset != 0) text += " offset=" + Number(offset);
  text += kCrLf;
  // Only the first fragment carries the transport header, so later fragments are shown as raw
  // data.
  if (offset == 0) {
    if (protocol == 1) text += IcmpText(data);
    if (protocol == 6) text += TcpText(data);
    if (protocol == 17) text += UdpText(data);
  }
  return text + data;
}

// Needs type, code and the two checksum octets; all four are erased from data.
std::string IcmpText(std::string& data) {
  if (data.size() <= 3) return {};
  const std::string text =
      "  [ICMP] Type=" + Number(Octet(data, 0)) + " Code=" + Number(Octet(data, 1)) + kCrLf;
  data.erase(0, 4);
  return text;
}

std::string TcpText(std::string& data) {
  if (data.size() < 20) return {};
  const unsigned flags = Octet(data, 13);
  // The data-offset nibble times four is the header length, options included. payloadLength is
  // data beyond it, negative when the header claims more than is present.
  const std::size_t headerLength = (Octet(data, 12) >> 4) * 4u;
  const long long payloadLength = static_cast<long long>(data.size()) - static_cast<long long>(headerLength);

  std::string text = "  [TCP] src_port:" + Number(Word(data, 0)) + " dest_port:" + Number(Word(data, 2)) +
                     " seq=" + HexByte(Octet(data, 4)) + HexByte(Octet(data, 5)) + HexByte(Octet(data, 6)) +
                     HexByte(Octet(data, 7));
  if (flags & 0x10) {
    text += " ack=" + HexByte(Octet(data, 8)) + HexByte(Octet(data, 9)) + HexByte(Octet(data, 10)) +
            HexByte(Octet(data, 11));
  }
  text += " wnd=" + Number(Word(data, 14));
  if (payloadLength != 0) text += " data=" + Number(payloadLength);
  text += ' ';
  static constexpr struct {
    unsigned Bit;
    const char* Name;
  } kFlags[] = {{0x20, "URG "}, {0x10, "ACK "}, {0x08, "PSH "},
                {0x04, "RST "}, {0x02, "SYN "}, {0x01, "FIN "}};
  for (const auto& flag : kFlags) {
    if (flags & flag.Bit) text += flag.Name;
  }
  data.erase(0, headerLength);
  return text + kCrLf;
}

std::string UdpText(std::string& data) {
  if (data.size() <= 7) return {};
  const unsigned length = Word(data, 4);
  // The UDP length field, minus the eight header octets, is shown as the payload size, whatever
  // bytes are actually present.
  const long long payloadLength = static_cast<long long>(length) - 8;
  std::string text = "  [UDP] src_port:" + Number(Word(data, 0)) + " dest_port:" + Number(Word(data, 2)) +
                     " len=" + Number(length);
  if (payloadLength != 0) text += " data=" + Number(payloadLength);
  data.erase(0, 8);
  return text + kCrLf;
}

// A seven-octet hardware address is read as a shifted AX.25 call, keeping only digits and
// upper-case letters, so the blank padding drops. Other lengths are shown as colon-separated hex.
// A trailing blank lets the fields be joined directly.
std::string ArpHwText(std::string_view address) {
  std::string text;
  if (address.size() == 7) {
    for (std::size_t i = 0; i < 6; ++i) {
      const char c = static_cast<char>((Octet(address, i) >> 1) & 0x7F);
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) text += c;
    }
    const unsigned ssid = (Octet(address, 6) >> 1) & 0x0F;
    if (ssid != 0) text += "-" + Number(ssid);
  } else {
    for (std::size_t i = 0; i < address.size(); ++i) {
      if (i > 0) text += ':';
      text += HexByte(static_cast<std::uint8_t>(address[i]));
    }
  }
  if (!text.empty()) text += ' ';
  return text;
}

std::string ArpProtoText(std::string_view address) {
  std::string text;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) text += '.';
    text += Number(Octet(address, i));
  }
  if (!text.empty()) text += ' ';
  return text;
}

// Octets 4 and 5 give the hardware and protocol address lengths and 6..7 the operation. The four
// addresses follow from octet 8 in sender-hw, sender-proto, target-hw, target-proto order. Piece
// clips at the end, so short packets give short or empty fields.
std::string ArpText(std::string_view info) {
  if (info.size() <= 7) return std::string(info);
  const std::size_t hardwareLength = Octet(info, 4);
  const std::size_t protocolLength = Octet(info, 5);
  const unsigned operation = Word(info, 6);

  std::size_t pos = 8;
  const auto next = [&](std::size_t length) {
    const std::string_view piece = Piece(info, pos, length);
    pos += length;
    return piece;
  };
  const std::string_view senderHardware = next(hardwareLength);
  const std::string_view senderProtocol = next(protocolLength);
  const std::string_view targetHardware = next(hardwareLength);
  const std::string_view targetProtocol = next(protocolLength);

  static constexpr const char* kOperations[] = {"ARP Request", "ARP Response", "RARP Request",
                                                "RARP Response"};
  const std::string name =
      (operation >= 1 && operation <= 4) ? kOperations[operation - 1] : "ARP op=" + Number(operation);
  return "  [ARP] " + name + " from " + ArpHwText(senderHardware) + ArpProtoText(senderProtocol) + "to " +
         ArpHwText(targetHardware) + ArpProtoText(targetProtocol);
}

// Two upper-case digits, e.g. 0x0A gives "0A".
std::string HexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string UtcTimeText(const Clock& clock) {
  return TimeText(UtcCivilTime(clock));
}

}  // namespace tonegate
