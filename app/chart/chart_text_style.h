#pragma once
// The text style of chart texts (titles, tooltips): colour, size and weight (400 normal, 700 bold).

#include <QColor>
#include <QFont>

#include "app/chart/chart_values.h"

namespace quorvane::chart {

struct ChartTextStyle {
  QColor color = Qt::black;
  double fontSize = 14;
  int fontWeight = 400;

  QFont font(double textScale = 1) const {
    QFont f;
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize * textScale))));
    f.setWeight(static_cast<QFont::Weight>(fontWeight));
    return f;
  }

  friend bool operator==(const ChartTextStyle& a, const ChartTextStyle& b) {
    return a.color == b.color && sameNumber(a.fontSize, b.fontSize) && a.fontWeight == b.fontWeight;
  }
};

}  // namespace quorvane::chart
