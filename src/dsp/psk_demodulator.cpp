#include "dsp/psk_demodulator.h"

#include <cmath>
#include <numbers>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

float NormalisePairs(float* i, float* q, float* a, std::size_t n, float level) {
  for (std::size_t j = 0; j < n; ++j) {
    const float magnitude = std::sqrt(i[j] * i[j] + q[j] * q[j]);
    // The level rises with weight 0.01 when the magnitude exceeds it and falls with weight 0.0025
    // otherwise; for example, level 2 and magnitude 4 give 0.99*2 + 0.01*4 = 2.02.
    level = magnitude > level ? 0.99f * level + 0.01f * magnitude : 0.9975f * level + 0.0025f * magnitude;
    // Below 1 the pair stays unscaled and a holds the raw magnitude, so weak signals are never
    // boosted.
    if (level > 1) {
      i[j] /= level;
      q[j] /= level;
      a[j] = magnitude / level;
    } else {
      a[j] = magnitude;
    }
  }
  return level;
}

float PhaseChange(float i, float q, float previousI, float previousQ) {
  // The angle of the current pair times the conjugate of the previous one; for example, previous
  // (1,0) and current (0,1) give atan2(1,0) = pi/2.
  return std::atan2(q * previousI - i * previousQ, i * previousI + q * previousQ);
}

int BpskBit(float corrected) {
  return std::fabs(corrected) < kPi / 2 ? 1 : 0;
}

int BpskDecide(float delta, float& correction, float weight) {
  const float keep = 1 - weight;
  // The correction follows the residual drift from the nearest ideal change; for example, delta
  // 3.0 adds 0.05*(pi - 3.0), about 0.007.
  if (std::fabs(delta) < kPi / 2) {
    correction = keep * correction - weight * delta;
  } else if (delta > 0) {
    correction = keep * correction + weight * (kPi - delta);
  } else {
    correction = keep * correction + weight * (-kPi - delta);
  }
  return BpskBit(delta + correction);
}

QpskLevels QpskDecide(float delta) {
  const float size = std::fabs(delta);
  // The quarter-turn count k is 0 below pi/4 and 2 above 3pi/4; otherwise it is 1 for positive and
  // 3 for negative deltas.
  if (size < kPi / 4) return {0, 0};
  if (size > 3 * kPi / 4) return {1, 0};
  return delta > 0 ? QpskLevels{0, 1} : QpskLevels{1, 1};
}

void PskDemodulate(ReceiveContext& context, DemodulatorInstance& instance, ModemFamily family, int receiver,
                   int variant, std::span<const float> samples, float centre, bool main) {
  ReceiveWorkspace& work = context.Work;
  PskFrontEnd& psk = instance.Psk;
  const std::size_t n = samples.size();
  const int factor = context.Filters.InterpFactor;
  // For example, 512 samples at factor 4 give 2048 interpolated pairs.
  const std::size_t count = factor >= 2 ? n * static_cast<std::size_t>(factor) : n;
  work.Reserve(n, count);

  const auto step = static_cast<float>(2 * std::numbers::pi * centre / context.RXRate);
  work.RunOscillator(psk.Phase, step, n);
  float* __restrict u = work.InPhase.data();
  float* __restrict v = work.Quadrature.data();
  const float* __restrict x = samples.data();
  const float* __restrict sine = work.Sine.data();
  const float* __restrict cosine = work.Cosine.data();
  for (std::size_t j = 0; j < n; ++j) {
    u[j] = x[j] * sine[j];
    v[j] = x[j] * cosine[j];
  }

  float* i = work.LowI.data();
  float* q = work.LowQ.data();
  FirFilter({u, n}, psk.InPhase, context.Filters.LowPass, {i, n});
  FirFilter({v, n}, psk.Quadrature, context.Filters.LowPass, {q, n});
  if (factor >= 2) {
    Interpolate({i, n}, factor, psk.InterpolatorI, context.Filters.Interpolator,
                {work.Interpolated.data(), count});
    Interpolate({q, n}, factor, psk.InterpolatorQ, context.Filters.Interpolator,
                {work.InterpolatedQ.data(), count});
    i = work.Interpolated.data();
    q = work.InterpolatedQ.data();
  }
  float* a = work.Magnitude.data();
  psk.Level = NormalisePairs(i, q, a, count, psk.Level);

  if (main) context.Dcd.StartBuffer();
  const auto onFrame = [&](const std::string& bytes) {
    if (bytes.size() >= context.Rules.RawPktMinLen && FcsIsGood(bytes)) {
      context.Accepted.AcceptFrame(receiver, variant, bytes, DecodeMethod::kDirect);
    }
  };
  const auto deliver = [&](int b) {
    if (main) context.Dcd.Preamble(b);
    context.Fx25Bit(instance, b);
    instance.Bytes.Push(b, onFrame);
  };
  instance.Sync.Run(
      count, context.Timing, [&](std::size_t j) { return a[j]; },
      [&](std::size_t j) {
        psk.SampleI = i[j];
        psk.SampleQ = q[j];
      },
      [&](int peak) {
        if (main) context.Dcd.Vote(peak, context.DCDThreshold);
        // The pair is the one the sampling callback stored last for this symbol.
        const float delta = PhaseChange(psk.SampleI, psk.SampleQ, psk.PreviousI, psk.PreviousQ);
        psk.PreviousI = psk.SampleI;
        psk.PreviousQ = psk.SampleQ;
        if (family == ModemFamily::kBpsk) {
          deliver(BpskDecide(delta, psk.Correction));
          return;
        }
        const QpskLevels levels = QpskDecide(delta);
        for (const int level : {levels.First, levels.Second}) {
          // A level equal to the previous one gives 1 and a change gives 0, and the comparison
          // runs on across symbols and buffers.
          const int b = level == psk.PreviousLevel ? 1 : 0;
          psk.PreviousLevel = level;
          deliver(b);
        }
      });
}

}  // namespace tonegate
