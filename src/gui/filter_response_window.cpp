/*
 * Renders a filter's frequency response into a fixed-size picture and shows it in a dialog:
 * ShowFilterResponse computes the bin values with FilterResponse, DrawFilterResponse redraws the
 * whole picture from scratch, and the label is then given a fresh pixmap of it.
 */
#include "gui/filter_response_window.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "base/round.h"

namespace tonegate {

// Clamped from above at height - 32, which with the caller's offset of 10 puts the lowest point at
// height - 22, just inside the frame's bottom edge at height - 21; for height 312 a value of -300
// gives 301, cut to 280.
int ResponseCurveY(float value, int height) {
  return static_cast<int>(std::min<std::int64_t>(1 - Round(value), height - 32));
}

void DrawFilterResponse(QImage& picture, std::span<const float, kResponseBins> values) {
  const int w = picture.width();
  const int h = picture.height();
  // Plot width inside the frame, from x 31 to w - 11; 600 for the 642-pixel picture.
  const double span = w - 42;
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(30, 10, w - 10 - 30 - 1, h - 20 - 10 - 1);

  const auto column = [&](double share) { return 31 + static_cast<int>(Round(share * span)); };
  p.setPen(QPen(QColor(51, 51, 51), 1, Qt::DotLine));
  // Every 35 pixels is a 10 dB step, so the solid lines every 70 pixels below carry the -20, -40
  // and -60 labels.
  for (int i = 1; i <= 7; ++i) {
    const int y = 11 + static_cast<int>(Round(35.0 * i));
    p.drawLine(31, y, w - 11, y);
  }
  // Each twentieth of the width is 200 Hz: for span 600, i = 5 puts the 1000 Hz line at 31 + 150 =
  // 181, with its label starting 13 pixels further left.
  for (int i = 1; i <= 19; ++i) {
    const int x = column(i / 20.0);
    p.drawLine(x, 11, x, h - 21);
  }

  p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  QFont font = p.font();
  font.setPointSize(8);
  p.setFont(font);
  const int ascent = QFontMetrics(font).ascent();
  for (int i = 1; i <= 3; ++i) {
    const int y = 11 + static_cast<int>(Round(70.0 * i));
    p.drawLine(31, y, w - 11, y);
    p.drawText(10, 5 + static_cast<int>(Round(70.0 * i)) + ascent, QString::number(-20 * i));
    const int x = column(5.0 * i / 20.0);
    p.drawLine(x, 11, x, h - 21);
    p.drawText(18 + static_cast<int>(Round(5.0 * i * span / 20.0)), h - 15 + ascent,
               QString::number(1000 * i));
  }
  p.drawText(10, 5 + ascent, QStringLiteral("dB"));
  p.drawText(18, h - 15 + ascent, QStringLiteral("Hz"));

  p.setPen(QPen(Qt::blue, 1));
  // 399 segments join bins 0 to 399, so 400 bins fill the span at span / 400 pixels each (1.5 for
  // span 600).
  for (int c = 0; c < 399; ++c) {
    const auto at = [&](int bin) {
      return QPoint(31 + static_cast<int>(Round(bin * span / 400.0)),
                    10 + ResponseCurveY(values[static_cast<std::size_t>(bin)], h));
    };
    p.drawLine(at(c), at(c + 1));
  }
}

TForm4::TForm4(QWidget* parent)
    : QDialog(parent),
      picture_(kResponsePlotWidth, kResponsePlotHeight, QImage::Format_RGB32),
      view_(new QLabel(this)) {
  setWindowTitle(tr("Filter frequency response"));
  // Stays blank until the first ShowFilterResponse.
  picture_.fill(Qt::white);
  view_->setFixedSize(picture_.size());
  view_->setFrameShape(QFrame::NoFrame);
  auto* close = new QPushButton(tr("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
  layout->addWidget(close, 0, Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm4::ShowFilterResponse(std::span<const float> coefficients) {
  const std::array<float, kResponseBins> values = FilterResponse(coefficients);
  DrawFilterResponse(picture_, values);
  // The label holds its own pixmap, so each redraw must be handed to it again.
  view_->setPixmap(QPixmap::fromImage(picture_));
}

}  // namespace tonegate
