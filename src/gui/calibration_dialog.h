#pragma once

#include <QDialog>

#include "base/per_channel.h"
#include "dsp/modulator.h"

class QButtonGroup;
class QAbstractButton;

namespace tonegate {

class Engine;

// "Calibration" (TForm6): steady test tones on either channel to set the radio's level and
// deviation. Closing it stops both channels.
class TForm6 final : public QDialog {
  Q_OBJECT

 public:
  explicit TForm6(Engine& engine, QWidget* parent = nullptr);

  // The button of a mode: "Stop TX", "Low Tone", "High Tone", "Both Tones".
  QAbstractButton* Button(int channel, CalibrationMode mode) const;

 protected:
  void done(int result) override;

 private:
  Engine& engine_;
  PerChannel<QButtonGroup*> groups_{};
};

}  // namespace tonegate
