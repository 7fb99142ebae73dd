/*
 * Lays out the About dialog with a sunken framed picture on the left and, on the right, the
 * program name in a larger bold font, the version and a right-aligned OK button.
 */
#include "gui/about_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/artwork.h"

namespace tonegate {

TForm2::TForm2(QWidget* parent)
    : QDialog(parent), name_(new QLabel(QString::fromLatin1(kAboutName))), version_(new QLabel) {
  setWindowTitle(QStringLiteral("About"));
  version_->setText(QString::fromLatin1(kAboutVersion));
  QFont big = name_->font();
  // The name is drawn 5 points larger than the label's default font, and bold.
  big.setPointSize(big.pointSize() + 5);
  big.setBold(true);
  name_->setFont(big);

  auto* panel = new QFrame;
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(2);
  auto* picture = new QLabel;
  picture->setPixmap(AboutPicture());
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(2, 2, 2, 2);
  panelLayout->addWidget(picture);
  // The picture frame is fixed at its natural size, so the pixmap is never stretched.
  panel->setFixedSize(panel->sizeHint());

  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(name_);
  text->addWidget(version_);
  text->addStretch(1);
  text->addWidget(ok, 0, Qt::AlignRight);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(panel);
  layout->addSpacing(12);
  layout->addLayout(text);
  // SetFixedSize keeps the dialog at its layout's size, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tonegate
