/*
 * Shows monitor lines in a read-only plain-text view, one block for each CRLF-separated part of a
 * line, each part coloured by its kind from the current palette. The kind is also stored as a
 * character property, so Recolour can repaint the existing lines when the palette changes. A Copy
 * text action, disabled until text is selected, serves both Ctrl+C and the context menu. Each new
 * line and each resize scrolls to the bottom.
 */
#include "gui/monitor_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <vector>

#include "gui/theme.h"

namespace tonegate {
namespace {

// Each line remembers its kind, so a change of theme can colour it anew.
constexpr int kKindProperty = QTextFormat::UserProperty;

}  // namespace

MonitorView::MonitorView(QWidget* parent)
    : QPlainTextEdit(parent), copyText_(new QAction(tr("Copy text"), this)) {
  copyText_->setShortcut(QKeySequence::Copy);
  copyText_->setEnabled(false);
  connect(copyText_, &QAction::triggered, this, &QPlainTextEdit::copy);
  connect(this, &QPlainTextEdit::copyAvailable, copyText_, &QAction::setEnabled);
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QColor MonitorView::Colour(MonitorColour kind) const {
  return MonitorTextColour(kind, palette());
}

QString MonitorView::FrameText(const std::string& text) {
  // A stateless decoder judges this text alone; any invalid sequence sets hasError, and then the
  // whole text is read again as Latin-1, one character per byte.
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
  format.setProperty(kKindProperty, static_cast<int>(line.Colour));
  // A separate cursor keeps whatever the user has selected for "Copy text".
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // On an empty document the first part goes into the existing empty block; otherwise every part
  // starts a new block. So "a\r\nb" adds two blocks.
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

void MonitorView::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) Recolour();
}

void MonitorView::Recolour() {
  struct Line {
    int Start;
    int End;
    MonitorColour Kind;
  };
  std::vector<Line> lines;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    // An empty block has no fragment to read a kind from, so it is skipped.
    if (block.begin().atEnd()) continue;
    // Only the first fragment's kind is read, since AddLine gives each part a single format.
    const QVariant kind = block.begin().fragment().charFormat().property(kKindProperty);
    lines.push_back(
        {block.position(), block.position() + block.length() - 1, static_cast<MonitorColour>(kind.toInt())});
  }
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  for (const Line& line : lines) {
    cursor.setPosition(line.Start);
    cursor.setPosition(line.End, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(Colour(line.Kind));
    cursor.mergeCharFormat(format);
  }
  cursor.endEditBlock();
}

void MonitorView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(copyText_);
  menu.exec(event->globalPos());
}

void MonitorView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  ScrollToEnd();
}

}  // namespace tonegate
