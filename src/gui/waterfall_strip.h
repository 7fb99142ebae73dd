#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <span>

#include "dsp/spectrum.h"
#include "gui/waterfall_geometry.h"

namespace tonegate {

// One channel's waterfall: the 20-pixel frequency scale over a 68-pixel image that scrolls down
// one row per spectrum line, with the tuning markers drawn over it. Scale and markers are drawn
// at the screen's device pixel ratio, so they stay sharp on a high-density screen; the spectrum
// keeps one pixel per bin, widened without blurring. Presses, drags and releases of the left
// button are reported in strip pixels; the owner decides whether they tune.
class WaterfallStrip final : public QWidget {
  Q_OBJECT

 public:
  explicit WaterfallStrip(QWidget* parent = nullptr);

  // Scrolls the image down one row and writes the levels as row 0: grey with colour == false,
  // otherwise through the palette.
  void AddLine(std::span<const std::uint8_t, kWaterfallWidth> levels, bool colour, const Palette& palette);
  // The frequency scale for a receive rate; it shows from the next DrawMarkers on.
  void SetScale(float rxRate);
  // Assembles scale, image and markers and shows them (once a scale is set).
  void DrawMarkers(const MarkerPixels& markers);

  const QImage& Image() const { return image_; }
  // What the strip shows, in device pixels.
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
  void Compose();

  QImage image_;
  QImage scale_;
  QImage composite_;
  float rxRate_ = 0;  // of the scale; 0 before the settings are applied
  MarkerPixels markers_;
};

// The frequency scale (1024 x 20) for a receive rate: ticks every 100 Hz, labels every 1000 Hz,
// drawn at the device pixel ratio given.
QImage ScaleImage(float rxRate, qreal devicePixelRatio = 1);

}  // namespace tonegate
