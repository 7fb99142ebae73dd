/*
 * Shows a calibration dialog with one row of exclusive buttons per channel: low tone, high tone,
 * both tones, or stop. A click passes the channel and the chosen mode straight to
 * Engine::SetCalibration, and closing the dialog in any way turns calibration off on both
 * channels.
 */
#include "gui/calibration_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/engine.h"

namespace tonegate {
namespace {

struct ModeButton {
  const char* Caption;
  CalibrationMode Mode;
};

constexpr ModeButton kButtons[] = {{"Low Tone", CalibrationMode::kLowTone},
                                   {"High Tone", CalibrationMode::kHighTone},
                                   {"Both Tones", CalibrationMode::kBothTones},
                                   {"Stop TX", CalibrationMode::kOff}};

}  // namespace

TForm6::TForm6(Engine& engine, QWidget* parent) : QDialog(parent), engine_(engine) {
  setWindowTitle(QStringLiteral("Calibration"));
  auto* layout = new QVBoxLayout(this);
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    auto* box = new QGroupBox(channel == 1 ? QStringLiteral("Channel A") : QStringLiteral("Channel B"));
    auto* row = new QHBoxLayout(box);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const ModeButton& b : kButtons) {
      auto* button = new QPushButton(QString::fromLatin1(b.Caption));
      button->setCheckable(true);
      button->setAutoDefault(false);
      button->setMinimumWidth(90);
      // Each button's id is its CalibrationMode value, so idClicked can cast the id straight back
      // to a mode.
      group->addButton(button, static_cast<int>(b.Mode));
      row->addWidget(button);
    }
    // Every row starts with "Stop TX" checked, matching an engine that is not calibrating.
    group->button(static_cast<int>(CalibrationMode::kOff))->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this,
            [this, channel](int id) { engine_.SetCalibration(channel, static_cast<CalibrationMode>(id)); });
    groups_[channel] = group;
    layout->addWidget(box);
  }
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Looks up a channel's button by mode through the same id mapping used for clicks.
QAbstractButton* TForm6::Button(int channel, CalibrationMode mode) const {
  return groups_[channel]->button(static_cast<int>(mode));
}

// Accept, reject and closing the window all pass through done, so both transmitters are always
// stopped and the buttons reset; SetCalibration ignores a channel that is already off.
void TForm6::done(int result) {
  for (QButtonGroup* group : groups_)
    group->button(static_cast<int>(CalibrationMode::kOff))->setChecked(true);
  engine_.SetCalibration(1, CalibrationMode::kOff);
  engine_.SetCalibration(2, CalibrationMode::kOff);
  QDialog::done(result);
}

}  // namespace tonegate
