/*
 * Builds a two-column modem settings dialog, with one Column of widgets per channel held in
 * columns_, and moves values between those widgets and a ModemForm. Fill loads each channel from
 * the engine's settings through ChannelFormToControls, then RefreshFilterFields recomputes the
 * five filter fields from the chosen mode and the Default box. Confirm reads the widgets, checks
 * the form and writes it back to the controls. It then either warns and stays open, or applies
 * through the engine and accepts. The Show buttons plot the taps of a channel's current filter in
 * the response window, which the dialog owns.
 */
#include "gui/modem_dialog.h"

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
#include <algorithm>
#include <optional>

#include "engine/engine.h"
#include "gui/filter_response_window.h"
#include "gui/message_presenter.h"
#include "gui/qt_text.h"

namespace tonegate {
namespace {

// Channel 1 shows as A and every other channel number as B.
const char* ChannelLetter(int channel) {
  return channel == 1 ? "A" : "B";
}

}  // namespace

TForm5::TForm5(Engine& engine, MessagePresenter& messages, QWidget* parent)
    : QDialog(parent), engine_(engine), messages_(messages), response_(new TForm4(this)) {
  setWindowTitle(QStringLiteral("Modem settings"));
  auto* grid = new QGridLayout;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    auto* modem =
        new QGroupBox(QStringLiteral("Modem type ch: %1").arg(QLatin1String(ChannelLetter(channel))));
    auto* filters =
        new QGroupBox(QStringLiteral("Modem filters ch: %1").arg(QLatin1String(ChannelLetter(channel))));
    BuildColumn(channel, modem, filters);
    // The grid column is channel - 1, so channel 1 lands in column 0 and channel 2 in column 1;
    // row 0 holds the modem group and row 1 its filters.
    grid->addWidget(modem, 0, channel - 1);
    grid->addWidget(filters, 1, channel - 1);
  }

  auto* buttons = new QDialogButtonBox;
  connect(buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole), &QPushButton::clicked, this,
          &TForm5::Confirm);
  connect(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), &QPushButton::clicked,
          this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm5::BuildColumn(int channel, QWidget* modemGroup, QWidget* filterGroup) {
  // columns_ is indexed by the channel number starting at 1, the same numbering every loop in this
  // dialog uses.
  Column& c = columns_[channel];
  c.Mode = new QComboBox;
  // ChannelFormToControls later selects a mode by its text, so a stored name that is missing from
  // this list leaves the current selection unchanged.
  for (const std::string& name : SortedModemNames()) c.Mode->addItem(Text(name));
  c.TxDelay = NumberField(60);
  c.TxTail = NumberField(60);
  c.NRRcvrPairs = NumberField(60);
  c.RcvrShift = NumberField(60);
  c.BitRecovery = new QComboBox;
  c.BitRecovery->addItems({QStringLiteral("NONE"), QStringLiteral("SINGLE")});
  c.Fx25 = new QComboBox;
  // The item positions follow kFx25Choices, so Form maps the list index straight back to a
  // check-byte count; a count of 0 is shown as Off.
  for (const int check : kFx25Choices) {
    c.Fx25->addItem(check == 0 ? QStringLiteral("Off") : QStringLiteral("%1 check bytes").arg(check));
  }

  auto* m = new QGridLayout(modemGroup);
  m->addWidget(new QLabel(QStringLiteral("Mode")), 0, 0);
  m->addWidget(c.Mode, 0, 1, 1, 2);
  // row puts a caption, its field and a unit label into columns 0, 1 and 2 of row r in the modem
  // grid.
  const auto row = [&](int r, const char* caption, QLineEdit* field, const char* unit) {
    m->addWidget(new QLabel(QString::fromLatin1(caption)), r, 0);
    m->addWidget(field, r, 1);
    m->addWidget(new QLabel(QString::fromLatin1(unit)), r, 2);
  };
  row(1, "TXDelay", c.TxDelay, "msec");
  row(2, "TXTail", c.TxTail, "msec");
  row(3, "Add. RX", c.NRRcvrPairs, "pairs");
  row(4, "Add. RX shift", c.RcvrShift, "Hz");
  m->addWidget(new QLabel(QStringLiteral("Bits Recovery")), 5, 0);
  m->addWidget(c.BitRecovery, 5, 1, 1, 2);
  c.PacLen = NumberField(60);
  row(6, "PacLen", c.PacLen, "bytes");
  m->addWidget(new QLabel(QStringLiteral("FX.25 TX")), 7, 0);
  m->addWidget(c.Fx25, 7, 1, 1, 2);

  c.BPF = NumberField(60);
  c.TXBPF = NumberField(60);
  c.LPF = NumberField(60);
  c.BPFTap = NumberField(60);
  c.LPFTap = NumberField(60);
  c.Default = new QCheckBox(QStringLiteral("Default settings"));
  c.PreEmphasis = new QComboBox;
  c.PreEmphasis->addItems(
      {QStringLiteral("None"), QStringLiteral("6 dB"), QStringLiteral("12 dB"), QStringLiteral("De-emphasis")});
  c.All = new QCheckBox(QStringLiteral("All"));
  c.WithDeEmphasis = new QCheckBox(QStringLiteral("+ De-emphasis"));
  c.KISSOptimization = new QCheckBox(QStringLiteral("KISS Optimization"));
  c.NonAX25 = new QCheckBox(QStringLiteral("non-AX25 filter"));

  auto* f = new QGridLayout(filterGroup);
  // Only filters that can be plotted get a Show button in column 2; the two tap-count rows pass
  // nullopt and get none. The lambda captures the channel and the filter by value, so each button
  // plots its own column's filter.
  const auto filterRow = [&](int r, const char* caption, QLineEdit* field, std::optional<ShownFilter> shown) {
    f->addWidget(new QLabel(QString::fromLatin1(caption)), r, 0);
    f->addWidget(field, r, 1);
    if (!shown) return;
    auto* show = new QPushButton(QStringLiteral("Show"));
    // Keeps a Show button from becoming the dialog's default and catching Enter that was pressed
    // in a field.
    show->setAutoDefault(false);
    connect(show, &QPushButton::clicked, this,
            [this, channel, filter = *shown] { ShowFilter(channel, filter); });
    f->addWidget(show, r, 2);
  };
  filterRow(0, "BPF Width", c.BPF, ShownFilter::kReceiveBandPass);
  filterRow(1, "TXBPF Width", c.TXBPF, ShownFilter::kTransmitBandPass);
  filterRow(2, "LPF Width", c.LPF, ShownFilter::kLowPass);
  filterRow(3, "BPF Taps", c.BPFTap, std::nullopt);
  filterRow(4, "LPF Taps", c.LPFTap, std::nullopt);
  f->addWidget(c.Default, 5, 0, 1, 3);
  f->addWidget(new QLabel(QStringLiteral("PreEmphasis filter")), 6, 0);
  auto* emphasis = new QHBoxLayout;
  emphasis->addWidget(c.PreEmphasis);
  emphasis->addWidget(c.All);
  emphasis->addWidget(c.WithDeEmphasis);
  f->addLayout(emphasis, 6, 1, 1, 2);
  f->addWidget(c.KISSOptimization, 7, 0, 1, 3);
  f->addWidget(c.NonAX25, 8, 0, 1, 3);

  // Each of these four triggers rewrites the filter fields of every channel, not only this
  // column's, because RefreshFilterFields loops over all channels.
  const auto refresh = [this] { RefreshFilterFields(); };
  connect(c.Default, &QCheckBox::toggled, this, refresh);
  connect(c.NonAX25, &QCheckBox::toggled, this, refresh);
  connect(c.Mode, &QComboBox::currentIndexChanged, this, refresh);
  connect(c.BitRecovery, &QComboBox::currentIndexChanged, this, refresh);
  // The list is the receiver, so the connection ends when the list is destroyed. Ticking All
  // disables the dB list and enables the de-emphasis box.
  connect(c.All, &QCheckBox::toggled, c.PreEmphasis, [list = c.PreEmphasis, de = c.WithDeEmphasis](bool all) {
    list->setEnabled(!all);
    de->setEnabled(all);
  });
}

void TForm5::Fill() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    ChannelFormToControls(channel, FillModemForm(engine_.Config(), channel));
  }
  // This overwrites the five filter fields that were just loaded from the form with the values
  // ShownFilterValues gives for each channel's mode and Default state.
  RefreshFilterFields();
}

void TForm5::ChannelFormToControls(int channel, const ModemChannelForm& form) {
  const Column& c = columns_[channel];
  // Every trigger refreshes the filter fields; they are set last, from the form.
  const QSignalBlocker blockers[] = {QSignalBlocker(c.Mode), QSignalBlocker(c.Default),
                                     QSignalBlocker(c.NonAX25), QSignalBlocker(c.BitRecovery)};
  c.Mode->setCurrentText(Text(form.ModeName));
  c.TxDelay->setText(Text(form.TxDelay));
  c.TxTail->setText(Text(form.TxTail));
  c.NRRcvrPairs->setText(Text(form.NRRcvrPairs));
  c.RcvrShift->setText(Text(form.RcvrShift));
  c.BitRecovery->setCurrentIndex(form.BitRecovery);
  c.PacLen->setText(Text(form.PacLen));
  c.BPF->setText(Text(form.BPF));
  c.TXBPF->setText(Text(form.TXBPF));
  c.LPF->setText(Text(form.LPF));
  c.BPFTap->setText(Text(form.BPFTap));
  c.LPFTap->setText(Text(form.LPFTap));
  c.Default->setChecked(form.Default);
  c.PreEmphasis->setCurrentIndex(form.PreEmphasisDB);
  c.All->setChecked(form.PreEmphasisAll);
  c.WithDeEmphasis->setChecked(form.WithDeEmphasis);
  // Set here directly because toggled fires only when All actually changes state, so an unchanged
  // box would leave these enabled states as they were.
  c.PreEmphasis->setEnabled(!form.PreEmphasisAll);
  c.WithDeEmphasis->setEnabled(form.PreEmphasisAll);
  c.KISSOptimization->setChecked(form.KISSOptimization);
  c.NonAX25->setChecked(form.NonAX25Filter);
  // A stored FX.25 count that is not in kFx25Choices selects index 0 instead of leaving the list
  // without a selection.
  const auto fx25 = std::find(kFx25Choices.begin(), kFx25Choices.end(), form.FX25);
  c.Fx25->setCurrentIndex(fx25 == kFx25Choices.end() ? 0 : static_cast<int>(fx25 - kFx25Choices.begin()));
  for (QLineEdit* field : {c.BPF, c.TXBPF, c.LPF, c.BPFTap, c.LPFTap}) field->setEnabled(!form.Default);
}

// Copies every control of every channel into the form as text and indices, with no checking here;
// CheckModemForm does that in Confirm.
ModemForm TForm5::Form() const {
  ModemForm form;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const Column& c = columns_[channel];
    ModemChannelForm& f = form[channel];
    f.ModeName = Std(c.Mode->currentText());
    f.TxDelay = Std(c.TxDelay->text());
    f.TxTail = Std(c.TxTail->text());
    f.NRRcvrPairs = Std(c.NRRcvrPairs->text());
    f.RcvrShift = Std(c.RcvrShift->text());
    f.BitRecovery = c.BitRecovery->currentIndex();
    f.PacLen = Std(c.PacLen->text());
    f.BPF = Std(c.BPF->text());
    f.TXBPF = Std(c.TXBPF->text());
    f.LPF = Std(c.LPF->text());
    f.BPFTap = Std(c.BPFTap->text());
    f.LPFTap = Std(c.LPFTap->text());
    f.Default = c.Default->isChecked();
    f.PreEmphasisDB = c.PreEmphasis->currentIndex();
    f.PreEmphasisAll = c.All->isChecked();
    f.WithDeEmphasis = c.WithDeEmphasis->isChecked();
    f.KISSOptimization = c.KISSOptimization->isChecked();
    f.NonAX25Filter = c.NonAX25->isChecked();
    // currentIndex is -1 when the list has nothing selected; clamping it to 0 takes the first
    // choice instead of indexing before the array.
    f.FX25 = kFx25Choices[static_cast<std::size_t>(std::max(c.Fx25->currentIndex(), 0))];
  }
  return form;
}

// Unlike Fill, this does not call RefreshFilterFields, so the filter fields keep the values the
// form carries.
void TForm5::SetForm(const ModemForm& form) {
  for (int channel = 1; channel <= kChannelCount; ++channel) ChannelFormToControls(channel, form[channel]);
}

void TForm5::RefreshFilterFields() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const Column& c = columns_[channel];
    // This blank form only receives the filter texts from ShowFilterValues; its other fields are
    // dropped.
    ModemChannelForm form;
    // Uses the mode now selected and the live Default box, so a change shows before Ok is pressed.
    ShowFilterValues(form, ShownFilterValues(engine_.Config(), channel, Std(c.Mode->currentText()),
                                             c.Default->isChecked()));
    c.BPF->setText(Text(form.BPF));
    c.TXBPF->setText(Text(form.TXBPF));
    c.LPF->setText(Text(form.LPF));
    c.BPFTap->setText(Text(form.BPFTap));
    c.LPFTap->setText(Text(form.LPFTap));
    for (QLineEdit* field : {c.BPF, c.TXBPF, c.LPF, c.BPFTap, c.LPFTap})
      field->setEnabled(!c.Default->isChecked());
  }
}

void TForm5::Confirm() {
  ModemForm form = Form();
  const std::variant<ModemNumbers, std::string> checked = CheckModemForm(form, engine_.Config());
  // The form goes back into the controls before the result is looked at, so the widgets show the
  // checked form whether the check passed or failed.
  SetForm(form);
  if (const std::string* message = std::get_if<std::string>(&checked)) {
    // Show does not block, so Confirm returns at once and the dialog stays open for corrections.
    messages_.Show(this, MessageKind::Warning, Text(*message));
    return;
  }
  engine_.ApplyModemForm(form, std::get<ModemNumbers>(checked));
  accept();
}

void TForm5::ShowFilter(int channel, ShownFilter filter) {
  const ChannelFilters& filters = engine_.Receiver(channel).Filters();
  const FirCoefficients& coefficients = filter == ShownFilter::kReceiveBandPass ? filters.ReceiveBandPass[0]
                                        : filter == ShownFilter::kTransmitBandPass ? filters.Transmit
                                                                                   : filters.LowPass;
  response_->ShowFilterResponse(coefficients.Taps());
  // exec blocks in the response window's own event loop until that window is closed.
  response_->exec();
}

}  // namespace tonegate
