/*
 * Computes the waterfall's palette, marker columns and scale ticks as plain values. Column x
 * stands for frequency x · rxRate / 2048, so the 1024 columns span 0 Hz to half the receive rate.
 */
#include "gui/waterfall_geometry.h"

#include "base/round.h"

namespace tonegate {

Palette BuildPalette() {
  Palette palette{};
  // Neighbouring runs write the same colour into their shared boundary entry, and entry 255 ends
  // as pure red.
  for (int i = 0; i <= 51; ++i) {
    const auto v = static_cast<std::uint8_t>(5 * i);
    const auto inverse = static_cast<std::uint8_t>(255 - v);
    palette[static_cast<std::size_t>(i)] = {0, 0, v};
    palette[static_cast<std::size_t>(51 + i)] = {0, v, 255};
    palette[static_cast<std::size_t>(102 + i)] = {0, 255, inverse};
    palette[static_cast<std::size_t>(153 + i)] = {v, 255, 0};
    palette[static_cast<std::size_t>(204 + i)] = {255, inverse, 0};
  }
  return palette;
}

MarkerPixels MarkerPositions(float rxFreq, float modemShift, float rxRate) {
  // At a rate of 11025 Hz, rxFreq 1700 and shift 1000 give Low 223, High 409 and Centre 316.
  const double perHertz = 2048.0 / rxRate;
  const auto at = [&](double frequency) { return static_cast<std::int16_t>(Round(perHertz * frequency)); };
  return {at(rxFreq - 0.5 * modemShift), at(rxFreq + 0.5 * modemShift), at(rxFreq)};
}

std::vector<ScaleTick> ScaleTicks(float rxRate) {
  std::vector<ScaleTick> ticks;
  const double perHundred = 2048.0 * 100 / rxRate;
  const std::int64_t count = Round(rxRate * 0.005) + 1;
  for (std::int64_t b = 0; b < count; ++b) {
    const auto x = static_cast<int>(Round(static_cast<double>(b) * perHundred));
    if (x > kStripWidth) continue;
    ticks.push_back({x, b % 5 == 0 ? 13 : 16, b % 10 == 0, static_cast<int>(b * 100)});
  }
  return ticks;
}

}  // namespace tonegate
