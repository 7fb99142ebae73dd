#pragma once

#include <QDialog>

#include "base/per_channel.h"
#include "engine/dialog_forms.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tonegate {

class Engine;
class MessagePresenter;
class TForm4;

// Which filter a "Show" button plots.
enum class ShownFilter { kReceiveBandPass, kTransmitBandPass, kLowPass };

// "Modem settings" (TForm5): modem type, timing, additional receivers, bit recovery, filters,
// pre-emphasis and frame options of both channels side by side.
class TForm5 final : public QDialog {
  Q_OBJECT

 public:
  TForm5(Engine& engine, MessagePresenter& messages, QWidget* parent = nullptr);

  // Loads every control from the settings and refreshes the filter fields.
  void Fill();
  // "Ok": checks, applies through the engine and closes; on a failed check the dialog stays.
  void Confirm();
  // A "Show" button: the response of the filter the channel uses now, in the response window.
  void ShowFilter(int channel, ShownFilter filter);

  ModemForm Form() const;
  void SetForm(const ModemForm& form);
  // The five filter fields of each channel: values and enabled state after a change of the
  // "Default settings" box, the "Mode" list and the other triggers.
  void RefreshFilterFields();

  struct Column {
    QComboBox* Mode;
    QLineEdit* TxDelay;
    QLineEdit* TxTail;
    QLineEdit* NRRcvrPairs;
    QLineEdit* RcvrShift;
    QComboBox* BitRecovery;
    QLineEdit* PacLen;
    QComboBox* Fx25;
    QLineEdit* BPF;
    QLineEdit* TXBPF;
    QLineEdit* LPF;
    QLineEdit* BPFTap;
    QLineEdit* LPFTap;
    QCheckBox* Default;
    QComboBox* PreEmphasis;
    QCheckBox* All;
    QCheckBox* WithDeEmphasis;  // "All" runs the de-emphasis variant too
    QCheckBox* KISSOptimization;
    QCheckBox* NonAX25;
  };
  const Column& Controls(int channel) const { return columns_[channel]; }
  TForm4& ResponseWindow() const { return *response_; }

 private:
  void BuildColumn(int channel, QWidget* modemGroup, QWidget* filterGroup);
  void ChannelFormToControls(int channel, const ModemChannelForm& form);

  Engine& engine_;
  MessagePresenter& messages_;
  PerChannel<Column> columns_{};
  TForm4* response_;
};

}  // namespace tonegate
