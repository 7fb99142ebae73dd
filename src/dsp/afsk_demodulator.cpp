/*
 * Demodulates one buffer of AFSK audio for one demodulator instance. The samples are mixed to
 * baseband at the centre frequency, divided by a running amplitude, low-pass filtered and passed
 * to a quadrature discriminator, whose output may be interpolated before the bit synchronizer. At
 * each bit end the slicer's level gives an NRZI bit for carrier detect, FX.25 and the level
 * collector, and completed level strings are decoded into accepted frames. State that carries
 * across buffers lives in instance.Afsk; scratch arrays come from the shared workspace.
 */
#include "dsp/afsk_demodulator.h"

#include <cmath>
#include <numbers>

#include "dsp/vector_math.h"

namespace tonegate {
namespace {

// Both products are kept, and their magnitude is written to the array the caller then turns into
// the limiter scale.
void Mix(const float* __restrict x, const float* __restrict sine, const float* __restrict cosine,
         float* __restrict inPhase, float* __restrict quadrature, float* __restrict magnitude,
         std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    const float i = x[j] * sine[j];
    const float q = x[j] * cosine[j];
    inPhase[j] = i;
    quadrature[j] = q;
    magnitude[j] = std::sqrt(i * i + q * q);
  }
}

}  // namespace

void AfskDemodulate(ReceiveContext& context, DemodulatorInstance& instance, int receiver, int variant,
                    std::span<const float> samples, float centre, bool main) {
  ReceiveWorkspace& work = context.Work;
  AfskFrontEnd& afsk = instance.Afsk;
  const std::size_t n = samples.size();
  const int factor = context.Filters.InterpFactor;
  // Must come before any data() pointer is taken. LowI and LowQ need n + 2 slots and Interpolated
  // needs n × factor.
  work.Reserve(n, n * static_cast<std::size_t>(factor));

  // Radians per sample. For example, 1700 Hz at 11025 Hz gives about 0.969.
  const auto step = static_cast<float>(2 * std::numbers::pi * centre / context.RXRate);
  work.RunOscillator(afsk.Phase, step, n);

  // Mixer and limiter: the amplitude average only ever scales down.
  float* inPhase = work.InPhase.data();
  float* quadrature = work.Quadrature.data();
  float* scale = work.Scale.data();
  Mix(samples.data(), work.Sine.data(), work.Cosine.data(), inPhase, quadrature, scale, n);
  // The returned average is stored so that the next buffer's limiter continues from it.
  afsk.Amplitude = LimiterScales(scale, scale, n, afsk.Amplitude);
  for (std::size_t j = 0; j < n; ++j) {
    inPhase[j] /= scale[j];
    quadrature[j] /= scale[j];
  }

  // The low-pass outputs follow the two previous ones, so the discriminator sees a[j - 2 .. j].
  float* __restrict lowI = work.LowI.data();
  float* __restrict lowQ = work.LowQ.data();
  // Slots 0 and 1 hold the previous buffer's last two outputs, so at j = 0 the discriminator
  // already has a continuous history.
  lowI[0] = afsk.A2;
  lowI[1] = afsk.A1;
  lowQ[0] = afsk.B2;
  lowQ[1] = afsk.B1;
  FirFilter({inPhase, n}, afsk.InPhase, context.Filters.LowPass, {lowI + 2, n});
  FirFilter({quadrature, n}, afsk.Quadrature, context.Filters.LowPass, {lowQ + 2, n});
  // The filter wrote outputs to indices 2..n+1, so indices n and n+1 are this buffer's last two,
  // kept for the next call.
  afsk.A2 = lowI[n];
  afsk.A1 = lowI[n + 1];
  afsk.B2 = lowQ[n];
  afsk.B1 = lowQ[n + 1];

  // Discriminator: positive for a tone below the centre frequency.
  float* __restrict y = work.Discriminated.data();
  for (std::size_t j = 0; j < n; ++j) {
    y[j] = (lowI[j + 2] - lowI[j]) * lowQ[j + 1] - (lowQ[j + 2] - lowQ[j]) * lowI[j + 1];
  }

  std::span<const float> values(y, n);
  if (factor >= 2) {
    const std::span<float> interpolated(work.Interpolated.data(), n * static_cast<std::size_t>(factor));
    Interpolate(values, factor, afsk.Interpolator, context.Filters.Interpolator, interpolated);
    values = interpolated;
  }

  if (main) context.Dcd.StartBuffer();
  const auto onFrame = [&](const BitString& levels, const BitString& alternative, int startLevel) {
    if (std::optional<DecodedFrame> decoded =
            DecodeLevelFrame(levels, alternative, startLevel, context.Rules, instance.Memory)) {
      context.Accepted.AcceptFrame(receiver, variant, decoded->Frame, decoded->Method);
    }
  };
  const float* s = values.data();
  // The second callback records the value at the synchronizer's current peak, and the bit-end
  // callback slices it. Storing it back lets a bit that spans two buffers keep its peak.
  float peakValue = afsk.PeakValue;
  instance.Sync.Run(
      values.size(), context.Timing, [&](std::size_t j) { return s[j] * s[j]; },
      [&](std::size_t j) { peakValue = s[j]; },
      [&](int peak) {
        if (main) context.Dcd.Vote(peak, context.DCDThreshold);
        const Slicer::Decision decision = afsk.Slice.Slice(peakValue);
        // NRZI: an unchanged level is a 1 bit and a change is a 0.
        const int b = decision.Level == afsk.Slice.PreviousLevel ? 1 : 0;
        afsk.Slice.PreviousLevel = decision.Level;
        if (main) context.Dcd.Preamble(b);
        context.Fx25Bit(instance, b);
        instance.Levels.Push(decision.Level, decision.Alternative, b, onFrame);
      });
  afsk.PeakValue = peakValue;
}

}  // namespace tonegate
