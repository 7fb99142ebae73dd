#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/random.h"
#include "link/link_layer.h"

namespace tonegate::test {

class FakeClock final : public Clock {
 public:
  std::int64_t UnixMillis() const override { return Millis; }
  std::int32_t UtcOffsetSeconds() const override { return 0; }
  void Advance(std::int64_t millis) { Millis += millis; }

  std::int64_t Millis = 1'700'000'000'000;
};

struct LinkEvent {
  char Type;  // 'C' connected, 'd' disconnected, 'D' data
  LinkOwner Owner;
  int Port;
  int Kind;  // connected / disconnected kind; the PID for data
  std::string Data;
  std::string Path;
};

class RecordingEvents final : public LinkEvents {
 public:
  void LinkConnected(LinkOwner owner, int port, int kind, const std::string& pathText) override;
  void LinkDisconnected(LinkOwner owner, int port, int kind, const std::string& pathText) override;
  void LinkData(LinkOwner owner, int port, std::uint8_t pid, const std::string& data,
                const std::string& pathText) override;

  // The events of one type, as "owner/port/kind" texts for connect and disconnect.
  std::vector<std::string> Texts(char type) const;
  // Everything delivered to one owner, in order.
  std::string DataFor(LinkOwner owner) const;

  std::vector<LinkEvent> Events;
};

// One TNC's link layer on its own settings, with the channel access reduced to what the link
// layer sees of it: OptimizeOutQueue, then the whole OutQueue to the transmitter.
class Station {
 public:
  Station(const Settings& settings, const Clock& clock, std::filesystem::path statLog = {});

  // The frames of every session of the port in session order, as one channel access after another would take
  // them.
  std::vector<std::string> Transmit(int port = 1);
  // The frames of one session.
  std::vector<std::string> TransmitSession(int port, int index);
  void Hear(const std::string& frame, int port = 1);
  void Tick(bool playing = false);
  void Ticks(int count, bool playing = false);

  Settings Config;
  RecordingEvents Events;
  LinkLayer Link;
};

// Frames written as a remote station would send them. path is a PathText in frame order.
std::string IFrame(const std::string& path, int ns, int nr, int pf, const std::string& info);
std::string SFrame(const std::string& path, std::uint8_t kind, bool command, int nr, int pf);
std::string UFrame(const std::string& path, std::uint8_t kind, bool command, int pf);

// The frame as it arrives after every digipeater of its path has repeated it (H bits set, new FCS).
std::string Repeated(const std::string& frame);

// "I c 0/2 P 'text'", "RR r 3 F", "REJ r 1", "SABM c P", "UA r F": kind, c(ommand) or r(esponse),
// N(S)/N(R) for I frames, N(R) for S frames, P or F, and an I frame's information in quotes.
std::string Describe(const std::string& frame);
std::vector<std::string> Describe(const std::vector<std::string>& frames);

struct Impairment {
  double Loss = 0;
  double Duplicate = 0;  // a copy follows 0 .. MaxDelay ticks after the original
  int MaxDelay = 0;      // extra ticks on top of the air time
};

// Two stations on port 1 of a simulated radio channel, one 100 ms tick at a time. A station that
// is not transmitting takes one session's frames per tick in turn; the frames are on air for
// the transmit delay plus their bits at 1200 baud, then reach the other station, each one
// independently lost, delayed or duplicated.
class SimChannel {
 public:
  SimChannel(Station& a, Station& b, FakeClock& clock, std::uint32_t seed);

  void Tick();
  // Ticks until done() holds; false when maxTicks pass first.
  bool RunUntil(const std::function<bool()>& done, int maxTicks);

  Impairment AtoB;
  Impairment BtoA;
  int TicksRun = 0;
  int FramesSent = 0;

 private:
  struct Arrival {
    int Tick;
    std::string Frame;
  };
  struct Side {
    Station* Self;
    Side* Other;
    Impairment* Toward;
    int PlayingTicks = 0;
    int NextSession = 0;
    int LastArrival = 0;          // of the latest original frame sent to the other side
    std::deque<Arrival> Inbound;  // sorted by tick
  };

  void Deliver(Side& side);
  void Access(Side& side);
  void Schedule(Side& to, int tick, const std::string& frame);

  Side a_;
  Side b_;
  FakeClock& clock_;
  SeededRandom random_;
};

}  // namespace tonegate::test
