#pragma once
// Lines drawn across the plotting area, under or over the chart's lines. Labels are carried but
// never drawn.

#include <QColor>
#include <QMarginsF>
#include <QString>
#include <vector>

#include "app/chart/chart_text_style.h"
#include "app/chart/pw_line.h"

namespace quorvane::chart {

struct VerticalLine;

using LineLabelResolver = Callback<QString(const VerticalLine&)>;
// The line's x with one decimal.
const LineLabelResolver& defaultLineLabelResolver();

struct VerticalLineLabel {
  LineLabelResolver labelResolver = defaultLineLabelResolver();
  QMarginsF padding{6, 6, 6, 6};
  ChartTextStyle style{.color = Qt::black, .fontSize = 14, .fontWeight = 700};
  Qt::Alignment alignment = Qt::AlignBottom | Qt::AlignRight;

  // A label is never shown.
  bool show() const { return false; }

  friend bool operator==(const VerticalLineLabel& a, const VerticalLineLabel& b) {
    return a.labelResolver == b.labelResolver && a.padding == b.padding && a.style == b.style &&
           a.alignment == b.alignment;
  }
};

struct VerticalLine {
  double x = 0;
  QColor color = Qt::black;
  double strokeWidth = 2;
  DashArray dashArray{};
  VerticalLineLabel label{};

  friend bool operator==(const VerticalLine& a, const VerticalLine& b) {
    return sameNumber(a.x, b.x) && a.label == b.label && a.color == b.color &&
           sameNumber(a.strokeWidth, b.strokeWidth) && a.dashArray == b.dashArray;
  }
};

// Nothing ever makes one; it exists as the element type of an always empty list.
struct HorizontalLine {
  double y = 0;
  QColor color = Qt::black;
  double strokeWidth = 2;
  DashArray dashArray{};

  friend bool operator==(const HorizontalLine& a, const HorizontalLine& b) {
    return sameNumber(a.y, b.y) && a.color == b.color && sameNumber(a.strokeWidth, b.strokeWidth) &&
           a.dashArray == b.dashArray;
  }
};

struct ExtraLinesData {
  std::vector<HorizontalLine> horizontalLines{};
  std::vector<VerticalLine> verticalLines{};
  bool extraLinesOnTop = true;

  friend bool operator==(const ExtraLinesData&, const ExtraLinesData&) = default;
};

}  // namespace quorvane::chart
