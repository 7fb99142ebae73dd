#include "ax25/frame_text.h"

#include <cstdint>
#include <cstdio>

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
  char text[8];
  std::snprintf(text, sizeof text, "U 0x%02x", static_cast<unsigned>(info.Kind));
  return text;
}

// "<RR R3 F>": the kind, N(R) for supervisory frames, and P or F when the bit is set.
std::string ControlText(const FrameInfo& info) {
  std::string text = "<" + KindName(info);
  if (info.Class == kClassS) text += " R" + std::to_string(info.NR);
  if (info.PF != 0) text += info.Command != 0 ? " P" : " F";
  return text + ">";
}

}  // namespace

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
