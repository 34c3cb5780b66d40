#include "app/chart/coverage_polyline.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane::chart {
namespace {

// Larger boxes are left to the stroker rather than held in memory.
constexpr double kMaxMaskPixels = 16.0 * 1024 * 1024;
// Longer lines are left to the stroker: the mask's fixed-point sums hold this many opaque passes
// over one pixel, two for each segment, before they wrap.
constexpr qsizetype kMaxPoints = 65536;
// Below this many pixel steps of the line per pixel of its box, clearing and blending the mask
// costs more than the strokes save. A wide pen's stroke (a path filled per segment) costs far
// more than a one-pixel pen's, so the mask pays off at a sparser line.
constexpr double kMinInkPerPixel = 0.15;
constexpr double kMinInkPerPixelWide = 0.02;
// The widest pen, in device pixels, drawn here: wider ones show their joins and caps.
constexpr double kMaxPenPixels = 3;
// Rows of a steep run whose pen centre stays within this part of a pixel are covered as one.
constexpr double kCentreStep = 1.0 / 16;
// Coverage of one pass, in steps of its optical depth table.
constexpr int kCoverSteps = 1024;
// The summed optical depth, in steps of the alpha table, and its largest entry; the mask holds
// it in fixed point, kDepthFraction bits finer.
constexpr double kDepthScale = 512;
constexpr int kDepthSteps = 16 * 512;
constexpr int kDepthFraction = 3;

// The summed coverage of a box of device pixels. Each pass over a pixel blends over what the
// passes before it left, c' = c + a(1 - c), so the transmittance 1 - c is the product of the
// passes' 1 - a: the mask sums their optical depths -log(1 - a), which add, in fixed point, so
// that what a run adds it takes back exactly. Added as runs of rows in a difference array of each
// column, a pass costs the same whether it covers one row or a column's whole height: a steep
// run costs per column it crosses, not per pixel. The array is held row after row, so that the
// sums down the columns are taken a whole row at a time, along its memory.
class CoverageMask {
 public:
  // `strength` scales each pass's coverage (the colour's alpha, for a pen whose passes each
  // blend the colour); `penWidth` is the pen's width in device pixels, across the major axis
  // whatever the slope for the cosmetic stroker's one-pixel pen, across the segment itself for a
  // `geometric` (wider) pen.
  void reset(int left, int top, int width, int height, float strength, double penWidth, bool geometric) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    penWidth_ = penWidth;
    geometric_ = geometric;
    pending_.reset();
    // The depths are left all zero by the last resolve.
    if (dirty_) std::fill(depth_.begin(), depth_.end(), 0u);
    // Never smaller: a line's box after a larger one's reuses its memory, already all zero.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height + 1);
    if (depth_.size() < size) depth_.resize(size, 0u);
    dirty_ = true;
    if (strength != strength_) {
      strength_ = strength;
      for (int k = 0; k <= kCoverSteps; ++k) {
        const double pass = std::min(1.0 - 1.0 / kCoverSteps, strength * static_cast<double>(k) / kCoverSteps);
        depthOf_[static_cast<size_t>(k)] =
            static_cast<uint32_t>(std::lround(-std::log1p(-pass) * kDepthScale * (1 << kDepthFraction)));
      }
    }
  }
  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The next segment of the line, from where the last one ended. A segment whose y changes more
  // than its x is covered in runs of rows across the columns the pen covers; one whose x changes
  // at least as much, a step a column across the rows. The pixels at its two ends are covered
  // in part, by the share of the pixel the segment spans.
  void add(QPointF a, QPointF b) {
    const bool steep = std::fabs(b.y() - a.y()) > std::fabs(b.x() - a.x());
    // u along the major axis, v across it, in mask pixels.
    const double ua = steep ? a.y() - top_ : a.x() - left_, ub = steep ? b.y() - top_ : b.x() - left_;
    const double va = steep ? a.x() - left_ : a.y() - top_, vb = steep ? b.x() - left_ : b.y() - top_;
    const double slope = (vb - va) / (ub - ua);
    const double across = crossSection(slope);
    auto centreAt = [&](double u) { return va + (u - ua) * slope; };
    const double low = std::min(ua, ub), high = std::max(ua, ub);
    const int first = static_cast<int>(std::floor(low)), last = static_cast<int>(std::floor(high));
    const int direction = ub > ua ? 1 : -1;
    const Step start{steep, direction, direction > 0 ? first : last, 0, 0, across};
    Step end = start;
    if (first == last) {
      end.share = static_cast<float>(high - low);
      end.centre = centreAt((low + high) / 2);
      // The whole segment within one pixel: it joins the step before it and waits for the next.
      if (!merge(end)) settle();
      pending_ = end;
      return;
    }
    Step lowEnd{steep, direction, first, static_cast<float>(first + 1 - low), centreAt((low + first + 1) / 2), across};
    Step highEnd{steep, direction, last, static_cast<float>(high - last), centreAt((last + high) / 2), across};
    Step& begins = direction > 0 ? lowEnd : highEnd;
    if (!merge(begins)) settle();
    cover(begins);
    pending_ = direction > 0 ? highEnd : lowEnd;
    const int from = std::max(first + 1, 0), to = std::min(last - 1, (steep ? height_ : width_) - 1);
    if (!steep) {
      for (int column = from; column <= to; ++column) columnStep(column, 1.0f, centreAt(column + 0.5), across);
      return;
    }
    if (!geometric_) {
      steepRuns(from, to, centreAt(from + 0.5), slope);
      return;
    }
    wideSteepRuns(from, to, va, ua, slope, across);
  }

  // Covers the step the last segment left for the next one: the line ends there.
  void finish() { settle(); }

  // Paints the box into `image` (at least the box's size) in the shade of its summed coverage;
  // `alpha` scales the coverage (a wide pen's colour alpha, applied once to the union of its
  // passes). The depths are cleared behind.
  void resolve(double alpha, const std::array<QRgb, 256>& shade, QImage& image) {
    if (alpha != levelAlpha_) {
      levelAlpha_ = alpha;
      for (int k = 0; k <= kDepthSteps; ++k)
        level_[static_cast<size_t>(k)] =
            static_cast<uint8_t>(std::lround(255 * alpha * -std::expm1(-static_cast<double>(k) / kDepthScale)));
      // Deeper than where the level stops rising, every sum has the last level's shade.
      saturated_ = kDepthSteps;
      while (saturated_ > 0 && level_[static_cast<size_t>(saturated_ - 1)] == level_[kDepthSteps]) --saturated_;
    }
    dirty_ = false;
    // The shade of each summed depth up to where it stops changing: one look-up a pixel.
    for (int k = 0; k <= saturated_; ++k) shadeOf_[static_cast<size_t>(k)] = shade[level_[static_cast<size_t>(k)]];
    // Locals: the stores could alias the members.
    const auto width = static_cast<size_t>(width_);
    const int saturated = saturated_;
    const QRgb* const shades = shadeOf_.data();
    // The running sum of each column down to the row, and the row's shades. A run changes its
    // column's sum only at its first row and the row after its last, so most of a row's pixels
    // keep the shade of the row above: only the columns whose depth changes are looked up again,
    // and the row is copied out whole.
    carry_.assign(width, 0);
    rowShades_.assign(width, shades[0]);
    uint32_t* const sum = carry_.data();
    QRgb* const row = rowShades_.data();
    for (int y = 0; y < height_; ++y) {
      uint32_t* const d = depth_.data() + static_cast<size_t>(y) * width;
      // Runs cancel exactly: a sum is never below zero (kMaxPoints keeps it from wrapping).
      auto change = [&](size_t x) {
        sum[x] += d[x];
        d[x] = 0;
        row[x] = shades[std::min(static_cast<int>(sum[x] >> kDepthFraction), saturated)];
      };
      size_t x = 0;
      for (; x + 4 <= width; x += 4) {
        uint64_t low, high;  // four depths at once: most are zero
        std::memcpy(&low, d + x, sizeof low);
        std::memcpy(&high, d + x + 2, sizeof high);
        if ((low | high) == 0) continue;
        for (size_t k = x; k < x + 4; ++k)
          if (d[k] != 0) change(k);
      }
      for (; x < width; ++x)
        if (d[x] != 0) change(x);
      std::memcpy(image.scanLine(y), row, width * sizeof(QRgb));
    }
    // A run that ends on the last row takes its depth back below it.
    std::fill_n(depth_.data() + static_cast<size_t>(height_) * width, width, 0u);
  }

 private:
  // The pen's extent across the major axis for a segment of the slope (minor over major): a
  // geometric pen's width is across the segment itself.
  double crossSection(double slope) const { return geometric_ ? penWidth_ * std::sqrt(1 + slope * slope) : penWidth_; }

  // The part of one pixel along the major axis that a segment's end covers.
  struct Step {
    bool steep = false;
    int direction = 1;  // along the major axis
    int pixel = 0;      // along the major axis
    float share = 0;
    double centre = 0;  // the pen's centre across the major axis
    double across = 1;
  };

  void cover(const Step& step) {
    if (step.steep) {
      rowRun(step.pixel, step.pixel, step.share, step.centre, step.across);
    } else {
      columnStep(step.pixel, step.share, step.centre, step.across);
    }
  }

  // Covers the step left for the next segment, if any.
  void settle() {
    if (pending_) cover(*pending_);
    pending_.reset();
  }

  // A wide pen's outline is one shape: where the next segment goes on in the pixel the last one
  // ended in, along the same axis and the same way, the two ends are the two parts of that pixel
  // and their shares add. Turning back, they overlap and combine as passes do. The one-pixel
  // pen's passes each blend, as the cosmetic stroker draws them: never merged.
  bool merge(Step& next) {
    if (!geometric_ || !pending_ || pending_->steep != next.steep || pending_->pixel != next.pixel ||
        pending_->direction != next.direction)
      return false;
    const Step& last = *pending_;
    const float shares = last.share + next.share;
    next.centre = shares > 0 ? (last.centre * last.share + next.centre * next.share) / shares : next.centre;
    next.share = std::min(1.0f, shares);
    next.across = std::max(last.across, next.across);
    pending_.reset();
    return true;
  }

  // Adds `depth` to column x's rows [from, to].
  void addRun(int x, int from, int to, uint32_t depth) {
    if (x < 0 || x >= width_) return;
    from = std::max(from, 0);
    to = std::min(to, height_ - 1);
    if (from > to || depth == 0) return;
    const auto w = static_cast<size_t>(width_);
    depth_[static_cast<size_t>(from) * w + static_cast<size_t>(x)] += depth;
    depth_[static_cast<size_t>(to + 1) * w + static_cast<size_t>(x)] -= depth;
  }

  // Adds `depth` to the pixel at column x, row y (y within the box).
  void addPixel(int x, int y, uint32_t depth) {
    if (x < 0 || x >= width_) return;
    const auto w = static_cast<size_t>(width_);
    uint32_t* d = depth_.data() + static_cast<size_t>(y) * w + static_cast<size_t>(x);
    d[0] += depth;
    d[w] -= depth;
  }

  uint32_t depth(double coverage) const {
    const double k = std::clamp(coverage, 0.0, 1.0) * kCoverSteps + 0.5;
    return depthOf_[static_cast<size_t>(k)];
  }

  // The pen across [centre - across / 2, centre + across / 2] calls `cover` with each pixel it
  // overlaps and the overlap.
  template <typename Cover>
  static void acrossPixels(double centre, double across, Cover&& cover) {
    const double low = centre - across / 2, high = centre + across / 2;
    if (!std::isfinite(low) || !std::isfinite(high)) return;
    const int from = static_cast<int>(std::floor(low)), to = static_cast<int>(std::floor(high));
    for (int j = from; j <= to; ++j) {
      const double overlap = std::min(high, j + 1.0) - std::max(low, static_cast<double>(j));
      if (overlap > 0) cover(j, overlap);
    }
  }

  // The one-pixel pen down rows [from, to] of a steep segment, whole rows each, its centre at
  // column `centre` in the first row and moving by `slope` a row: the runs of rows whose centre
  // stays within one step of a pixel, each covering the two columns the pen straddles. The same
  // runs as rowRun's, with what each costs cut to its pair of columns.
  void steepRuns(int from, int to, double centre, double slope) {
    if (from > to) return;
    const double g = slope / kCentreStep;  // steps a row
    const double q0 = centre / kCentreStep;
    const double rowsPerStep = g != 0 ? 1 / std::fabs(g) : 0;
    const auto w = static_cast<size_t>(width_);
    uint32_t* const depths = depth_.data();
    for (int row = from; row <= to;) {
      const double q = q0 + (row - from) * g;
      int end = to;
      if (g != 0) {
        const double bucket = std::floor(q);
        const double rows = std::ceil((g > 0 ? bucket + 1 - q : q - bucket) * rowsPerStep) - 1;
        if (rows < to - row) end = row + std::max(0, static_cast<int>(rows));
      }
      // The pen's low edge at the run's middle row.
      const double low = (q0 + ((row + end) * 0.5 - from) * g) * kCentreStep - 0.5;
      if (low > -2 && low < width_ + 1) {
        const double x = std::floor(low), f = low - x;
        const int column = static_cast<int>(x);
        const size_t top = static_cast<size_t>(row) * w, below = static_cast<size_t>(end + 1) * w;
        if (column >= 0 && column < width_) {
          const uint32_t d = depth(1 - f);
          depths[top + static_cast<size_t>(column)] += d;
          depths[below + static_cast<size_t>(column)] -= d;
        }
        if (column + 1 >= 0 && column + 1 < width_) {
          const uint32_t d = depth(f);
          depths[top + static_cast<size_t>(column + 1)] += d;
          depths[below + static_cast<size_t>(column + 1)] -= d;
        }
      }
      row = end + 1;
    }
  }

  // A wide pen down rows [from, to] of a steep segment (within the box), its centre at column
  // va + (row + 0.5 - ua) * slope: the runs of rows whose pen centre stays within one step of a
  // pixel, each covering the columns the pen overlaps at the run's middle. rowRun's cover of each
  // run, with its checks taken once where the whole pen is inside the box.
  void wideSteepRuns(int from, int to, double va, double ua, double slope, double across) {
    auto centreAt = [&](double u) { return va + (u - ua) * slope; };
    const double rowsPerCentre = slope != 0 ? 1 / slope : 0;
    const auto w = static_cast<size_t>(width_);
    uint32_t* const depths = depth_.data();
    for (int row = from; row <= to;) {
      const double centre = centreAt(row + 0.5);
      int runEnd = to;
      if (slope != 0) {
        const double bucket = std::floor(centre / kCentreStep);
        const double edge = (slope > 0 ? bucket + 1 : bucket) * kCentreStep;
        const double rows = std::ceil((edge - centre) * rowsPerCentre) - 1;  // further rows before the edge
        if (rows < to - row) runEnd = row + std::max(0, static_cast<int>(rows));
      }
      const double middle = (centre + centreAt(runEnd + 0.5)) / 2;
      const double low = middle - across / 2, high = middle + across / 2;
      if (row >= 0 && runEnd < height_ && low >= 0 && high < width_) {
        const size_t top = static_cast<size_t>(row) * w, below = static_cast<size_t>(runEnd + 1) * w;
        const int first = static_cast<int>(std::floor(low)), last = static_cast<int>(std::floor(high));
        for (int j = first; j <= last; ++j) {
          const double overlap = std::min(high, j + 1.0) - std::max(low, static_cast<double>(j));
          if (!(overlap > 0)) continue;
          const uint32_t d = depth(overlap);
          if (d == 0) continue;
          depths[top + static_cast<size_t>(j)] += d;
          depths[below + static_cast<size_t>(j)] -= d;
        }
      } else {
        rowRun(row, runEnd, 1.0f, middle, across);
      }
      row = runEnd + 1;
    }
  }

  // Rows [from, to] at `share` of each, the pen centred at column `centre` (mask pixels).
  void rowRun(int from, int to, float share, double centre, double across) {
    if (to < 0 || from >= height_ || !(centre > -across - 1) || !(centre < width_ + across + 1)) return;
    if (!geometric_) {  // one pixel across: the two it straddles
      const double low = centre - 0.5;
      const double x = std::floor(low), f = low - x;
      addRun(static_cast<int>(x), from, to, depth(share * (1 - f)));
      addRun(static_cast<int>(x) + 1, from, to, depth(share * f));
      return;
    }
    acrossPixels(centre, across, [&](int x, double overlap) { addRun(x, from, to, depth(share * overlap)); });
  }

  // Column x at `share` of it, the pen centred at row `centre` (mask pixels).
  void columnStep(int x, float share, double centre, double across) {
    if (x < 0 || x >= width_ || !(centre > -across - 1) || !(centre < height_ + across + 1)) return;
    if (!geometric_) {  // one pixel across: the two it straddles
      const double low = centre - 0.5;
      const double y = std::floor(low), f = low - y;
      if (y >= 0 && y < height_) addPixel(x, static_cast<int>(y), depth(share * (1 - f)));
      if (y + 1 >= 0 && y + 1 < height_) addPixel(x, static_cast<int>(y) + 1, depth(share * f));
      return;
    }
    acrossPixels(centre, across, [&](int y, double overlap) {
      if (y >= 0 && y < height_) addPixel(x, y, depth(share * overlap));
    });
  }

  float strength_ = -1;
  double penWidth_ = 1;
  bool geometric_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::array<uint32_t, kCoverSteps + 1> depthOf_{};
  std::optional<Step> pending_;
  // Row after row, height + 1 of them: a run of rows adds its depth to its column at its first
  // row and takes it back in the row after its last. In steps of 1 / (kDepthScale << kDepthFraction).
  std::vector<uint32_t> depth_;
  // The sums down the columns, while resolving; whether depths may be left from a line that was
  // not resolved.
  std::vector<uint32_t> carry_;
  std::vector<QRgb> rowShades_;
  bool dirty_ = false;
  double levelAlpha_ = -1;
  std::array<uint8_t, kDepthSteps + 1> level_{};
  int saturated_ = kDepthSteps;
  std::array<QRgb, kDepthSteps + 1> shadeOf_{};
};

// How the raster engine strokes the pen under the painter: in one-pixel passes that each blend
// (a cosmetic pen, or one at most a device pixel wide), or as the outline of the whole line,
// filled once (a wider pen). Empty where this draws it otherwise.
struct PenModel {
  double width = 1;  // device pixels
  bool geometric = false;
};

std::optional<PenModel> penModel(const QPainter& painter, const QPen& pen) {
  if (!painter.testRenderHint(QPainter::Antialiasing) || pen.style() != Qt::SolidLine ||
      pen.brush().style() != Qt::SolidPattern || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
      painter.opacity() != 1)
    return std::nullopt;
  const QTransform device = painter.deviceTransform();
  if (device.type() > QTransform::TxScale) return std::nullopt;
  const double scale = device.m11();
  // The same positive scale both ways: a pen's width is then the same across every slope.
  if (!(scale > 0) || std::fabs(device.m22() - scale) > 1e-9 * scale) return std::nullopt;
  const double width = pen.isCosmetic() ? pen.widthF() : pen.widthF() * scale;
  if (width <= 1) return PenModel{1, false};
  if (width > kMaxPenPixels) return std::nullopt;
  return PenModel{width, true};
}

}  // namespace

bool drawCoveragePolyline(QPainter& painter, const QPolygonF& line, const QPen& pen) {
  if (line.size() < 2 || line.size() > kMaxPoints) return false;
  const std::optional<PenModel> model = penModel(painter, pen);
  if (!model) return false;
  const QTransform device = painter.deviceTransform();
  const double scale = device.m11();
  auto toDevice = [&](QPointF p) { return QPointF(p.x() * scale + device.dx(), p.y() * scale + device.dy()); };

  // The box of the line in device pixels, and how many pixel steps its segments take.
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  double ink = 0;
  QPointF previous;
  for (qsizetype k = 0; k < line.size(); ++k) {
    const QPointF p = toDevice(line[k]);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
    if (k > 0) ink += std::max(std::fabs(p.x() - previous.x()), std::fabs(p.y() - previous.y()));
    previous = p;
  }
  // The pen reaches half its widest cross-section (a 45 degree slope) past the points.
  const double reach = std::ceil(model->width * M_SQRT2 / 2);
  double left = std::floor(minX) - reach, top = std::floor(minY) - reach;
  double right = std::floor(maxX) + reach, bottom = std::floor(maxY) + reach;
  if (painter.hasClipping()) {
    const QRectF clip = device.mapRect(painter.clipBoundingRect());
    left = std::max(left, std::floor(clip.left()) - 1);
    top = std::max(top, std::floor(clip.top()) - 1);
    right = std::min(right, std::floor(clip.right()) + 1);
    bottom = std::min(bottom, std::floor(clip.bottom()) + 1);
    if (right < left || bottom < top) return true;  // nothing of it shows
  }
  const double width = right - left + 1, height = bottom - top + 1;
  const double minInk = model->geometric ? kMinInkPerPixelWide : kMinInkPerPixel;
  if (width * height > kMaxMaskPixels || ink < minInk * width * height) return false;

  static thread_local CoverageMask mask;
  const QColor color = pen.color();
  const auto alpha = static_cast<float>(color.alphaF());
  // One-pixel passes each blend the colour at its alpha; a wide pen's outline is filled once, so
  // its alpha scales the union of the passes.
  mask.reset(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height),
             model->geometric ? 1.0f : alpha, model->width, model->geometric);
  QPointF a = toDevice(line[0]);
  for (qsizetype k = 1; k < line.size(); ++k) {
    const QPointF b = toDevice(line[k]);
    const double dx = std::fabs(b.x() - a.x()), dy = std::fabs(b.y() - a.y());
    if (dx != 0 || dy != 0) mask.add(a, b);
    a = b;
  }
  mask.finish();
  // The pen's colour premultiplied at each of 256 summed alphas.
  std::array<QRgb, 256> shade{};
  for (int q = 0; q < 256; ++q) {
    const double at = q / 255.0;
    shade[static_cast<size_t>(q)] =
        qRgba(static_cast<int>(std::lround(color.red() * at)), static_cast<int>(std::lround(color.green() * at)),
              static_cast<int>(std::lround(color.blue() * at)), static_cast<int>(std::lround(255 * at)));
  }
  // Kept from line to line and grown, never shrunk, so the memory is not handed back and faulted
  // in again at every line; the box is all written first.
  static thread_local QImage image;
  if (image.width() < mask.width() || image.height() < mask.height()) {
    image = QImage(std::max(image.width(), mask.width()), std::max(image.height(), mask.height()),
                   QImage::Format_ARGB32_Premultiplied);
  }
  mask.resolve(model->geometric ? alpha : 1.0, shade, image);
  // At whole device pixels, unscaled: the mask's pixels are the device's.
  painter.save();
  painter.setWorldTransform(device.inverted() * painter.worldTransform());
  painter.drawImage(QPointF(mask.left(), mask.top()), image, QRectF(0, 0, mask.width(), mask.height()));
  painter.restore();
  return true;
}

}  // namespace quorvane::chart
