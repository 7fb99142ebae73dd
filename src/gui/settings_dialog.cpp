/*
 * Builds the Settings dialog's sound card, server and PTT groups and moves values between their
 * widgets and a DeviceForm. Fill asks the engine for the PTT ports and for the playback and
 * capture devices, warns when a device list is empty, and loads the remaining controls from the
 * settings. Each device list remembers its names and the position of the device in use, so the
 * form carries a device only when the user picked a different one. Confirm reads and checks the
 * form and writes the number fields back. It then either warns and stays open, or applies through
 * the engine, emits Applied and accepts.
 */
#include "gui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/engine.h"
#include "gui/message_presenter.h"
#include "gui/qt_text.h"

namespace tonegate {

TForm3::TForm3(Engine& engine, MessagePresenter& messages, QWidget* parent)
    : QDialog(parent),
      engine_(engine),
      messages_(messages),
      output_{new QComboBox, {}},
      input_{new QComboBox, {}},
      dualChan_(new QCheckBox(QStringLiteral("Dual channel"))),
      txRotate_(new QCheckBox(QStringLiteral("TX rotation"))),
      sco_(new QCheckBox(QStringLiteral("Single channel output"))),
      colour_(new QCheckBox(QStringLiteral("Color waterfall"))),
      stopWaterfall_(new QCheckBox(QStringLiteral("Stop waterfall on minimize"))),
      txRate_(NumberField(70)),
      txPpm_(NumberField(70)),
      rxRate_(NumberField(70)),
      rxPpm_(NumberField(70)),
      priority_(new QComboBox),
      agwPort_(NumberField(70)),
      agwEnabled_(new QCheckBox(QStringLiteral("Enabled"))),
      kissPort_(NumberField(70)),
      kissEnabled_(new QCheckBox(QStringLiteral("Enabled"))),
      ptt_(new QComboBox),
      dualPtt_(new QCheckBox(QStringLiteral("Dual PTT"))),
      swapPins_(new QCheckBox(QStringLiteral("Swap COM pins for PTT"))) {
  setWindowTitle(QStringLiteral("Settings"));
  priority_->addItems({QStringLiteral("Normal"), QStringLiteral("Above Normal"), QStringLiteral("Highest"),
                       QStringLiteral("Real Time")});
  output_.Box->setMinimumWidth(250);
  input_.Box->setMinimumWidth(250);

  auto* sound = new QGroupBox(QStringLiteral("Sound Card"));
  auto* soundGrid = new QGridLayout(sound);
  soundGrid->addWidget(new QLabel(QStringLiteral("Output device")), 0, 0);
  soundGrid->addWidget(output_.Box, 0, 1, 1, 3);
  soundGrid->addWidget(new QLabel(QStringLiteral("Input device")), 1, 0);
  soundGrid->addWidget(input_.Box, 1, 1, 1, 3);
  soundGrid->addWidget(dualChan_, 2, 0);
  soundGrid->addWidget(txRotate_, 2, 1);
  soundGrid->addWidget(sco_, 2, 2, 1, 2);
  soundGrid->addWidget(colour_, 3, 0);
  soundGrid->addWidget(stopWaterfall_, 3, 1, 1, 3);
  soundGrid->addWidget(new QLabel(QStringLiteral("TX SampleRate")), 4, 0);
  soundGrid->addWidget(txRate_, 4, 1);
  soundGrid->addWidget(new QLabel(QStringLiteral("TX corr. PPM")), 4, 2);
  soundGrid->addWidget(txPpm_, 4, 3);
  soundGrid->addWidget(new QLabel(QStringLiteral("RX SampleRate")), 5, 0);
  soundGrid->addWidget(rxRate_, 5, 1);
  soundGrid->addWidget(new QLabel(QStringLiteral("RX corr. PPM")), 5, 2);
  soundGrid->addWidget(rxPpm_, 5, 3);
  soundGrid->addWidget(new QLabel(QStringLiteral("Priority")), 6, 0);
  soundGrid->addWidget(priority_, 6, 1);

  auto* servers = new QGroupBox(QStringLiteral("Server setup"));
  auto* serverGrid = new QGridLayout(servers);
  serverGrid->addWidget(new QLabel(QStringLiteral("AGWPE Server Port")), 0, 0);
  serverGrid->addWidget(agwPort_, 0, 1);
  serverGrid->addWidget(agwEnabled_, 0, 2);
  serverGrid->addWidget(new QLabel(QStringLiteral("KISS Server Port")), 1, 0);
  serverGrid->addWidget(kissPort_, 1, 1);
  serverGrid->addWidget(kissEnabled_, 1, 2);
  // Column 3 takes the spare width, which keeps the port fields and the Enabled boxes at the left.
  serverGrid->setColumnStretch(3, 1);

  auto* pttGroup = new QGroupBox(QStringLiteral("PTT Port"));
  auto* pttGrid = new QGridLayout(pttGroup);
  pttGrid->addWidget(new QLabel(QStringLiteral("Select PTT port")), 0, 0);
  // Radios and GPIO lines are named with their options, so the name can also be typed.
  ptt_->setEditable(true);
  ptt_->setToolTip(
      QStringLiteral("NONE, COM1..COM15, LPT1..LPT3 or a serial device,\n"
                     "CM108[:/dev/hidrawN][:pin[,pin]], GPIO:gpiochipN:line[,line] (-line: active low),\n"
                     "RIG:model:device[:baud], RIGCTLD:host:port"));
  pttGrid->addWidget(ptt_, 0, 1);
  pttGrid->addWidget(dualPtt_, 1, 0);
  pttGrid->addWidget(swapPins_, 1, 1);
  pttGrid->setColumnStretch(2, 1);

  auto* buttons = new QDialogButtonBox;
  connect(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), &QPushButton::clicked, this,
          &TForm3::Confirm);
  connect(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), &QPushButton::clicked,
          this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sound);
  layout->addWidget(servers);
  layout->addWidget(pttGroup);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm3::Fill() {
  const Settings& settings = engine_.Config();
  // The PTT list is rebuilt on every Fill, so repeated calls do not pile up entries.
  ptt_->clear();
  for (const std::string& name : PttPortList(engine_.FoundPttPorts(), settings.PTT)) {
    ptt_->addItem(Text(name));
  }

  FillDevices(output_, engine_.PlaybackDevices(), settings.SndTXDevice, settings.SndTXDeviceName);
  if (output_.Names.empty()) {
    // Show returns at once, so Fill goes on to the input list and the form even when no output
    // device was found.
    messages_.Show(this, MessageKind::Warning, QStringLiteral("Sound devices for output not found!"));
  }
  FillDevices(input_, engine_.CaptureDevices(), settings.SndRXDevice, settings.SndRXDeviceName);
  if (input_.Names.empty()) {
    messages_.Show(this, MessageKind::Warning, QStringLiteral("Sound devices for input not found!"));
  }
  // The controls are set last, once both device lists hold their items, so Select can move each
  // box to its device in use.
  SetForm(FillDeviceForm(settings));
}

void TForm3::FillDevices(DeviceList& list, const std::vector<std::string>& names, std::uint32_t index,
                         const std::string& name) {
  // The names are kept so Picked can map a chosen row back to its device; the box shows the
  // DeviceListText of each name.
  list.Names = names;
  list.Box->clear();
  for (const std::string& device : names) list.Box->addItem(Text(DeviceListText(device)));
  // InUse is -1 for an empty list; otherwise DevicePosition locates the configured device from its
  // index and name.
  list.InUse = names.empty() ? -1 : DevicePosition(names, index, name);
}

std::optional<DeviceChoice> TForm3::Picked(const DeviceList& list) {
  const int position = list.Box->currentIndex();
  // No choice is reported when nothing is selected, when the row is the device already in use, or
  // when the row lies past the stored names. For example, with InUse 1, row 1 gives nullopt and
  // row 2 gives position 2 with Names[2].
  if (position < 0 || position == list.InUse || static_cast<std::size_t>(position) >= list.Names.size()) {
    return std::nullopt;
  }
  return DeviceChoice{static_cast<std::uint32_t>(position), list.Names[static_cast<std::size_t>(position)]};
}

void TForm3::Select(DeviceList& list, const std::optional<DeviceChoice>& choice) {
  // A form without a choice puts the box back on the device in use, which is -1, meaning no
  // selection, for an empty list.
  list.Box->setCurrentIndex(choice ? static_cast<int>(choice->Position) : list.InUse);
}

DeviceForm TForm3::Form() const {
  DeviceForm form;
  form.Output = Picked(output_);
  form.Input = Picked(input_);
  form.DualChan = dualChan_->isChecked();
  form.TXRotate = txRotate_->isChecked();
  form.SCO = sco_->isChecked();
  form.DispMode = colour_->isChecked();
  form.StopWF = stopWaterfall_->isChecked();
  form.TXSampleRate = Std(txRate_->text());
  form.TXCorrPPM = Std(txPpm_->text());
  form.RXSampleRate = Std(rxRate_->text());
  form.RXCorrPPM = Std(rxPpm_->text());
  form.Priority = priority_->currentIndex();
  form.AGWPort = Std(agwPort_->text());
  form.AGWServer = agwEnabled_->isChecked();
  form.KISSPort = Std(kissPort_->text());
  form.KISSServer = kissEnabled_->isChecked();
  // The current text is read, so a PTT name typed into the editable box is taken exactly as
  // entered.
  form.PTT = Std(ptt_->currentText());
  form.DualPTT = dualPtt_->isChecked();
  form.SwapPTTPins = swapPins_->isChecked();
  return form;
}

void TForm3::SetForm(const DeviceForm& form) {
  Select(output_, form.Output);
  Select(input_, form.Input);
  // On this editable box, a text without a matching entry is placed in the edit field instead of
  // being lost.
  ptt_->setCurrentText(Text(form.PTT));
  dualChan_->setChecked(form.DualChan);
  txRotate_->setChecked(form.TXRotate);
  sco_->setChecked(form.SCO);
  colour_->setChecked(form.DispMode);
  stopWaterfall_->setChecked(form.StopWF);
  txRate_->setText(Text(form.TXSampleRate));
  txPpm_->setText(Text(form.TXCorrPPM));
  rxRate_->setText(Text(form.RXSampleRate));
  rxPpm_->setText(Text(form.RXCorrPPM));
  priority_->setCurrentIndex(form.Priority);
  agwPort_->setText(Text(form.AGWPort));
  agwEnabled_->setChecked(form.AGWServer);
  kissPort_->setText(Text(form.KISSPort));
  kissEnabled_->setChecked(form.KISSServer);
  dualPtt_->setChecked(form.DualPTT);
  swapPins_->setChecked(form.SwapPTTPins);
}

void TForm3::Confirm() {
  DeviceForm form = Form();
  // After the check, the six number fields are written back from the form, whatever the outcome.
  const std::variant<DeviceNumbers, std::string> checked = CheckDeviceForm(form, engine_.Config());
  txRate_->setText(Text(form.TXSampleRate));
  txPpm_->setText(Text(form.TXCorrPPM));
  rxRate_->setText(Text(form.RXSampleRate));
  rxPpm_->setText(Text(form.RXCorrPPM));
  agwPort_->setText(Text(form.AGWPort));
  kissPort_->setText(Text(form.KISSPort));
  // On a failed check nothing is applied and the dialog stays open.
  if (const std::string* message = std::get_if<std::string>(&checked)) {
    messages_.Show(this, MessageKind::Warning, Text(*message));
    return;
  }
  const DeviceApplyResult result = engine_.ApplyDeviceForm(form, std::get<DeviceNumbers>(checked));
  // Applied goes out before accept, carrying RatesApplied from the engine's result.
  emit Applied(result.RatesApplied);
  accept();
}

}  // namespace tonegate
