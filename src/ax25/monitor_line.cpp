/*
 * Builds the main monitor's text for one frame. The header is made of the addresses, the kind, C/R
 * and P/F marks, the counters, PID, length, time and annotation. Frames carrying information then
 * get their PID-specific text after a CR. Clean turns every CR into CR LF. FormatMonitorLine adds
 * the channel prefix and colour, and gives NON-AX25 frames a short line without decoding.
 */
#include "ax25/monitor_line.h"

#include "ax25/frame_codec.h"
#include "ax25/monitor_decoders.h"

namespace tonegate {
namespace {

std::string KindText(std::uint8_t kind) {
  switch (kind) {
    case kKindI: return "I";
    case kKindRR: return "RR";
    case kKindUI: return "UI";
    case kKindRNR: return "RNR";
    case kKindREJ: return "REJ";
    case kKindDM: return "DM";
    case kKindSABM: return "SABM";
    case kKindDISC: return "DISC";
    case kKindUA: return "UA";
    case kKindFRMR: return "FRMR";
    default: return "UNKN";
  }
}

// Only PIDs 0xCF, 0xCC and 0xCD are decoded; any other information field is shown as it is, and
// Clean removes its control characters later.
std::string DecodedInfo(const FrameInfo& info) {
  switch (info.Pid) {
    case 0xCF: return NetRomText(info.Info, info.Kind);
    case 0xCC: return IpText(info.Info);
    case 0xCD: return ArpText(info.Info);
    default: return info.Info;
  }
}

// Printable characters stay, a CR becomes CR LF, TAB stays, every other control character goes.
std::string Clean(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    // LF is dropped below, so a CR LF in the information still gives one line break, and each CR
    // the header uses as a separator becomes CR LF.
    if (code == '\r') {
      result += "\r\n";
    } else if (code >= 32 || code == '\t') {
      result += c;
    }
  }
  return result;
}

}  // namespace

std::string MonitorLineText(const std::string& frame, const std::string& annotation, int direction,
                            const Clock& clock, bool utc) {
  const FrameInfo info = DecodeFrame(frame);
  const std::string len = std::to_string(info.Info.size());
  const MonitorAddressTexts calls = MonitorAddresses(info.Path);

  // A set P/F bit adds P to a command and F to a response, e.g. "C P" or "R F".
  std::string marker = info.Command == 1 ? "C" : "R";
  if (info.PF == 1) marker += info.Command == 1 ? " P" : " F";
  const std::string letter = direction == 0 ? "R" : "T";
  const std::string note = annotation.empty() ? "" : " [" + annotation + "]";
  // The direction letter follows the time directly, e.g. " [12:34:56R]" or " [UTC:12:34:56T]".
  const std::string time = utc ? " [UTC:" + UtcTimeText(clock) + letter + "]"
                               : " [" + TimeText(LocalCivilTime(clock)) + letter + "]";

  std::string text = "Fm " + calls.From + " To " + calls.To;
  if (!calls.Via.empty()) text += " Via " + calls.Via;
  text += " <" + KindText(info.Kind) + " " + marker;
  const std::string pidAndLen = " Pid=" + HexByte(info.Pid) + " Len=" + len + ">";
  if (info.Class == kClassI) {
    text += " R" + std::to_string(info.NR) + " S" + std::to_string(info.NS) + pidAndLen + time + note + "\r" +
            DecodedInfo(info);
  } else if (info.Class == kClassS) {
    text += " R" + std::to_string(info.NR) + ">" + time + note;
  } else if (info.Kind == kKindUI || info.Kind == kKindFRMR) {
    text += pidAndLen + time + note + "\r" + DecodedInfo(info);
  } else {
    text += ">" + time + note;
  }
  return Clean(text);
}

MonitorLine FormatMonitorLine(int channel, const std::string& frame, bool excluded, int direction,
                              const std::string& annotation, const Clock& clock, bool utc) {
  MonitorLine line;
  if (annotation == "NON-AX25") {
    // The two FCS octets are not counted, and this line always uses local time and the letter R.
    const long length = static_cast<long>(frame.size()) - 2;
    line.Text = std::to_string(channel) + ": <NON-AX25 frame Len=" + std::to_string(length) + "> [" +
                TimeText(LocalCivilTime(clock)) + "R]";
  } else {
    line.Text = std::to_string(channel) + ":" + MonitorLineText(frame, annotation, direction, clock, utc);
  }
  // Excluded frames take the excluded colour whatever their direction.
  line.Colour = excluded ? MonitorColour::kExcluded : direction == 0 ? MonitorColour::kReceived : MonitorColour::kSent;
  return line;
}

}  // namespace tonegate
