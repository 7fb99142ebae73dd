/*
 * Keeps three images: the scrolling spectrum, the scale built by ScaleImage, and the composite
 * that paintEvent copies to the screen. AddLine and SetScale change only their own images; both
 * show on screen after the next DrawMarkers. Compose runs only once SetScale has given a nonzero
 * rate. Compose rebuilds the scale and the composite whenever the device pixel ratio differs from
 * theirs.
 */
#include "gui/waterfall_strip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <cstring>

namespace tonegate {

WaterfallStrip::WaterfallStrip(QWidget* parent)
    : QWidget(parent),
      image_(kStripWidth, kImageHeight, QImage::Format_RGB32),
      composite_(kStripWidth, kStripHeight, QImage::Format_RGB32) {
  image_.fill(Qt::black);
  composite_.fill(Qt::black);
  // Narrower windows show the low end of the band; the strip never grows beyond its bins.
  setMinimumWidth(0);
  setMaximumWidth(kStripWidth);
  setFixedHeight(kStripHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
}

void WaterfallStrip::AddLine(std::span<const std::uint8_t, kWaterfallWidth> levels, bool colour,
                             const Palette& palette) {
  const qsizetype row = image_.bytesPerLine();
  // The source and destination rows overlap, so memmove is used: rows 0 to 66 move down one, and
  // the bottom row drops out.
  std::memmove(image_.scanLine(1), image_.scanLine(0), static_cast<std::size_t>(row * (kImageHeight - 1)));
  auto* pixels = reinterpret_cast<QRgb*>(image_.scanLine(0));
  for (std::size_t x = 0; x < kWaterfallWidth; ++x) {
    const std::uint8_t level = levels[x];
    // A level indexes the 256-entry palette directly, so any byte is in range.
    const Rgb rgb = colour ? palette[level] : Rgb{level, level, level};
    pixels[x] = qRgb(rgb.R, rgb.G, rgb.B);
  }
}

void WaterfallStrip::SetScale(float rxRate) {
  rxRate_ = rxRate;
  scale_ = ScaleImage(rxRate_, devicePixelRatioF());
}

void WaterfallStrip::DrawMarkers(const MarkerPixels& markers) {
  markers_ = markers;
  Compose();
  update();
}

void WaterfallStrip::Compose() {
  if (rxRate_ <= 0) return;
  const qreal ratio = devicePixelRatioF();
  if (scale_.devicePixelRatio() != ratio) scale_ = ScaleImage(rxRate_, ratio);
  if (composite_.devicePixelRatio() != ratio) {
    composite_ = QImage(QSize(kStripWidth, kStripHeight) * ratio, QImage::Format_RGB32);
    composite_.setDevicePixelRatio(ratio);
  }
  const MarkerPixels& m = markers_;
  QPainter painter(&composite_);
  painter.drawImage(QPoint(0, 0), scale_);
  // Without smoothing, each bin stays a sharp block of whole device pixels.
  painter.drawImage(QRect(0, kScaleHeight, kStripWidth, kImageHeight), image_);
  painter.setPen(Qt::white);
  painter.setBrush(QColor(255, 0, 0));
  // At each band edge, a red triangle pointing up (tip at y 22) and a blue one pointing down (tip
  // at y 36) meet on y 29. Both edges of one colour are drawn as a single six-point polygon.
  painter.drawPolygon(QPolygon({QPoint(m.Low + 3, 29), QPoint(m.Low, 22), QPoint(m.Low - 3, 29),
                                QPoint(m.High + 3, 29), QPoint(m.High, 22), QPoint(m.High - 3, 29)}));
  painter.setBrush(QColor(0, 0, 255));
  painter.drawPolygon(QPolygon({QPoint(m.Low + 3, 29), QPoint(m.Low, 36), QPoint(m.Low - 3, 29),
                                QPoint(m.High + 3, 29), QPoint(m.High, 36), QPoint(m.High - 3, 29)}));
  // The centre line uses the white pen and runs from y 25 to 33.
  painter.drawLine(m.Centre, 25, m.Centre, 33);
}

void WaterfallStrip::paintEvent(QPaintEvent*) {
  // Moved to a screen of another pixel density: draw anew for it.
  if (composite_.devicePixelRatio() != devicePixelRatioF()) Compose();
  QPainter painter(this);
  // WA_OpaquePaintEvent leaves the background unpainted, so the window colour goes down first.
  painter.fillRect(rect(), palette().window());
  painter.drawImage(0, 0, composite_);
}

void WaterfallStrip::mousePressEvent(QMouseEvent* event) {
  // buttons() is the set held once the press has happened; on release, button() is the one let go.
  // The x is truncated to whole logical pixels.
  if (event->buttons() & Qt::LeftButton) emit Pressed(static_cast<int>(event->position().x()));
}

void WaterfallStrip::mouseMoveEvent(QMouseEvent* event) {
  // Moves are reported whatever the buttons held.
  emit Dragged(static_cast<int>(event->position().x()));
}

void WaterfallStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Released();
}

QImage ScaleImage(float rxRate, qreal devicePixelRatio) {
  QImage scale(QSize(kStripWidth, kScaleHeight) * devicePixelRatio, QImage::Format_RGB32);
  scale.setDevicePixelRatio(devicePixelRatio);
  scale.fill(Qt::black);
  QPainter painter(&scale);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(8);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  for (const ScaleTick& tick : ScaleTicks(rxRate)) {
    // Each tick runs from the bottom edge (y 20) up to Top, so every fifth tick, which reaches 13,
    // is longer.
    painter.drawLine(tick.X, kScaleHeight, tick.X, tick.Top);
    if (tick.Labelled) {
      // The label starts 12 pixels left of its tick, with its top about one pixel below the
      // scale's top edge.
      painter.drawText(tick.X - 12, 1 + metrics.ascent(), QString::number(tick.Hertz));
    }
  }
  return scale;
}

}  // namespace tonegate
