#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ports/ports.h"

// The frames waiting for one radio channel, from the moment they are accepted until they have
// been played: the transmit list, the KISS clients' frames held for the next transmit
// opportunity, and the frames the modulator has taken but the sound card has not yet played.
// Every frame keeps its origin, so that acknowledgements, echoes and the AGWPE outstanding count
// go to the right client, and each class of origin has its own bound in frames and in bytes.

namespace tonegate {

enum class FrameOrigin : std::uint8_t {
  kAgw,         // an AGWPE client ('M', 'V', 'K')
  kKiss,        // a KISS client (commands 0 and 12)
  kDigipeater,  // a frame heard on the air and repeated
  kLink,        // a link session's frame
};
inline constexpr std::size_t kFrameOrigins = 4;

// A frame on its way to the air.
struct TxFrame {
  std::string Frame;  // with FCS
  FrameOrigin Origin = FrameOrigin::kLink;
  ConnectionId Client = 0;  // the host connection that handed it in (kAgw, kKiss)
  std::string AckId;        // KISS command 12: the identifier owed once the frame has been played
};

struct QueueBound {
  std::size_t Frames = 0;
  std::size_t Bytes = 0;
};

// Per channel and kind of origin (the AGWPE clients, the KISS clients, the digipeater, the link
// sessions): frames waiting anywhere in the queue. Each kind has room of its own, so none can
// shut out another. A host frame is refused at the gate when its kind is full; the digipeater
// drops what does not fit; link frames wait in their session until there is room. 1024 frames is
// well over an hour of air time at 1200 baud; the bytes keep 1024 long frames from holding
// megabytes.
inline constexpr QueueBound kTransmitBound{1024, 256 * 1024};

class TransmitQueue {
 public:
  bool HasRoom(FrameOrigin origin, std::size_t bytes) const;

  // Appends to the transmit list.
  void Append(TxFrame frame);
  // A KISS client's frame waits for the channel access, which releases it to the transmit list.
  void Hold(TxFrame frame);
  void ReleaseHeld();
  // With KISS optimisation, the frame joins the list (the transmit list, or the held frames)
  // only when AdmitHostFrame accepts it there; true when it joined.
  bool AppendOptimized(TxFrame frame, bool held);

  const std::deque<TxFrame>& List() const { return list_; }
  const std::deque<TxFrame>& Held() const { return held_; }

  // The modulator takes the next frame of the transmit list. The sources take turns (each AGWPE
  // or KISS client, the digipeater, the link sessions): the oldest frame of the source served
  // longest ago goes first, so a client flooding the channel delays no other by more than a
  // frame each. Each source's frames keep their order.
  std::optional<std::string> TakeNext();
  // The oldest frame in flight has been modulated completely, closing flag included, into the
  // transmission's buffer number buffer.
  void FrameModulated(std::int64_t buffer);
  // Buffers up to number buffer have been played: the frames that ended in them, in order.
  std::vector<TxFrame> TakePlayed(std::int64_t buffer);
  // The transmission was cut short: the frames in flight go back to the head of the list.
  void ReturnUnplayed();

  // Frames of this client not yet played.
  std::size_t Waiting(FrameOrigin origin, ConnectionId client) const;
  // Every frame not yet played.
  std::size_t Unsent() const { return list_.size() + held_.size() + inFlight_.size(); }
  bool Empty() const { return Unsent() == 0; }

 private:
  struct InFlight {
    TxFrame Frame;
    std::int64_t EndBuffer = -1;  // not yet modulated to its end
  };
  struct Totals {
    std::size_t Frames = 0;
    std::size_t Bytes = 0;
  };
  // A source of frames and when it was last served; kept while it has frames in the list.
  struct Turn {
    FrameOrigin Origin;
    ConnectionId Client;
    std::uint64_t Served;
  };

  Totals& TotalsOf(FrameOrigin origin) { return totals_[static_cast<std::size_t>(origin)]; }
  void Count(const TxFrame& frame);
  void Uncount(const TxFrame& frame);
  void Recount();

  std::deque<TxFrame> list_;
  std::deque<TxFrame> held_;
  std::deque<InFlight> inFlight_;
  Totals totals_[kFrameOrigins];
  std::vector<Turn> turns_;
  std::uint64_t served_ = 0;
};

// With KISS optimisation, whether a frame from a host joins the queue: identical repeats are
// refused, an RR poll waits while an I frame for the same addresses waits, and an I frame
// replaces the RR polls for its addresses.
bool AdmitHostFrame(const std::string& frame, std::deque<TxFrame>& queue);

}  // namespace tonegate
