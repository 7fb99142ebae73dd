// A small AGWPE client for the program tests: connects from one call to another, sends a line
// once connected, waits until the answer contains the expected text, disconnects, and prints
// every frame it received.
//   agw_client PORT MYCALL DESTCALL LINE EXPECTED SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Field(const std::string& call) {
  std::string field = call.substr(0, 10);
  field.resize(10, '\0');
  return field;
}

std::string Frame(char kind, const std::string& from, const std::string& to, const std::string& data) {
  std::string frame(4, '\0');
  frame += kind;
  frame += '\0';
  frame += '\xF0';
  frame += '\0';
  frame += Field(from) + Field(to);
  const auto length = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  frame += std::string(4, '\0');
  return frame + data;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127) {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02x>", u);
      text += hex;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: agw_client PORT MYCALL DESTCALL LINE EXPECTED SECONDS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string myCall = argv[2];
  const std::string destCall = argv[3];
  const std::string line = std::string(argv[4]) + "\r";
  const std::string expected = argv[5];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[6]));

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    return 1;
  }
  const auto send = [&](const std::string& bytes) { return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); };
  send(Frame('C', myCall, destCall, ""));

  std::string buffer;
  bool answered = false;
  bool disconnected = false;
  while (!disconnected && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    while (buffer.size() >= 36) {
      const std::size_t length = static_cast<unsigned char>(buffer[28]) + 256u * static_cast<unsigned char>(buffer[29]);
      if (buffer.size() < 36 + length) break;
      const char kind = buffer[4];
      const std::string from = buffer.substr(8, 10).c_str();
      const std::string to = buffer.substr(18, 10).c_str();
      const std::string data = buffer.substr(36, length);
      buffer.erase(0, 36 + length);
      std::printf("%c %s %s %s\n", kind, from.c_str(), to.c_str(), Printable(data).c_str());
      std::fflush(stdout);
      if (kind == 'C') send(Frame('D', myCall, destCall, line));
      if (kind == 'D' && data.find(expected) != std::string::npos && !answered) {
        answered = true;
        send(Frame('d', myCall, destCall, ""));
      }
      if (kind == 'd') disconnected = true;
    }
  }
  ::close(fd);
  return answered && disconnected ? 0 : 1;
}
