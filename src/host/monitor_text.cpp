#include "host/monitor_text.h"

#include "ax25/frame_codec.h"
#include "ax25/monitor_decoders.h"

namespace tonegate {
namespace {

constexpr char kCr = '\r';

struct ControlText {
  std::string Name;
  std::string PfMark;  // shown only when the P/F bit is set
};

// The P/F text depends on whether the frame is a command. DM and UA show " F " only as responses,
// and I, SABM and DISC show " P " only as commands. It appears only when the P/F bit is set, and
// kinds not listed give an empty name.
ControlText Control(const FrameInfo& info) {
  const bool command = info.Command == 1;
  switch (info.Kind) {
    case kKindI:
      return {"I", command ? " P" : ""};
    case kKindRR:
      return {"RR", " P/F"};
    case kKindRNR:
      return {"RNR", " P/F"};
    case kKindREJ:
      return {"REJ", " P/F"};
    case kKindUI:
      return {"UI", ""};
    case kKindDM:
      return {"DM", command ? "" : " F "};
    case kKindSABM:
      return {"SABM", command ? " P" : ""};
    case kKindDISC:
      return {"DISC", command ? " P" : ""};
    case kKindUA:
      return {"UA", command ? "" : " F "};
    case kKindFRMR:
      return {"FRMR", ""};
    default:
      return {};
  }
}

std::string DecodedInfo(const FrameInfo& info) {
  // The PID picks the NetRomText, IpText or ArpText decoder; any other PID shows the raw
  // information field.
  switch (info.Pid) {
    case 0xCF:
      return NetRomText(info.Info, info.Kind);
    case 0xCC:
      return IpText(info.Info);
    case 0xCD:
      return ArpText(info.Info);
    default:
      return info.Info;
  }
}

}  // namespace

std::string CleanMonitorInfo(const std::string& info) {
  std::string text;
  text.reserve(info.size());
  for (char c : info) {
    const auto byte = static_cast<unsigned char>(c);
    // A CR is kept only when the last kept byte is not a CR, so CRs separated by dropped bytes
    // also merge: "a CR LF CR b CR" becomes "a CR b".
    if (byte >= 32 || c == '\t' || (c == kCr && (text.empty() || text.back() != kCr))) text += c;
  }
  if (!text.empty() && text.back() == kCr) text.pop_back();
  return text;
}

std::string AgwMonitorText(int channel, const std::string& frame, const Clock& clock, bool utc) {
  const FrameInfo info = DecodeFrame(frame);
  // Len counts the raw information field, before it is decoded or cleaned.
  const std::size_t len = info.Info.size();
  const std::string cleaned = CleanMonitorInfo(DecodedInfo(info));
  const MonitorAddressTexts calls = MonitorAddresses(info.Path);
  const ControlText control = Control(info);
  const std::string pfMark = info.PF == 1 ? control.PfMark : std::string();
  const std::string stamp = "[" + (utc ? UtcTimeText(clock) : TimeText(LocalCivilTime(clock))) + "]";

  std::string text = " " + std::to_string(channel) + ":Fm " + calls.From + " To " + calls.To;
  if (!calls.Via.empty()) text += " Via " + calls.Via;
  text += " <" + control.Name;

  const std::string payload =
      " pid=" + HexByte(info.Pid) + " Len=" + std::to_string(len) + " >" + stamp + kCr + cleaned + kCr + kCr;
  // UI and FRMR frames show PID, length and text but no sequence numbers; other U frames show only
  // the P/F mark and the time stamp.
  if (info.Class == kClassI) {
    text += pfMark + " R" + std::to_string(info.NR) + " S" + std::to_string(info.NS) + payload;
  } else if (info.Class == kClassS) {
    text += pfMark + " R" + std::to_string(info.NR) + " >" + stamp + kCr;
  } else if (info.Kind == kKindUI || info.Kind == kKindFRMR) {
    text += payload;
  } else {
    text += pfMark + ">" + stamp + kCr;
  }
  text += '\0';
  return text;
}

std::optional<char> AgwMonitorKind(std::uint8_t kind, int direction) {
  // A sent frame is 'T' whatever its kind.
  if (direction == kMonitorTransmitted) return 'T';
  switch (kind) {
    case kKindI:
      return 'I';
    case kKindUI:
      return 'U';
    case kKindRR:
    case kKindRNR:
    case kKindREJ:
    case kKindDM:
    case kKindSABM:
    case kKindDISC:
    case kKindUA:
    case kKindFRMR:
      return 'S';
    default:
      return std::nullopt;
  }
}

}  // namespace tonegate
