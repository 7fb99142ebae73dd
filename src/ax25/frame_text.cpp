/*
 * Converts between frame strings and the one-line monitor form "SRC>DST,DIGI*:information".
 * UiFrameFromLine parses such a line, checks each call with CallText, and puts the calls in
 * address-field order: destination, source, then digipeaters. It builds a UI command frame with
 * BuildFrame and, when digipeaters carry '*', sets their H bits and recomputes the FCS.
 * FrameOneLine goes the other way through DecodeFrame and MonitorAddresses, writing either the
 * escaped information or a control text from ControlText. InformationBytes reads back the "<0xnn>"
 * escapes that PrintableText writes.
 */
#include "ax25/frame_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

std::string KindName(const FrameInfo& info) {
  switch (info.Kind) {
    case kKindRR:
      return "RR";
    case kKindRNR:
      return "RNR";
    case kKindREJ:
      return "REJ";
    case kKindDM:
      return "DM";
    case kKindSABM:
      return "SABM";
    case kKindDISC:
      return "DISC";
    case kKindUA:
      return "UA";
    case kKindFRMR:
      return "FRMR";
    default:
      break;
  }
  // Eight characters are enough because Kind is one octet: "U 0x" plus two hex digits plus the
  // terminator is seven. For example, SABME (0x6F) gives "U 0x6f".
  char text[8];
  std::snprintf(text, sizeof text, "U 0x%02x", static_cast<unsigned>(info.Kind));
  return text;
}

// "<RR R3 F>": the kind, N(R) for supervisory frames, and P or F when the bit is set.
std::string ControlText(const FrameInfo& info) {
  std::string text = "<" + KindName(info);
  if (info.Class == kClassS) text += " R" + std::to_string(info.NR);
  // The same bit reads as P in a command and as F in a response.
  if (info.PF != 0) text += info.Command != 0 ? " P" : " F";
  return text + ">";
}

// Eight digipeaters plus destination and source give the ten addresses an address field can hold.
constexpr std::size_t kMaxDigipeaters = 8;

// "CALL" or "CALL-N" with 1..6 letters or digits and N 0..15, in upper case; empty when invalid.
std::string CallText(std::string_view text) {
  const std::size_t hyphen = text.find('-');
  const std::string_view call = text.substr(0, hyphen);
  if (call.empty() || call.size() > 6) return {};
  std::string result;
  for (const char c : call) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return {};
    result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (hyphen == std::string_view::npos) return result;
  const std::string_view ssid = text.substr(hyphen + 1);
  // The SSID must be one or two decimal digits. The all_of test runs before stoi, so stoi only
  // ever sees digits. The SSID text is kept as written, so "-07" stays "-07".
  if (ssid.empty() || ssid.size() > 2 ||
      !std::all_of(ssid.begin(), ssid.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(std::string(ssid)) > 15) {
    return {};
  }
  return result + "-" + std::string(ssid);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The information with every "<0xnn>" turned back into its byte.
std::string InformationBytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A match needs all six characters "<0xHH>" with two valid hex digits. Anything else, such as
    // "<0x4G>" or a "<0x4" cut off at the end, is copied byte for byte.
    if (text.substr(i, 3) == "<0x" && i + 5 < text.size() && text[i + 5] == '>' &&
        HexValue(text[i + 3]) >= 0 && HexValue(text[i + 4]) >= 0) {
      // Worked example: "<0x1c>" gives 16*1 + 12 = 28, the octet 0x1C.
      bytes += static_cast<char>(16 * HexValue(text[i + 3]) + HexValue(text[i + 4]));
      // Together with the loop's ++i, this skips the six escape characters.
      i += 5;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> UiFrameFromLine(std::string_view line, std::string& error) {
  // The first colon ends the addresses, so the information may itself contain colons.
  const std::size_t colon = line.find(':');
  // '>' is searched only before that colon, so a '>' in the information is never taken for the
  // source separator.
  const std::size_t arrow = line.substr(0, colon).find('>');
  if (colon == std::string_view::npos || arrow == std::string_view::npos) {
    error = "expected SRC>DST,DIGI...:information";
    return std::nullopt;
  }
  // The destination and the digipeaters after '>', the source before it: the address field
  // holds the destination, the source, then the digipeaters.
  std::vector<std::string> calls =
      SplitText(line.substr(arrow + 1, colon - arrow - 1), ',', kMaxDigipeaters + 2);
  // SplitText keeps at most ten items, so ten items means more than eight digipeaters. For
  // example, "A>B,1,2,3,4,5,6,7,8,9" gives ten items and is refused.
  if (calls.size() > kMaxDigipeaters + 1) {
    error = "more than eight digipeaters";
    return std::nullopt;
  }
  // The source, the text before '>', goes in second place; an empty source fails CallText below.
  calls.insert(calls.begin() + 1, std::string(line.substr(0, arrow)));
  std::string path;
  std::vector<std::size_t> repeated;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::string_view item = calls[i];
    // Only digipeaters (index 2 and up) may carry '*'; i-2 is the digipeater index MarkRepeated
    // expects. A '*' on the destination or source stays in the text and fails CallText.
    if (i >= 2 && !item.empty() && item.back() == '*') {
      item.remove_suffix(1);
      repeated.push_back(i - 2);
    }
    const std::string call = CallText(item);
    if (call.empty()) {
      error = "bad call sign '" + std::string(item) + "'";
      return std::nullopt;
    }
    path += (i == 0 ? "" : ",") + call;
  }
  std::string frame =
      BuildFrame(InformationBytes(line.substr(colon + 1)), path, 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
  if (repeated.empty()) return frame;
  // MarkRepeated takes a frame without FCS, and setting H bits changes the octets, so the two FCS
  // octets are dropped and WithFcs recomputes them.
  frame.resize(frame.size() - 2);
  for (const std::size_t digi : repeated) MarkRepeated(frame, digi);
  return WithFcs(frame);
}

std::string PrintableText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto octet = static_cast<std::uint8_t>(c);
    if (octet >= 0x20 && octet < 0x7F) {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "<0x%02x>", static_cast<unsigned>(octet));
      text += escaped;
    }
  }
  return text;
}

std::string FrameOneLine(std::string_view frame) {
  // Too short to decode, so the raw octets are shown, escaped.
  if (frame.size() < kMinFrameLength) return PrintableText(frame);
  const FrameInfo info = DecodeFrame(frame);
  const MonitorAddressTexts addresses = MonitorAddresses(info.Path);
  std::string line = PrintableText(addresses.From) + ">" + PrintableText(addresses.To);
  if (!addresses.Via.empty()) line += "," + PrintableText(addresses.Via);
  line += ":";
  const bool carriesText = info.Class == kClassI || (info.Class == kClassU && info.Kind == kKindUI);
  return line + (carriesText ? PrintableText(info.Info) : ControlText(info));
}

}  // namespace tonegate
