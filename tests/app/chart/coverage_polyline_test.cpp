#include "app/chart/coverage_polyline.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace quorvane::chart {
namespace {

const QSize kCanvas(240, 120);

// A white canvas with a grey band across its middle, so that blending over colour is seen too;
// at a device pixel ratio, as a high pixel ratio screen's backing store is.
QImage canvas(double ratio = 1) {
  QImage image((QSizeF(kCanvas) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter p(&image);
  p.fillRect(QRect(0, 50, kCanvas.width(), 20), QColor(200, 200, 200));
  return image;
}

QPen onePixelPen(QColor color) {
  QPen pen(color, 1);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

struct Difference {
  int largest = 0;  // the largest difference of a channel
  int inked = 0;    // pixels the reference changed
  int apart = 0;    // pixels more than 32 levels apart in a channel
  double mean = 0;  // the mean largest difference over the inked pixels
};

Difference compare(const QImage& ours, const QImage& reference, const QImage& blank) {
  Difference d;
  for (int y = 0; y < reference.height(); ++y) {
    for (int x = 0; x < reference.width(); ++x) {
      const QColor a = ours.pixelColor(x, y), b = reference.pixelColor(x, y);
      d.inked += reference.pixel(x, y) != blank.pixel(x, y);
      const int m =
          std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
      d.largest = std::max(d.largest, m);
      d.apart += m > 32;
      d.mean += m;
    }
  }
  d.mean /= std::max(d.inked, 1);
  return d;
}

QPolygonF sampled(int n, const std::function<QPointF(int)>& at) {
  QPolygonF line;
  for (int i = 0; i < n; ++i) line.append(at(i));
  return line;
}

struct LineCase {
  std::string name;
  QPolygonF line;
  QColor color;
  QPointF offset;
};

TEST(CoverageLineTest, DrawsTheStrokersPixels) {
  const QColor red(0xE5, 0x39, 0x35);
  // A tone of a period to three points, 3000 points over 220 pixels: the line runs up and down
  // every pixel column many times.
  const QPolygonF tone =
      sampled(3000, [](int i) { return QPointF(10 + i * 220.0 / 3000, 60 + 45 * std::sin(i * 2.1)); });
  // Twenty periods of a sine: long steep flanks, and flat stretches at its peaks.
  const QPolygonF sine =
      sampled(800, [](int i) { return QPointF(10 + i * 0.275, 60 - 50 * std::sin(i * 2 * M_PI * 20 / 800)); });
  // Flat segments sweeping left and right, a little lower each time.
  const QPolygonF sweep = sampled(31, [](int i) { return QPointF(i % 2 ? 225 : 12, 15 + i * 3.1); });
  const std::vector<LineCase> cases = {
      {"dense tone", tone, red, {}},
      {"dense tone at a fractional offset", tone, red, {0.5, 0.25}},
      {"translucent dense tone", tone, QColor(30, 90, 200, 128), {}},
      {"sine", sine, QColor(30, 90, 200), {}},
      {"sine at a fractional offset", sine, QColor(30, 90, 200), {0.3, 0.7}},
      {"flat sweeps", sweep, Qt::black, {0.5, 0.5}},
  };
  for (const LineCase& c : cases) {
    const QImage blank = canvas();
    QImage reference = canvas(), ours = canvas();
    {
      QPainter p(&reference);
      p.setRenderHint(QPainter::Antialiasing);
      p.translate(c.offset);
      p.setPen(onePixelPen(c.color));
      p.drawPolyline(c.line);
    }
    bool drawn = false;
    {
      QPainter p(&ours);
      p.setRenderHint(QPainter::Antialiasing);
      p.translate(c.offset);
      drawn = drawCoveragePolyline(p, c.line, onePixelPen(c.color));
    }
    ASSERT_TRUE(drawn) << c.name;
    const Difference d = compare(ours, reference, blank);
    EXPECT_GT(d.inked, 1000) << c.name;
    // Measured: at most 11 levels of 255 apart in any channel.
    EXPECT_LE(d.largest, 16) << c.name;
  }
}

// On a high pixel ratio screen a one-pixel pen is wider than a device pixel: the raster engine
// fills the outline of the whole line, and the mask covers the pen's width across each segment.
// The mask does not mitre its joins (a sharp turn ends at its point, as the one-pixel pen draws
// it at a ratio of 1): the reference is the stroker's line with bevelled joins.
TEST(CoverageLineTest, DrawsTheWideStrokersPixelsAtHighPixelRatios) {
  // Fewer points than at a ratio of 1: the engine's wide stroke of the dense tone takes seconds.
  const QPolygonF tone =
      sampled(1000, [](int i) { return QPointF(10 + i * 220.0 / 1000, 60 + 45 * std::sin(i * 2.1)); });
  const QPolygonF sine =
      sampled(800, [](int i) { return QPointF(10 + i * 0.275, 60 - 50 * std::sin(i * 2 * M_PI * 20 / 800)); });
  const QPolygonF sweep = sampled(31, [](int i) { return QPointF(i % 2 ? 225 : 12, 15 + i * 3.1); });
  // A column after column of a signal thinned to its first, lowest, highest and last point:
  // long steep runs over most of the height.
  const QPolygonF columns = sampled(4 * 200, [](int i) {
    const int column = i / 4, k = i % 4;
    const double x = 15 + column + k * 0.25;
    return QPointF(x, k == 1 ? 8 : k == 2 ? 112 : 60 + 30 * std::sin(column * 0.7 + k));
  });
  const std::vector<LineCase> lines = {
      {"dense tone", tone, QColor(0xE5, 0x39, 0x35), {}},
      {"dense tone at a fractional offset", tone, QColor(0xE5, 0x39, 0x35), {0.5, 0.25}},
      {"translucent dense tone", tone, QColor(30, 90, 200, 128), {}},
      {"sine", sine, QColor(30, 90, 200), {}},
      {"translucent sine at a fractional offset", sine, QColor(30, 90, 200, 128), {0.3, 0.7}},
      {"flat sweeps", sweep, Qt::black, {0.5, 0.5}},
      {"thinned columns", columns, QColor(0x43, 0xA0, 0x47), {}},
  };
  for (const double ratio : {1.25, 1.5, 2.0}) {
    for (const LineCase& c : lines) {
      const std::string name = c.name + " at a ratio of " + std::to_string(ratio);
      const QImage blank = canvas(ratio);
      QImage reference = canvas(ratio), ours = canvas(ratio);
      QPen pen = onePixelPen(c.color);
      {
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(c.offset);
        QPen bevelled = pen;
        bevelled.setJoinStyle(Qt::BevelJoin);
        p.setPen(bevelled);
        p.drawPolyline(c.line);
      }
      bool drawn = false;
      {
        QPainter p(&ours);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(c.offset);
        drawn = drawCoveragePolyline(p, c.line, pen);
      }
      ASSERT_TRUE(drawn) << name;
      const Difference d = compare(ours, reference, blank);
      EXPECT_GT(d.inked, 1000 * ratio) << name;
      // Measured: a mean of at most 3.3 levels of 255, at most 3 % of the pixels more than 32
      // levels apart (where segments join), none more than 92.
      EXPECT_LE(d.mean, 4) << name;
      EXPECT_LE(d.apart, d.inked / 20) << name;
      EXPECT_LE(d.largest, 110) << name;
    }
  }
}

TEST(CoverageLineTest, LeavesWhatItDoesNotDrawAlikeToTheStroker) {
  const QPolygonF tone =
      sampled(3000, [](int i) { return QPointF(10 + i * 220.0 / 3000, 60 + 45 * std::sin(i * 2.1)); });
  QPolygonF withNaN = tone;
  withNaN[100].setY(NAN);
  // More passes over a few pixels than the mask's sums hold.
  const QPolygonF zigzag = sampled(70000, [](int i) { return QPointF(100 + (i % 2) * 0.5, 40 + (i % 2) * 30.0); });
  struct Refused {
    std::string name;
    std::function<void(QPainter&, QPen&)> setUp;
    QPolygonF line;
  };
  const std::vector<Refused> cases = {
      {"no antialiasing", [](QPainter& p, QPen&) { p.setRenderHint(QPainter::Antialiasing, false); }, tone},
      {"dashed pen", [](QPainter&, QPen& pen) { pen.setStyle(Qt::DashLine); }, tone},
      {"four-pixel pen", [](QPainter&, QPen& pen) { pen.setWidthF(4); }, tone},
      {"a pen four device pixels wide", [](QPainter& p, QPen&) { p.scale(4, 4); }, tone},
      {"a scale that differs between the axes", [](QPainter& p, QPen&) { p.scale(1, 0.5); }, tone},
      {"mirrored painter", [](QPainter& p, QPen&) { p.scale(-1, 1); }, tone},
      {"rotated painter", [](QPainter& p, QPen&) { p.rotate(10); }, tone},
      {"half opacity", [](QPainter& p, QPen&) { p.setOpacity(0.5); }, tone},
      {"another composition", [](QPainter& p, QPen&) { p.setCompositionMode(QPainter::CompositionMode_Multiply); },
       tone},
      {"a point not a number", [](QPainter&, QPen&) {}, withNaN},
      {"a sparse line", [](QPainter&, QPen&) {}, QPolygonF({QPointF(10, 10), QPointF(230, 110), QPointF(20, 100)})},
      {"one point", [](QPainter&, QPen&) {}, QPolygonF({QPointF(10, 10)})},
      {"a line too long for the mask", [](QPainter&, QPen&) {}, zigzag},
  };
  for (const Refused& c : cases) {
    QImage image = canvas();
    const QImage blank = canvas();
    bool drawn = true;
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      QPen pen = onePixelPen(Qt::red);
      c.setUp(p, pen);
      drawn = drawCoveragePolyline(p, c.line, pen);
    }
    EXPECT_FALSE(drawn) << c.name;
    EXPECT_EQ(image, blank) << c.name << " drew something";
  }
}

TEST(CoverageLineTest, KeepsToTheClip) {
  const QPolygonF tone =
      sampled(3000, [](int i) { return QPointF(10 + i * 220.0 / 3000, 60 + 45 * std::sin(i * 2.1)); });
  const QRect clip(60, 30, 80, 40);
  for (const double ratio : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE("at a ratio of " + std::to_string(ratio));
    QImage image = canvas(ratio);
    const QImage blank = canvas(ratio);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setClipRect(clip);
      ASSERT_TRUE(drawCoveragePolyline(p, tone, onePixelPen(Qt::red)));
    }
    // The clip in device pixels (whole ones at these ratios).
    const QRect device = QRectF(QPointF(clip.topLeft()) * ratio, QSizeF(clip.size()) * ratio).toRect();
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const bool changed = image.pixel(x, y) != blank.pixel(x, y);
        if (device.contains(x, y)) {
          inside += changed;
        } else {
          EXPECT_FALSE(changed) << "outside the clip at " << x << ", " << y;
          if (changed) return;
        }
      }
    }
    EXPECT_GT(inside, device.width() * device.height() / 2);

    // Clipped away entirely: handled, and nothing drawn.
    QImage away = canvas(ratio);
    {
      QPainter p(&away);
      p.setRenderHint(QPainter::Antialiasing);
      p.setClipRect(QRect(0, 0, 5, 5));
      EXPECT_TRUE(drawCoveragePolyline(p, tone, onePixelPen(Qt::red)));
    }
    EXPECT_EQ(away, blank);
  }
}

}  // namespace
}  // namespace quorvane::chart
