#pragma once

#include <span>

#include "dsp/demodulator.h"

namespace tonegate {

// One buffer of emphasised samples through the AFSK demodulator of an instance: mixer at the
// centre frequency, limiter, low-pass, discriminator, interpolation, bit synchronizer, slicer,
// and the level-string collector. With main set it feeds the channel's carrier detect.
void AfskDemodulate(ReceiveContext& context, DemodulatorInstance& instance, int receiver, int variant,
                    std::span<const float> samples, float centre, bool main);

}  // namespace tonegate
