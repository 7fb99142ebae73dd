// Load driver for the headless program: starts it with its receive audio on a pipe, connects
// AGWPE and KISS clients, offers their frames, feeds the audio (at the capture rate or as fast as
// the program takes it), ends the run (SIGTERM after a time, or the end of the audio, after which
// the program sends what is queued and exits), and reports, one "key value" line each, what every
// client offered and received, the program's peak memory and CPU time. The transmitted audio is
// left in the file given for decoding; the program's stderr is passed through, its monitor lines
// are not.
//
//   load_driver --tonegate PATH --config INI --agw-port N --kiss-port N --audio-out WAV
//               [--audio-in RAW] [--fast] [--seconds S] [--agw-senders N] [--agw-monitors N]
//               [--kiss-clients N] [--frames N] [--stalled] [--acks FILE] [--window N]
//               [--received FILE]
//
// RAW is 16-bit little-endian stereo at 11025 Hz. Frames carry a tag in their information, "A07
// n0012" for frame 12 of AGWPE sender 7, "K03 n0012" for KISS client 3; KISS clients ask for an
// acknowledgement of each (command 12, the frame number as identifier); --acks lists the tags of
// the acknowledged frames, one a line. Without --window every client hands in all its frames at
// once; with it, as clients pacing their traffic do: an AGWPE sender keeps at most N frames
// waiting as 'y' reports them, a KISS client at most N frames unacknowledged, and the audio runs
// from the start. --received lists every tagged frame each monitoring AGWPE client and each KISS
// client got, "M03 A07 n0012" or "K01 H00 n0005", one a line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "load_clients.h"

namespace {

using namespace loadbench;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string Tonegate;
  std::string Config;
  std::string AudioIn;
  std::string AudioOut;
  std::string AcksFile;
  std::string ReceivedFile;
  int AgwPort = 0;
  int KissPort = 0;
  bool Fast = false;
  double Seconds = 0;  // 0: the run ends with the audio
  int AgwSenders = 0;
  int AgwMonitors = 0;
  int KissClients = 0;
  int Frames = 0;
  int Window = 0;  // 0: every frame at once
  bool Stalled = false;
};

// A client with the frames it still has to offer.
struct Host {
  Client Link;
  int NextFrame = 0;
  bool AskedWaiting = false;  // a 'y' is on its way
  std::size_t Answers = 0;    // 'y' answers taken into account
  std::uint32_t Waiting = 0;  // frames waiting as the last 'y' said, plus those sent since
  Clock::time_point AskAgain{};
};

Options Parse(int argc, char** argv) {
  Options o;
  ParseArguments(argc, argv, "load_driver",
                 {{"--tonegate", &o.Tonegate},
                  {"--config", &o.Config},
                  {"--audio-in", &o.AudioIn},
                  {"--audio-out", &o.AudioOut},
                  {"--agw-port", &o.AgwPort},
                  {"--kiss-port", &o.KissPort},
                  {"--fast", &o.Fast},
                  {"--seconds", &o.Seconds},
                  {"--agw-senders", &o.AgwSenders},
                  {"--agw-monitors", &o.AgwMonitors},
                  {"--kiss-clients", &o.KissClients},
                  {"--frames", &o.Frames},
                  {"--window", &o.Window},
                  {"--stalled", &o.Stalled},
                  {"--acks", &o.AcksFile},
                  {"--received", &o.ReceivedFile}});
  return o;
}

bool Sends(const Client& c) {
  return c.Kind == Role::kAgwSender || c.Kind == Role::kKiss;
}

// Queues the client's next frames, as many as its pacing lets it.
void Offer(Host& s, const Options& o) {
  Client& c = s.Link;
  if (!Sends(c)) return;
  const auto next = [&] {
    const int n = s.NextFrame++;
    if (c.Kind == Role::kKiss) {
      c.Out += KissUiFrame(Call('K', c.Index), Info('K', c.Index, n), n);
    } else {
      c.Out += AgwFrame('M', Call('A', c.Index), "TEST", Info('A', c.Index, n));
    }
  };
  if (o.Window <= 0) {
    while (s.NextFrame < o.Frames) next();
    return;
  }
  if (c.Kind == Role::kKiss) {
    while (s.NextFrame < o.Frames && s.NextFrame - static_cast<int>(c.Acks.size()) < o.Window) next();
    return;
  }
  if (s.AskedWaiting) {
    if (c.Outstanding.size() == s.Answers) return;
    s.Answers = c.Outstanding.size();
    s.Waiting = c.Outstanding.back();
    s.AskedWaiting = false;
    // A full window asks again a little later rather than at once.
    if (s.Waiting >= static_cast<std::uint32_t>(o.Window))
      s.AskAgain = Clock::now() + std::chrono::milliseconds(5);
  }
  if (s.NextFrame >= o.Frames || Clock::now() < s.AskAgain) return;
  while (s.NextFrame < o.Frames && s.Waiting < static_cast<std::uint32_t>(o.Window)) {
    next();
    ++s.Waiting;
  }
  c.Out += AgwFrame('y');
  s.AskedWaiting = true;
}

bool Offered(const Host& s, const Options& o) {
  return !s.Link.Pending() && (!Sends(s.Link) || s.NextFrame >= o.Frames);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::string audio;
  if (!o.AudioIn.empty()) {
    std::ifstream in(o.AudioIn, std::ios::binary);
    audio.assign(std::istreambuf_iterator<char>(in), {});
  }
  const Program tnc = StartTonegate(o.Tonegate, o.Config, o.AudioOut, o.Fast);

  // The servers listen once the program has started; silence keeps its cycle running meanwhile.
  const std::string silence(kAudioChunk, '\0');
  std::vector<Host> hosts;
  const auto start = Clock::now();
  const auto add = [&](Role kind, int index, int port) {
    int fd = -1;
    while ((fd = Connect(port)) < 0 && Clock::now() - start < std::chrono::seconds(20)) {
      [[maybe_unused]] const ssize_t n = ::write(tnc.Audio, silence.data(), silence.size());
      ::usleep(20000);
    }
    if (fd < 0) {
      std::fprintf(stderr, "load_driver: cannot connect to port %d\n", port);
      ::kill(tnc.Pid, SIGKILL);
      std::exit(1);
    }
    Host s;
    s.Link.Kind = kind;
    s.Link.Index = index;
    s.Link.Fd = fd;
    s.Link.Open = true;
    hosts.push_back(std::move(s));
  };
  for (int i = 0; i < o.AgwMonitors; ++i) add(Role::kAgwMonitor, i, o.AgwPort);
  for (int i = 0; i < o.AgwSenders; ++i) add(Role::kAgwSender, i, o.AgwPort);
  for (int i = 0; i < o.KissClients; ++i) add(Role::kKiss, i, o.KissPort);
  if (o.Stalled) {
    add(Role::kStalled, 0, o.AgwPort);
    const int small = 4096;
    ::setsockopt(hosts.back().Link.Fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  for (Host& s : hosts) {
    Client& c = s.Link;
    if (c.Kind == Role::kAgwMonitor || c.Kind == Role::kStalled) c.Out = AgwFrame('m') + AgwFrame('k');
  }

  // The audio: paced at the capture rate, or as fast as the program takes it, from the start when
  // the clients pace themselves, else once every client has handed in its frames. After the input,
  // silence until the run ends.
  std::size_t audioSent = 0;
  bool inputOpen = true;
  bool terminated = false;
  const double chunkSeconds = 512.0 / kRate;
  long peak = 0;
  int status = 0;
  auto lastPeak = Clock::now();
  std::optional<Clock::time_point> termAt;
  double exitSeconds = 0;
  bool exited = false;
  std::optional<double> stalledDropped;
  while (!exited) {
    bool allOffered = true;
    std::vector<pollfd> fds;
    for (Host& s : hosts) {
      if (s.Link.Open) Offer(s, o);
      allOffered = allOffered && Offered(s, o);
      const Client& c = s.Link;
      short events = c.Kind == Role::kStalled ? 0 : POLLIN;
      if (c.Pending()) events |= POLLOUT;
      fds.push_back({c.Open ? c.Fd : -1, events, 0});
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const bool due = o.Fast ? (allOffered || o.Window > 0)
                            : static_cast<double>(audioSent / kAudioChunk) * chunkSeconds <= elapsed;
    if (inputOpen && due) fds.push_back({tnc.Audio, POLLOUT, 0});
    ::poll(fds.data(), fds.size(), o.Fast ? 5 : 2);

    for (std::size_t i = 0; i < hosts.size(); ++i) {
      Client& c = hosts[i].Link;
      if (!c.Open) continue;
      if (fds[i].revents & POLLOUT) Flush(c);
      if (c.Kind == Role::kStalled) {
        // It never reads; an error or hang-up means the program dropped it.
        if (fds[i].revents & (POLLHUP | POLLERR)) {
          ::close(c.Fd);
          c.Open = false;
          stalledDropped = std::chrono::duration<double>(Clock::now() - start).count();
        }
        continue;
      }
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !Receive(c)) {
        ::close(c.Fd);
        c.Open = false;
      }
    }
    if (inputOpen && fds.size() > hosts.size() && (fds.back().revents & POLLOUT)) {
      const bool fromFile = audioSent < audio.size();
      const std::string_view chunk =
          fromFile ? std::string_view(audio).substr(audioSent, kAudioChunk) : silence;
      const ssize_t n = ::write(tnc.Audio, chunk.data(), chunk.size());
      if (n > 0) audioSent += static_cast<std::size_t>(n);
      // Without a time limit the run ends with the audio: the program drains its queues and exits.
      if (o.Seconds <= 0 && audioSent >= audio.size() && allOffered) {
        ::close(tnc.Audio);
        inputOpen = false;
      }
    }
    if (!terminated && o.Seconds > 0 && elapsed >= o.Seconds) {
      peak = std::max(peak, PeakKilobytes(tnc.Pid));
      ::kill(tnc.Pid, SIGTERM);
      terminated = true;
      termAt = Clock::now();
    }
    if (Clock::now() - lastPeak > std::chrono::milliseconds(500)) {
      peak = std::max(peak, PeakKilobytes(tnc.Pid));
      lastPeak = Clock::now();
    }
    if (::waitpid(tnc.Pid, &status, WNOHANG) == tnc.Pid) {
      exited = true;
      if (termAt) exitSeconds = std::chrono::duration<double>(Clock::now() - *termAt).count();
    }
  }
  const double cpu = ChildCpuSeconds();
  // What the servers sent before the program ended.
  for (Host& s : hosts) {
    Client& c = s.Link;
    if (!c.Open || c.Kind == Role::kStalled) continue;
    ::fcntl(c.Fd, F_SETFL, 0);
    Receive(c);
  }

  if (!o.AcksFile.empty()) {
    std::ofstream acks(o.AcksFile);
    for (const Host& s : hosts) {
      for (const int id : s.Link.Acks) acks << Tag{'K', s.Link.Index, id}.Text() << '\n';
    }
  }
  if (!o.ReceivedFile.empty()) {
    std::ofstream received(o.ReceivedFile);
    for (const Host& s : hosts) {
      const Client& c = s.Link;
      char who[8];
      std::snprintf(who, sizeof who, "%c%02d", c.Kind == Role::kKiss ? 'K' : 'M', c.Index);
      if (c.Kind == Role::kAgwMonitor) {
        for (const Tag& tag : c.Monitored) received << who << ' ' << tag.Text() << '\n';
      }
      if (c.Kind == Role::kKiss) {
        for (const Tag& tag : c.KissFrames) received << who << ' ' << tag.Text() << '\n';
      }
    }
  }
  std::printf("exit_status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::printf("run_seconds %.1f\n", std::chrono::duration<double>(Clock::now() - start).count());
  std::printf("exit_after_term_seconds %.2f\n", exitSeconds);
  std::printf("audio_seconds %.1f\n", static_cast<double>(audioSent) / (4.0 * kRate));
  std::printf("peak_kb %ld\n", peak);
  std::printf("cpu_seconds %.2f\n", cpu);
  int offeredAgw = 0;
  int offeredKiss = 0;
  for (const Host& s : hosts) {
    if (s.Link.Kind == Role::kKiss) offeredKiss += s.NextFrame;
    if (s.Link.Kind == Role::kAgwSender) offeredAgw += s.NextFrame;
  }
  std::printf("offered_agw %d\n", offeredAgw);
  std::printf("offered_kiss %d\n", offeredKiss);
  for (const Host& s : hosts) {
    const Client& c = s.Link;
    if (c.Kind == Role::kAgwMonitor) {
      int own = 0;
      std::set<std::pair<int, int>> distinct;
      for (const Tag& tag : c.Monitored) {
        if (tag.Origin == 'H') continue;
        ++own;
        distinct.insert({tag.Origin * 1000 + tag.Client, tag.Number});
      }
      std::printf("agw_monitor %d own %d distinct %zu heard %d raw %d\n", c.Index, own, distinct.size(),
                  static_cast<int>(c.Monitored.size()) - own, c.Raw);
    } else if (c.Kind == Role::kKiss) {
      const std::set<int> acks(c.Acks.begin(), c.Acks.end());
      const auto heard = std::count_if(c.KissFrames.begin(), c.KissFrames.end(),
                                       [](const Tag& tag) { return tag.Origin == 'H'; });
      std::printf("kiss_client %d acks %zu ack_repeats %zu echoes %zu heard %zu\n", c.Index, acks.size(),
                  c.Acks.size() - acks.size(), c.KissFrames.size() - static_cast<std::size_t>(heard),
                  static_cast<std::size_t>(heard));
    } else if (c.Kind == Role::kStalled) {
      if (stalledDropped) {
        std::printf("stalled_client dropped_after_seconds %.1f\n", *stalledDropped);
      } else {
        std::printf("stalled_client connected\n");
      }
    }
  }
  return 0;
}
