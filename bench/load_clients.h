// Host clients for the load and soak drivers: AGWPE and KISS connections to the headless program
// over loopback, the frames they offer (each carrying a tag that names its origin), what they
// receive, and the program itself as a child process with its receive audio on a pipe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace loadbench {

inline constexpr int kRate = 11025;

// A command-line option and the field it fills: text, a number, or a flag (bool, no value).
struct Argument {
  const char* Name;
  std::variant<std::string*, int*, double*, bool*> Field;
};
// Fills the fields from "--name value" pairs and flags; an unknown argument ends the program.
void ParseArguments(int argc, char** argv, const char* program, std::initializer_list<Argument> arguments);
inline constexpr std::size_t kAudioChunk = 512 * 4;  // one capture buffer of stereo 16-bit frames

// What a tag in a frame's information names: who offered it ('A' an AGWPE client, 'K' a KISS
// client, 'L' a link session, 'H' a frame of the receive audio) and its number. The text form is
// "A07 n0012".
struct Tag {
  char Origin = 0;
  int Client = 0;
  int Number = 0;
  std::string Text() const;
};
std::optional<Tag> FindTag(std::string_view text);
// The information of a frame with this tag.
std::string Info(char origin, int client, int number);
// The call sign of a client: "LA7" for AGWPE client 7.
std::string Call(char origin, int client);

// An AGWPE frame: header and data.
std::string AgwFrame(char kind, const std::string& from = "", const std::string& to = "",
                     const std::string& data = "");
// A KISS data frame for channel A holding a UI frame from `from` to TEST with the information;
// with an acknowledgement identifier, command 12 instead of 0.
std::string KissUiFrame(const std::string& from, const std::string& info, std::optional<int> ackId);
// The bytes of a KISS frame between two FENDs with their escapes undone.
std::string KissUnescape(std::string_view bytes);

enum class Role { kAgwSender, kAgwMonitor, kKiss, kStalled, kLink };

struct Client {
  Role Kind = Role::kAgwSender;
  int Index = 0;
  int Fd = -1;
  bool Open = false;
  std::string Out;
  std::size_t OutSent = 0;
  std::string In;
  // Received: AGWPE monitor frames with a tag, in order (own frames as 'T' and heard ones), raw
  // frames ('K'), the answers to 'y'; KISS data frames with a tag, acknowledgement identifiers.
  std::vector<Tag> Monitored;
  int Raw = 0;
  std::vector<std::uint32_t> Outstanding;
  std::vector<Tag> KissFrames;
  std::vector<int> Acks;

  bool Kiss() const { return Kind == Role::kKiss; }
  bool Pending() const { return OutSent < Out.size(); }
};

// Connects to the port on 127.0.0.1, non-blocking; -1 when nobody listens.
int Connect(int port);
// Sends what the client has queued as far as the socket takes it; false when the connection failed.
bool Flush(Client& c);
// Reads what has arrived and takes the complete frames apart; false when the connection ended.
bool Receive(Client& c);
void Close(Client& c);

// The program's memory from /proc: the peak (VmHWM) and the present resident set (VmRSS), in KiB.
long PeakKilobytes(pid_t pid);
long ResidentKilobytes(pid_t pid);

// The headless program with --audio-in - fed through the returned pipe, its monitor lines
// discarded, its stderr passed through.
struct Program {
  pid_t Pid = -1;
  int Audio = -1;  // the write end of its receive audio, non-blocking
};
Program StartTonegate(const std::string& path, const std::string& config, const std::string& audioOut,
                      bool fast);
// The program's CPU time so far, once it has been reaped.
double ChildCpuSeconds();

}  // namespace loadbench
