// AGWPE frames as the program tests' clients write and read them: a 36-byte header (port, kind,
// PID, two 10-byte call fields, a little-endian data length) and the data.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace agw {

inline constexpr std::size_t kHeaderLength = 36;

struct Frame {
  int Port = 0;
  char Kind = 0;
  std::string From;
  std::string To;
  std::string Data;
};

inline std::string CallField(const std::string& call) {
  std::string field = call.substr(0, 10);
  field.resize(10, '\0');
  return field;
}

inline std::string Encode(char kind, const std::string& from, const std::string& to,
                          const std::string& data, int port = 0) {
  std::string frame(1, static_cast<char>(port));
  frame += std::string(3, '\0');
  frame += kind;
  frame += '\0';
  frame += '\xF0';
  frame += '\0';
  frame += CallField(from) + CallField(to);
  const auto length = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  frame += std::string(4, '\0');
  return frame + data;
}

// Takes the first whole frame off the front of buffer.
inline std::optional<Frame> Next(std::string& buffer) {
  if (buffer.size() < kHeaderLength) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = length * 256 + static_cast<unsigned char>(buffer[28 + i]);
  if (buffer.size() < kHeaderLength + length) return std::nullopt;
  Frame frame{static_cast<unsigned char>(buffer[0]), buffer[4], buffer.substr(8, 10).c_str(), buffer.substr(18, 10).c_str(),
              buffer.substr(kHeaderLength, length)};
  buffer.erase(0, kHeaderLength + length);
  return frame;
}

// A TCP connection to 127.0.0.1:port, or -1.
inline int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

inline bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace agw
