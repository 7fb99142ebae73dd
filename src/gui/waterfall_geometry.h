#pragma once

// The waterfall's drawing rules as plain numbers: the colour palette, where the tuning markers
// sit and where the frequency scale has its ticks. The strips only paint what these say.

#include <array>
#include <cstdint>
#include <vector>

namespace tonegate {

inline constexpr int kStripWidth = 1024;  // one pixel per transform bin
inline constexpr int kScaleHeight = 20;
inline constexpr int kImageHeight = 68;
inline constexpr int kStripHeight = kScaleHeight + kImageHeight;

struct Rgb {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;

  bool operator==(const Rgb&) const = default;
};

using Palette = std::array<Rgb, 256>;

// Black, blue, cyan, green, yellow, red, in five runs of 51 steps.
Palette BuildPalette();

// Pixel columns of the two tones (or band edges) and of the centre.
struct MarkerPixels {
  std::int16_t Low = 0;
  std::int16_t High = 0;
  std::int16_t Centre = 0;
};

MarkerPixels MarkerPositions(float rxFreq, float modemShift, float rxRate);

// One tick of the frequency scale, every 100 Hz: from y = 20 up to Top; labelled every 1000 Hz.
struct ScaleTick {
  int X = 0;
  int Top = 0;
  bool Labelled = false;
  int Hertz = 0;
};

std::vector<ScaleTick> ScaleTicks(float rxRate);

}  // namespace tonegate
