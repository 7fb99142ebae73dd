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
//               [--kiss-clients N] [--frames N] [--stalled] [--acks FILE]
//
// RAW is 16-bit little-endian stereo at 11025 Hz. Frames carry a tag in their information, "A07
// n0012" for frame 12 of AGWPE sender 7, "K03 n0012" for KISS client 3; KISS clients ask for an
// acknowledgement of each (command 12, the frame number as identifier); --acks lists the tags of
// the acknowledged frames, one a line.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 11025;
constexpr std::size_t kAudioChunk = 512 * 4;  // one capture buffer of stereo 16-bit frames
constexpr char kFend = '\xC0';

struct Options {
  std::string Tonegate;
  std::string Config;
  std::string AudioIn;
  std::string AudioOut;
  std::string AcksFile;
  int AgwPort = 0;
  int KissPort = 0;
  bool Fast = false;
  double Seconds = 0;  // 0: the run ends with the audio
  int AgwSenders = 0;
  int AgwMonitors = 0;
  int KissClients = 0;
  int Frames = 0;
  bool Stalled = false;
};

enum class Role { kAgwSender, kAgwMonitor, kKiss, kStalled };

// What a tag in a frame's information names: who offered it ('A', 'K', or 'H' for a frame of
// the receive audio) and its number.
struct Tag {
  char Origin = 0;
  int Client = 0;
  int Number = 0;
};

struct Client {
  Role Kind = Role::kAgwSender;
  int Index = 0;
  int Fd = -1;
  std::string Out;
  std::size_t OutSent = 0;
  std::string In;
  bool Open = true;
  // Received: monitor frames of our own frames and of heard ones (AGWPE 'T' and the others), raw
  // frames ('K'); KISS data frames of our own (echoes) and heard ones, acknowledgements.
  int OwnMonitored = 0;
  std::set<std::pair<int, int>> OwnDistinct;
  int HeardMonitored = 0;
  int Raw = 0;
  int Echoes = 0;
  int Heard = 0;
  std::set<int> Acks;
  int AckRepeats = 0;
};

std::optional<Tag> FindTag(std::string_view text) {
  for (std::size_t i = 0; i + 8 < text.size(); ++i) {
    const char origin = text[i];
    if (origin != 'A' && origin != 'K' && origin != 'H') continue;
    std::size_t j = i + 1;
    int client = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
      client = client * 10 + (text[j++] - '0');
    if (j == i + 1 || j + 2 >= text.size() || text[j] != ' ' || text[j + 1] != 'n') continue;
    j += 2;
    const std::size_t digits = j;
    int number = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
      number = number * 10 + (text[j++] - '0');
    if (j - digits >= 4) return Tag{origin, client, number};
  }
  return std::nullopt;
}

std::string Field(std::string call) {
  call.resize(10, '\0');
  return call;
}

std::string AgwFrame(char kind, const std::string& from = "", const std::string& to = "",
                     const std::string& data = "") {
  std::string frame{'\0', '\0', '\0', '\0', kind, '\0', '\xF0', '\0'};
  frame += Field(from) + Field(to);
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  frame += std::string(4, '\0');
  return frame + data;
}

// A call sign's six octets and SSID octet as they stand in an address field.
std::string Address(const std::string& call, bool last) {
  std::string padded = call;
  padded.resize(6, ' ');
  std::string field;
  for (const char c : padded) field += static_cast<char>(static_cast<unsigned char>(c) << 1);
  field += static_cast<char>(last ? 0x61 : 0x60);
  return field;
}

std::string KissEscape(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == kFend) {
      out += "\xDB\xDC";
    } else if (c == '\xDB') {
      out += "\xDB\xDD";
    } else {
      out += c;
    }
  }
  return out;
}

std::string KissUnescape(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\xDB' && i + 1 < bytes.size() && (bytes[i + 1] == '\xDC' || bytes[i + 1] == '\xDD')) {
      out += bytes[++i] == '\xDC' ? kFend : '\xDB';
    } else {
      out += bytes[i];
    }
  }
  return out;
}

std::string Info(char origin, int client, int number) {
  char tag[40];
  std::snprintf(tag, sizeof tag, "%c%02d n%04d load test frame", origin, client, number);
  return tag;
}

std::string Call(char origin, int client) {
  return std::string("L") + origin + std::to_string(client);
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

void ReadAgw(Client& c) {
  while (c.In.size() >= 36) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(c.In[i]));
    };
    const std::size_t length = byte(28) | byte(29) << 8 | byte(30) << 16 | byte(31) << 24;
    if (c.In.size() < 36 + length) return;
    const char kind = c.In[4];
    const std::string_view data(c.In.data() + 36, length);
    const std::optional<Tag> tag = FindTag(data);
    if (kind == 'K') {
      ++c.Raw;
    } else if (tag && tag->Origin != 'H') {
      ++c.OwnMonitored;
      c.OwnDistinct.insert({tag->Origin * 1000 + tag->Client, tag->Number});
    } else if (tag) {
      ++c.HeardMonitored;
    }
    c.In.erase(0, 36 + length);
  }
}

void ReadKiss(Client& c) {
  std::size_t fend;
  while ((fend = c.In.find(kFend)) != std::string::npos) {
    const std::string frame = KissUnescape(std::string_view(c.In).substr(0, fend));
    c.In.erase(0, fend + 1);
    if (frame.empty()) continue;
    if ((frame[0] & 0x0F) == 0x0C && frame.size() == 3) {
      const int id = static_cast<unsigned char>(frame[1]) << 8 | static_cast<unsigned char>(frame[2]);
      if (!c.Acks.insert(id).second) ++c.AckRepeats;
    } else if ((frame[0] & 0x0F) == 0) {
      const std::optional<Tag> tag = FindTag(frame);
      if (tag && tag->Origin == 'H') {
        ++c.Heard;
      } else if (tag) {
        ++c.Echoes;
      }
    }
  }
}

bool Flush(Client& c) {
  while (c.OutSent < c.Out.size()) {
    const ssize_t n = ::send(c.Fd, c.Out.data() + c.OutSent, c.Out.size() - c.OutSent, MSG_NOSIGNAL);
    if (n <= 0) return n < 0 && errno == EAGAIN;
    c.OutSent += static_cast<std::size_t>(n);
  }
  return true;
}

long PeakKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--tonegate")
      o.Tonegate = value();
    else if (a == "--config")
      o.Config = value();
    else if (a == "--audio-in")
      o.AudioIn = value();
    else if (a == "--audio-out")
      o.AudioOut = value();
    else if (a == "--agw-port")
      o.AgwPort = std::atoi(value().c_str());
    else if (a == "--kiss-port")
      o.KissPort = std::atoi(value().c_str());
    else if (a == "--fast")
      o.Fast = true;
    else if (a == "--seconds")
      o.Seconds = std::atof(value().c_str());
    else if (a == "--agw-senders")
      o.AgwSenders = std::atoi(value().c_str());
    else if (a == "--agw-monitors")
      o.AgwMonitors = std::atoi(value().c_str());
    else if (a == "--kiss-clients")
      o.KissClients = std::atoi(value().c_str());
    else if (a == "--frames")
      o.Frames = std::atoi(value().c_str());
    else if (a == "--stalled")
      o.Stalled = true;
    else if (a == "--acks")
      o.AcksFile = value();
    else {
      std::fprintf(stderr, "load_driver: unknown argument %s\n", a.c_str());
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::string audio;
  if (!o.AudioIn.empty()) {
    std::ifstream in(o.AudioIn, std::ios::binary);
    audio.assign(std::istreambuf_iterator<char>(in), {});
  }

  int input[2];
  if (::pipe(input) != 0) return 1;
  const pid_t tnc = ::fork();
  if (tnc == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    // The monitor lines are not part of the figures.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    std::vector<std::string> args{o.Tonegate,   "--headless", "--config",    o.Config,
                                  "--audio-in", "-",          "--audio-out", o.AudioOut};
    if (o.Fast) args.push_back("--fast");
    std::vector<char*> argvChild;
    for (std::string& arg : args) argvChild.push_back(arg.data());
    argvChild.push_back(nullptr);
    ::execv(argvChild[0], argvChild.data());
    std::_Exit(127);
  }
  ::close(input[0]);
  ::fcntl(input[1], F_SETFL, O_NONBLOCK);

  // The servers listen once the program has started; silence keeps its cycle running meanwhile.
  const std::string silence(kAudioChunk, '\0');
  std::vector<Client> clients;
  const auto start = Clock::now();
  const auto add = [&](Role kind, int index, int port) {
    int fd = -1;
    while ((fd = Connect(port)) < 0 && Clock::now() - start < std::chrono::seconds(20)) {
      [[maybe_unused]] const ssize_t n = ::write(input[1], silence.data(), silence.size());
      ::usleep(20000);
    }
    if (fd < 0) {
      std::fprintf(stderr, "load_driver: cannot connect to port %d\n", port);
      ::kill(tnc, SIGKILL);
      std::exit(1);
    }
    Client client;
    client.Kind = kind;
    client.Index = index;
    client.Fd = fd;
    clients.push_back(std::move(client));
  };
  for (int i = 0; i < o.AgwMonitors; ++i) add(Role::kAgwMonitor, i, o.AgwPort);
  for (int i = 0; i < o.AgwSenders; ++i) add(Role::kAgwSender, i, o.AgwPort);
  for (int i = 0; i < o.KissClients; ++i) add(Role::kKiss, i, o.KissPort);
  if (o.Stalled) {
    add(Role::kStalled, 0, o.AgwPort);
    const int small = 4096;
    ::setsockopt(clients.back().Fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }

  for (Client& c : clients) {
    if (c.Kind == Role::kAgwMonitor || c.Kind == Role::kStalled) c.Out = AgwFrame('m') + AgwFrame('k');
    for (int n = 0; n < o.Frames; ++n) {
      if (c.Kind == Role::kAgwSender)
        c.Out += AgwFrame('M', Call('A', c.Index), "TEST", Info('A', c.Index, n));
      if (c.Kind == Role::kKiss) {
        const std::string body =
            Address("TEST", false) + Address(Call('K', c.Index), true) + "\x03\xF0" + Info('K', c.Index, n);
        c.Out += std::string{kFend, '\x0C'} +
                 KissEscape(std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} + body) +
                 kFend;
      }
    }
  }

  // The audio: paced at the capture rate, or as fast as the program takes it once every client
  // has handed in its frames. After the input, silence until the run ends.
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
  while (!exited) {
    std::vector<pollfd> fds;
    for (Client& c : clients) {
      short events = c.Kind == Role::kStalled ? 0 : POLLIN;
      if (c.OutSent < c.Out.size()) events |= POLLOUT;
      fds.push_back({c.Open ? c.Fd : -1, events, 0});
    }
    bool allSent = true;
    for (const Client& c : clients) allSent = allSent && c.OutSent == c.Out.size();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const bool due = o.Fast ? allSent : audioSent / kAudioChunk * chunkSeconds <= elapsed;
    if (inputOpen && due) fds.push_back({input[1], POLLOUT, 0});
    ::poll(fds.data(), fds.size(), o.Fast ? 5 : 2);

    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      if (!c.Open) continue;
      if (fds[i].revents & POLLOUT) Flush(c);
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[65536];
        const ssize_t n = ::recv(c.Fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          c.In.append(buffer, static_cast<std::size_t>(n));
          if (c.Kind == Role::kKiss) {
            ReadKiss(c);
          } else {
            ReadAgw(c);
          }
        } else if (n == 0 || errno != EAGAIN) {
          c.Open = false;
          ::close(c.Fd);
        }
      }
    }
    if (inputOpen && fds.size() > clients.size() && (fds.back().revents & POLLOUT)) {
      const bool fromFile = audioSent < audio.size();
      const std::string_view chunk =
          fromFile ? std::string_view(audio).substr(audioSent, kAudioChunk) : silence;
      const ssize_t n = ::write(input[1], chunk.data(), chunk.size());
      if (n > 0) audioSent += static_cast<std::size_t>(n);
      // Without a time limit the run ends with the audio: the program drains its queues and exits.
      if (o.Seconds <= 0 && audioSent >= audio.size() && allSent) {
        ::close(input[1]);
        inputOpen = false;
      }
    }
    if (!terminated && o.Seconds > 0 && elapsed >= o.Seconds) {
      peak = std::max(peak, PeakKilobytes(tnc));
      ::kill(tnc, SIGTERM);
      terminated = true;
      termAt = Clock::now();
    }
    if (Clock::now() - lastPeak > std::chrono::milliseconds(500)) {
      peak = std::max(peak, PeakKilobytes(tnc));
      lastPeak = Clock::now();
    }
    if (::waitpid(tnc, &status, WNOHANG) == tnc) {
      exited = true;
      if (termAt) exitSeconds = std::chrono::duration<double>(Clock::now() - *termAt).count();
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // What the servers sent before the program ended.
  for (Client& c : clients) {
    if (!c.Open || c.Kind == Role::kStalled) continue;
    char buffer[65536];
    ssize_t n;
    ::fcntl(c.Fd, F_SETFL, 0);
    while ((n = ::recv(c.Fd, buffer, sizeof buffer, 0)) > 0) c.In.append(buffer, static_cast<std::size_t>(n));
    if (c.Kind == Role::kKiss) {
      ReadKiss(c);
    } else {
      ReadAgw(c);
    }
  }

  if (!o.AcksFile.empty()) {
    std::ofstream acks(o.AcksFile);
    for (const Client& c : clients) {
      for (const int id : c.Acks) acks << Info('K', c.Index, id).substr(0, 9) << '\n';
    }
  }
  std::printf("exit_status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::printf("run_seconds %.1f\n", std::chrono::duration<double>(Clock::now() - start).count());
  std::printf("exit_after_term_seconds %.2f\n", exitSeconds);
  std::printf("audio_seconds %.1f\n", static_cast<double>(audioSent) / (4.0 * kRate));
  std::printf("peak_kb %ld\n", peak);
  std::printf("cpu_seconds %.2f\n", cpu);
  std::printf("offered_agw %d\n", o.AgwSenders * o.Frames);
  std::printf("offered_kiss %d\n", o.KissClients * o.Frames);
  for (const Client& c : clients) {
    if (c.Kind == Role::kAgwMonitor) {
      std::printf("agw_monitor %d own %d distinct %zu heard %d raw %d\n", c.Index, c.OwnMonitored,
                  c.OwnDistinct.size(), c.HeardMonitored, c.Raw);
    } else if (c.Kind == Role::kKiss) {
      std::printf("kiss_client %d acks %zu ack_repeats %d echoes %d heard %d\n", c.Index, c.Acks.size(),
                  c.AckRepeats, c.Echoes, c.Heard);
    } else if (c.Kind == Role::kStalled) {
      std::printf("stalled_client connected %d\n", c.Open ? 1 : 0);
    }
  }
  return 0;
}
