#include "gui/message_presenter.h"

#include <QMessageBox>

namespace tonegate {

void BoxPresenter::Show(QWidget* parent, MessageKind kind, const QString& text) {
  const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                 : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                : QMessageBox::Information;
  auto* box = new QMessageBox(icon, QStringLiteral("Tonegate"), text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

}  // namespace tonegate
