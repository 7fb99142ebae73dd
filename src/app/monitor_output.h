#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace tonegate {

// Text lines to a standard descriptor (the headless monitor on stdout, messages on stderr) that
// never hold up the engine: a reader that stops reading (a pipe nobody drains, a stopped terminal)
// costs lines, never time. Up to kMaxHeldBytes wait for the reader; lines beyond that are dropped
// and counted, and once the reader takes text again a line says how many are missing there.
// Descriptors that cannot stall (regular files) are written directly.
class MonitorOutput {
 public:
  static constexpr std::size_t kMaxHeldBytes = 64 * 1024;
  // How long the last held lines may wait for the reader when the output closes.
  static constexpr int kCloseWaitMs = 1000;

  explicit MonitorOutput(int fd);
  // Gives the reader a short last chance, then tells on stderr, as far as it takes it without
  // waiting, what was lost.
  ~MonitorOutput();
  MonitorOutput(const MonitorOutput&) = delete;
  MonitorOutput& operator=(const MonitorOutput&) = delete;

  // One line; the newline is added.
  void WriteLine(std::string_view line);

  std::size_t HeldBytes() const { return held_.size(); }
  std::uint64_t DroppedLines() const { return droppedTotal_; }

 private:
  // Hands the descriptor what it takes now; watches for room while anything is left.
  void Drain();
  // Writes without waiting; the bytes taken, or -1 when the reader is gone for good.
  std::ptrdiff_t TryWrite(std::string_view bytes);
  static std::string DroppedNote(std::uint64_t lines);

  int fd_;
  bool ownFd_ = false;         // fd_ is our own non-blocking opening of the target
  bool guardedWrites_ = false;  // no own opening: write only as much as poll says fits
  bool broken_ = false;        // the reader has gone: everything is dropped
  std::string held_;
  std::uint64_t droppedSinceNote_ = 0;
  std::uint64_t droppedTotal_ = 0;
  std::unique_ptr<QSocketNotifier> writable_;
};

}  // namespace tonegate
