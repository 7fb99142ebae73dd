/*
 * Encodes and decodes AX.25 frames and their text forms. DecodeFrame splits a received frame, FCS
 * included, into its unshifted address path, control fields, PID and info. BuildFrame goes the
 * other way from comma-separated path text such as "DEST,SRC-1,DIGI-2": it uses EncodeAddress and
 * MakeControl and ends with WithFcs. The sanity checks judge whether raw bytes look like a
 * well-formed frame. The path helpers convert between unshifted address bytes, path text and
 * monitor text.
 */
#include "ax25/frame_codec.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace tonegate {
namespace {

constexpr std::uint8_t kPfBit = 0x10;
constexpr std::uint8_t kCBit = 0x40;  // C or H bit in an unshifted SSID character
// Set in every SSID octet that EncodeAddress builds, before the shift.
constexpr std::uint8_t kReservedBits = 0x30;

// Builds the table for a byte-at-a-time CRC processed least significant bit first, which FrameFcs
// uses.
constexpr std::array<std::uint16_t, 256> MakeFcsTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kFcsTable = MakeFcsTable();

// Converts to unsigned, so bytes from 0x80 to 0xFF shift and compare as large values, not negative
// ones.
std::uint8_t Octet(char c) {
  return static_cast<std::uint8_t>(c);
}

// One 7-character group of an UnshiftedAddress.
struct AddressGroup {
  std::string_view Call;  // as it stands, space padded
  std::uint8_t SsidChar = 0;

  int Ssid() const { return SsidChar & 0x0F; }
  bool HBit() const { return (SsidChar & kCBit) != 0; }
};

// Cuts unshifted path bytes into kAddressLength groups. A short last group keeps what it has of
// the call and an SSID octet of 0.
std::vector<AddressGroup> AddressGroups(std::string_view path) {
  std::vector<AddressGroup> groups;
  for (std::size_t pos = 0; pos < path.size(); pos += kAddressLength) {
    const std::string_view group = path.substr(pos, kAddressLength);
    AddressGroup g;
    g.Call = group.substr(0, kCallLength);
    if (group.size() == kAddressLength) g.SsidChar = Octet(group[kCallLength]);
    groups.push_back(g);
  }
  return groups;
}

// The blanks that pad the call stay before the hyphen, and the SSID is always written, even when
// it is 0.
std::string PathItem(const AddressGroup& group) {
  return std::string(group.Call) + "-" + std::to_string(group.Ssid());
}

// Trimmed callsign, with the SSID only when it is not 0.
std::string MonitorCall(const AddressGroup& group) {
  std::string text = Trim(group.Call);
  if (group.Ssid() != 0) text += "-" + std::to_string(group.Ssid());
  return text;
}

// Decimal digits only; anything else, or a value beyond 64 bits, counts as 0.
std::int64_t SsidValue(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  return ParseInteger(text).value_or(0);
}

// Empty items are skipped, so "A,,B" becomes "A,B".
std::string JoinNonEmpty(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

}  // namespace

FrameInfo DecodeFrame(std::string_view frame) {
  FrameInfo result;
  if (frame.size() < kMinFrameLength) return result;

  // The frame counts as a command only when the first address's SSID octet has its top bit set and
  // the second's is clear; both set, or both clear, give 0.
  result.Command = ((Octet(frame[6]) & 0x80) != 0 && (Octet(frame[13]) & 0x80) == 0) ? 1 : 0;

  std::size_t pos = 0;
  // Unshifts octets until one carries the extension bit (bit 0), or up to kMaxAddressField octets.
  // That last octet is kept too, so Path ends with an SSID character.
  while (pos < frame.size() && pos < kMaxAddressField) {
    const std::uint8_t octet = Octet(frame[pos++]);
    result.Path += static_cast<char>(octet >> 1);
    if (octet & 1) break;
  }

  const std::uint8_t control = pos < frame.size() ? Octet(frame[pos]) : 0;
  ++pos;
  result.PF = (control & kPfBit) ? 1 : 0;
  if ((control & 1) == 0) {
    result.Class = kClassI;
    result.Kind = kKindI;
    result.NR = control >> 5;
    result.NS = (control >> 1) & 7;
  } else {
    result.Class = kClassU;
    // A U frame's kind is the control without its P/F bit. S frames are those whose low nibble is
    // RR, RNR or REJ, and they also take N(R).
    result.Kind = control & 0xEF;
    const std::uint8_t low = control & 0x0F;
    if (low == kKindRR || low == kKindRNR || low == kKindREJ) {
      result.Class = kClassS;
      result.Kind = low;
      result.NR = control >> 5;
    }
  }

  if (result.Kind == kKindI || result.Kind == kKindUI || result.Kind == kKindFRMR) {
    result.Pid = pos < frame.size() ? Octet(frame[pos]) : 0;
    ++pos;
    // The last two bytes are the FCS and never part of Info.
    const std::size_t infoEnd = frame.size() - 2;
    if (pos < infoEnd) result.Info = std::string(frame.substr(pos, infoEnd - pos));
  }
  return result;
}

std::string BuildFrame(std::string_view info, std::string_view pathText, std::uint8_t pid, std::uint8_t nr,
                       std::uint8_t ns, std::uint8_t frameClass, std::uint8_t kind, std::uint8_t pf,
                       std::uint8_t command) {
  // The control is built before the address check and is discarded when the address is empty.
  const char control = static_cast<char>(MakeControl(nr, ns, frameClass, kind, pf));
  const std::string address = EncodeAddress(pathText, command);
  // Fewer than two usable addresses, or a class above kClassU, gives an empty frame.
  if (address.empty() || frameClass > kClassU) return {};
  // Only I, UI and FRMR frames carry the PID and the info; for other kinds both are left out.
  const bool carriesInfo =
      frameClass == kClassI || (frameClass == kClassU && (kind == kKindUI || kind == kKindFRMR));
  std::string frame = address + control;
  if (carriesInfo) frame += static_cast<char>(pid) + std::string(info);
  return WithFcs(frame);
}

std::string WithFcs(std::string_view body) {
  std::string frame(body);
  const std::uint16_t fcs = FrameFcs(frame, frame.size());
  frame += static_cast<char>(fcs & 0xFF);
  frame += static_cast<char>(fcs >> 8);
  return frame;
}

std::string EncodeAddress(std::string_view pathText, std::uint8_t command) {
  std::string address;
  std::size_t count = 0;
  // Reads at most 10 items; the first item with an empty call ends the path, so "A,B,,C" encodes
  // only A and B.
  for (const std::string& item : SplitText(pathText, ',', 10)) {
    const std::size_t hyphen = item.find('-');
    const std::string_view itemView(item);
    const std::string_view call = itemView.substr(0, hyphen);
    if (call.empty()) break;
    // An SSID that is missing, not made of digits, or too large for 64 bits becomes 0.
    const std::int64_t ssid = hyphen == std::string::npos ? 0 : SsidValue(itemView.substr(hyphen + 1));

    std::int64_t ssidChar = ssid;
    // The C bit goes on the destination for a command and on the source for a response;
    // digipeaters get none, so their H bits start clear.
    if (command == 1 && count == 0) ssidChar += kCBit;
    if (command == 0 && count == 1) ssidChar += kCBit;
    ssidChar += kReservedBits;

    std::string padded(call.substr(0, kCallLength));
    padded.resize(kCallLength, ' ');
    address += padded;
    address += static_cast<char>(ssidChar & 0xFF);
    ++count;
  }
  if (count < 2) return {};
  // Each byte moves left one bit into the address field's shifted form ("A", 0x41, becomes 0x82),
  // and the last byte gets the extension bit that ends the field.
  for (char& c : address) c = static_cast<char>(Octet(c) << 1);
  address.back() = static_cast<char>(Octet(address.back()) | 1);
  return address;
}

// Sets the H bit in the SSID octet of the digipeater with this 0-based number, which is address
// digipeater + 2 after the destination and the source. It does nothing when the body is too short
// or an earlier address already ends the field.
void MarkRepeated(std::string& body, std::size_t digipeater) {
  // Addresses up to this one must be present, and none before it may end the field.
  const std::size_t address = digipeater + 2;
  for (std::size_t i = 0; i < address; ++i) {
    const std::size_t ssid = i * kAddressLength + kCallLength;
    if (ssid >= body.size() || (Octet(body[ssid]) & 1) != 0) return;
  }
  const std::size_t ssid = address * kAddressLength + kCallLength;
  if (ssid < body.size()) body[ssid] = static_cast<char>(Octet(body[ssid]) | (kCBit << 1));
}

std::uint8_t MakeControl(std::uint8_t nr, std::uint8_t ns, std::uint8_t frameClass, std::uint8_t kind,
                         std::uint8_t pf) {
  const unsigned p = pf == 1 ? kPfBit : 0;
  unsigned control = 0;
  switch (frameClass) {
    case kClassI:
      // Control 0x54 comes from nr 2, ns 2 and pf 1 as 0x40 + 0x10 + 0x04; only the low 8 bits are
      // kept.
      control = (nr << 5) + p + 2u * ns;
      break;
    case kClassS:
      control = (nr << 5) + p + kind;
      break;
    case kClassU:
      control = kind + p;
      break;
    // An unknown class gives a control of 0.
    default:
      break;
  }
  return static_cast<std::uint8_t>(control & 0xFF);
}

std::uint16_t FrameFcs(std::string_view bytes, std::size_t n) {
  // A count of 0, or one beyond the data, returns 0xFFFF without computing anything.
  if (n == 0 || bytes.size() < n) return 0xFFFF;
  std::uint16_t crc = 0xFFFF;
  // Starts from all ones, processes each byte through the table and inverts the result at the end.
  // WithFcs and FcsIsGood both place it low byte first.
  for (std::size_t i = 0; i < n; ++i) crc = kFcsTable[(Octet(bytes[i]) ^ crc) & 0xFF] ^ (crc >> 8);
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

bool FcsIsGood(std::string_view frame) {
  // Needs at least one byte before the two FCS bytes.
  if (frame.size() < 3) return false;
  const std::size_t n = frame.size() - 2;
  const unsigned received = Octet(frame[n]) | (unsigned{Octet(frame[n + 1])} << 8);
  return FrameFcs(frame, n) == received;
}

namespace {

// The sanity checks accept only these ten PID values.
bool IsKnownPid(std::uint8_t pid) {
  static constexpr std::array<std::uint8_t, 10> kKnownPids = {0x00, 0x06, 0x07, 0x08, 0xC4,
                                                              0xCC, 0xCD, 0xCE, 0xCF, 0xF0};
  return std::find(kKnownPids.begin(), kKnownPids.end(), pid) != kKnownPids.end();
}

// Letters, digits and blanks; with trailingBlanksOnly the blanks only after the last character.
bool IsSaneCall(std::string_view shifted, bool trailingBlanksOnly) {
  std::string call;
  for (char c : shifted) call += static_cast<char>(Octet(c) >> 1);
  // find_last_not_of gives npos for an all-blank call, and npos + 1 wraps to 0.
  const std::size_t length = call.find_last_not_of(' ') + 1;  // 0 for an all-blank call
  if (length == 0) return false;
  for (std::size_t i = 0; i < call.size(); ++i) {
    const char c = call[i];
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // A blank inside a call, as in "AB CD", passes only when trailingBlanksOnly is false.
    if (!letterOrDigit && (c != ' ' || (trailingBlanksOnly && i < length))) return false;
  }
  return true;
}

// The length of the address field at the start of the body when it holds 2 to 10 addresses with
// the extension bit only on the last, calls as IsSaneCall takes them, and something after it;
// 0 otherwise.
std::size_t SaneAddressFieldLength(std::string_view body, bool trailingBlanksOnly) {
  std::size_t length = 0;
  while (length < body.size() && (Octet(body[length]) & 1) == 0) ++length;
  ++length;  // the octet with the extension bit
  // Two addresses make 2 * kAddressLength bytes. A field that does not end on a group boundary, or
  // that leaves no byte for the control, fails.
  if (length % kAddressLength != 0 || length < 2 * kAddressLength || length > kMaxAddressField ||
      length >= body.size()) {
    return 0;
  }
  for (std::size_t pos = 0; pos < length; pos += kAddressLength) {
    if (!IsSaneCall(body.substr(pos, kCallLength), trailingBlanksOnly)) return 0;
  }
  return length;
}

bool IsStrayControl(std::uint8_t c) {
  // Control characters below 0x1C count as noise, except tab, LF and CR; 0x1C to 0x1F pass.
  return c < 0x1C && c != '\t' && c != '\n' && c != '\r';
}

}  // namespace

bool IsAX25Frame(std::string_view path, std::uint8_t pid) {
  if (!IsKnownPid(pid)) return false;
  for (std::size_t pos = 0; pos < path.size(); pos += kAddressLength) {
    const std::string_view group = path.substr(pos, kAddressLength);
    if (group.size() != kAddressLength) return false;
    for (char c : group.substr(0, kCallLength)) {
      // Checks the call bytes as they stand, without shifting, and an incomplete last group fails.
      // An empty path passes when the PID is known.
      if (Octet(c) < 0x20 || Octet(c) > 0x7F) return false;
    }
  }
  return true;
}

bool IsSaneAX25Frame(std::string_view frame) {
  if (frame.size() < kMinFrameLength) return false;
  // The FCS is cut off the body here; its value is not checked.
  const std::string_view body = frame.substr(0, frame.size() - 2);
  const std::size_t addressLength = SaneAddressFieldLength(body, true);
  if (addressLength == 0) return false;
  const std::uint8_t control = Octet(body[addressLength]);
  const std::string_view rest = body.substr(addressLength + 1);
  if ((control & 1) == 0) return !rest.empty() && IsKnownPid(Octet(rest[0]));  // I frame
  if ((control & 3) == 1) return rest.empty();                                 // RR, RNR, REJ, SREJ
  // U frames are matched with the P/F bit masked off.
  switch (control & ~kPfBit) {
    case kKindSABM:
    case 0x6F:  // SABME
    case kKindDISC:
    case kKindDM:
    case kKindUA:
      return rest.empty();
    case kKindFRMR:
    case 0xAF:  // XID
    case 0xE3:  // TEST
      return true;
    case kKindUI:
      if (rest.empty() || !IsKnownPid(Octet(rest[0]))) return false;
      // With PID 0xF0, the info must hold no stray control characters; the other known PIDs accept
      // any bytes.
      return Octet(rest[0]) != 0xF0 ||
             std::none_of(rest.begin() + 1, rest.end(), [](char c) { return IsStrayControl(Octet(c)); });
    default:
      return false;
  }
}

bool HasSaneAddresses(std::string_view frame) {
  // Looser than IsSaneAX25Frame: blanks may stand anywhere in a call, and the control and the info
  // are not checked.
  return frame.size() >= kMinFrameLength && SaneAddressFieldLength(frame.substr(0, frame.size() - 2), false) != 0;
}

bool AllDigisRepeated(std::string_view path) {
  // A path of two groups or fewer has no digipeater and counts as repeated. Otherwise the last
  // group must be complete and its H bit set; the path is unshifted, so kCBit tests that bit
  // directly.
  if (path.size() < 2 * kAddressLength + 1) return true;
  return path.size() % kAddressLength == 0 && (Octet(path.back()) & kCBit) != 0;
}

std::string NormalizeCall(std::string_view text) {
  const std::vector<std::string> items = SplitText(text, '-', 2);
  const std::string ssid = items.size() > 1 ? Trim(items[1]) : std::string();
  // Only the first hyphen splits the text: "N0CALL" becomes "N0CALL-0", and in "A-1-2" the text
  // after the second hyphen is dropped, giving "A-1".
  return Trim(items.front()) + "-" + (ssid.empty() ? "0" : ssid);
}

std::string CallTextAt(std::string_view path, std::size_t offset) {
  // The SSID is the low nibble of the octet after the call; a path that ends before that octet
  // gives 0.
  const std::string ssid = path.size() > offset + kCallLength ? std::to_string(Octet(path[offset + kCallLength]) & 0x0F)
                                                               : std::string("0");
  return Trim(path.substr(offset, kCallLength)) + "-" + ssid;
}

std::vector<std::string> SplitText(std::string_view text, char delimiter, int maxItems) {
  std::vector<std::string> items;
  std::string rest(text);
  // The added delimiter makes the last item end like the others. "A,B" gives "A" and "B", a
  // trailing delimiter adds one empty item, and an empty text gives one empty item.
  rest += delimiter;
  std::size_t pos = 0;
  while (pos < rest.size() && static_cast<int>(items.size()) < maxItems) {
    const std::size_t end = rest.find(delimiter, pos);
    items.push_back(rest.substr(pos, end - pos));
    pos = end + 1;
  }
  return items;
}

std::size_t CountPathItems(std::string_view pathText) {
  // Counts the non-empty items among the first 8.
  const std::vector<std::string> items = SplitText(pathText, ',', 8);
  return static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [](const std::string& item) { return !item.empty(); }));
}

std::string ReversePath(std::string_view pathText) {
  std::vector<std::string> items = SplitText(pathText, ',', 8);
  std::reverse(items.begin(), items.end());
  return JoinNonEmpty(items);
}

std::pair<std::string, std::string> FirstTwoCalls(std::string_view pathText) {
  std::vector<std::string> items = SplitText(pathText, ',', 10);
  // Missing items become empty strings.
  items.resize(2);
  return {items[0], items[1]};
}

std::string AddressToPath(std::string_view path) {
  const std::vector<AddressGroup> groups = AddressGroups(path);
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) text += ',';
    text += PathItem(groups[i]);
  }
  return text;
}

std::string ReplyPath(std::string_view path) {
  const std::vector<AddressGroup> groups = AddressGroups(path);
  // Source first, then destination, then the digipeaters in reverse order: groups D, S, X, Y give
  // "S-n,D-n,Y-n,X-n". With fewer than two groups the source part is empty, and the text starts
  // with a comma.
  std::string text = groups.size() > 1 ? PathItem(groups[1]) : std::string();
  text += ',';
  if (!groups.empty()) text += PathItem(groups[0]);
  for (std::size_t i = groups.size(); i > 2; --i) text += ',' + PathItem(groups[i - 1]);
  return text;
}

MonitorAddressTexts MonitorAddresses(std::string_view path) {
  MonitorAddressTexts texts;
  const std::vector<AddressGroup> groups = AddressGroups(path);
  if (!groups.empty()) texts.To = MonitorCall(groups[0]);
  if (groups.size() > 1) texts.From = MonitorCall(groups[1]);
  for (std::size_t i = 2; i < groups.size(); ++i) {
    if (i > 2) texts.Via += ',';
    texts.Via += MonitorCall(groups[i]);
    // A star marks a digipeater whose H bit is set.
    if (groups[i].HBit()) texts.Via += '*';
  }
  return texts;
}

// XORs each byte with 8 key bits, least significant first, taken from a shift register that starts
// at kWhitenStart and feeds bits 5 and 1 back into bit 9. The key does not depend on the data, so
// applying Whiten twice restores the input.
std::string Whiten(std::string_view bytes) {
  std::string result(bytes);
  unsigned state = kWhitenStart;
  for (char& c : result) {
    unsigned key = 0;
    for (int bit = 0; bit < 8; ++bit) {
      key |= (state & 1) << bit;
      state = (state >> 1) | ((((state >> 5) ^ (state >> 1)) & 1) << 9);
    }
    c = static_cast<char>(Octet(c) ^ key);
  }
  return result;
}

}  // namespace tonegate
