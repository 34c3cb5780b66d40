#include "app/chart/coverage_polyline.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvane::chart {
namespace {

// Larger boxes are left to the stroker rather than held in memory.
constexpr double kMaxMaskPixels = 16.0 * 1024 * 1024;
// Below this many pixel steps of the line per pixel of its box, clearing and blending the mask
// costs more than the strokes save.
constexpr double kMinInkPerPixel = 0.15;

// The summed coverage of a box of device pixels.
class CoverageMask {
 public:
  // Each pass adds `strength` times its coverage: the colour's alpha, as each pass of the stroker
  // blends the colour at its alpha.
  void reset(int left, int top, int width, int height, float strength) {
    strength_ = strength;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    cover_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
  }
  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The coverage of column x, top to bottom.
  const float* column(int x) const { return cover_.data() + index(x, 0); }

  // A segment whose y changes more than its x: one pixel row after another, the row's share of
  // the segment split between the two pixels the pen's width straddles at the row's middle.
  void addSteep(QPointF a, QPointF b) { addAlong(a.y(), a.x(), b.y(), b.x(), false); }
  // A segment whose x changes at least as much as its y: the same by pixel columns.
  void addFlat(QPointF a, QPointF b) { addAlong(a.x(), a.y(), b.x(), b.y(), true); }

 private:
  // Column after column: the steep segments of a dense line walk down a column, along memory.
  size_t index(int x, int y) const {
    return static_cast<size_t>(x) * static_cast<size_t>(height_) + static_cast<size_t>(y);
  }

  // Steps along the major axis (u) a pixel at a time; v is the other axis. The two end steps
  // cover part of a pixel; the steps between them cover it whole and move v by the slope.
  void addAlong(double u0, double v0, double u1, double v1, bool columns) {
    if (u0 > u1) {
      std::swap(u0, u1);
      std::swap(v0, v1);
    }
    const double slope = (v1 - v0) / (u1 - u0);
    const int majorStart = columns ? left_ : top_, majorSize = columns ? width_ : height_;
    const int minorStart = columns ? top_ : left_, minorSize = columns ? height_ : width_;
    const size_t majorStride = columns ? static_cast<size_t>(height_) : 1;
    const size_t minorStride = columns ? 1 : static_cast<size_t>(height_);
    // One step at major pixel `major` covering `share` of it, the pen's middle at v (mask
    // pixels, the pen's low edge).
    auto stepAt = [&](int major, float share, double v) {
      share *= strength_;
      if (major < 0 || major >= majorSize || !(v > -1) || !(v < minorSize)) return;
      const int low = static_cast<int>(std::floor(v));
      const auto f = static_cast<float>(v - low);
      float* p = cover_.data() + static_cast<size_t>(major) * majorStride;
      if (low >= 0) {
        float& c = p[static_cast<size_t>(low) * minorStride];
        c += share * (1 - f) * (1.0f - c);
      }
      if (low + 1 < minorSize) {
        float& c = p[static_cast<size_t>(low + 1) * minorStride];
        c += share * f * (1.0f - c);
      }
    };
    auto vAt = [&](double u) { return v0 + (u - u0) * slope - 0.5 - minorStart; };
    const int first = static_cast<int>(std::floor(u0)), last = static_cast<int>(std::floor(u1));
    if (first == last) {
      stepAt(first - majorStart, static_cast<float>(u1 - u0), vAt((u0 + u1) / 2));
      return;
    }
    stepAt(first - majorStart, static_cast<float>(first + 1 - u0), vAt((u0 + first + 1) / 2));
    stepAt(last - majorStart, static_cast<float>(u1 - last), vAt((last + u1) / 2));
    const int from = std::max(first + 1, majorStart), to = std::min(last - 1, majorStart + majorSize - 1);
    if (from > to) return;
    // v from the step's own distance to the first, not summed step by step: the steps do not
    // wait on each other.
    const double vFrom = vAt(from + 0.5);
    // Locals: a store through the mask could alias the members, which then are read again.
    const float strength = strength_;
    const int lastMinor = minorSize - 1;
    float* p = cover_.data() + static_cast<size_t>(from - majorStart) * majorStride;
    for (int major = from; major <= to; ++major, p += majorStride) {
      const double v = vFrom + (major - from) * slope;
      if (!(v >= 0 && v < lastMinor)) {
        stepAt(major - majorStart, 1.0f, v);
        continue;
      }
      const int low = static_cast<int>(v);
      const auto f = static_cast<float>(v - low);
      float* q = p + static_cast<size_t>(low) * minorStride;
      q[0] += strength * (1 - f) * (1.0f - q[0]);
      q[minorStride] += strength * f * (1.0f - q[minorStride]);
    }
  }

  float strength_ = 1;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::vector<float> cover_;
};

bool drawsLikeTheStroker(const QPainter& painter, const QPen& pen) {
  return painter.testRenderHint(QPainter::Antialiasing) && pen.style() == Qt::SolidLine &&
         pen.brush().style() == Qt::SolidPattern && pen.widthF() <= 1 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1 &&
         painter.deviceTransform().type() <= QTransform::TxTranslate;
}

}  // namespace

bool drawCoveragePolyline(QPainter& painter, const QPolygonF& line, const QPen& pen) {
  if (line.size() < 2 || !drawsLikeTheStroker(painter, pen)) return false;
  const QTransform device = painter.deviceTransform();
  const QPointF shift(device.dx(), device.dy());

  // The box of the line in device pixels, and how many pixel steps its segments take.
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  double ink = 0;
  for (qsizetype k = 0; k < line.size(); ++k) {
    const QPointF p = line[k] + shift;
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
    if (k > 0) {
      const QPointF d = p - (line[k - 1] + shift);
      ink += std::max(std::fabs(d.x()), std::fabs(d.y()));
    }
  }
  double left = std::floor(minX) - 1, top = std::floor(minY) - 1;
  double right = std::floor(maxX) + 1, bottom = std::floor(maxY) + 1;
  if (painter.hasClipping()) {
    const QRectF clip = device.mapRect(painter.clipBoundingRect());
    left = std::max(left, std::floor(clip.left()) - 1);
    top = std::max(top, std::floor(clip.top()) - 1);
    right = std::min(right, std::floor(clip.right()) + 1);
    bottom = std::min(bottom, std::floor(clip.bottom()) + 1);
    if (right < left || bottom < top) return true;  // nothing of it shows
  }
  const double width = right - left + 1, height = bottom - top + 1;
  if (width * height > kMaxMaskPixels || ink < kMinInkPerPixel * width * height) return false;

  static thread_local CoverageMask mask;
  const QColor color = pen.color();
  mask.reset(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height),
             static_cast<float>(color.alphaF()));
  for (qsizetype k = 1; k < line.size(); ++k) {
    const QPointF a = line[k - 1] + shift, b = line[k] + shift;
    const double dx = std::fabs(b.x() - a.x()), dy = std::fabs(b.y() - a.y());
    if (dx == 0 && dy == 0) continue;
    if (dy > dx) {
      mask.addSteep(a, b);
    } else {
      mask.addFlat(a, b);
    }
  }

  // The pen's colour premultiplied at each of 256 summed alphas.
  std::array<QRgb, 256> shade{};
  for (int q = 0; q < 256; ++q) {
    const double alpha = q / 255.0;
    shade[static_cast<size_t>(q)] =
        qRgba(static_cast<int>(std::lround(color.red() * alpha)), static_cast<int>(std::lround(color.green() * alpha)),
              static_cast<int>(std::lround(color.blue() * alpha)), static_cast<int>(std::lround(255 * alpha)));
  }
  static thread_local QImage image;
  if (image.width() != mask.width() || image.height() != mask.height())
    image = QImage(mask.width(), mask.height(), QImage::Format_ARGB32_Premultiplied);
  // Rows in bands of 16: each column's 16 values of a band share a cache line or two. Sizes in
  // locals: the stores could alias the mask's members.
  constexpr int kBand = 16;
  const int maskWidth = mask.width(), maskHeight = mask.height();
  const float* const cover = mask.column(0);
  for (int y0 = 0; y0 < maskHeight; y0 += kBand) {
    const int rows = std::min(kBand, maskHeight - y0);
    std::array<QRgb*, kBand> out{};
    for (int r = 0; r < rows; ++r) out[static_cast<size_t>(r)] = reinterpret_cast<QRgb*>(image.scanLine(y0 + r));
    for (int x = 0; x < maskWidth; ++x) {
      const float* column = cover + static_cast<size_t>(x) * static_cast<size_t>(maskHeight) + y0;
      for (int r = 0; r < rows; ++r)
        out[static_cast<size_t>(r)][x] = shade[static_cast<size_t>(std::min(column[r], 1.0f) * 255.0f + 0.5f)];
    }
  }
  // At whole device pixels: the world position maps onto the mask's own pixels.
  painter.drawImage(QPointF(mask.left(), mask.top()) - shift, image);
  return true;
}

}  // namespace quorvane::chart
