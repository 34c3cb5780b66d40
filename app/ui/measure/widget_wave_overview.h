#pragma once
// The waveform of one channel of a record file over a span of time: the detailed form (a line
// chart with labels and tooltips that reloads when its span changes) or the strip (a thin grey
// line, loaded once, under bands for the A-B range, the marks and a cursor).
//
// Loads run as steps on the scheduler, one chunk of at most 65536 frames of every channel per
// step, so a long record never blocks the screen; a load that is no longer the newest, or whose
// view is gone, stops at its next step and changes nothing. Every channel is loaded in one pass,
// so showing another channel is only a redraw.

#include <QLoggingCategory>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chart/pw_spot.h"
#include "app/engine/record/db_record.h"
#include "app/l10n/user_text.h"
#include "app/model/scheduler.h"

class QLabel;
class QStackedLayout;

namespace quorvane {

namespace chart {
class LineChartWidget;
}

Q_DECLARE_LOGGING_CATEGORY(lcWaveOverview)

// The identity of one load of the detailed form.
class LoadingTask {};

class WidgetWaveOverview : public QWidget {
  Q_OBJECT
 public:
  static constexpr int64_t kChunkFrames = 65536;
  static constexpr int kMinColumns = 720;

  struct Options {
    bool isShowSegments = true;
    double rangeA = 0;
    double rangeB = -1;
    // Whether a file that cannot be read is told on the notice bar; a screen with two views of one
    // file lets only one of them tell it.
    bool tellsFailures = true;
  };

  // startTime, endTime: seconds of the record; a negative value means the record's first (last)
  // frame. dataFile: a name in the record folder or an absolute path.
  WidgetWaveOverview(Scheduler& scheduler, std::shared_ptr<DbRecord> record, std::string dataFile, int channel,
                     bool detailed, double startTime, double endTime, Options options, QWidget* parent = nullptr);
  WidgetWaveOverview(Scheduler& scheduler, std::shared_ptr<DbRecord> record, std::string dataFile, int channel,
                     bool detailed, double startTime, double endTime, QWidget* parent = nullptr)
      : WidgetWaveOverview(scheduler, std::move(record), std::move(dataFile), channel, detailed, startTime, endTime,
                           Options{}, parent) {}
  ~WidgetWaveOverview() override;

  // These act only while the view is shown; before that, and once it is gone, they do nothing.
  void setTimeRange(double start, double end);
  void setCursor(double start, double end);
  void setRangeAB(double a, double b);
  void setChannel(int channel);
  // Later loads read this file; nothing is redrawn or reloaded now.
  void setRecordFile(std::shared_ptr<DbRecord> record, std::string dataFile);

  // The strip drawn a quarter turn clockwise, its time running from top to bottom.
  void setQuarterTurn(bool turned);

  int channel() const { return channel_; }
  bool detailed() const { return detailed_; }
  double startTime() const { return startTime_; }
  double endTime() const { return endTime_; }
  double cursorStart() const { return cursorStart_; }
  double cursorEnd() const { return cursorEnd_; }
  double rangeA() const { return rangeA_; }
  double rangeB() const { return rangeB_; }
  bool loaded() const { return loaded_; }
  bool loadFailed() const { return loadFailed_; }
  const std::map<int, std::vector<chart::PwSpot>>& points() const { return points_; }
  // Loads started and not yet ended.
  int runningLoads() const { return runningLoads_; }
  chart::LineChartWidget* chartWidget() const { return chart_; }
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Load;
  // Starts a load; done hears false when it was superseded.
  void startLoad(std::shared_ptr<LoadingTask> token, std::function<void(bool)> done);
  void step(const std::shared_ptr<Load>& load);
  // One chunk of n frames read and thinned into the load's points, from the stored samples or
  // from values made first; the frames read.
  static int64_t thinSamples(Load& load, int64_t n);
  static int64_t thinValues(Load& load, int64_t n);
  static std::function<int64_t(double)> columnOfX(const Load& load);
  // failure: none when the load succeeded; an empty text when it failed without a notice (a file
  // the reader refuses), else the notice.
  void finish(const std::shared_ptr<Load>& load, bool completed, const std::optional<UserText>& failure);
  // The notice for a record file that cannot be read: the record's name and the cause.
  UserText fileFailure(const UserText& cause) const;
  UserText failureNotice(const std::exception& e) const;
  bool superseded(const Load& load) const;
  void redraw();
  int columns() const;

  Scheduler& scheduler_;
  std::shared_ptr<DbRecord> record_;
  std::string dataFile_;
  int channel_;
  const bool detailed_;
  double startTime_;
  double endTime_;
  const bool isShowSegments_;
  double rangeA_;
  double rangeB_;
  bool tellsFailures_;
  double cursorStart_ = 0;
  double cursorEnd_ = -1;
  bool loaded_ = false;
  bool loadFailed_ = false;
  bool shown_ = false;
  bool quarterTurn_ = false;
  std::map<int, std::vector<chart::PwSpot>> points_;
  std::vector<std::shared_ptr<LoadingTask>> tasks_;
  uint64_t loadsStarted_ = 0;
  int runningLoads_ = 0;
  uint64_t stepCount_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  QStackedLayout* stack_;
  QWidget* loading_;
  QLabel* failed_;
  QWidget* blank_;
  QWidget* chartBox_;
  chart::LineChartWidget* chart_;
};

}  // namespace quorvane
