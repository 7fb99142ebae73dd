#pragma once

#include <QWidget>

#include "dsp/input_level.h"
#include "gui/theme.h"

namespace tonegate {

// A DCD lamp: a small filled circle, red while the channel is busy.
class DcdLamp final : public QWidget {
 public:
  explicit DcdLamp(QWidget* parent = nullptr);
  void SetState(LampState state);
  QColor Colour() const { return LampColour(state_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LampState state_ = LampState::kStart;
};

// A channel's input level: a bar over kMeterFloorDbfs .. 0 dBFS, its background banded into the
// too-low, good and clipping ranges, filled to the latest peak in the colour of the held peak's
// range, with a mark and the figure of the held peak.
class LevelMeter final : public QWidget {
 public:
  static constexpr float kMeterFloorDbfs = -60;

  explicit LevelMeter(QWidget* parent = nullptr);
  void SetReading(const LevelReading& reading);
  const LevelReading& Reading() const { return reading_; }
  // The figure shown: the held peak in whole dB (dBFS).
  QString Figure() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int Position(float dbfs) const;

  LevelReading reading_;
};

}  // namespace tonegate
