/*
 * Builds one application-modal OK box per message, its icon chosen by the message kind and titled
 * with the program's name. Show leaves the box open and lets Qt delete it on close, while
 * ShowAndWait blocks in the box's own event loop and frees the box when exec returns.
 */
#include "gui/message_presenter.h"

#include <QMessageBox>
#include <memory>

namespace tonegate {

namespace {

QMessageBox* Box(QWidget* parent, MessageKind kind, const QString& text) {
  const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                 : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                : QMessageBox::Information;
  auto* box = new QMessageBox(icon, QStringLiteral("Tonegate"), text, QMessageBox::Ok, parent);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

}  // namespace

void BoxPresenter::Show(QWidget* parent, MessageKind kind, const QString& text) {
  QMessageBox* box = Box(parent, kind, text);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

void BoxPresenter::ShowAndWait(QWidget* parent, MessageKind kind, const QString& text) {
  const std::unique_ptr<QMessageBox> box(Box(parent, kind, text));
  box->exec();
}

}  // namespace tonegate
