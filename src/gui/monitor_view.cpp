#include "gui/monitor_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>

namespace tonegate {

MonitorView::MonitorView(QWidget* parent)
    : QPlainTextEdit(parent), copyText_(new QAction(tr("Copy text"), this)) {
  connect(copyText_, &QAction::triggered, this, &QPlainTextEdit::copy);
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QColor MonitorView::Colour(MonitorColour colour) {
  switch (colour) {
    case MonitorColour::kSent:
      return QColor(128, 0, 0);
    case MonitorColour::kExcluded:
      return QColor(0, 128, 0);
    case MonitorColour::kNotice:
      return QColor(0, 0, 128);
    case MonitorColour::kReceived:
      break;
  }
  return QColor(0, 0, 0);
}

QString MonitorView::FrameText(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void MonitorView::AddLine(const MonitorLine& line) {
  // Typing into the monitor is not possible; the focus would only hold a stale caret.
  if (hasFocus()) clearFocus();
  QTextCharFormat format;
  format.setForeground(Colour(line.Colour));
  // A separate cursor keeps whatever the user has selected for "Copy text".
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  const bool empty = document()->isEmpty();
  const QStringList parts = FrameText(line.Text).split(QStringLiteral("\r\n"));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0 || !empty) cursor.insertBlock();
    cursor.insertText(parts[i], format);
  }
  ScrollToEnd();
}

void MonitorView::ScrollToEnd() {
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void MonitorView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  copyText_->setEnabled(textCursor().hasSelection());
  menu.addAction(copyText_);
  menu.exec(event->globalPos());
}

void MonitorView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  ScrollToEnd();
}

}  // namespace tonegate
