/*
 * Builds the load clients' AGWPE and KISS frames, takes the servers' replies apart, moves bytes
 * over non-blocking loopback sockets, reads memory figures from /proc and starts the program as a
 * child. A caller appends to a Client's Out and calls Flush, which records partial progress in
 * OutSent. Receive appends to In, then ReadKiss or ReadAgw consume only complete frames and leave
 * any partial tail in In for the next call. The results gather in the Client's Monitored, Raw,
 * Outstanding, KissFrames and Acks fields.
 */
#include "load_clients.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace loadbench {
namespace {

constexpr char kFend = '\xC0';
// An AGWPE header is 36 bytes: the kind at offset 4 and the data length, little-endian, at offset
// 28.
constexpr std::size_t kAgwHeader = 36;

// Pads with NULs to the 10-byte call field, or truncates a longer call.
std::string Field(std::string call) {
  call.resize(10, '\0');
  return call;
}

// A call sign's six octets and SSID octet as they stand in an address field.
std::string Address(const std::string& call, bool last) {
  // Each character is shifted left one bit; the SSID octet is 0x60, or 0x61 when its low bit marks
  // the last address.
  std::string padded = call;
  padded.resize(6, ' ');
  std::string field;
  for (const char c : padded) field += static_cast<char>(static_cast<unsigned char>(c) << 1);
  field += static_cast<char>(last ? 0x61 : 0x60);
  return field;
}

// FEND becomes DB DC and FESC becomes DB DD, so no C0 byte can appear inside a frame.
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

// Reads four bytes with no bounds check: ReadAgw calls it only after a full header has arrived,
// and for 'y' data only when length >= 4.
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

void ReadAgw(Client& c) {
  // Stops as soon as either the header or its data is incomplete, leaving the bytes for a later
  // Receive.
  while (c.In.size() >= kAgwHeader) {
    const std::size_t length = Le32(c.In, 28);
    if (c.In.size() < kAgwHeader + length) return;
    const char kind = c.In[4];
    const std::string_view data(c.In.data() + kAgwHeader, length);
    // Raw 'K' frames are only counted, and 'y' answers keep their first four bytes as the
    // outstanding count; any other kind is searched for a tag.
    if (kind == 'K') {
      ++c.Raw;
    } else if (kind == 'y' && length >= 4) {
      c.Outstanding.push_back(Le32(data, 0));
    } else if (const std::optional<Tag> tag = FindTag(data)) {
      c.Monitored.push_back(*tag);
    }
    c.In.erase(0, kAgwHeader + length);
  }
}

void ReadKiss(Client& c) {
  std::size_t fend;
  // Each FEND ends a frame; the empty frames between back-to-back FENDs are skipped.
  while ((fend = c.In.find(kFend)) != std::string::npos) {
    const std::string frame = KissUnescape(std::string_view(c.In).substr(0, fend));
    c.In.erase(0, fend + 1);
    if (frame.empty()) continue;
    // An acknowledgement is exactly the command byte and two identifier bytes, high byte first, so
    // 0C 12 34 gives 0x1234 = 4660.
    if ((frame[0] & 0x0F) == 0x0C && frame.size() == 3) {
      c.Acks.push_back(static_cast<unsigned char>(frame[1]) << 8 | static_cast<unsigned char>(frame[2]));
    } else if ((frame[0] & 0x0F) == 0) {
      if (const std::optional<Tag> tag = FindTag(frame)) c.KissFrames.push_back(*tag);
    }
  }
}

// atol skips the spaces after the key and stops at " kB"; a missing file or key gives 0.
long StatusKilobytes(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return 0;
}

}  // namespace

// A bool field is a flag that takes no value; every other kind consumes the next argument.
void ParseArguments(int argc, char** argv, const char* program, std::initializer_list<Argument> arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    const Argument* argument = nullptr;
    for (const Argument& candidate : arguments) {
      if (name == candidate.Name) argument = &candidate;
    }
    const bool flag = argument != nullptr && std::holds_alternative<bool*>(argument->Field);
    if (argument == nullptr || (!flag && i + 1 >= argc)) {
      std::fprintf(stderr, "%s: unknown argument or missing value: %s\n", program, argv[i]);
      std::exit(2);
    }
    if (flag) {
      *std::get<bool*>(argument->Field) = true;
      continue;
    }
    const char* value = argv[++i];
    if (auto* text = std::get_if<std::string*>(&argument->Field)) **text = value;
    if (auto* integer = std::get_if<int*>(&argument->Field)) **integer = std::atoi(value);
    if (auto* real = std::get_if<double*>(&argument->Field)) **real = std::atof(value);
  }
}

std::string Tag::Text() const {
  char text[24];
  // Origin 'A', client 7 and number 12 give "A07 n0012".
  std::snprintf(text, sizeof text, "%c%02d n%04d", Origin, Client, Number);
  return text;
}

// Returns the first place matching an origin letter, at least one client digit, a space, an 'n'
// and at least four number digits.
std::optional<Tag> FindTag(std::string_view text) {
  for (std::size_t i = 0; i + 8 < text.size(); ++i) {
    const char origin = text[i];
    if (origin != 'A' && origin != 'K' && origin != 'H' && origin != 'L') continue;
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

std::string Info(char origin, int client, int number) {
  return Tag{origin, client, number}.Text() + " load test frame";
}

std::string Call(char origin, int client) {
  return std::string("L") + origin + std::to_string(client);
}

std::string AgwFrame(char kind, const std::string& from, const std::string& to, const std::string& data) {
  // The port bytes are zero, the PID is 0xF0, and four zero bytes follow the length.
  std::string frame{'\0', '\0', '\0', '\0', kind, '\0', '\xF0', '\0'};
  frame += Field(from) + Field(to);
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  frame += std::string(4, '\0');
  return frame + data;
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

std::string KissUiFrame(const std::string& from, const std::string& info, std::optional<int> ackId) {
  std::string body;
  // With an acknowledgement identifier, its two bytes come high byte first, ahead of the
  // addresses; 0x03 is the UI control byte and 0xF0 the PID.
  if (ackId) body = {static_cast<char>(*ackId >> 8), static_cast<char>(*ackId & 0xFF)};
  body += Address("TEST", false) + Address(from, true) + "\x03\xF0" + info;
  // Only the body is escaped; the framing FENDs and the command byte are written as they are.
  return std::string{kFend, ackId ? '\x0C' : '\x00'} + KissEscape(body) + kFend;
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

bool Flush(Client& c) {
  while (c.OutSent < c.Out.size()) {
    const ssize_t n = ::send(c.Fd, c.Out.data() + c.OutSent, c.Out.size() - c.OutSent, MSG_NOSIGNAL);
    // EAGAIN keeps the connection open with the rest still pending; a zero return or any other
    // error counts as failure.
    if (n <= 0) return n < 0 && errno == EAGAIN;
    c.OutSent += static_cast<std::size_t>(n);
  }
  c.Out.clear();
  c.OutSent = 0;
  return true;
}

bool Receive(Client& c) {
  char buffer[65536];
  bool open = true;
  for (;;) {
    const ssize_t n = ::recv(c.Fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      c.In.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // recv returning 0 means the peer closed; the frames that arrived are still parsed before
    // false is returned.
    open = n < 0 && (errno == EAGAIN || errno == EINTR);
    break;
  }
  if (c.Kiss()) {
    ReadKiss(c);
  } else {
    ReadAgw(c);
  }
  return open;
}

void Close(Client& c) {
  if (c.Fd >= 0) ::close(c.Fd);
  c.Fd = -1;
  c.Open = false;
  c.Out.clear();
  c.OutSent = 0;
  c.In.clear();
}

long PeakKilobytes(pid_t pid) {
  return StatusKilobytes(pid, "VmHWM:");
}

long ResidentKilobytes(pid_t pid) {
  return StatusKilobytes(pid, "VmRSS:");
}

Program StartTonegate(const std::string& path, const std::string& config, const std::string& audioOut,
                      bool fast) {
  int input[2];
  // The pipe's read end becomes the child's stdin for "--audio-in -"; the parent closes its own
  // copy, so the child reads end of input once Audio is closed.
  if (::pipe(input) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    // The monitor lines are not part of the figures.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    std::vector<std::string> args{path,         "--headless", "--config",    config,
                                  "--audio-in", "-",          "--audio-out", audioOut};
    if (fast) args.push_back("--fast");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails.
    std::_Exit(127);
  }
  ::close(input[0]);
  ::fcntl(input[1], F_SETFL, O_NONBLOCK);
  return {pid, input[1]};
}

// RUSAGE_CHILDREN counts only children that have been waited for.
double ChildCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace loadbench
