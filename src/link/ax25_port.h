#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/frame_list.h"

namespace tonegate {

// Handle of the host client that owns a link: the AGWPE server's connection id.
using LinkOwner = std::int64_t;
inline constexpr LinkOwner kNoOwner = -1;

// Link states. The status table shows them as "Link", "Chk link", "Wait ack", "Try link" and
// "Try unlink".
inline constexpr std::uint8_t kStateFree = 0;
inline constexpr std::uint8_t kStateLink = 1;       // connected, nothing outstanding
inline constexpr std::uint8_t kStateCheckLink = 2;  // a poll is outstanding
inline constexpr std::uint8_t kStateWaitAck = 3;    // I frames sent, waiting for acknowledgement
inline constexpr std::uint8_t kStateTryLink = 4;    // SABM sent, waiting for UA
inline constexpr std::uint8_t kStateTryUnlink = 5;  // known to the status table; nothing enters it

// One connected-mode link. Sequence numbers count modulo 8. A free session (State 0) keeps its
// lists empty.
struct TAX25Port {
  std::uint8_t SendSeqTop = 0;         // just past the latest window send: top of the acceptable N(R) range
  std::uint8_t SendSeq = 0;            // V(S), next N(S) to assign; bottom of the acceptable N(R) range
  std::uint8_t RecvSeq = 0;            // V(R), next N(S) expected
  std::deque<std::string> UserQueue;   // host data blocks waiting to enter the window
  std::vector<std::string> Collector;  // out-of-sequence payloads, each behind one octet holding its N(S)
  std::array<std::string, 8> LastRxData;  // the last payload received under each N(S)
  std::uint32_t T1Count = 0;              // ticks since our frames last left for the transmitter
  std::uint32_t T3Count = 0;              // idle ticks in state 1 (IdleTime reaches 655350)
  std::uint32_t StallCount = 0;           // ticks without progress in states 2..4, whatever the channel does
  std::uint8_t AckSeq = 0;                // V(A), N(S) of Window.front()
  std::uint8_t Aired = 0;                 // payloads at the front of Window handed to the transmitter
  std::uint16_t IPollCount = 0;           // consecutive polls made with an I frame
  FrameList OutQueue;                     // frames waiting for the channel access
  std::deque<std::string> Window;         // payloads sent and not yet acknowledged, from AckSeq on
  std::uint8_t State = kStateFree;
  std::uint16_t RetryCount = 0;  // polls and SABMs since the last progress
  std::string DestCall;          // the remote station, CALL-N
  std::string MyCall;            // our call on this link, CALL-N
  std::string DigiPath;          // digipeaters as seen on frames from the remote, comma-separated
  LinkOwner Owner = kNoOwner;
  std::string Direction;        // "Incoming" or "Outgoing"
  std::int32_t TXPkt = 0;       // acknowledged I frames sent
  std::int32_t TXByte = 0;      // and their payload bytes
  std::int32_t RXPkt = 0;       // I payloads delivered to the host
  std::int32_t RXByte = 0;      // and their bytes
  std::int32_t FCPkt = 0;       // payloads delivered out of the Collector
  double BeginTime = 0;         // local date-time in days when the link came up
  double EndTime = 0;           // and when it ended
  std::int32_t RXByteMark = 0;  // RXByte and TXByte at the status table's previous rate sample
  std::int32_t TXByteMark = 0;
};

}  // namespace tonegate
