#pragma once

#include <QDialog>

#include "tonegate_version.h"

class QLabel;

namespace tonegate {

inline constexpr const char* kAboutName = "AX.25 Tonegate";
inline constexpr const char* kAboutVersion = "Version " TONEGATE_VERSION;

// "About" (TForm2): the program's name, its version and a picture.
class TForm2 final : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  QLabel* NameLabel() const { return name_; }
  QLabel* VersionLabel() const { return version_; }

 private:
  QLabel* name_;
  QLabel* version_;
};

}  // namespace tonegate
