#pragma once

#include <span>

#include "dsp/demodulator.h"

namespace tonegate {

// What every slicer of a 9600-baud channel shares: the receive low-pass and the level tracking
// that takes the DC off the baseband signal and scales it to about -0.5..0.5.
class G3ruhFrontEnd {
 public:
  // The buffer, low-passed and levelled, into out (same length).
  void Run(std::span<const float> samples, const FirCoefficients& lowPass, float bitsPerSample,
           std::span<float> out);

 private:
  FirState lowPass_;
  float peak_ = 0;
  float valley_ = 0;
};

// The threshold of a receiver of the 9600-baud fan, in the levelled signal's units: receivers
// above the centre slice higher, those below lower, RcvrShift / 1000 apart.
float G3ruhThreshold(const ChannelSettings& channel, int receiver);

// One buffer of the levelled signal through one slicer: the bit clock, the descrambler, NRZI and
// the level-string collector. With main set it feeds the channel's carrier detect.
void G3ruhDemodulate(ReceiveContext& context, DemodulatorInstance& instance, int receiver,
                     std::span<const float> levelled, float threshold, bool main);

}  // namespace tonegate
