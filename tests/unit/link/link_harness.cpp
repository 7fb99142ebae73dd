/*
 * Builds a test harness for the link layer. It provides an event recorder, a Station that drives
 * one LinkLayer directly, frame builders with a short text form, and SimChannel, which joins two
 * stations. Station drains whole session out-queues the way one transmission would. SimChannel
 * calls it once per channel access and times each burst at 1200 baud. It then queues the frames on
 * the other side by arrival tick, with loss, delay and duplication drawn from a seeded random
 * source, so the same seed repeats a run.
 */
#include "link_harness.h"

#include <algorithm>
#include <utility>

namespace tonegate::test {

void RecordingEvents::LinkConnected(LinkOwner owner, int port, int kind, const std::string& pathText) {
  Events.push_back({'C', owner, port, kind, "", pathText});
}

void RecordingEvents::LinkDisconnected(LinkOwner owner, int port, int kind, const std::string& pathText) {
  Events.push_back({'d', owner, port, kind, "", pathText});
}

void RecordingEvents::LinkData(LinkOwner owner, int port, std::uint8_t pid, const std::string& data,
                               const std::string& pathText) {
  Events.push_back({'D', owner, port, pid, data, pathText});
}

// Only owner, port and kind go into the text, so data and path play no part.
std::vector<std::string> RecordingEvents::Texts(char type) const {
  std::vector<std::string> texts;
  for (const LinkEvent& e : Events) {
    if (e.Type == type) {
      texts.push_back(std::to_string(e.Owner) + "/" + std::to_string(e.Port) + "/" + std::to_string(e.Kind));
    }
  }
  return texts;
}

std::string RecordingEvents::DataFor(LinkOwner owner) const {
  std::string data;
  for (const LinkEvent& e : Events) {
    if (e.Type == 'D' && e.Owner == owner) data += e.Data;
  }
  return data;
}

// Config and Events are declared before Link, so both are built before the layer that references
// them.
Station::Station(const Settings& settings, const Clock& clock, std::filesystem::path statLog)
    : Config(settings), Link(Config, clock, Events, std::move(statLog)) {}

std::vector<std::string> Station::TransmitSession(int port, int index) {
  TAX25Port& session = Link.Session(port, index);
  // OptimizeOutQueue runs only on a non-empty queue, and the whole queue is then taken at once.
  if (!session.OutQueue.empty()) Link.OptimizeOutQueue(port, index);
  std::vector<std::string> frames(session.OutQueue.begin(), session.OutQueue.end());
  session.OutQueue.clear();
  return frames;
}

std::vector<std::string> Station::Transmit(int port) {
  std::vector<std::string> frames;
  for (int s = 0; s < kSessionsPerPort; ++s) {
    for (std::string& frame : TransmitSession(port, s)) frames.push_back(std::move(frame));
  }
  return frames;
}

void Station::Hear(const std::string& frame, int port) {
  // The frame is decoded here and handed to the layer both raw and decoded.
  Link.ReceiveLinkFrame(port, frame, DecodeFrame(frame));
}

void Station::Tick(bool playing) {
  PerChannel<bool> flags;
  // Only channels 1 and 2 get the playing flag.
  flags[1] = playing;
  flags[2] = playing;
  Link.LinkTick(flags);
}

void Station::Ticks(int count, bool playing) {
  for (int i = 0; i < count; ++i) Tick(playing);
}

std::string IFrame(const std::string& path, int ns, int nr, int pf, const std::string& info) {
  return BuildFrame(info, path, 0xF0, static_cast<std::uint8_t>(nr), static_cast<std::uint8_t>(ns), kClassI,
                    kKindI, static_cast<std::uint8_t>(pf), 1);
}

std::string SFrame(const std::string& path, std::uint8_t kind, bool command, int nr, int pf) {
  return BuildFrame("", path, 0, static_cast<std::uint8_t>(nr), 0, kClassS, kind,
                    static_cast<std::uint8_t>(pf), command ? 1 : 0);
}

std::string UFrame(const std::string& path, std::uint8_t kind, bool command, int pf) {
  return BuildFrame("", path, 0, 0, 0, kClassU, kind, static_cast<std::uint8_t>(pf), command ? 1 : 0);
}

std::string Repeated(const std::string& frame) {
  std::string body = frame.substr(0, frame.size() - 2);
  // SSID octets close each 7-octet address; those from the third address on are digipeaters.
  for (std::size_t ssid = 6; ssid < body.size(); ssid += 7) {
    // The H bit is set before the end test, so the last address is marked too. For
    // "ID,N0CALL,WIDE2-2" the octets are 6, 13 and 20: only 20 is marked, and its set bit 0 ends
    // the loop. With no digipeaters the loop stops at 13 without marking anything.
    if (ssid >= 20) body[ssid] = static_cast<char>(body[ssid] | 0x80);
    if (body[ssid] & 1) break;
  }
  const std::uint16_t fcs = FrameFcs(body, body.size());
  return body + static_cast<char>(fcs & 0xFF) + static_cast<char>(fcs >> 8);
}

std::string Describe(const std::string& frame) {
  const FrameInfo f = DecodeFrame(frame);
  std::string kind;
  switch (f.Kind) {
    case kKindI:
      kind = "I";
      break;
    case kKindRR:
      kind = "RR";
      break;
    case kKindRNR:
      kind = "RNR";
      break;
    case kKindREJ:
      kind = "REJ";
      break;
    case kKindDM:
      kind = "DM";
      break;
    case kKindSABM:
      kind = "SABM";
      break;
    case kKindDISC:
      kind = "DISC";
      break;
    case kKindUA:
      kind = "UA";
      break;
    case kKindSABME:
      kind = "SABME";
      break;
    case kKindFRMR:
      kind = "FRMR";
      break;
    case kKindXID:
      kind = "XID";
      break;
    case kKindTEST:
      kind = "TEST";
      break;
    default:
      kind = "?" + std::to_string(f.Kind);
  }
  std::string text = kind + (f.Command ? " c" : " r");
  if (f.Class == kClassI) text += " " + std::to_string(f.NS) + "/" + std::to_string(f.NR);
  if (f.Class == kClassS) text += " " + std::to_string(f.NR);
  if (f.PF) text += f.Command ? " P" : " F";
  if (f.Class == kClassI) text += " '" + f.Info + "'";
  return text;
}

std::vector<std::string> Describe(const std::vector<std::string>& frames) {
  std::vector<std::string> texts;
  for (const std::string& frame : frames) texts.push_back(Describe(frame));
  return texts;
}

// Each side points to its station, the other side and the impairment its own frames suffer, so a_
// sends through AtoB.
SimChannel::SimChannel(Station& a, Station& b, FakeClock& clock, std::uint32_t seed)
    : a_{&a, &b_, &AtoB, 0, 0, 0, {}}, b_{&b, &a_, &BtoA, 0, 0, 0, {}}, clock_(clock), random_(seed) {}

void SimChannel::Schedule(Side& to, int tick, const std::string& frame) {
  // upper_bound places the new arrival after any with the same tick, so frames due together keep
  // their scheduling order.
  auto at = std::upper_bound(to.Inbound.begin(), to.Inbound.end(), tick,
                             [](int t, const Arrival& arrival) { return t < arrival.Tick; });
  to.Inbound.insert(at, {tick, frame});
}

void SimChannel::Deliver(Side& side) {
  while (!side.Inbound.empty() && side.Inbound.front().Tick <= TicksRun) {
    const std::string frame = std::move(side.Inbound.front().Frame);
    side.Inbound.pop_front();
    side.Self->Hear(frame);
  }
}

// A side still on air takes nothing. Otherwise sessions are tried from NextSession for at most one
// round, the first one with frames is taken, and NextSession moves past every session tried.
void SimChannel::Access(Side& side) {
  if (side.PlayingTicks > 0) return;
  std::vector<std::string> transmit;
  for (int visited = 0; visited < kSessionsPerPort && transmit.empty(); ++visited) {
    transmit = side.Self->TransmitSession(1, side.NextSession);
    side.NextSession = (side.NextSession + 1) % kSessionsPerPort;
  }
  if (transmit.empty()) return;
  std::size_t bytes = 0;
  for (const std::string& frame : transmit) bytes += frame.size();
  constexpr int kTxDelayTicks = 3;
  // Air time in 100 ms ticks is 3 ticks of transmit delay plus bits × 10 / 1200, rounded up. For
  // example, 20 bytes are 160 bits, and (1600 + 1199) / 1200 = 2, giving 5 ticks.
  side.PlayingTicks = kTxDelayTicks + static_cast<int>((bytes * 8 * 10 + 1199) / 1200);
  const Impairment& impairment = *side.Toward;
  const int onAir = TicksRun + side.PlayingTicks;
  // Frames arrive in the order they were sent; only duplicates may overtake or lag.
  int& arrival = side.LastArrival;
  for (const std::string& frame : transmit) {
    ++FramesSent;
    const auto roll = [&] { return static_cast<double>(random_.Below(1'000'000)) / 1'000'000.0; };
    const int delay = static_cast<int>(random_.Below(static_cast<std::uint32_t>(impairment.MaxDelay + 1)));
    // An original's arrival is never earlier than the previous original's, so originals keep their
    // order despite random delays.
    arrival = std::max(arrival, onAir + delay);
    if (roll() >= impairment.Loss) Schedule(*side.Other, arrival, frame);
    if (roll() < impairment.Duplicate) {
      // The copy's extra delay is not stored in LastArrival, so the copy may land before or after
      // later originals.
      Schedule(*side.Other,
               arrival + static_cast<int>(random_.Below(static_cast<std::uint32_t>(impairment.MaxDelay + 1))),
               frame);
    }
  }
}

// Frames due this tick are heard before channel access, so a station may answer them in the same
// tick. Each station's Tick is told whether it is on air, and the countdown drops only afterwards.
void SimChannel::Tick() {
  ++TicksRun;
  clock_.Advance(100);
  Deliver(a_);
  Deliver(b_);
  Access(a_);
  Access(b_);
  a_.Self->Tick(a_.PlayingTicks > 0);
  b_.Self->Tick(b_.PlayingTicks > 0);
  for (Side* side : {&a_, &b_}) {
    if (side->PlayingTicks > 0) --side->PlayingTicks;
  }
}

// done() is checked before each tick and once after the last, so a condition that already holds
// costs no tick.
bool SimChannel::RunUntil(const std::function<bool()>& done, int maxTicks) {
  for (int i = 0; i < maxTicks; ++i) {
    if (done()) return true;
    Tick();
  }
  return done();
}

}  // namespace tonegate::test
