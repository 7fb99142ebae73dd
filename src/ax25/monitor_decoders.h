#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

// Text forms of the protocols carried in AX.25 information fields, for the monitors:
// PID 0xCF (NET/ROM), 0xCC (IP) and 0xCD (ARP). The decoders only format; input too short
// for a layout comes back unchanged or gives an empty piece. Lines end in CR LF.

namespace tonegate {

// kind is the frame kind code of the carrying frame (kKindI or kKindUI).
std::string NetRomText(std::string_view info, std::uint8_t kind);
std::string IpText(std::string_view info);
// ARP operations other than 1..4 are named "ARP op=<n>".
std::string ArpText(std::string_view info);

// Each describes the header at the start of data and removes it; data too short for the
// header gives an empty text and stays as it is.
std::string IcmpText(std::string& data);
std::string TcpText(std::string& data);
std::string UdpText(std::string& data);

// A shifted 7-octet AX.25 address as "CALL" or "CALL-N"; empty below 7 octets.
std::string NetRomCall(std::string_view address);
std::string ArpHwText(std::string_view address);
std::string ArpProtoText(std::string_view address);

// Two upper-case hexadecimal digits.
std::string HexByte(std::uint8_t value);
// "hh:mm:ss" of the current UTC time.
std::string UtcTimeText(const Clock& clock);

}  // namespace tonegate
