/*
 * Draws a span of a recorded WAV file as a waveform, either as a detailed chart with axes and
 * tooltips or as a thin strip with bands for range, marks and cursor. startLoad() opens the file
 * and works out the span; step() then thins one chunk per turn of the scheduler into a few points
 * per pixel column, and finish() hands the points to redraw(). Only the newest load may deliver,
 * which superseded() decides from loadsStarted_ and tasks_. Queued callbacks hold a weak pointer
 * to alive_, so they do nothing once the widget is gone. Loading begins at the first show.
 */
#include "app/ui/measure/widget_wave_overview.h"

#include <unistd.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>

#include "app/chart/line_chart_widget.h"
#include "app/engine/record/record_path.h"
#include "app/engine/record/wav_reader.h"
#include "app/engine/record/wav_sample_extremes.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/failure_text.h"
#include "app/model/number_text.h"
#include "app/model/preference.h"
#include "app/ui/measure/data_visualizer.h"
#include "app/ui/measure/widget_ring_button.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

// Quiet unless asked for ("quorvane.overview.debug=true" in QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcWaveOverview, "quorvane.overview", QtInfoMsg)

namespace {

// The format must hold exactly one conversion for a double. Text beyond 63 characters is cut off
// by snprintf.
QString printf1(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return QString::fromLatin1(text);
}

QString span(double start, double end) { return QString::number(start) + " -- " + QString::number(end); }

// Whole seconds of the record's length (stop - start), 0 when it runs backwards.
double recordSeconds(const DbRecord& record) {
  // The count is divided by 1e6 and keeps its fraction: 2,500,000 gives 2.5.
  const auto length = record.recordLength();
  return length.count() > 0 ? static_cast<double>(length.count()) / 1e6 : 0.0;
}

// A label at the very end of an axis only when the chart's own text of it is that value.
bool edgeLabelShown(double value, const chart::TitleMeta& meta) {
  // Labels inside the axis pass at once. At the ends, the text is parsed back: a maximum of 0.1234
  // written as "0.12" is 0.0034 off and gets no label, while 0.5 written as "0.5" does.
  if (value != meta.min && value != meta.max) return true;
  std::optional<double> parsed = parseNumber(meta.formattedValue.trimmed().toStdString());
  return parsed && std::fabs(*parsed - value) <= 1e-5;
}

// The thinning keeps a column's first, lowest, highest and last point, but it sees one chunk at a
// time: a column that a chunk boundary cuts gets those points twice. The points of that column
// on both sides of the seam at index `seam` are brought back to its first, lowest, highest and
// last, so a long record keeps a few points per column however many chunks it took.
void mergeSeam(std::vector<chart::PwSpot>& points, size_t seam, const std::function<int64_t(double)>& columnOf) {
  // A seam at 0 is the first chunk, with nothing before it; a seam at the end means the chunk
  // added no points.
  if (seam == 0 || seam >= points.size()) return;
  const int64_t column = columnOf(points[seam].x);
  if (columnOf(points[seam - 1].x) != column) return;
  size_t from = seam - 1;
  while (from > 0 && columnOf(points[from - 1].x) == column) --from;
  size_t to = seam + 1;
  while (to < points.size() && columnOf(points[to].x) == column) ++to;
  // Four points or fewer are already what the merge would leave at most.
  if (to - from <= 4) return;
  const chart::PwSpot first = points[from];
  const chart::PwSpot last = points[to - 1];
  chart::PwSpot lowest = first, highest = first;
  for (size_t i = from; i < to; ++i) {
    // NaN values are passed over; when the first point is NaN, the isnan tests let the first real
    // value replace it as both lowest and highest.
    const chart::PwSpot& p = points[i];
    if (std::isnan(p.y)) continue;
    if (std::isnan(highest.y) || p.y > highest.y) highest = p;
    if (std::isnan(lowest.y) || p.y < lowest.y) lowest = p;
  }
  std::vector<chart::PwSpot> kept{first};
  // A point that plays two parts, such as a first point that is also the lowest, is kept once.
  // Eight points around a seam therefore become between one and four.
  for (const chart::PwSpot& p : {lowest, highest, last}) {
    if (std::find(kept.begin(), kept.end(), p) == kept.end()) kept.push_back(p);
  }
  // The lowest and highest were added in order of value, but the line is drawn in order of x. The
  // first point already stands in front and is left out of the sort.
  std::sort(kept.begin() + 1, kept.end(), [](const chart::PwSpot& a, const chart::PwSpot& b) { return a.x < b.x; });
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(from), points.begin() + static_cast<std::ptrdiff_t>(to));
  points.insert(points.begin() + static_cast<std::ptrdiff_t>(from), kept.begin(), kept.end());
}

// Whether the thinning may find a channel's extremes among its stored samples: the factor to
// values keeps distinct samples distinct and in order (reversed when it is negative).
bool keepsOrder(double scale) { return std::isnormal(scale) && std::fabs(scale) < 0x1p900; }

// A channel that holds one value all along has no range of its own: the chart would put it on its
// bottom edge with no labels. It gets a tenth of its value above and below it (0.1 around zero),
// so it is drawn as a flat line at its value, halfway up, between labels. Any other channel keeps
// the range of its points.
std::optional<std::pair<double, double>> flatRange(const std::vector<chart::PwSpot>& points) {
  std::optional<double> value;
  for (const chart::PwSpot& p : points) {
    if (std::isnan(p.y)) continue;
    if (!value) {
      value = p.y;
    } else if (p.y != *value) {
      return std::nullopt;
    }
  }
  // No points, or only NaN, give no range, and neither does an infinite value.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // A steady 5 gives 4.5 to 5.5. The test below also catches a value so small that a tenth of it
  // rounds to zero.
  double margin = std::fabs(*value) / 10;
  if (!(margin > 0)) margin = 0.1;
  const double low = *value - margin;
  const double high = *value + margin;
  if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
  return std::pair{low, high};
}

}  // namespace

// The state of one load between two turns of the scheduler. The queued callback shares ownership
// of it, so it lives as long as a step is pending. first, total, chunk and offset count frames;
// offset is relative to first and runs from 0 up to total. The points are gathered here and not in
// the widget, so the old waveform stays on screen until the new one is complete.
struct WidgetWaveOverview::Load {
  std::shared_ptr<LoadingTask> token;  // null for the first load
  uint64_t sequence = 0;
  QString span;
  std::unique_ptr<WavReader> reader;
  std::vector<CalibrationTransducer> transducers;
  int64_t rate = 0;
  int64_t first = 0;
  int64_t total = 0;
  int64_t chunk = 0;
  int64_t offset = 0;
  int columns = kMinColumns;
  std::vector<double> scales;  // per channel, stored sample to value
  // Thinned on the stored samples; otherwise the values are made first, into buffers.
  bool fromSamples = false;
  std::vector<std::vector<double>> buffers;   // one per channel, reused for every chunk
  std::vector<wav::SampleExtremes> extremes;  // one per channel of the file
  std::map<int, std::vector<chart::PwSpot>> points;
  std::function<void(bool)> done;
};

// Sets up the pages of the stack: loading, failed, chart and blank. The blank one is current while
// the view is turned, when paintEvent() draws the chart itself. No file is touched here.
WidgetWaveOverview::WidgetWaveOverview(Scheduler& scheduler, std::shared_ptr<DbRecord> record, std::string dataFile,
                                       int channel, bool detailed, double startTime, double endTime, Options options,
                                       QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      record_(std::move(record)),
      dataFile_(std::move(dataFile)),
      channel_(channel),
      detailed_(detailed),
      startTime_(startTime),
      endTime_(endTime),
      isShowSegments_(options.isShowSegments),
      rangeA_(options.rangeA),
      rangeB_(options.rangeB),
      tellsFailures_(options.tellsFailures) {
  setObjectName(QStringLiteral("overview"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  auto* loadingBox = new QWidget(this);
  auto* spinner = new Spinner(scheduler_, loadingBox);
  spinner->setObjectName(QStringLiteral("overview.loading"));
  auto* loadingLayout = new QHBoxLayout(loadingBox);
  loadingLayout->setContentsMargins(0, 0, 0, 0);
  loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
  loading_ = loadingBox;
  failed_ = new QLabel(tr2("Record file load failed!", "加载数据文件失败！"), this);
  failed_->setObjectName(QStringLiteral("overview.failed"));
  failed_->setAlignment(Qt::AlignCenter);
  chart_ = new chart::LineChartWidget(this);
  chart_->setObjectName(QStringLiteral("overview.chart"));
  chart_->setAnimationDuration(0);
  stack_->addWidget(loading_);
  stack_->addWidget(failed_);
  chartBox_ = new QWidget(this);
  auto* boxLayout = new QVBoxLayout(chartBox_);
  if (detailed_) {
    boxLayout->setContentsMargins(16, 8, 24, 16);
  } else {
    boxLayout->setContentsMargins(0, 0, 0, 0);
  }
  boxLayout->addWidget(chart_);
  stack_->addWidget(chartBox_);
  blank_ = new QWidget(this);
  stack_->addWidget(blank_);
  stack_->setCurrentWidget(loading_);
}

// Releasing alive_ is what tells callbacks still queued in the scheduler that this is no longer
// valid.
WidgetWaveOverview::~WidgetWaveOverview() = default;

QSize WidgetWaveOverview::sizeHint() const { return detailed_ ? QSize(720, 240) : QSize(720, 32); }

// A load reads this once at its start, so all its chunks share one column grid even if the widget
// is resized meanwhile.
int WidgetWaveOverview::columns() const { return std::max(width(), kMinColumns); }

void WidgetWaveOverview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows keep the points already loaded. Until the first one, the setters for time range,
  // cursor, A/B range and channel return without effect.
  if (shown_) return;
  shown_ = true;
  startLoad(nullptr, nullptr);
}

void WidgetWaveOverview::setQuarterTurn(bool turned) {
  if (quarterTurn_ == turned) return;
  quarterTurn_ = turned;
  // Turned, the chart is painted from its image: it stays out of the layout and off the screen.
  if (turned) {
    chartBox_->layout()->removeWidget(chart_);
    // Changing the parent hides a widget, hence the show() in both branches. The attribute is set
    // before that show(), so the chart does not appear beside its painted image.
    chart_->setParent(this);
    chart_->setAttribute(Qt::WA_DontShowOnScreen);
    chart_->show();
  } else {
    chart_->setAttribute(Qt::WA_DontShowOnScreen, false);
    chart_->setParent(chartBox_);
    chartBox_->layout()->addWidget(chart_);
    chart_->show();
  }
  // Turning does not resize this widget, so no resize event would come; the call with null gives
  // the chart its swapped size.
  resizeEvent(nullptr);
  redraw();
}

void WidgetWaveOverview::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  // The chart is laid out as if unturned: a widget 300 wide and 800 high needs a chart of 800 by
  // 300.
  if (quarterTurn_) chart_->resize(height(), width());
}

void WidgetWaveOverview::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // While loading or after a failure another page is current, and the chart must not be painted
  // over it.
  if (!quarterTurn_ || stack_->currentWidget() != blank_) return;
  QPainter p(this);
  // Moves the origin to the top right corner and turns clockwise, so the chart's point (x, y)
  // lands at (width - y, x): time runs downwards and the chart's top edge lies at the right.
  p.translate(width(), 0);
  p.rotate(90);
  chart_->paintChart(p);
}

void WidgetWaveOverview::setTimeRange(double start, double end) {
  if (!shown_) return;
  qCDebug(lcWaveOverview).noquote() << "Set" << span(start, end);
  startTime_ = start;
  endTime_ = end;
  // Shows the new range at once with the points at hand. The thin form stops after this: it keeps
  // its points and uses the start only to shift the cursor band.
  redraw();
  if (!detailed_) return;
  auto token = std::make_shared<LoadingTask>();
  // The token has to be the last in tasks_ before startLoad() runs, because superseded() compares
  // against it and would otherwise end the load at once. Adding it also makes any earlier load
  // with a token stale.
  tasks_.push_back(token);
  const QString text = span(start, end);
  qCDebug(lcWaveOverview).noquote() << "Load:" << text;
  std::weak_ptr<int> alive = alive_;
  startLoad(token, [this, alive, token, text](bool completed) {
    if (alive.expired()) return;
    qCDebug(lcWaveOverview).noquote() << (completed ? "Loaded:" : "Cancel:") << text;
    tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), token), tasks_.end());
  });
}

void WidgetWaveOverview::setCursor(double start, double end) {
  if (!shown_) return;
  cursorStart_ = start;
  cursorEnd_ = end;
  redraw();
}

void WidgetWaveOverview::setRangeAB(double a, double b) {
  if (!shown_) return;
  rangeA_ = a;
  rangeB_ = b;
  redraw();
}

// Needs no new load: the points of the other loaded channels are kept in points_. A channel
// without an entry there gives an empty chart.
void WidgetWaveOverview::setChannel(int channel) {
  if (!shown_ || channel == channel_) return;
  channel_ = channel;
  redraw();
}

// Only stores the new source. A load under way goes on with the file it has open; the next
// startLoad() opens the new one.
void WidgetWaveOverview::setRecordFile(std::shared_ptr<DbRecord> record, std::string dataFile) {
  record_ = std::move(record);
  dataFile_ = std::move(dataFile);
}

bool WidgetWaveOverview::superseded(const Load& load) const {
  // Only the newest load may set the points; a load with a token also ends when its token is
  // no longer the last one given.
  if (load.sequence != loadsStarted_) return true;
  return load.token && (tasks_.empty() || tasks_.back() != load.token);
}

// Prepares a load and queues its first chunk. Each way out that does not queue a step goes through
// finish(), which balances the count in runningLoads_, closes the reader and calls done. That can
// happen before this returns, so a caller must be ready for done at once.
void WidgetWaveOverview::startLoad(std::shared_ptr<LoadingTask> token, std::function<void(bool)> done) {
  auto load = std::make_shared<Load>();
  load->token = std::move(token);
  load->sequence = ++loadsStarted_;
  load->done = std::move(done);
  load->span = span(startTime_, endTime_);
  ++runningLoads_;
  if (superseded(*load)) {
    finish(load, false, {});
    return;
  }
  try {
    const RecordFilePath file = resolveRecordFile(dataFile_);
    if (!file.ok()) {
      qWarning("waveform: %s", file.error.c_str());
      finish(load, true, fileFailure({"is not inside the record folder", "不在记录文件夹内"}));
      return;
    }
    const std::string path = file.path;
    load->reader = std::make_unique<WavReader>();
    if (!load->reader->open(path)) {
      // A file that is not there, cannot be read or is no file is an error the user hears of;
      // one that the reader refuses only fails the view. (Never opened to find out: a pipe
      // would block.)
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), R_OK) != 0) {
        qWarning("waveform: %s", load->reader->error().c_str());
        finish(load, true, fileFailure(load->reader->reason()));
        return;
      }
      // An empty text is still a failure: the optional has a value, so finish() shows the failed
      // page, but with nothing to say it raises no notification. The {} passed elsewhere is no
      // failure at all.
      finish(load, true, UserText{});
      return;
    }
    WavReader& reader = *load->reader;
    if (record_) load->transducers = record_->transducers;
    load->rate = reader.sampleRate;
    load->columns = columns();
    const int64_t frames = reader.frames();
    const auto toFrame = [&](double seconds) {
      // At 48000 frames a second, 1.5 s is frame 72000. The comparison is made in floating point
      // before the cast, since a huge time would not fit the integer.
      const double f = std::trunc(seconds * static_cast<double>(load->rate));
      return f >= static_cast<double>(frames) ? frames : static_cast<int64_t>(f);
    };
    // A negative start means the beginning of the file and a negative end means its last frame.
    load->first = startTime_ >= 0 ? toFrame(startTime_) : 0;
    const int64_t last = endTime_ >= 0 ? toFrame(endTime_) : frames;
    load->total = std::min(frames, last) - load->first;
    // A length of 0, as when the span starts at the end of the file, is allowed: step() finishes
    // at once with empty point lists. The throw ends in the handler below, which tells its own
    // text to the user.
    if (load->total < 0) {
      throw UserTextError("The span ends at " + std::to_string(endTime_) + " s, before its start at " +
                              std::to_string(startTime_) + " s.",
                          {"The span to show ends before it starts.", "显示范围的结束早于开始。"});
    }
    load->chunk = std::min(load->total, kChunkFrames);
    // When the record and the file disagree on the number of channels the smaller count is used,
    // so no channel is asked for that the file lacks.
    const int channels =
        std::max(0, record_ ? static_cast<int>(std::min<int64_t>(record_->chs, reader.channels)) : reader.channels);
    load->fromSamples = true;
    // Covers all channels of the file, also those not shown, because the search for extremes runs
    // over whole frames. A single factor that does not keep order sends all channels the way of
    // thinValues().
    for (int c = 0; c < reader.channels; ++c) {
      load->scales.push_back(reader.scaleFor(c, load->transducers));
      load->fromSamples = load->fromSamples && keepsOrder(load->scales.back());
    }
    if (load->fromSamples) {
      load->extremes.resize(static_cast<size_t>(reader.channels));
    } else {
      load->buffers.assign(static_cast<size_t>(reader.channels), std::vector<double>(static_cast<size_t>(load->chunk)));
    }
    // Indexing creates the empty list, so each channel has an entry even when no sample is read.
    for (int c = 0; c < channels; ++c) load->points[c];
  } catch (const std::exception& e) {
    qWarning("waveform: %s", e.what());
    finish(load, true, failureNotice(e));
    return;
  }
  std::weak_ptr<int> alive = alive_;
  // The first chunk is queued like the others, so showing the widget does not wait for any
  // thinning.
  scheduler_.post([this, alive, load] {
    if (alive.expired()) return;
    step(load);
  });
}

// Handles one chunk and queues the next, which lets the interface react between chunks. Staleness
// is checked first, so an outdated load reads at most the chunk it is in.
void WidgetWaveOverview::step(const std::shared_ptr<Load>& load) {
  if (superseded(*load)) {
    finish(load, false, {});
    return;
  }
  if (load->offset >= load->total) {
    finish(load, true, {});
    return;
  }
  try {
    const int64_t n = std::min(load->chunk, load->total - load->offset);
    qCDebug(lcWaveOverview).noquote()
        << "loading..." << ++stepCount_ << "at"
        << std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.steadyNow().time_since_epoch()).count()
        << "ms:" << n << "frames";
    const int64_t read = load->fromSamples ? thinSamples(*load, n) : thinValues(*load, n);
    // No frames although some were expected: the load counts as complete with the points gathered
    // so far, instead of asking for the same frames again for ever.
    if (read <= 0) {
      finish(load, true, {});
      return;
    }
    // Advances by what was read, not by what was asked, so a short read leaves no gap.
    load->offset += read;
  } catch (const std::exception& e) {
    qWarning("waveform: %s", e.what());
    finish(load, true, failureNotice(e));
    return;
  }
  std::weak_ptr<int> alive = alive_;
  scheduler_.post([this, alive, load] {
    if (alive.expired()) return;
    step(load);
  });
}

// The thinning's own column of an index, found back from a point's x.
std::function<int64_t(double)> WidgetWaveOverview::columnOfX(const Load& load) {
  const double rate = static_cast<double>(load.rate);
  // With a single frame, total - 1 would be 0 and the division below would fail.
  const double lastIndex = load.total > 1 ? static_cast<double>(load.total - 1) : 1.0;
  const int columns = load.columns;
  return [rate, lastIndex, columns](double px) {
    // Rounding undoes the division by the rate that made x. For 10001 frames at 1000 a second and
    // 800 columns, x = 5 is index 5000 and column 5000 / 10000 * 800 = 400. The last index gives
    // 800, a column of its own.
    const double index = std::round(px * rate);
    return static_cast<int64_t>(index / lastIndex * columns);
  };
}

// Thins a chunk straight from the stored bytes and converts only the samples asked for through
// value. Returns the number of whole frames read.
int64_t WidgetWaveOverview::thinSamples(Load& load, int64_t n) {
  WavReader& reader = *load.reader;
  const std::span<const unsigned char> frames = reader.readRaw(load.first + load.offset, n);
  const auto align = static_cast<size_t>(reader.blockAlign);
  const int64_t read = static_cast<int64_t>(frames.size() / align);
  if (read <= 0) return read;
  const double rate = static_cast<double>(load.rate);
  const auto x = [rate](int64_t k) { return static_cast<double>(k) / rate; };
  const auto value = [&](int c, int64_t i) {
    return reader.sampleAt(frames.data() + static_cast<size_t>(i) * align, c) * load.scales[static_cast<size_t>(c)];
  };
  // Finds the extremes of a run for all channels in one pass. The results count from the start of
  // the run, so from is added to make them positions in the chunk.
  const auto extremes = [&](int64_t from, int64_t to, std::span<ui::DataVisualizer::RunExtremes> runs) {
    wav::findSampleExtremes(frames.data() + static_cast<size_t>(from) * align, to - from, reader.bitsPerSample,
                            reader.channels, load.extremes);
    for (size_t c = 0; c < runs.size(); ++c) {
      const wav::SampleExtremes& e = load.extremes[c];
      // A negative factor turns the lowest sample into the highest value.
      runs[c] = load.scales[c] > 0 ? ui::DataVisualizer::RunExtremes{from + e.lowest, from + e.highest}
                                   : ui::DataVisualizer::RunExtremes{from + e.highest, from + e.lowest};
    }
  };
  // The points' channels are 0 .. count - 1, in order.
  std::vector<std::vector<chart::PwSpot>*> lists;
  std::vector<size_t> seams;
  for (auto& [c, list] : load.points) {
    lists.push_back(&list);
    // The list's length before the chunk is added is the seam that mergeSeam() needs afterwards.
    seams.push_back(list.size());
  }
  ui::DataVisualizer::generateSpotsLinearOfSeries(read, load.offset, load.total, x, load.columns, value, extremes,
                                                  lists);
  // With 800 columns this starts above 3200 frames. Up to that there are no more than four frames
  // to a column on average, and the points are left as they are.
  if (load.total > 4 * static_cast<int64_t>(load.columns)) {
    const auto columnOf = columnOfX(load);
    for (size_t c = 0; c < lists.size(); ++c) mergeSeam(*lists[c], seams[c], columnOf);
  }
  return read;
}

// Used when a factor does not keep the order of samples: the chunk is converted to values first
// and the extremes are sought among those. The spans are cut to n because the last chunk may be
// shorter than the buffers, and only the part actually read is passed on.
int64_t WidgetWaveOverview::thinValues(Load& load, int64_t n) {
  std::vector<std::span<double>> destinations;
  for (auto& buffer : load.buffers) destinations.emplace_back(buffer.data(), static_cast<size_t>(n));
  const int64_t read = load.reader->readAsValues(destinations, load.first + load.offset, n, load.transducers);
  if (read <= 0) return read;
  const double rate = static_cast<double>(load.rate);
  const auto x = [rate](int64_t k) { return static_cast<double>(k) / rate; };
  std::vector<chart::PwSpot> cursorPoints;
  const auto columnOf = columnOfX(load);
  const bool thinned = load.total > 4 * static_cast<int64_t>(load.columns);
  for (auto& [c, list] : load.points) {
    const size_t seam = list.size();
    ui::DataVisualizer::generateSpotsLinear(
        std::span<const double>(load.buffers[static_cast<size_t>(c)].data(), static_cast<size_t>(read)), read,
        load.offset, load.total, {}, x, load.columns, list, cursorPoints);
    if (thinned) mergeSeam(list, seam, columnOf);
  }
  return read;
}

UserText WidgetWaveOverview::fileFailure(const UserText& cause) const {
  const std::string name = record_ ? record_->name : std::filesystem::path(dataFile_).filename().string();
  return fillText({"The file of the record \"%1\" %2", "记录“%1”的文件%2"}, {name, cause});
}

// A UserTextError already carries words for the user and is told as it is; any other exception is
// wrapped in a sentence that names the record.
UserText WidgetWaveOverview::failureNotice(const std::exception& e) const {
  if (const auto* told = dynamic_cast<const UserTextError*>(&e)) return told->text();
  return fileFailure(fillText({"cannot be read: %1", "无法读取：%1"}, {failureText(e)}));
}

void WidgetWaveOverview::finish(const std::shared_ptr<Load>& load, bool completed,
                                const std::optional<UserText>& failure) {
  if (load->reader) load->reader->close();
  load->reader.reset();
  --runningLoads_;
  // Decided before done runs, because done takes the token out of tasks_ and superseded() would
  // then call this load outdated. A cancelled load changes neither the points nor the page shown.
  const bool current = completed && !superseded(*load);
  if (failure && !failure->empty() && tellsFailures_) WidgetNotification::show(this, tr2(*failure));
  if (current) {
    loaded_ = true;
    loadFailed_ = failure.has_value();
    // After a failure the earlier points stay in place, and a later successful load clears the
    // flag and replaces them.
    if (!loadFailed_) points_ = std::move(load->points);
    redraw();
  }
  if (load->done) load->done(current);
}

// GCC 12 at -O3 takes the empty optional members of the designated-initialiser chart records
// below for uninitialised; they are all initialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void WidgetWaveOverview::redraw() {
  // Before the first result, and after a failure, only the page is switched; the chart keeps the
  // data it had.
  if (!loaded_) {
    stack_->setCurrentWidget(loading_);
    update();
    return;
  }
  if (loadFailed_) {
    stack_->setCurrentWidget(failed_);
    update();
    return;
  }
  using namespace chart;
  LineChartBarData::Spots spots;
  auto it = points_.find(channel_);
  std::vector<LineChartBarData> lines;
  if (it != points_.end()) {
    lines.emplace_back(LineChartBarData::Args{.spots = it->second,
                                              .color = detailed_ ? KXTheme::waveDetailed : KXTheme::waveThinned,
                                              .lineWidth = 0.5,
                                              .dots = PwDotData{.show = false}});
  }
  LineChartData::Args args;
  if (detailed_ && it != points_.end()) {
    // Only the detailed form widens a flat channel's range; without a range here the chart is
    // given no limits of its own.
    if (const auto range = flatRange(it->second)) {
      args.minY = range->first;
      args.maxY = range->second;
    }
  }
  args.lineBarsData = std::move(lines);
  if (detailed_) {
    PwTitlesData titles;
    titles.topTitles = AxisTitles{};
    titles.rightTitles = AxisTitles{};
    titles.leftTitles = AxisTitles{
        .sideTitles = SideTitles(SideTitles::Args{.showTitles = true,
                                                  .getTitlesWidget = GetTitle([](double value, const TitleMeta& meta) {
                                                    SideTitle title;
                                                    if (edgeLabelShown(value, meta)) title.text = printf1("%g", value);
                                                    // Small enough that "-200000" fits the reserved width.
                                                    title.style.fontSize = 10;
                                                    title.space = 5;
                                                    return title;
                                                  }),
                                                  .reservedSize = 50})};
    titles.bottomTitles =
        AxisTitles{.sideTitles = SideTitles(SideTitles::Args{
                       .showTitles = true, .getTitlesWidget = GetTitle([](double value, const TitleMeta& meta) {
                                             SideTitle title;
                                             if (edgeLabelShown(value, meta)) title.text = meta.formattedValue;
                                             return title;
                                           })})};
    args.titles = titles;
    LineTouchData touch;
    touch.tooltipData.tooltipBgColor = KXTheme::tooltipFill;
    touch.tooltipData.tooltipItemsBuilder = TooltipItemsBuilder([](const std::vector<LineBarSpot>& touched) {
      std::vector<std::optional<LineTooltipItem>> items;
      // One entry per touched spot, in the same order. Four significant digits turn 1234.56 into
      // "1235".
      for (const LineBarSpot& spot : touched) {
        items.push_back(LineTooltipItem{
            .text = printf1("%.4g", spot.y()),
            .textStyle = ChartTextStyle{.color = KXTheme::tooltipText, .fontSize = 14, .fontWeight = 700}});
      }
      return items;
    });
    args.lineTouchData = touch;
  } else {
    PwTitlesData titles;
    titles.show = false;
    titles.leftTitles = titles.topTitles = titles.rightTitles = titles.bottomTitles = AxisTitles{};
    args.titles = titles;
    args.border = PwBorderData{.show = false};
    args.gridData = PwGridData(PwGridData::Args{.show = false});
    LineTouchData touch;
    touch.enabled = false;
    args.lineTouchData = touch;
    RangeAnnotations bands;
    const double length = record_ ? recordSeconds(*record_) : 0.0;
    if (isShowSegments_) {
      // Negative ends are open: A falls back to 0 and B to the record's length, so -1 and -1 on a
      // 60 s record mark 0 to 60.
      const double a = rangeA_ < 0 ? 0.0 : rangeA_;
      const double b = rangeB_ < 0 ? length : rangeB_;
      bands.verticalRanges.push_back({.x1 = a, .x2 = b, .color = KXTheme::rangeBand});
      // Marks have a width in seconds that grows with the record, so they cover about the same
      // share of the strip: 2 s on a record of 500.7 s.
      const double markWidth = std::trunc(length) / 250.0;
      if (record_) {
        for (const auto& mark : record_->segments) {
          if (!mark) continue;
          bands.verticalRanges.push_back(
              {.x1 = mark->time, .x2 = mark->time + markWidth, .color = KXTheme::segmentMark});
        }
      }
    }
    // The points count from the start of the loaded span, while the cursor is given in file time.
    // With a start of 10, a cursor from 12 to 13 is drawn from 2 to 3. A negative start means 0
    // and shifts nothing.
    const double shift = startTime_ > 0 ? startTime_ : 0.0;
    // A cursor whose end lies before its start is not drawn.
    if (cursorEnd_ >= cursorStart_) {
      bands.verticalRanges.push_back(
          {.x1 = cursorStart_ - shift, .x2 = cursorEnd_ - shift, .color = KXTheme::cursorBand});
    }
    // A dense signal fills every pixel of the thin strip: the bands go over its line.
    bands.onTop = true;
    args.rangeAnnotations = bands;
  }
  chart_->setData(LineChartData(std::move(args)));
  // The turned view shows the blank page, and the update() below makes paintEvent() draw the
  // chart's new data over it.
  stack_->setCurrentWidget(quarterTurn_ ? blank_ : chartBox_);
  update();
}

#pragma GCC diagnostic pop

}  // namespace quorvane
