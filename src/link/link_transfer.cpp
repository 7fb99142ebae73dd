// Moving data over an established link: window, acknowledgement, polling, the frame collector,
// the pruning of output queues and the link timers.

#include <algorithm>
#include <utility>

#include "link/link_layer.h"

namespace tonegate {
namespace {

constexpr std::uint8_t kPidText = 0xF0;

std::uint8_t Mod8(int value) {
  return static_cast<std::uint8_t>(value & 7);
}

// x lies in the run from, from + 1, ..., to (modulo 8), both ends included.
bool InSequenceRange(std::uint8_t x, std::uint8_t from, std::uint8_t to) {
  return Mod8(x - from) <= Mod8(to - from);
}

// Statistics wrap instead of overflowing.
void AddCount(std::int32_t& counter, std::size_t amount) {
  counter =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + static_cast<std::uint32_t>(amount));
}

// An N(R) acknowledges outstanding payloads only when it lies within AckSeq .. AckSeq + (payloads
// that have been on the air): the peer cannot have heard the others. Anything else is stale (a
// late repeat of an old frame) or corrupt and acknowledges nothing. Modulo 8 leaves the rest of
// the risk: with seven payloads on the air every N(R) looks current.
bool AcksOutstanding(const TAX25Port& session, std::uint8_t nr) {
  return Mod8(nr - session.AckSeq) <= session.Aired;
}

}  // namespace

void LinkLayer::QueueFrame(int port, int index, std::string frame) {
  FrameList& queue = Session(port, index).OutQueue;
  if (queue.size() >= kMaxOutQueueFrames || Contains(queue, frame)) return;
  queue.push_back(std::move(frame));
}

void LinkLayer::QueueIFrame(int port, int index, const std::string& pathText, std::size_t windowIndex,
                            std::uint8_t pf) {
  const TAX25Port& p = Session(port, index);
  QueueFrame(port, index,
             BuildFrame(p.Window[windowIndex], pathText, kPidText, p.RecvSeq,
                        Mod8(p.AckSeq + static_cast<int>(windowIndex)), kClassI, kKindI, pf, 1));
}

void LinkLayer::QueueSFrame(int port, int index, const std::string& pathText, std::uint8_t kind,
                            std::uint8_t pf, std::uint8_t command) {
  QueueFrame(port, index,
             BuildFrame("", pathText, 0, Session(port, index).RecvSeq, 0, kClassS, kind, pf, command));
}

void LinkLayer::FillWindow(int port, int index) {
  TAX25Port& p = Session(port, index);
  const std::size_t maxframe = std::clamp<std::size_t>(Config(port).Maxframe, 1, 7);
  p.AckSeq = p.SendSeq;
  while (!p.UserQueue.empty() && p.Window.size() < maxframe) {
    p.Window.push_back(std::move(p.UserQueue.front()));
    p.UserQueue.pop_front();
  }
  for (std::size_t i = 0; i < p.Window.size(); ++i) {
    p.SendSeq = Mod8(p.SendSeq + 1);
    p.SendSeqTop = p.SendSeq;
  }
}

void LinkLayer::SendWindow(int port, int index, const std::string& pathText) {
  const std::size_t count = Session(port, index).Window.size();
  for (std::size_t i = 0; i < count; ++i) QueueIFrame(port, index, pathText, i, i + 1 == count ? 1 : 0);
}

void LinkLayer::AckUpTo(int port, int index, std::uint8_t nr) {
  TAX25Port& p = Session(port, index);
  nr = Mod8(nr);
  if (!AcksOutstanding(p, nr)) return;
  while (p.AckSeq != nr) {
    ++p.TXPkt;
    AddCount(p.TXByte, p.Window.front().size());
    p.Window.pop_front();
    --p.Aired;
    p.AckSeq = Mod8(p.AckSeq + 1);
  }
}

void LinkLayer::PurgeIFrames(int port, int index) {
  std::erase_if(Session(port, index).OutQueue, [](const std::string& frame) {
    const FrameInfo info = DecodeFrame(frame);
    return info.Class == kClassI && info.Kind == kKindI;
  });
}

void LinkLayer::SendPending(int port, int index, const std::string& pathText, std::uint8_t nr) {
  TAX25Port& p = Session(port, index);
  if (p.State != kStateLink) return;
  p.IPollCount = 0;
  // A stale N(R) (a late repeat of an old frame) must not renumber the window: it acknowledges
  // nothing, and sending resumes from the first unacknowledged payload.
  if (!AcksOutstanding(p, Mod8(nr))) nr = p.AckSeq;
  p.SendSeq = Mod8(nr);
  AckUpTo(port, index, nr);
  PurgeIFrames(port, index);
  if (Config(port).TXFrmMode == 1) {
    bool refill = false;
    if (p.Window.size() < 2) {
      FillWindow(port, index);
      p.State = kStateLink;
      refill = true;
    }
    if (!p.Window.empty()) {
      if (refill) {
        SendWindow(port, index, pathText);
      } else {
        QueueIFrame(port, index, pathText, 0, 1);
        p.SendSeq = Mod8(p.SendSeq + 1);
      }
      p.State = kStateWaitAck;
      ClearTimers(port, index);
    }
  } else {
    FillWindow(port, index);
    p.State = kStateLink;
    if (!p.Window.empty()) {
      SendWindow(port, index, pathText);
      p.State = kStateWaitAck;
      ClearTimers(port, index);
    }
  }
}

void LinkLayer::ReceiveI(LinkOwner owner, int port, int index, std::uint8_t pid, const std::string& pathText,
                         const std::string& info, std::uint8_t nr, std::uint8_t ns, std::uint8_t pf) {
  TAX25Port& p = Session(port, index);
  if (p.State == kStateTryLink) return;
  // The peer's N(R) never goes back and never passes what we have sent: an I frame whose N(R) does
  // is an old one repeated late (through a digipeater), and its payload is not the one now due.
  if (!AcksOutstanding(p, Mod8(nr))) return;
  if (p.State == kStateWaitAck) AckUpTo(port, index, nr);
  if (p.State == kStateCheckLink || InSequenceRange(nr, p.SendSeq, p.SendSeqTop)) {
    ClearTimers(port, index);
    p.State = kStateLink;
    SendPending(port, index, pathText, nr);
  }
  ns = Mod8(ns);
  if (ns == p.RecvSeq) {
    ++p.RXPkt;
    AddCount(p.RXByte, info.size());
    p.RecvSeq = Mod8(ns + 1);
    p.LastRxData[ns] = info;
    const std::string extra = DrainCollector(port, index);
    events_.LinkData(owner, port, pid, info + extra, pathText);
    QueueSFrame(port, index, pathText, kKindRR, pf, 0);
  } else if (info == p.LastRxData[ns]) {
    // A repeat of a frame already delivered: nothing is missing, so no retransmission is asked for.
    QueueSFrame(port, index, pathText, kKindRR, pf, 0);
  } else {
    CollectFrame(port, index, ns, info);
    QueueSFrame(port, index, pathText, kKindREJ, pf, 0);
  }
  p.T3Count = 0;
}

// Supervisory responses whose N(R) acknowledges nothing that is on the air are old frames repeated
// late: they neither acknowledge nor count as the answer to a poll, so a link that has lost step
// with its peer runs out of retries instead of exchanging such frames for ever.
void LinkLayer::ReceiveRR(int port, int index, const std::string& pathText, bool command, std::uint8_t pf,
                          std::uint8_t nr) {
  TAX25Port& p = Session(port, index);
  if (p.State == kStateTryLink) return;
  if (!command) {
    if (!AcksOutstanding(p, Mod8(nr))) return;
    if (p.State == kStateWaitAck) AckUpTo(port, index, nr);
    if (p.State == kStateCheckLink || InSequenceRange(nr, p.SendSeq, p.SendSeqTop)) {
      ClearTimers(port, index);
      p.State = kStateLink;
      SendPending(port, index, pathText, nr);
    }
  } else {
    QueueSFrame(port, index, pathText, kKindRR, pf, 0);
  }
  p.T3Count = 0;
}

void LinkLayer::ReceiveRNR(int port, int index, const std::string& pathText, bool command, std::uint8_t,
                           std::uint8_t nr) {
  TAX25Port& p = Session(port, index);
  if (p.State == kStateTryLink) return;
  if (!command) {
    if (!AcksOutstanding(p, Mod8(nr))) return;
    ClearTimers(port, index);
    if (p.State == kStateWaitAck) AckUpTo(port, index, nr);
    p.State = kStateCheckLink;
  } else {
    QueueSFrame(port, index, pathText, kKindRR, 1, 0);
  }
  p.T3Count = 0;
}

void LinkLayer::ReceiveREJ(int port, int index, const std::string& pathText, bool command, std::uint8_t,
                           std::uint8_t nr) {
  TAX25Port& p = Session(port, index);
  if (p.State == kStateTryLink) return;
  if (!command) {
    if (!AcksOutstanding(p, Mod8(nr))) return;
    ClearTimers(port, index);
    p.State = kStateLink;
    SendPending(port, index, pathText, nr);
  } else {
    QueueSFrame(port, index, pathText, kKindRR, 1, 0);
  }
  p.T3Count = 0;
}

// How far beyond RecvSeq frames are collected: FrameCollector, but never past our own window, so
// that an old frame repeated late is not taken for one ahead.
int LinkLayer::CollectorReach(int port) const {
  return std::min<int>(Config(port).FrameCollector, std::clamp<int>(Config(port).Maxframe, 1, 7) - 1);
}

void LinkLayer::CollectFrame(int port, int index, std::uint8_t ns, const std::string& info) {
  TAX25Port& p = Session(port, index);
  const int ahead = Mod8(ns - p.RecvSeq);
  if (ahead < 1 || ahead > CollectorReach(port)) return;
  const char tag = static_cast<char>(ns);
  if (std::any_of(p.Collector.begin(), p.Collector.end(),
                  [&](const std::string& e) { return e[0] == tag; })) {
    return;
  }
  p.Collector.push_back(tag + info);
}

std::string LinkLayer::DrainCollector(int port, int index) {
  TAX25Port& p = Session(port, index);
  std::string delivered;
  bool progress = true;
  while (progress) {
    progress = false;
    for (auto entry = p.Collector.begin(); entry != p.Collector.end();) {
      if (static_cast<std::uint8_t>((*entry)[0]) != p.RecvSeq) {
        ++entry;
        continue;
      }
      std::string payload = entry->substr(1);
      delivered += payload;
      ++p.RXPkt;
      ++p.FCPkt;
      AddCount(p.RXByte, payload.size());
      p.LastRxData[p.RecvSeq] = std::move(payload);
      p.RecvSeq = Mod8(p.RecvSeq + 1);
      entry = p.Collector.erase(entry);
      progress = true;
    }
  }
  return delivered;
}

void LinkLayer::Poll(int port, int index, std::string pathText) {
  TAX25Port& p = Session(port, index);
  p.State = kStateCheckLink;
  pathText = WithDigis(std::move(pathText), p.DigiPath);
  if (!p.Window.empty() && p.IPollCount < 2 && !p.Window.front().empty() &&
      p.Window.front().size() <= Config(port).IPOLL) {
    ++p.IPollCount;
    QueueIFrame(port, index, pathText, 0, 1);
  } else {
    QueueSFrame(port, index, pathText, kKindRR, 1, 1);
  }
  ++p.RetryCount;
}

void LinkLayer::OptimizeOutQueue(int port, int index) {
  TAX25Port& p = Session(port, index);
  std::vector<FrameInfo> decoded;
  decoded.reserve(p.OutQueue.size());
  for (const std::string& frame : p.OutQueue) decoded.push_back(DecodeFrame(frame));
  const auto isResponse = [](const FrameInfo& f, std::uint8_t kind) {
    return f.Class == kClassS && f.Kind == kind && f.Command == 0;
  };

  bool haveRejF = false;
  bool haveRrF = false;
  for (const FrameInfo& f : decoded) {
    if (isResponse(f, kKindREJ) && f.PF == 1) {
      haveRejF = true;
      break;
    }
    if (isResponse(f, kKindRR) && f.PF == 1 && f.NR == p.RecvSeq) haveRrF = true;
  }

  // Marks instead of erasing in place keep frames and their decoded forms side by side.
  std::vector<bool> drop(decoded.size(), false);
  bool haveCurrentRej = false;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const FrameInfo& f = decoded[i];
    if (!isResponse(f, kKindREJ)) continue;
    drop[i] = (f.PF == 0 && haveRejF) || f.NR != p.RecvSeq;
    if (f.NR == p.RecvSeq) haveCurrentRej = true;
  }

  const int inFlight = Mod8(p.SendSeq - p.AckSeq);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (drop[i]) continue;
    const FrameInfo& f = decoded[i];
    if (f.Class == kClassS && f.Kind == kKindRR) {
      drop[i] = f.Command ? (p.State == kStateLink || p.State == kStateWaitAck)
                          : (f.NR != p.RecvSeq || (f.PF == 0 && haveRrF) || haveCurrentRej);
    } else if (f.Class == kClassI) {
      if (inFlight == 0 || Mod8(f.NS - p.AckSeq) >= inFlight) {
        drop[i] = true;
        continue;
      }
      p.Aired = std::max<std::uint8_t>(p.Aired, static_cast<std::uint8_t>(Mod8(f.NS - p.AckSeq) + 1));
      if (f.NR != p.RecvSeq) {
        p.OutQueue[i] = BuildFrame(f.Info, AddressToPath(f.Path), f.Pid, p.RecvSeq, f.NS, kClassI, kKindI,
                                   f.PF, f.Command);
      }
    } else if (f.Class == kClassU && f.Kind == kKindSABM) {
      drop[i] = p.State != kStateTryLink;
    }
  }

  FrameList kept;
  for (std::size_t i = 0; i < p.OutQueue.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(p.OutQueue[i]));
  }
  p.OutQueue = std::move(kept);
}

void LinkLayer::TickSession(int port, int index, double t1, bool playing) {
  TAX25Port& p = Session(port, index);
  const ChannelSettings& config = Config(port);
  const double t1Ticks = t1 * 10 + static_cast<double>(CountPathItems(p.DigiPath)) * t1 * 20;
  const bool waiting = p.State == kStateCheckLink || p.State == kStateWaitAck || p.State == kStateTryLink;
  if (!playing && p.OutQueue.empty()) ++p.T1Count;
  p.StallCount = waiting ? p.StallCount + (playing ? 0 : 1) : 0;

  if (p.T1Count >= t1Ticks) {
    if (p.RetryCount >= config.Retries) {
      p.RetryCount = 0;
      Disconnect(p.Owner, port, index, p.DestCall + "," + p.MyCall, kDisconnectedRetryOut);
    }
    if (p.State == kStateCheckLink || p.State == kStateWaitAck) {
      Poll(port, index, p.DestCall + "," + p.MyCall);
    } else if (p.State == kStateTryLink) {
      StartConnect(port, index, p.DestCall + "," + p.MyCall);
    }
    p.T1Count = 0;
    if (p.State == kStateFree) return;
  }
  // T1 stands still while our frames wait for the channel. A channel that never frees (a carrier
  // that does not end, a channel no longer served) must not hold a link for ever: after twice the
  // time all retries take on a silent channel, the link is given up; its waiting frames are stale.
  if (waiting && p.StallCount >= kStallFactor * (config.Retries + 1.0) * t1Ticks) {
    p.OutQueue.clear();
    Disconnect(p.Owner, port, index, p.DestCall + "," + p.MyCall, kDisconnectedRetryOut);
    return;
  }
  if (p.T3Count >= config.IdleTime * 10u) {
    Poll(port, index, p.DestCall + "," + p.MyCall);
    p.T1Count = 0;
    p.T3Count = 0;
  }
  if (p.State == kStateLink) ++p.T3Count;
}

void LinkLayer::LinkTick(const PerChannel<bool>& playing) {
  for (int port = 1; port <= kChannelCount; ++port) {
    const ChannelSettings& config = Config(port);
    double t1 = config.FrackTime;
    if (config.DynamicFrack) {
      const int active = ActiveSessionCount(port);
      t1 = config.FrackTime + config.FrackTime * std::max(active - 1, 0) * 0.5;
    }
    for (int s = 0; s < kSessionsPerPort; ++s) {
      if (Session(port, s).State != kStateFree) TickSession(port, s, t1, playing[port]);
    }
  }
}

}  // namespace tonegate
