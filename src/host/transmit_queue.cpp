/*
 * Keeps one channel's frames from acceptance to playout across three stages: the transmit list,
 * the held KISS frames and the frames in flight. Per-origin totals of frames and bytes rise when a
 * frame enters any stage, and fall only when TakePlayed releases it. ReleaseHeld and
 * ReturnUnplayed therefore move frames without touching the totals. TakeNext chooses among sources
 * by a served counter kept in turns_. FrameModulated and then TakePlayed must follow, in order,
 * for each frame taken.
 */
#include "host/transmit_queue.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

bool IsRRCommand(const FrameInfo& info) {
  return info.Class == kClassS && info.Kind == kKindRR && info.Command == 1;
}
bool IsIFrame(const FrameInfo& info) {
  return info.Class == kClassI;
}

}  // namespace

bool AdmitHostFrame(const std::string& frame, std::deque<TxFrame>& queue) {
  // An empty queue admits a frame at once, without decoding it.
  if (queue.empty()) return true;
  const auto same = [&](const TxFrame& waiting) { return waiting.Frame == frame; };
  // Only byte-identical frames count as repeats.
  if (std::any_of(queue.begin(), queue.end(), same)) return false;
  const FrameInfo info = DecodeFrame(frame);
  // Paths are compared whole, digipeaters included.
  if (IsRRCommand(info)) {
    return std::none_of(queue.begin(), queue.end(), [&](const TxFrame& waiting) {
      const FrameInfo other = DecodeFrame(waiting.Frame);
      return IsIFrame(other) && other.Path == info.Path;
    });
  }
  if (IsIFrame(info)) {
    // These removals bypass Uncount, which is why AppendOptimized recounts.
    std::erase_if(queue, [&](const TxFrame& waiting) {
      const FrameInfo other = DecodeFrame(waiting.Frame);
      return IsRRCommand(other) && other.Path == info.Path;
    });
  }
  return true;
}

bool TransmitQueue::HasRoom(FrameOrigin origin, std::size_t bytes) const {
  const Totals& t = totals_[static_cast<std::size_t>(origin)];
  // Example: with 1023 frames and 262000 of 262144 bytes counted, a 144-byte frame fits but a
  // 145-byte one does not.
  return t.Frames < kTransmitBound.Frames && t.Bytes + bytes <= kTransmitBound.Bytes;
}

void TransmitQueue::Count(const TxFrame& frame) {
  Totals& t = TotalsOf(frame.Origin);
  ++t.Frames;
  t.Bytes += frame.Frame.size();
}

void TransmitQueue::Uncount(const TxFrame& frame) {
  Totals& t = TotalsOf(frame.Origin);
  --t.Frames;
  t.Bytes -= frame.Frame.size();
}

void TransmitQueue::Recount() {
  for (Totals& t : totals_) t = {};
  for (const TxFrame& frame : list_) Count(frame);
  for (const TxFrame& frame : held_) Count(frame);
  for (const InFlight& f : inFlight_) Count(f.Frame);
}

void TransmitQueue::Append(TxFrame frame) {
  Count(frame);
  list_.push_back(std::move(frame));
}

void TransmitQueue::Hold(TxFrame frame) {
  Count(frame);
  held_.push_back(std::move(frame));
}

void TransmitQueue::ReleaseHeld() {
  // Held frames go after the list, in their own order. The totals stay as they were, since both
  // stages are counted.
  std::move(held_.begin(), held_.end(), std::back_inserter(list_));
  held_.clear();
}

bool TransmitQueue::AppendOptimized(TxFrame frame, bool held) {
  std::deque<TxFrame>& queue = held ? held_ : list_;
  const std::size_t before = queue.size();
  const bool admitted = AdmitHostFrame(frame.Frame, queue);
  // An I frame may have replaced waiting polls.
  if (queue.size() != before) Recount();
  // A refused frame is never counted, but any removals made while judging it stand.
  if (!admitted) return false;
  if (held) {
    Hold(std::move(frame));
  } else {
    Append(std::move(frame));
  }
  return true;
}

std::optional<std::string> TransmitQueue::TakeNext() {
  if (list_.empty()) return std::nullopt;
  const auto turnOf = [&](const TxFrame& frame) {
    return std::find_if(turns_.begin(), turns_.end(),
                        [&](const Turn& t) { return t.Origin == frame.Origin && t.Client == frame.Client; });
  };
  // A source not served while it had frames waiting counts as served before all others.
  auto next = list_.begin();
  std::uint64_t nextServed = UINT64_MAX;
  // A strict less-than keeps the earliest frame among ties, and a score of 0 cannot be beaten, so
  // the scan stops there. Example: with a list of A1 A2 B1, A last served at 5 and B at 3, B1 is
  // picked.
  for (auto it = list_.begin(); it != list_.end() && nextServed > 0; ++it) {
    const auto turn = turnOf(*it);
    const std::uint64_t served = turn == turns_.end() ? 0 : turn->Served;
    if (served < nextServed) {
      next = it;
      nextServed = served;
    }
  }
  // The frame is moved into flight before its list slot is erased; an EndBuffer of -1 marks it as
  // not yet modulated.
  inFlight_.push_back({std::move(*next), -1});
  list_.erase(next);
  const TxFrame& taken = inFlight_.back().Frame;
  if (const auto turn = turnOf(taken); turn != turns_.end()) {
    // served_ grows by one for each frame taken, so the source served most recently always holds
    // the highest mark.
    turn->Served = ++served_;
  } else {
    turns_.push_back({taken.Origin, taken.Client, ++served_});
  }
  // Sources with nothing left waiting are forgotten, so the table stays as small as the list.
  std::erase_if(turns_, [&](const Turn& t) {
    return std::none_of(list_.begin(), list_.end(),
                        [&](const TxFrame& frame) { return frame.Origin == t.Origin && frame.Client == t.Client; });
  });
  return taken.Frame;
}

void TransmitQueue::FrameModulated(std::int64_t buffer) {
  // Frames are modulated in the order they were taken, so the first open entry is the one that has
  // finished.
  const auto open =
      std::find_if(inFlight_.begin(), inFlight_.end(), [](const InFlight& f) { return f.EndBuffer < 0; });
  if (open != inFlight_.end()) open->EndBuffer = buffer;
}

std::vector<TxFrame> TransmitQueue::TakePlayed(std::int64_t buffer) {
  std::vector<TxFrame> played;
  // Stops at the first frame that is not yet modulated or that ends past buffer. With ends of 3, 5
  // and open, buffer 4 releases only the first.
  while (!inFlight_.empty() && inFlight_.front().EndBuffer >= 0 && inFlight_.front().EndBuffer <= buffer) {
    Uncount(inFlight_.front().Frame);
    played.push_back(std::move(inFlight_.front().Frame));
    inFlight_.pop_front();
  }
  return played;
}

void TransmitQueue::ReturnUnplayed() {
  while (!inFlight_.empty()) {
    // Taking from the back and pushing to the front puts the in-flight frames at the head of the
    // list in their original order; they stay counted.
    list_.push_front(std::move(inFlight_.back().Frame));
    inFlight_.pop_back();
  }
}

std::size_t TransmitQueue::Waiting(FrameOrigin origin, ConnectionId client) const {
  const auto mine = [&](const TxFrame& frame) { return frame.Origin == origin && frame.Client == client; };
  // Every stage is counted, so a frame still being played counts as waiting.
  return static_cast<std::size_t>(
      std::count_if(list_.begin(), list_.end(), mine) + std::count_if(held_.begin(), held_.end(), mine) +
      std::count_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& f) { return mine(f.Frame); }));
}

}  // namespace tonegate
