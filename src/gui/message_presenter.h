#pragma once

#include <QString>

#include "base/messages.h"

class QWidget;

namespace tonegate {

// How the window and its dialogs tell the user something. The engine may report from inside a
// sound or network event, so a box must not run an event loop of its own there.
class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  virtual void Show(QWidget* parent, MessageKind kind, const QString& text) = 0;
  // Returns once the user has closed the box: for what happens while the program ends, when
  // a box that returns at once would never be seen.
  virtual void ShowAndWait(QWidget* parent, MessageKind kind, const QString& text) = 0;
};

// Application-modal message boxes with an OK button.
class BoxPresenter final : public MessagePresenter {
 public:
  void Show(QWidget* parent, MessageKind kind, const QString& text) override;
  void ShowAndWait(QWidget* parent, MessageKind kind, const QString& text) override;
};

}  // namespace tonegate
