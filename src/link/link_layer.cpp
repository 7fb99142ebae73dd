#include "link/link_layer.h"

#include <algorithm>
#include <utility>

#include "ax25/session_log.h"
#include "base/text.h"

namespace tonegate {
namespace {

// Call text of the address starting at offset in an UnshiftedAddress: the trimmed callsign, a
// hyphen and the SSID; a missing SSID character counts as 0.
std::string CallAt(std::string_view path, std::size_t offset) {
  const std::string_view group = path.substr(std::min(offset, path.size()), kAddressLength);
  const int ssid = group.size() == kAddressLength ? static_cast<unsigned char>(group[6]) & 0x0F : 0;
  return Trim(group.substr(0, kAddressLength - 1)) + "-" + std::to_string(ssid);
}

std::string SourceCall(std::string_view path) {
  return CallAt(path, kAddressLength);
}

std::string DigiList(std::string_view path) {
  std::string digis;
  for (std::size_t offset = 2 * kAddressLength; offset < path.size(); offset += kAddressLength) {
    if (!digis.empty()) digis += ',';
    digis += CallAt(path, offset);
  }
  return digis;
}

// The form kept in the registration table: the callsign trimmed and in upper case, as the address
// field carries it, the SSID text as given, "0" when there is none.
std::string RegistrationText(std::string_view call) {
  const std::size_t hyphen = call.find('-');
  const std::string callsign = ToUpperAscii(Trim(call.substr(0, hyphen)));
  if (hyphen == std::string_view::npos || hyphen + 1 == call.size()) return callsign + "-0";
  return callsign + "-" + std::string(call.substr(hyphen + 1));
}

// The information field of an unnumbered frame without PID (TEST, XID), which DecodeFrame leaves
// out: everything between the control octet and the FCS.
std::string_view UnnumberedInfo(std::string_view frame, const FrameInfo& info) {
  const std::size_t start = info.Path.size() + 1;
  return frame.size() < start + 2 ? std::string_view() : frame.substr(start, frame.size() - start - 2);
}

}  // namespace

// A path text naming the remote and our call, extended by the digipeaters towards the remote.
std::string LinkLayer::WithDigis(std::string pathText, const std::string& digiPath) {
  if (!digiPath.empty()) pathText += "," + ReversePath(digiPath);
  return pathText;
}

LinkLayer::LinkLayer(const Settings& settings, const Clock& clock, LinkEvents& events,
                     std::filesystem::path statLogFile, MessageSink* messages)
    : settings_(settings), clock_(clock), events_(events), statLog_(std::move(statLogFile), messages) {}

TAX25Port& LinkLayer::Session(int port, int index) {
  return sessions_[port].at(static_cast<std::size_t>(index));
}

const TAX25Port& LinkLayer::Session(int port, int index) const {
  return sessions_[port].at(static_cast<std::size_t>(index));
}

int LinkLayer::ActiveSessionCount(int port) const {
  return static_cast<int>(std::count_if(sessions_[port].begin(), sessions_[port].end(),
                                        [](const TAX25Port& p) { return p.State != kStateFree; }));
}

std::optional<int> LinkLayer::FindFreeSession(int port) const {
  if (!IsChannel(port)) return std::nullopt;
  for (int s = 0; s < kSessionsPerPort; ++s) {
    if (Session(port, s).State == kStateFree) return s;
  }
  return std::nullopt;
}

std::optional<int> LinkLayer::FindSessionByCalls(int port, std::string_view myCall,
                                                 std::string_view destCall) const {
  if (!IsChannel(port)) return std::nullopt;
  for (int s = 0; s < kSessionsPerPort; ++s) {
    const TAX25Port& p = Session(port, s);
    if (p.State != kStateFree && p.MyCall == myCall && p.DestCall == destCall) return s;
  }
  return std::nullopt;
}

std::optional<int> LinkLayer::FindSession(int port, std::string_view path) const {
  const std::string source = SourceCall(path);
  const std::string dest = FrameDestCall(path);
  const std::string digis = DigiList(path);
  for (int s = 0; s < kSessionsPerPort; ++s) {
    const TAX25Port& p = Session(port, s);
    if (p.State != kStateFree && p.DestCall == source && p.MyCall == dest && p.DigiPath == digis) return s;
  }
  return std::nullopt;
}

bool LinkLayer::SameCallsOtherPath(int port, std::string_view path) const {
  const std::string source = SourceCall(path);
  const std::string dest = FrameDestCall(path);
  const std::string digis = DigiList(path);
  return std::any_of(sessions_[port].begin(), sessions_[port].end(), [&](const TAX25Port& p) {
    return p.State != kStateFree && p.DestCall == source && p.MyCall == dest && p.DigiPath != digis;
  });
}

void LinkLayer::ClearTimers(int port, int index) {
  TAX25Port& p = Session(port, index);
  p.RetryCount = 0;
  p.T1Count = 0;
  p.T3Count = 0;
  p.StallCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Registrations

bool LinkLayer::RegisterCall(LinkOwner owner, std::string_view call) {
  std::string text = RegistrationText(call);
  if (registeredCalls_.size() >= kMaxRegisteredCalls) return false;
  if (std::any_of(registeredCalls_.begin(), registeredCalls_.end(),
                  [&](const Registration& r) { return r.Call == text; })) {
    return false;
  }
  registeredCalls_.push_back({std::move(text), owner});
  return true;
}

void LinkLayer::UnregisterCall(LinkOwner owner, std::string_view call) {
  const std::string text = RegistrationText(call);
  std::erase_if(registeredCalls_, [&](const Registration& r) { return r.Call == text && r.Owner == owner; });
}

LinkOwner LinkLayer::OwnerOfCall(std::string_view call) const {
  const std::string text = RegistrationText(call);
  for (const Registration& r : registeredCalls_) {
    if (r.Call == text) return r.Owner;
  }
  return kNoOwner;
}

bool LinkLayer::IsRegisteredDest(std::string_view path) const {
  const std::string dest = FrameDestCall(path);
  return std::any_of(registeredCalls_.begin(), registeredCalls_.end(),
                     [&](const Registration& r) { return r.Call == dest; });
}

void LinkLayer::FreeSilently(int port, int index) {
  ClearTimers(port, index);
  ResetSession(port, index);
  Session(port, index).State = kStateFree;
}

void LinkLayer::DropOwner(LinkOwner owner) {
  std::erase_if(registeredCalls_, [&](const Registration& r) { return r.Owner == owner; });
  for (int port = 1; port <= kChannelCount; ++port) {
    for (int s = 0; s < kSessionsPerPort; ++s) {
      const TAX25Port& p = Session(port, s);
      if (p.State == kStateFree || p.Owner != owner) continue;
      // The remote station is told at once rather than left to find out by its own retries.
      ClearTimers(port, s);
      EndSession(port, s, p.DestCall + "," + p.MyCall);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Host requests

bool LinkLayer::ConnectRequest(LinkOwner owner, int port, std::string_view myCall, std::string_view destCall,
                               const std::vector<std::string>& digis) {
  // A second session with the same calls would take the first one's frames and, in the end, its
  // peer's link: the client is told how the link it asked for stands.
  if (const std::optional<int> existing =
          FindSessionByCalls(port, NormalizeCall(myCall), NormalizeCall(destCall))) {
    const TAX25Port& p = Session(port, *existing);
    if (p.State != kStateTryLink) {
      events_.LinkConnected(owner, port, kConnectedOutgoing, p.DestCall + "," + p.MyCall);
    }
    return true;
  }
  const std::optional<int> s = FindFreeSession(port);
  if (!s) return false;
  std::string forward;
  for (const std::string& digi : digis) {
    if (Trim(digi).empty()) continue;
    if (!forward.empty()) forward += ',';
    forward += NormalizeCall(digi);
  }
  TAX25Port& p = Session(port, *s);
  p.MyCall = NormalizeCall(myCall);
  p.DestCall = NormalizeCall(destCall);
  p.DigiPath = ReversePath(forward);
  ClearTimers(port, *s);
  p.Direction = "Outgoing";
  p.Owner = owner;
  StartConnect(port, *s, p.DestCall + "," + p.MyCall);
  return true;
}

bool LinkLayer::DataRequest(int port, std::string_view myCall, std::string_view destCall, std::string data) {
  const std::optional<int> s = FindSessionByCalls(port, NormalizeCall(myCall), NormalizeCall(destCall));
  if (!s) return false;
  TAX25Port& p = Session(port, *s);
  // Each piece becomes one I frame: no longer than PacLen, so that the peer can take it.
  const std::size_t pacLen = std::clamp<std::size_t>(Config(port).PacLen, kMinPacLen, kMaxPacLen);
  const std::size_t pieces = std::max<std::size_t>(1, (data.size() + pacLen - 1) / pacLen);
  std::size_t bytes = data.size();
  for (const std::string& block : p.UserQueue) bytes += block.size();
  if (p.UserQueue.size() + pieces > kMaxUserQueueBlocks || bytes > kMaxUserQueueBytes) return false;
  for (std::size_t piece = 0; piece < pieces; ++piece)
    p.UserQueue.push_back(data.substr(piece * pacLen, pacLen));
  SendPending(port, *s, WithDigis(p.DestCall + "," + p.MyCall, p.DigiPath), p.SendSeq);
  return true;
}

bool LinkLayer::DisconnectRequest(LinkOwner owner, int port, std::string_view myCall,
                                  std::string_view destCall) {
  const std::optional<int> s = FindSessionByCalls(port, NormalizeCall(myCall), NormalizeCall(destCall));
  if (!s || Session(port, *s).Owner != owner) return false;
  ClearTimers(port, *s);
  const TAX25Port& p = Session(port, *s);
  Disconnect(owner, port, *s, p.DestCall + "," + p.MyCall, kDisconnectedLocal);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing links

void LinkLayer::StartConnect(int port, int index, std::string pathText) {
  TAX25Port& p = Session(port, index);
  if (p.State == kStateLink) return;
  // Data handed over while the link is being set up waits for it, across every repetition.
  std::deque<std::string> waiting = std::move(p.UserQueue);
  ResetSession(port, index);
  p.UserQueue = std::move(waiting);
  p.State = kStateTryLink;
  QueueFrame(port, index,
             BuildFrame("", WithDigis(std::move(pathText), p.DigiPath), 0, 0, 0, kClassU, kKindSABM, 1, 1));
  ++p.RetryCount;
}

void LinkLayer::Disconnect(LinkOwner owner, int port, int index, const std::string& pathText, int kind) {
  if (Session(port, index).State == kStateFree) return;
  events_.LinkDisconnected(owner, port, kind, pathText);
  EndSession(port, index, pathText);
}

// Ends a link from our side: its statistics line, the session freed and a DISC queued.
void LinkLayer::EndSession(int port, int index, const std::string& pathText) {
  TAX25Port& p = Session(port, index);
  const std::string path = WithDigis(pathText, p.DigiPath);
  p.EndTime = LocalDateTime(clock_);
  WriteStatistics(p);
  ResetSession(port, index);
  p.State = kStateFree;
  p.DestCall.clear();
  p.MyCall.clear();
  p.DigiPath.clear();
  QueueFrame(port, index, BuildFrame("", path, 0, 0, 0, kClassU, kKindDISC, 1, 1));
}

void LinkLayer::ResetSession(int port, int index) {
  TAX25Port& p = Session(port, index);
  p.IPollCount = 0;
  p.SendSeqTop = 0;
  p.SendSeq = 0;
  p.RecvSeq = 0;
  p.AckSeq = 0;  // with the others: a fresh link judges each N(R) against V(A) from its first frame on
  p.Aired = 0;
  p.Window.clear();
  p.UserQueue.clear();
  p.Collector.clear();
  p.TXPkt = 0;
  p.TXByte = 0;
  p.RXPkt = 0;
  p.RXByte = 0;
  p.FCPkt = 0;
  p.RXByteMark = 0;
  p.TXByteMark = 0;
  p.BeginTime = 0;
  p.EndTime = 0;
  p.LastRxData.fill({});
}

void LinkLayer::WriteStatistics(const TAX25Port& session) {
  statLog_.Write({session.MyCall, session.DestCall, session.TXPkt, session.TXByte, session.RXPkt,
                  session.RXByte, session.FCPkt, session.BeginTime, session.EndTime},
                 settings_.StatLog);
}

// The remote side ended the link: the event and the statistics line of a link that was up.
void LinkLayer::EndLink(LinkOwner owner, int port, int index, const std::string& pathText) {
  TAX25Port& p = Session(port, index);
  p.EndTime = LocalDateTime(clock_);
  events_.LinkDisconnected(owner, port, kDisconnectedRemote, pathText);
  WriteStatistics(p);
}

void LinkLayer::SendDM(int port, int index, const std::string& pathText) {
  QueueFrame(port, index, BuildFrame("", pathText, 0, 0, 0, kClassU, kKindDM, 1, 0));
}

void LinkLayer::HandleSABM(LinkOwner owner, int port, int index, const std::string& reply) {
  TAX25Port& p = Session(port, index);
  if (p.State == kStateTryLink) {
    events_.LinkDisconnected(owner, port, kDisconnectedRemote, reply);
    FreeSilently(port, index);
    p.OutQueue.clear();
  } else if (p.State != kStateFree && (p.TXByte > 0 || p.RXByte > 0 || !p.Collector.empty())) {
    EndLink(owner, port, index, reply);
    FreeSilently(port, index);
    p.OutQueue.clear();
  }
  if (p.State == kStateFree) {
    // A free session may carry counters from its last link; the new one starts afresh.
    ClearTimers(port, index);
    events_.LinkConnected(owner, port, kConnectedIncoming, reply);
    p.RecvSeq = 0;
    p.SendSeq = 0;
    p.SendSeqTop = 0;
    p.Collector.clear();
    p.LastRxData.fill({});
    p.State = kStateLink;
    p.BeginTime = LocalDateTime(clock_);
    p.Direction = "Incoming";
    p.Owner = owner;
  }
  QueueFrame(port, index, BuildFrame("", reply, 0, 0, 0, kClassU, kKindUA, 1, 0));
}

void LinkLayer::HandleUA(LinkOwner owner, int port, int index, const std::string& reply) {
  TAX25Port& p = Session(port, index);
  ClearTimers(port, index);
  if (p.State == kStateTryLink) {
    p.BeginTime = LocalDateTime(clock_);
    p.State = kStateLink;
    events_.LinkConnected(owner, port, kConnectedOutgoing, reply);
    // Data the host handed over before the link was up goes out at once.
    SendPending(port, index, reply, p.SendSeq);
  }
}

void LinkLayer::HandleDISC(LinkOwner owner, int port, int index, const std::string& reply) {
  TAX25Port& p = Session(port, index);
  if (p.State != kStateFree) EndLink(owner, port, index, reply);
  if (p.State == kStateFree || p.State == kStateTryLink) {
    SendDM(port, index, reply);
  } else {
    QueueFrame(port, index, BuildFrame("", reply, 0, 0, 0, kClassU, kKindUA, 1, 0));
  }
  ResetSession(port, index);
  p.DestCall.clear();
  p.MyCall.clear();
  p.DigiPath.clear();
  p.State = kStateFree;
}

void LinkLayer::HandleDM(LinkOwner owner, int port, int index, const std::string& reply) {
  TAX25Port& p = Session(port, index);
  if (p.State != kStateFree) EndLink(owner, port, index, reply);
  ClearTimers(port, index);
  ResetSession(port, index);
  p.DestCall.clear();
  p.MyCall.clear();
  p.DigiPath.clear();
  p.State = kStateFree;
}

void LinkLayer::HandleFRMR(LinkOwner owner, int port, int index, const std::string& reply) {
  TAX25Port& p = Session(port, index);
  if (p.State != kStateFree) EndLink(owner, port, index, reply);
  SendDM(port, index, reply);
  ResetSession(port, index);
  p.DestCall.clear();
  p.MyCall.clear();
  p.DigiPath.clear();
  p.State = kStateFree;
}

// A station of AX.25 2.2 asks for the extended mode, which we do not speak: DM makes it fall back
// to SABM at once. On a link it also means the remote has started afresh, so our side ends; while
// our own SABM is out, that one stands.
void LinkLayer::HandleSABME(LinkOwner owner, int port, int index, const std::string& reply) {
  TAX25Port& p = Session(port, index);
  if (p.State != kStateTryLink) {
    EndLink(owner, port, index, reply);
    ResetSession(port, index);
    p.DestCall.clear();
    p.MyCall.clear();
    p.DigiPath.clear();
    p.State = kStateFree;
  }
  SendDM(port, index, reply);
}

// TEST is answered with the information it carried.
void LinkLayer::AnswerTEST(int port, int index, const std::string& reply, std::string_view frame,
                           const FrameInfo& info) {
  QueueFrame(
      port, index,
      WithFcs(EncodeAddress(reply, 0) + static_cast<char>(MakeControl(0, 0, kClassU, kKindTEST, info.PF)) +
              std::string(UnnumberedInfo(frame, info))));
}

// A command we do not implement (XID among them) on a link: AX.25 2.0 rejects its control field
// with FRMR (W), after which a station of AX.25 2.2 goes on with the defaults. The link itself
// stays; while our SABM is out such frames are ignored.
void LinkLayer::RejectCommand(int port, int index, const std::string& reply, std::string_view frame,
                              const FrameInfo& info) {
  const TAX25Port& p = Session(port, index);
  if (p.State == kStateTryLink || info.Path.size() >= frame.size()) return;
  const auto control = static_cast<std::uint8_t>(frame[info.Path.size()]);
  const std::string reason{static_cast<char>((p.RecvSeq << 5) | (p.SendSeq << 1)), '\x01'};
  QueueFrame(port, index, BuildFrame(reason, reply, control, 0, 0, kClassU, kKindFRMR, info.PF, 0));
}

// ---------------------------------------------------------------------------------------------
// Reception

void LinkLayer::ReceiveLinkFrame(int port, std::string_view frame, const FrameInfo& info) {
  if (!IsChannel(port)) return;
  const std::string& path = info.Path;
  std::optional<int> s = FindSession(port, path);
  const bool dest = IsRegisteredDest(path);
  const LinkOwner owner = dest ? OwnerOfCall(FrameDestCall(path)) : s ? Session(port, *s).Owner : kNoOwner;
  if (owner < 0 || !AllDigisRepeated(path)) return;

  // Copies of a link's frames heard over another digipeater path are not the link's; a DM to them
  // would end the remote's link.
  if (!s && SameCallsOtherPath(port, path)) return;

  const bool unnumbered = info.Class == kClassU;

  if (dest && unnumbered && info.Kind == kKindSABM && !s) {
    if (const std::optional<int> n = FindFreeSession(port)) {
      TAX25Port& p = Session(port, *n);
      p.DestCall = SourceCall(path);
      p.MyCall = FrameDestCall(path);
      p.DigiPath = DigiList(path);
      s = n;
    } else {
      SendDM(port, 0, ReplyPath(path));
      return;
    }
  }

  const std::string reply = ReplyPath(path);
  if (unnumbered && info.Kind == kKindTEST) {
    if (info.Command) AnswerTEST(port, s.value_or(0), reply, frame, info);
    return;
  }
  if (!s) {
    // Without a link, AX.25 answers every command but a connectionless one with DM.
    if (info.Command && dest && !(unnumbered && info.Kind == kKindUI)) SendDM(port, 0, reply);
    return;
  }

  const bool command = info.Command != 0;
  switch (info.Kind) {
    case kKindI:
      ReceiveI(owner, port, *s, info.Pid, reply, info.Info, info.NR, info.NS, info.PF);
      break;
    case kKindRR:
      ReceiveRR(port, *s, reply, command, info.PF, info.NR);
      break;
    case kKindRNR:
      ReceiveRNR(port, *s, reply, command, info.PF, info.NR);
      break;
    case kKindREJ:
      ReceiveREJ(port, *s, reply, command, info.PF, info.NR);
      break;
    case kKindUI:
      break;
    case kKindDM:
      HandleDM(owner, port, *s, reply);
      break;
    case kKindSABM:
      if (dest) HandleSABM(owner, port, *s, reply);
      break;
    case kKindSABME:
      HandleSABME(owner, port, *s, reply);
      break;
    case kKindDISC:
      HandleDISC(owner, port, *s, reply);
      break;
    case kKindUA:
      HandleUA(owner, port, *s, reply);
      break;
    case kKindFRMR:
      HandleFRMR(owner, port, *s, reply);
      break;
    default:
      if (command) RejectCommand(port, *s, reply, frame, info);
      break;
  }
}

}  // namespace tonegate
