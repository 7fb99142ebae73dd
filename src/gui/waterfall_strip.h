#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <span>

#include "dsp/spectrum.h"
#include "gui/waterfall_geometry.h"

namespace tonegate {

// One channel's waterfall: the 20-pixel frequency scale over a 68-pixel image that scrolls down
// one row per spectrum line, with the tuning markers drawn over it. Presses, drags and releases
// of the left button are reported in strip pixels; the owner decides whether they tune.
class WaterfallStrip final : public QWidget {
  Q_OBJECT

 public:
  explicit WaterfallStrip(QWidget* parent = nullptr);

  // Scrolls the image down one row and writes the levels as row 0: grey with colour == false,
  // otherwise through the palette.
  void AddLine(std::span<const std::uint8_t, kWaterfallWidth> levels, bool colour, const Palette& palette);
  // Assembles scale, image and markers and shows them.
  void DrawMarkers(const QImage& scale, const MarkerPixels& markers);

  const QImage& Image() const { return image_; }
  const QImage& Composite() const { return composite_; }

 signals:
  void Pressed(int x);
  void Dragged(int x);
  void Released();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  QImage composite_;
};

// The frequency scale (1024 x 20) for a receive rate: ticks every 100 Hz, labels every 1000 Hz.
QImage ScaleImage(float rxRate);

}  // namespace tonegate
