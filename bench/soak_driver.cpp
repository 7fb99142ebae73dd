// Soak driver for the headless program: feeds it hours of receive audio as fast as it takes it
// (a recording looped, --fast) while host clients come and go on the audio's clock, and reports
// the program's memory along the way. One "key value" line each on stdout.
//
//   soak_driver --tonegate PATH --config INI --agw-port N --kiss-port N --audio-in RAW
//               --audio-out WAV [--hours H] [--monitors N] [--senders N] [--kiss-clients N]
//               [--every S] [--stay S] [--sample S] [--received FILE]
//
// RAW (16-bit little-endian stereo at 11025 Hz) is played again and again until H hours of audio
// have gone in. Meanwhile, all times in seconds of that audio:
//   - N AGWPE clients monitor everything ('m', 'k') from start to end;
//   - AGWPE senders and KISS clients send a tagged UI frame every S seconds each ("A01 n0042"; the
//     KISS clients with an acknowledgement request) and leave and come back every --stay seconds,
//     each at its own moment;
//   - once per --stay period a client registers a call and connects to a station that never
//     answers (the link retries, then gives up), a client leaves in the middle of a frame, a KISS
//     client sends malformed frames, and a new client asks for every frame and never reads (the
//     one before it leaves).
// Reported: the resident memory every --sample seconds ("rss HOURS KB"), at the end and its peak;
// the frames offered and acknowledged; what each monitoring client got (--received: its tagged
// frames, "M00 A01 n0042" one a line); CPU time and wall time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "load_clients.h"

namespace {

using namespace loadbench;
using WallClock = std::chrono::steady_clock;

struct Options {
  std::string Tonegate;
  std::string Config;
  std::string AudioIn;
  std::string AudioOut;
  std::string ReceivedFile;
  int AgwPort = 0;
  int KissPort = 0;
  double Hours = 8;
  int Monitors = 4;
  int Senders = 4;
  int KissClients = 2;
  double Every = 120;
  double Stay = 900;
  double Sample = 3600;
};

Options Parse(int argc, char** argv) {
  Options o;
  ParseArguments(argc, argv, "soak_driver",
                 {{"--tonegate", &o.Tonegate},
                  {"--config", &o.Config},
                  {"--audio-in", &o.AudioIn},
                  {"--audio-out", &o.AudioOut},
                  {"--received", &o.ReceivedFile},
                  {"--agw-port", &o.AgwPort},
                  {"--kiss-port", &o.KissPort},
                  {"--hours", &o.Hours},
                  {"--monitors", &o.Monitors},
                  {"--senders", &o.Senders},
                  {"--kiss-clients", &o.KissClients},
                  {"--every", &o.Every},
                  {"--stay", &o.Stay},
                  {"--sample", &o.Sample}});
  return o;
}

// A client that comes and goes: its connection, and when (in seconds of audio) it acts next.
struct Visitor {
  Client Link;
  int Port = 0;
  double NextFrame = 0;
  double NextVisit = 0;
  int Frames = 0;  // offered over the whole run, numbering its tags
  int Visits = 0;
};

bool Open(Client& c, int port) {
  c.Fd = Connect(port);
  c.Open = c.Fd >= 0;
  return c.Open;
}

// Sends what the client has queued and reads what came; a client that never reads only learns
// that the program dropped it. False when the connection ended.
bool Serve(Client& c, short revents) {
  if (!c.Open) return true;
  if ((revents & POLLOUT) && !Flush(c)) {
    Close(c);
  } else if (c.Kind == Role::kStalled) {
    if (revents & (POLLHUP | POLLERR)) Close(c);
  } else if ((revents & (POLLIN | POLLHUP | POLLERR)) && !Receive(c)) {
    Close(c);
  }
  return c.Open;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::string audio;
  {
    std::ifstream in(o.AudioIn, std::ios::binary);
    audio.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (audio.size() < kAudioChunk) {
    std::fprintf(stderr, "soak_driver: no audio in %s\n", o.AudioIn.c_str());
    return 2;
  }
  const Program tnc = StartTonegate(o.Tonegate, o.Config, o.AudioOut, true);
  const auto wallStart = WallClock::now();
  const double bytesPerSecond = 4.0 * kRate;
  const auto total = static_cast<std::uint64_t>(o.Hours * 3600 * bytesPerSecond) / kAudioChunk * kAudioChunk;
  std::uint64_t fed = 0;
  const auto seconds = [&] { return static_cast<double>(fed) / bytesPerSecond; };

  // The servers listen once the program has started; the audio keeps its cycle running meanwhile.
  const auto feedOne = [&]() -> bool {
    const std::size_t at = fed % audio.size();
    const std::size_t length = std::min<std::size_t>(kAudioChunk, audio.size() - at);
    const ssize_t n = ::write(tnc.Audio, audio.data() + at, length);
    if (n > 0) fed += static_cast<std::uint64_t>(n);
    return n > 0;
  };
  std::vector<Client> monitors(static_cast<std::size_t>(o.Monitors));
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    Client& m = monitors[i];
    m.Kind = Role::kAgwMonitor;
    m.Index = static_cast<int>(i);
    while (!Open(m, o.AgwPort) && WallClock::now() - wallStart < std::chrono::seconds(20)) {
      feedOne();
      ::usleep(20000);
    }
    if (!m.Open) {
      std::fprintf(stderr, "soak_driver: cannot connect to port %d\n", o.AgwPort);
      ::kill(tnc.Pid, SIGKILL);
      return 1;
    }
    m.Out = AgwFrame('m') + AgwFrame('k');
  }

  // The visitors, each with its own moment to come and go.
  std::vector<Visitor> visitors;
  const auto addVisitors = [&](Role kind, int count, int port) {
    for (int i = 0; i < count; ++i) {
      Visitor v;
      v.Link.Kind = kind;
      v.Link.Index = i;
      v.Port = port;
      v.NextVisit = o.Stay * (static_cast<double>(visitors.size()) + 1) / 16;
      v.NextFrame = o.Every * (i + 1) / (count + 1);
      visitors.push_back(std::move(v));
    }
  };
  addVisitors(Role::kAgwSender, o.Senders, o.AgwPort);
  addVisitors(Role::kKiss, o.KissClients, o.KissPort);
  addVisitors(Role::kLink, 1, o.AgwPort);
  addVisitors(Role::kStalled, 1, o.AgwPort);

  long offeredAgw = 0;
  long offeredKiss = 0;
  int ackRequests = 0;
  int acks = 0;
  int visits = 0;
  int dropped = 0;  // visits that ended before the client left
  int malformed = 0;
  double nextSample = std::min(o.Sample, 600.0);  // the first figure once everyone is in
  long firstRss = 0;
  double lastSampled = 0;
  while (fed < total) {
    const double now = seconds();
    for (Visitor& v : visitors) {
      Client& c = v.Link;
      if (now >= v.NextVisit) {
        // Leave (what was received is not needed) and come back.
        if (c.Kind == Role::kKiss) acks += static_cast<int>(c.Acks.size());
        Close(c);
        c.Acks.clear();
        c.Monitored.clear();
        v.NextVisit = now + o.Stay;
        ++visits;
        if (!Open(c, v.Port)) continue;
        ++v.Visits;
        if (c.Kind == Role::kStalled) c.Out = AgwFrame('m') + AgwFrame('k');
        if (c.Kind == Role::kLink) {
          // A link to a station that never answers: SABM, retries, then the link gives up.
          const std::string call = "LL" + std::to_string(v.Visits % 10);
          c.Out = AgwFrame('X', call) + AgwFrame('C', call, "N0BODY");
        }
        if (c.Kind == Role::kAgwSender && v.Visits % 4 == 0) {
          // Malformed frames are refused at the gate; the client stays.
          c.Out = AgwFrame('M', "", "TEST", "no source") + AgwFrame('K', "", "", std::string(3, '\xFF'));
          malformed += 2;
        }
        if (c.Kind == Role::kKiss && v.Visits % 4 == 0) {
          c.Out = std::string("\xC0\x00\x01\x02\xC0", 5);
          ++malformed;
        }
      }
      if (c.Open && now >= v.NextFrame && (c.Kind == Role::kAgwSender || c.Kind == Role::kKiss)) {
        const int n = v.Frames++;
        if (c.Kind == Role::kKiss) {
          c.Out += KissUiFrame(Call('K', c.Index), Info('K', c.Index, n), n & 0xFFFF);
          ++offeredKiss;
          ++ackRequests;
        } else {
          c.Out += AgwFrame('M', Call('A', c.Index), "TEST", Info('A', c.Index, n));
          ++offeredAgw;
        }
        v.NextFrame = now + o.Every;
      }
      if (c.Open && c.Kind == Role::kAgwSender && v.Visits % 4 == 1 && now >= v.NextVisit - o.Stay / 2 &&
          c.Out.empty()) {
        // Half an AGWPE header, then away: the program must forget the fragment with the client.
        c.Out = AgwFrame('M', Call('A', c.Index), "TEST", "cut").substr(0, 20);
        Flush(c);
        Close(c);
      }
    }

    std::vector<pollfd> fds;
    for (const Client& m : monitors)
      fds.push_back({m.Open ? m.Fd : -1, static_cast<short>(POLLIN | (m.Pending() ? POLLOUT : 0)), 0});
    for (const Visitor& v : visitors) {
      const Client& c = v.Link;
      const short events =
          static_cast<short>((c.Kind == Role::kStalled ? 0 : POLLIN) | (c.Pending() ? POLLOUT : 0));
      fds.push_back({c.Open ? c.Fd : -1, events, 0});
    }
    fds.push_back({tnc.Audio, POLLOUT, 0});
    ::poll(fds.data(), fds.size(), 50);
    for (std::size_t i = 0; i < monitors.size(); ++i) Serve(monitors[i], fds[i].revents);
    for (std::size_t i = 0; i < visitors.size(); ++i) {
      if (!Serve(visitors[i].Link, fds[monitors.size() + i].revents)) ++dropped;
    }
    if (fds.back().revents & POLLOUT) {
      for (int burst = 0; burst < 16 && fed < total && feedOne(); ++burst) {
      }
    }
    for (const Client& m : monitors) {
      if (!m.Open) {
        std::fprintf(stderr, "soak_driver: monitoring client %d lost its connection at %.0f s of audio\n",
                     m.Index, seconds());
        ::kill(tnc.Pid, SIGKILL);
        return 1;
      }
    }
    if (seconds() >= nextSample) {
      const long rss = ResidentKilobytes(tnc.Pid);
      if (firstRss == 0) firstRss = rss;
      std::printf("rss %.2f %ld\n", seconds() / 3600, rss);
      std::fflush(stdout);
      lastSampled = seconds();
      nextSample = nextSample < o.Sample ? o.Sample : nextSample + o.Sample;
    }
  }
  const long endRss = ResidentKilobytes(tnc.Pid);
  const long peak = PeakKilobytes(tnc.Pid);
  if (seconds() > lastSampled) std::printf("rss %.2f %ld\n", seconds() / 3600, endRss);

  // The end of the input: the program sends what is queued and exits. The visitors leave first.
  for (Visitor& v : visitors) {
    if (v.Link.Kind == Role::kKiss) acks += static_cast<int>(v.Link.Acks.size());
    Close(v.Link);
  }
  ::close(tnc.Audio);
  int status = 0;
  while (::waitpid(tnc.Pid, &status, WNOHANG) != tnc.Pid) {
    std::vector<pollfd> fds;
    for (const Client& m : monitors) fds.push_back({m.Open ? m.Fd : -1, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    for (std::size_t i = 0; i < monitors.size(); ++i) Serve(monitors[i], fds[i].revents);
  }
  for (Client& m : monitors) {
    if (m.Open) {
      ::fcntl(m.Fd, F_SETFL, 0);
      Receive(m);
    }
  }

  if (!o.ReceivedFile.empty()) {
    std::ofstream received(o.ReceivedFile);
    for (const Client& m : monitors) {
      char who[8];
      std::snprintf(who, sizeof who, "M%02d", m.Index);
      for (const Tag& tag : m.Monitored) received << who << ' ' << tag.Text() << '\n';
    }
  }
  std::printf("exit_status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::printf("audio_hours %.2f\n", seconds() / 3600);
  std::printf("wall_seconds %.0f\n", std::chrono::duration<double>(WallClock::now() - wallStart).count());
  std::printf("cpu_seconds %.1f\n", ChildCpuSeconds());
  std::printf("rss_first_kb %ld\n", firstRss);
  std::printf("rss_end_kb %ld\n", endRss);
  std::printf("peak_kb %ld\n", peak);
  std::printf("offered_agw %ld\n", offeredAgw);
  std::printf("offered_kiss %ld\n", offeredKiss);
  std::printf("malformed_offered %d\n", malformed);
  std::printf("ack_requests %d\n", ackRequests);
  std::printf("acks %d\n", acks);
  std::printf("visits %d\n", visits);
  std::printf("visits_ended_by_the_program %d\n", dropped);
  for (const Client& m : monitors) std::printf("monitor %d raw %d\n", m.Index, m.Raw);
  return 0;
}
