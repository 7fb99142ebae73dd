#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The AGWPE frame: a 36-byte header (port, kind letter, PID, two 10-byte call fields, a
// little-endian data length) followed by the data.

namespace tonegate {

inline constexpr std::size_t kAgwHeaderLength = 36;
inline constexpr std::size_t kAgwCallLength = 10;
inline constexpr std::size_t kAgwMaxData = 65535;

// A call field as a client wrote it: up to the first NUL, bytes below 32 dropped.
std::string AgwFieldText(std::string_view field);
// The same, normalised to "CALL-N". Letter case stays.
std::string AgwReadCall(std::string_view field);
// A digipeater field of 'V' and 'v': the call normalised, empty for an empty or blank field,
// and whether a trailing "*" (the has-been-repeated mark of monitor texts) followed it.
struct AgwDigipeater {
  std::string Call;
  bool Repeated = false;
};
AgwDigipeater AgwDigipeaterField(std::string_view field);
// A call text as clients are shown it: its first "-0" removed.
std::string AgwStationText(std::string_view call);
// A call text as it goes out in a call field: AgwStationText cut or NUL-padded to 10 bytes.
std::string AgwCallField(std::string_view call);

// The 36 header bytes; bytes 30 and 31 of the length stay 0.
std::string AgwHeader(std::uint8_t port, char kind, std::uint8_t pid, std::string_view callFrom,
                      std::string_view callTo, std::size_t dataLength);

// Header and data. Data beyond what the length field can state is cut, so the client's stream
// stays in step.
std::string AgwFrame(std::uint8_t port, char kind, std::uint8_t pid, std::string_view callFrom,
                     std::string_view callTo, std::string_view data);

}  // namespace tonegate
