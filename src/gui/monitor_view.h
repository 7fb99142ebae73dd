#pragma once

#include <QAction>
#include <QPlainTextEdit>

#include "ax25/monitor_line.h"

namespace tonegate {

// The monitor: every frame received or sent, one coloured entry each (black received, dark red
// sent, green when an exclusion list matched, or their counterparts on a dark theme), at most a set
// number of lines, always scrolled to the newest. Its context menu has the single item "Copy text".
class MonitorView final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit MonitorView(QWidget* parent = nullptr);

  void AddLine(const MonitorLine& line);
  void SetLineLimit(int lines) { setMaximumBlockCount(lines); }
  void ScrollToEnd();

  // The context menu's only item: copies the selected text to the clipboard (Ctrl+C).
  QAction* CopyTextAction() const { return copyText_; }

  // The colour of a kind of line on the monitor's current background.
  QColor Colour(MonitorColour kind) const;
  // Frame text from the air: UTF-8 where it is valid, otherwise one character per octet.
  static QString FrameText(const std::string& text);

 protected:
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The lines already shown take the colours of a new theme.
  void Recolour();

  QAction* copyText_;
};

}  // namespace tonegate
