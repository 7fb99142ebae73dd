#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "engine/dialog_forms.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tonegate {

class Engine;
class MessagePresenter;

// "Settings" (TForm3): sound card, server setup and PTT port.
class TForm3 final : public QDialog {
  Q_OBJECT

 public:
  TForm3(Engine& engine, MessagePresenter& messages, QWidget* parent = nullptr);

  // Fills the device lists and every control from the settings. Without sound devices of a
  // direction it says so; the other controls are filled all the same, and the device settings
  // stay as they are unless the user picks a device.
  void Fill();
  // "OK": checks, applies through the engine and closes; on a failed check the dialog stays.
  void Confirm();

  // What the controls hold now, and setting them, for the dialog's own use and for tests.
  DeviceForm Form() const;
  void SetForm(const DeviceForm& form);

  QComboBox* OutputDevices() const { return output_.Box; }
  QComboBox* InputDevices() const { return input_.Box; }
  QComboBox* PttPorts() const { return ptt_; }

 signals:
  // The settings were applied; ratesApplied: the sound streams now run at the stored rates.
  void Applied(bool ratesApplied);

 private:
  Engine& engine_;
  MessagePresenter& messages_;
  // One device list: what the lookup found and the entry shown for the device in use.
  struct DeviceList {
    QComboBox* Box;
    std::vector<std::string> Names;
    int InUse = -1;
  };
  void FillDevices(DeviceList& list, const std::vector<std::string>& names, std::uint32_t index,
                   const std::string& name);
  static std::optional<DeviceChoice> Picked(const DeviceList& list);
  static void Select(DeviceList& list, const std::optional<DeviceChoice>& choice);

  DeviceList output_;
  DeviceList input_;
  QCheckBox* dualChan_;
  QCheckBox* txRotate_;
  QCheckBox* sco_;
  QCheckBox* colour_;
  QCheckBox* stopWaterfall_;
  QLineEdit* txRate_;
  QLineEdit* txPpm_;
  QLineEdit* rxRate_;
  QLineEdit* rxPpm_;
  QComboBox* priority_;
  QLineEdit* agwPort_;
  QCheckBox* agwEnabled_;
  QLineEdit* kissPort_;
  QCheckBox* kissEnabled_;
  QComboBox* ptt_;
  QCheckBox* dualPtt_;
  QCheckBox* swapPins_;
};

}  // namespace tonegate
