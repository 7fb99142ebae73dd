// A simulated radio channel between two stations, the only real-time clock of the program tests
// that link two TNCs. Each station's transmitted audio arrives on a pipe; the radio plays it to
// the other station's receive pipe at exactly the sample rate, with silence between
// transmissions, so neither station ever sees a gap or a jump in its input. It reads no further
// ahead than it needs, so a station whose sound device is not paced (Dire Wolf on ALSA's null
// device) is held to the pace of the air. A share of the transmissions is lost (turned into
// silence).
//   radio LOSS SEED NAME_A TX_A CHANNELS_A RX_A CHANNELS_B NAME_B TX_B CHANNELS_B RX_B CHANNELS_B
// TX is the station's transmit audio (read), RX its receive audio (written); both 16-bit
// little-endian at 11025 Hz, CHANNELS 1 or 2 (only the first channel carries sound). One line per
// transmission goes to stderr: the time it started on air, its direction and whether it passed.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>

namespace {

constexpr long kRate = 11025;
// A transmission goes on air once this much of it has arrived (or its source has paused), so
// that the stations' own scheduling jitter never opens a gap inside it.
constexpr std::size_t kLeadSamples = kRate * 3 / 10;
constexpr double kPauseSeconds = 0.1;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Station {
  std::string Name;
  int Tx = -1;
  int TxChannels = 1;
  int Rx = -1;
  int RxChannels = 1;
  std::string TxBytes;  // a partial sample frame left from the last read
  std::string RxBytes;  // written to the receiver as it takes them
};

// The sound of one station's transmitter on its way to the other station's receiver.
struct Direction {
  Station* From;
  Station* To;
  std::deque<std::int16_t> Pending;
  double LastArrival = 0;
  bool OnAir = false;
  bool Lost = false;
};

void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void ReadTransmitter(Direction& d, double now) {
  Station& s = *d.From;
  const std::size_t frame = 2 * static_cast<std::size_t>(s.TxChannels);
  char chunk[8192];
  while (d.Pending.size() < kLeadSamples) {
    const std::size_t wanted = std::min(sizeof chunk, (kLeadSamples - d.Pending.size()) * frame);
    const ssize_t n = ::read(s.Tx, chunk, wanted);
    if (n <= 0) return;
    s.TxBytes.append(chunk, static_cast<std::size_t>(n));
    std::size_t pos = 0;
    for (; pos + frame <= s.TxBytes.size(); pos += frame) {
      d.Pending.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(s.TxBytes[pos]) |
                                                    (static_cast<unsigned char>(s.TxBytes[pos + 1]) << 8)));
    }
    s.TxBytes.erase(0, pos);
    d.LastArrival = now;
  }
}

void Air(Direction& d, long samples, double now, double start, double loss, std::mt19937& random) {
  Station& to = *d.To;
  for (long i = 0; i < samples; ++i) {
    if (!d.OnAir && !d.Pending.empty() &&
        (d.Pending.size() >= kLeadSamples || now - d.LastArrival >= kPauseSeconds)) {
      d.OnAir = true;
      d.Lost = std::uniform_real_distribution<double>(0, 1)(random) < loss;
      std::fprintf(stderr, "%9.3f %s->%s %s\n", now - start, d.From->Name.c_str(), to.Name.c_str(),
                   d.Lost ? "lost" : "passed");
    }
    std::int16_t sample = 0;
    if (d.OnAir) {
      if (d.Pending.empty()) {
        d.OnAir = false;
      } else {
        sample = d.Lost ? 0 : d.Pending.front();
        d.Pending.pop_front();
      }
    }
    for (int c = 0; c < to.RxChannels; ++c) {
      const std::int16_t value = c == 0 ? sample : 0;
      to.RxBytes += static_cast<char>(value & 0xFF);
      to.RxBytes += static_cast<char>((value >> 8) & 0xFF);
    }
  }
}

void WriteReceiver(Station& s) {
  while (!s.RxBytes.empty()) {
    const ssize_t n = ::write(s.Rx, s.RxBytes.data(), s.RxBytes.size());
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) Fail(("writing to " + s.Name).c_str());
    s.RxBytes.erase(0, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 13) {
    std::fprintf(stderr,
                 "usage: radio LOSS SEED NAME_A TX_A CHANNELS_A RX_A CHANNELS_A NAME_B TX_B CHANNELS_B RX_B "
                 "CHANNELS_B\n");
    return 2;
  }
  const double loss = std::atof(argv[1]);
  std::mt19937 random(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  Station stations[2];
  for (int i = 0; i < 2; ++i) {
    char** a = argv + 3 + 5 * i;
    Station& s = stations[i];
    s.Name = a[0];
    s.TxChannels = std::atoi(a[2]);
    s.RxChannels = std::atoi(a[4]);
    // The receive pipe first: a station opens its input before its output.
    if ((s.Rx = ::open(a[3], O_WRONLY)) < 0) Fail(a[3]);
    if ((s.Tx = ::open(a[1], O_RDONLY | O_NONBLOCK)) < 0) Fail(a[1]);
    ::fcntl(s.Tx, F_SETPIPE_SZ, 4096);  // the smallest, so a blocked writer is close to the air
    ::fcntl(s.Rx, F_SETFL, O_NONBLOCK);
  }
  Direction directions[2] = {{&stations[0], &stations[1], {}, 0, false, false},
                             {&stations[1], &stations[0], {}, 0, false, false}};

  const double start = Now();
  long aired = 0;
  for (;;) {
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
    const double now = Now();
    const long due = static_cast<long>((now - start) * kRate) - aired;
    for (Direction& d : directions) {
      ReadTransmitter(d, now);
      Air(d, due, now, start, loss, random);
    }
    aired += due;
    for (Station& s : stations) WriteReceiver(s);
  }
}
