#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// AX.25 frames travel through the program as frame strings: the octets in air order,
// address field, control, PID and information where present, and the two FCS octets,
// low octet first. Every function here is pure.
//
// Address text forms:
//  - call text "CALL-N" (NormalizeCall): what sessions and the call lists store;
//  - PathText: comma-separated call texts in frame order (destination, source, digipeaters);
//    an item without a hyphen has SSID 0;
//  - UnshiftedAddress (FrameInfo::Path): every address-field octet shifted right by one, so each
//    address is 6 space-padded callsign characters and one SSID character (bit 6 the C/H bit,
//    bits 5..4 reserved, bits 3..0 the SSID);
//  - monitor texts (MonitorAddresses).
// Functions taking a path expect an UnshiftedAddress; a trailing group shorter than 7 characters
// counts as the callsign characters present with SSID 0.

namespace tonegate {

inline constexpr std::uint8_t kKindI = 0x00;
inline constexpr std::uint8_t kKindRR = 0x01;
inline constexpr std::uint8_t kKindRNR = 0x05;
inline constexpr std::uint8_t kKindREJ = 0x09;
inline constexpr std::uint8_t kKindUI = 0x03;
inline constexpr std::uint8_t kKindDM = 0x0F;
inline constexpr std::uint8_t kKindSABM = 0x2F;
inline constexpr std::uint8_t kKindDISC = 0x43;
inline constexpr std::uint8_t kKindUA = 0x63;
inline constexpr std::uint8_t kKindFRMR = 0x87;
// Unnumbered kinds of AX.25 2.2 that the link layer answers without speaking them.
inline constexpr std::uint8_t kKindSABME = 0x6F;
inline constexpr std::uint8_t kKindXID = 0xAF;
inline constexpr std::uint8_t kKindTEST = 0xE3;

inline constexpr std::uint8_t kClassI = 0;
inline constexpr std::uint8_t kClassS = 1;
inline constexpr std::uint8_t kClassU = 2;

// An address: six call characters and the SSID octet, each shifted left by one.
inline constexpr std::size_t kAddressLength = 7;
inline constexpr std::size_t kCallLength = 6;
inline constexpr std::size_t kMaxAddressField = 70;  // ten addresses
inline constexpr std::uint8_t kHBit = 0x80;           // has been repeated, in an SSID octet as sent

// The shortest frame string that decodes: two addresses, control and FCS.
inline constexpr std::size_t kMinFrameLength = 17;

struct FrameInfo {
  std::string Path;          // UnshiftedAddress
  std::string Info;          // I, UI and FRMR frames only; FCS excluded
  std::uint8_t Command = 0;  // 1 only when the destination C bit is set and the source C bit clear
  std::uint8_t PF = 0;
  // For U frames the control octet without P/F, for S frames its low four bits, 0 for I frames.
  std::uint8_t Kind = 0;
  std::uint8_t Class = 0;
  std::uint8_t NS = 0;
  std::uint8_t NR = 0;
  std::uint8_t Pid = 0;  // I, UI and FRMR frames only (the first FRMR octet for FRMR)
};

// Does not check the FCS. Strings shorter than kMinFrameLength give an all-zero FrameInfo.
FrameInfo DecodeFrame(std::string_view frame);

// The frame string with its FCS. Class 0 and class 2 UI/FRMR frames carry pid and info. Empty,
// no frame at all, when the path names fewer than two calls or the class is none of 0, 1, 2.
std::string BuildFrame(std::string_view info, std::string_view pathText, std::uint8_t pid, std::uint8_t nr,
                       std::uint8_t ns, std::uint8_t frameClass, std::uint8_t kind, std::uint8_t pf,
                       std::uint8_t command);

// The address field for a PathText (at most 10 calls); empty when it names fewer than two calls.
// command 1 sets the destination C bit, command 0 the source C bit; H bits are sent clear.
std::string EncodeAddress(std::string_view pathText, std::uint8_t command);

std::uint8_t MakeControl(std::uint8_t nr, std::uint8_t ns, std::uint8_t frameClass, std::uint8_t kind,
                         std::uint8_t pf);

// Sets the H bit of the digipeater at index digipeater (0 is the first) in a frame string without
// FCS: that digipeater has repeated the frame. Nothing happens when the address field has no such
// digipeater.
void MarkRepeated(std::string& body, std::size_t digipeater);

// CRC-16/X-25 over the first n octets; 0xFFFF when n is 0 or beyond the string.
std::uint16_t FrameFcs(std::string_view bytes, std::size_t n);

// The body with its FCS appended, low octet first.
std::string WithFcs(std::string_view body);

// True when the frame string ends in the FCS of the octets before it (low octet first).
bool FcsIsGood(std::string_view frame);

// PID and callsign plausibility of a decoded frame.
bool IsAX25Frame(std::string_view path, std::uint8_t pid);

// The stricter test for frames that passed their FCS only after bit recovery, which can make a
// wrong frame with a good FCS: 2 to 10 addresses with the extension bit only on the last, call
// signs of upper-case letters, digits and trailing blanks, a control field AX.25 defines (S frames
// and SABM, SABME, DISC, DM, UA without information), a known PID for I and UI frames, and for UI
// frames with PID F0 an information field without control characters other than tab, line feed,
// carriage return and the Mic-E bytes 1C..1F.
bool IsSaneAX25Frame(std::string_view frame);
// The weaker test for frames only some of many receivers decoded: 2 to 10 addresses with the
// extension bit only on the last and call signs of upper-case letters, digits and blanks, whatever
// the frame carries. Real stations pass it (a satellite's "AO27 T" with binary telemetry); noise
// that met the FCS seldom does.
bool HasSaneAddresses(std::string_view frame);

// False while the frame still has a digipeater to pass.
bool AllDigisRepeated(std::string_view path);

// "CALL-N", trimmed, "-0" included.
std::string NormalizeCall(std::string_view text);
// Call text ("CALL-N", trimmed) of the address starting at offset in an UnshiftedAddress; SSID 0
// when its octet is missing.
std::string CallTextAt(std::string_view path, std::size_t offset);
// Call text of the destination of an UnshiftedAddress.
inline std::string FrameDestCall(std::string_view path) {
  return CallTextAt(path, 0);
}

// Items beyond maxItems are dropped. A trailing delimiter gives a final empty item.
std::vector<std::string> SplitText(std::string_view text, char delimiter, int maxItems);

std::size_t CountPathItems(std::string_view pathText);
std::string ReversePath(std::string_view pathText);
std::pair<std::string, std::string> FirstTwoCalls(std::string_view pathText);

// PathText of an UnshiftedAddress in frame order; callsigns keep their padding, C/H bits drop.
std::string AddressToPath(std::string_view path);
// PathText that answers the frame: source, destination, then the digipeaters in reverse order.
std::string ReplyPath(std::string_view path);

struct MonitorAddressTexts {
  std::string To;
  std::string From;
  std::string Via;  // comma-separated; "*" marks a digipeater that has repeated the frame
};
MonitorAddressTexts MonitorAddresses(std::string_view path);

// PN9 start value, loaded into bits 8..0 of the whitening register at every call. All ones keeps
// x[k+9] = x[k+4] XOR x[k] true from the very first output bit.
inline constexpr std::uint16_t kWhitenStart = 0x1FF;

// XORs the octets with the PN9 sequence, bit 0 first; applying it twice restores the input.
std::string Whiten(std::string_view bytes);

}  // namespace tonegate
