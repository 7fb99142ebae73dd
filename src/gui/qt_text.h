#pragma once

#include <QLineEdit>
#include <QString>
#include <string>

namespace tonegate {

// The engine speaks UTF-8 std::string, the widgets QString.
inline QString Text(const std::string& text) { return QString::fromStdString(text); }
inline std::string Std(const QString& text) { return text.toStdString(); }

// A short field for a number the dialogs check themselves.
inline QLineEdit* NumberField(int width) {
  auto* field = new QLineEdit;
  field->setFixedWidth(width);
  return field;
}

}  // namespace tonegate
