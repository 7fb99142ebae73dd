#include "dsp/accepted_frames.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <tuple>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

// A repaired frame this close to another frame of the same length is taken for a false repair of
// it. Two different frames of one length cannot both end within two buffers at 1200 baud and
// below (the shortest frame lasts 2.4 buffers); a false repair differs from the true frame where
// its bits were damaged, plus what the FCS needed.
constexpr std::size_t kResemblingBits = 16;

int OffsetOf(const LabelStyle& style, int receiver) {
  const auto r = static_cast<std::size_t>(receiver);
  return r < style.Offsets.size() ? style.Offsets[r] : 0;
}

// The decoding that delivered a frame: the most direct one, the main receiver's first, then the
// receiver nearest the centre, then the first.
Decoding Deliverer(const std::vector<Decoding>& decodings, const LabelStyle& style) {
  const auto key = [&](const Decoding& d) {
    return std::tuple(d.Method, d.Receiver != 0, std::abs(OffsetOf(style, d.Receiver)));
  };
  return *std::min_element(decodings.begin(), decodings.end(),
                           [&](const Decoding& a, const Decoding& b) { return key(a) < key(b); });
}

std::string Label(const std::string& ownLabel, const std::vector<Decoding>& decodings, const LabelStyle& style) {
  const Decoding deliverer = Deliverer(decodings, style);
  std::string label;
  if (!ownLabel.empty()) {
    label = ownLabel + style.FecSuffix;
  } else if (style.Indicator > 0) {
    // The delivering receiver's result in each variant: its most direct decoding there.
    for (int variant = 0; variant < style.Indicator; ++variant) {
      int result = 0;
      for (const Decoding& d : decodings) {
        if (d.Receiver != deliverer.Receiver || d.Variant != variant) continue;
        const int method = static_cast<int>(d.Method);
        result = result == 0 ? method : std::min(result, method);
      }
      label += "-+#$"[result & 3];
    }
  } else {
    label = MethodLabel(deliverer.Method);
  }
  if (deliverer.Receiver != 0) {
    const int offset = OffsetOf(style, deliverer.Receiver);
    label += std::string(label.empty() ? "" : " ") + "@" + (offset < 0 ? "-" : "+") + std::to_string(std::abs(offset));
  }
  return label;
}

// Whether a frame is better supported than another: decoded directly, then by more runs.
bool AtLeastAsSupported(const std::vector<Decoding>& a, const std::vector<Decoding>& b) {
  const auto direct = [](const std::vector<Decoding>& d) {
    return std::any_of(d.begin(), d.end(), [](const Decoding& x) { return x.Method == DecodeMethod::kDirect; });
  };
  return std::tuple(direct(a), a.size()) >= std::tuple(direct(b), b.size());
}

bool Resembles(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a != b && BitDistance(a, b) <= kResemblingBits;
}

}  // namespace

std::size_t BitDistance(std::string_view a, std::string_view b) {
  std::size_t bits = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    bits += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(static_cast<unsigned char>(a[i] ^ b[i]))));
  }
  return bits + 8 * (std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

bool AcceptedFrames::Listed::FromMainReceiver() const {
  return std::any_of(Decodings.begin(), Decodings.end(), [](const Decoding& d) { return d.Receiver == 0; });
}

bool AcceptedFrames::Listed::Repaired() const {
  return std::none_of(Decodings.begin(), Decodings.end(),
                      [](const Decoding& d) { return d.Method == DecodeMethod::kDirect; });
}

AcceptedFrames::Listed& AcceptedFrames::Entry(const std::string& frame) {
  const auto known =
      std::find_if(frames_.begin(), frames_.end(), [&](const Listed& listed) { return listed.Frame == frame; });
  if (known != frames_.end()) return *known;
  frames_.push_back({frame, {}, {}});
  return frames_.back();
}

void AcceptedFrames::AcceptFrame(int receiver, int variant, const std::string& frame, DecodeMethod method) {
  Entry(frame).Decodings.push_back({receiver, variant, method});
}

void AcceptedFrames::AcceptFecFrame(int receiver, const std::string& frame, std::string label,
                                    DecodeMethod method) {
  Listed& entry = Entry(frame);
  if (entry.Decodings.empty()) entry.OwnLabel = std::move(label);
  entry.Decodings.push_back({receiver, 0, method});
}

const std::string* AcceptedFrames::Resembled(const Listed& frame) const {
  for (const Listed& other : frames_) {
    if (Resembles(frame.Frame, other.Frame) && AtLeastAsSupported(other.Decodings, frame.Decodings)) {
      return &other.Frame;
    }
  }
  for (const std::string& earlier : previous_) {
    if (Resembles(frame.Frame, earlier)) return &earlier;
  }
  return nullptr;
}

std::vector<ReceivedFrame> AcceptedFrames::FinishBuffer(const LabelStyle& style) {
  refused_.clear();
  std::vector<ReceivedFrame> handedOn;
  std::vector<std::string> current;
  current.reserve(frames_.size());
  for (const Listed& listed : frames_) {
    const bool known = std::find(previous_.begin(), previous_.end(), listed.Frame) != previous_.end();
    // Every receiver of a fan is another chance for noise to meet the FCS: what only the
    // additional receivers found must at least have a sane address field.
    if (!known && !listed.FromMainReceiver() && !HasSaneAddresses(listed.Frame)) {
      refused_.push_back({listed.Frame, Label(listed.OwnLabel, listed.Decodings, style), {}});
      continue;
    }
    if (!known && listed.Repaired()) {
      if (const std::string* near = Resembled(listed)) {
        refused_.push_back({listed.Frame, Label(listed.OwnLabel, listed.Decodings, style), *near});
        continue;
      }
    }
    if (!known) handedOn.push_back({listed.Frame, Label(listed.OwnLabel, listed.Decodings, style)});
    current.push_back(listed.Frame);
  }
  previous_ = std::move(current);
  frames_.clear();
  return handedOn;
}

}  // namespace tonegate
