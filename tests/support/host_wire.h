#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/kiss_server.h"

// Bytes as AGWPE and KISS clients write and read them, for tests that drive the servers.

namespace tonegate {

// An AGWPE frame from a client: the 36-byte header and the data.
inline std::string AgwRequest(std::uint8_t port, char kind, const std::string& from = "",
                              const std::string& to = "", const std::string& data = "",
                              std::uint8_t pid = 0) {
  const auto field = [](std::string call) {
    call.resize(10, '\0');
    return call;
  };
  std::string frame{static_cast<char>(port), '\0', '\0', '\0', kind, '\0', static_cast<char>(pid), '\0'};
  frame += field(from) + field(to);
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  frame += std::string(4, '\0');
  return frame + data;
}

// The kinds of the AGWPE frames in a stream the server sent, in order, with their data.
struct AgwMessage {
  char Kind = 0;
  std::string Data;
};
inline std::vector<AgwMessage> AgwMessages(std::string_view bytes) {
  std::vector<AgwMessage> messages;
  while (bytes.size() >= 36) {
    const std::size_t length =
        static_cast<std::uint8_t>(bytes[28]) + 256u * static_cast<std::uint8_t>(bytes[29]);
    messages.push_back({bytes[4], std::string(bytes.substr(36, length))});
    bytes.remove_prefix(std::min(bytes.size(), 36 + length));
  }
  return messages;
}

// A KISS frame carrying an AX.25 frame (given with its FCS, which is not sent): command 0, or
// command 12 with the identifier id.
inline std::string KissData(const std::string& frame, int channel = 1, const std::string& id = "") {
  const char command = static_cast<char>(((channel - 1) << 4) | (id.empty() ? 0x00 : 0x0C));
  return std::string{kFend, command} + KissEscape(id + frame.substr(0, frame.size() - 2)) + kFend;
}

}  // namespace tonegate
