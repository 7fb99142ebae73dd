#pragma once

#include <QDialog>
#include <QImage>
#include <span>

#include "dsp/filter_response.h"

class QLabel;

namespace tonegate {

inline constexpr int kResponsePlotWidth = 642;
inline constexpr int kResponsePlotHeight = 312;

// Draws a filter response (FilterResponse values) on a white picture: frame, dotted grid every
// 10 dB and every 1/20 of the width, solid lines at -20, -40, -60 dB and 1000, 2000, 3000 Hz,
// and the first 400 bins as a blue curve.
void DrawFilterResponse(QImage& picture, std::span<const float, kResponseBins> values);

// The curve's y for one value: 1 at the peak, 3.5 pixels lower per decibel, never below the frame.
int ResponseCurveY(float value, int height);

// "Filter frequency response" (TForm4).
class TForm4 final : public QDialog {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);

  // Computes and draws the response of the coefficients.
  void ShowFilterResponse(std::span<const float> coefficients);
  const QImage& Picture() const { return picture_; }

 private:
  QImage picture_;
  QLabel* view_;
};

}  // namespace tonegate
