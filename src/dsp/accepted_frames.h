#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "dsp/bit_recovery.h"

namespace tonegate {

inline constexpr int kEmphasisVariants = 4;  // 0 "None", 1 "6 dB", 2 "12 dB", 3 "De-emphasis"

// A frame handed on at the end of a buffer, with its FCS, and the label ReceiveFrame annotates it
// with.
struct ReceivedFrame {
  std::string Frame;
  std::string Label;

  bool operator==(const ReceivedFrame&) const = default;
};

// One receiver run that obtained a frame: the receiver, its emphasis variant and how.
struct Decoding {
  int Receiver = 0;
  int Variant = 0;
  DecodeMethod Method = DecodeMethod::kDirect;

  bool operator==(const Decoding&) const = default;
};

// How the labels of a buffer's frames are made.
struct LabelStyle {
  // With PreEmphasisAll, one character per emphasis variant shown (3, or 4 with de-emphasis):
  // "+" decoded directly, "#" after "MEM", "$" after "SINGLE", "-" not decoded. 0: the method's
  // own label ("", "MEM", "SINGLE").
  int Indicator = 0;
  // Each receiver's distance from the channel's centre frequency, Hz; a frame another receiver
  // than the main one delivered names it ("@+30").
  std::span<const int> Offsets;
  // The FEC mode: appended to the frame's own label (" dF: 1.5").
  std::string FecSuffix;
};

// Frames that a buffer's hand-off held back: repairs (bit recovery) few bits away from a frame
// that was better supported or already known, so most likely a false repair of it; and frames
// only the fan's additional receivers found whose address field is not sane.
struct RefusedFrame {
  std::string Frame;
  std::string Label;
  std::string Near;  // the frame it resembles; empty for a frame refused for its addresses
};

// The frames a channel's receivers accepted during the current buffer, and the previous buffer's
// frames.
class AcceptedFrames {
 public:
  // Appends the frame unless an identical one is already in the list; either way the decoding
  // counts towards the frame's label.
  void AcceptFrame(int receiver, int variant, const std::string& frame, DecodeMethod method);
  // The FEC mode: a frame with its own label ("Err: 2"), from a receiver, direct or rebuilt from
  // the FEC memory (kMem).
  void AcceptFecFrame(int receiver, const std::string& frame, std::string label, DecodeMethod method);

  // The end-of-buffer hand-off: every frame of the list that is not in the previous list, in
  // order, labelled in the given style. A repaired frame within a few bits of another frame of
  // the same length is refused when that one was decoded directly, by more runs, or in the
  // previous buffer. A frame no decoding of the main receiver (receiver 0) found is refused unless
  // its addresses are sane (HasSaneAddresses).
  std::vector<ReceivedFrame> FinishBuffer(const LabelStyle& style);
  // What the last FinishBuffer refused.
  const std::vector<RefusedFrame>& Refused() const { return refused_; }

 private:
  struct Listed {
    std::string Frame;
    std::string OwnLabel;  // the FEC mode's
    std::vector<Decoding> Decodings;

    bool FromMainReceiver() const;
    bool Repaired() const;
  };
  Listed& Entry(const std::string& frame);
  const std::string* Resembled(const Listed& frame) const;

  std::vector<Listed> frames_;
  std::vector<std::string> previous_;
  std::vector<RefusedFrame> refused_;
};

// The number of bits in which two frames of the same length differ.
std::size_t BitDistance(std::string_view a, std::string_view b);

}  // namespace tonegate
