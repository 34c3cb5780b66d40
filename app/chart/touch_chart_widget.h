#pragma once
// The part every touch chart view shares: the caller's data, the same data with the view's own
// touch handler installed (the target), what is painted (the target, or a frame of the
// animation toward it, with the touched markers and tooltips applied), the caller's touch
// callback and the animation between data.
//
// `Data` is a chart record whose touch settings sit in the member `TouchMember` (enabled,
// touchCallback, handleBuiltInTouches); `Response` is what the chart answers for a point.

#include <QVariantAnimation>
#include <optional>
#include <utility>

#include "app/chart/base_chart_widget.h"
#include "app/chart/chart_callback.h"
#include "app/chart/chart_lerp.h"

namespace quorvane::chart {

template <typename Data, typename Response, auto TouchMember>
class TouchChartWidget : public BaseChartWidget {
 public:
  using TouchCallback = Callback<void(const PwTouchEvent&, const std::optional<Response>&)>;

  void setData(Data data) {
    data_ = std::move(data);
    rebuild(true);
  }
  const Data& data() const { return data_; }
  // What is painted: the data (or the animation's current frame) with the touched markers and
  // tooltips applied.
  const Data& shownData() const { return shown_; }
  // The animation's target with the touched markers and tooltips applied.
  const Data& targetData() const { return targetShown_; }
  // Counts the repaints asked for, so that callers can see equal data cost nothing.
  int repaintRequests() const { return repaintRequests_; }

  // The time new data takes to replace the shown data, in milliseconds; 0 (the default) shows
  // new data at once. Frames in between are interpolated on the Qt animation clock.
  void setAnimationDuration(int milliseconds) {
    duration_ = std::max(0, milliseconds);
    if (duration_ == 0) finishAnimation();
  }
  int animationDuration() const { return duration_; }
  // The running animation, for callers that drive or inspect it (its value runs from 0 to 1).
  QVariantAnimation& animation() { return animation_; }

 protected:
  explicit TouchChartWidget(QWidget* parent) : BaseChartWidget(parent), animation_(this) {
    builtInCallback_ = TouchCallback([this](const PwTouchEvent& event, const std::optional<Response>& response) {
      handleBuiltInTouch(event, response);
    });
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant&) {
      if (!rebuilding_ && animation_.state() == QAbstractAnimation::Running) rebuild(false);
    });
    QObject::connect(&animation_, &QVariantAnimation::finished, this, [this] {
      if (!rebuilding_) rebuild(false);
    });
    // Empty data with the view's handler, as rebuild would make it (no touched state yet).
    (target_.*TouchMember).touchCallback = builtInCallback_;
    frame_ = shown_ = targetShown_ = target_;
  }

  // Whether the view keeps the touched state itself for this data.
  virtual bool installsBuiltInTouch(const Data& data) const {
    const auto& touch = data.*TouchMember;
    return touch.enabled && touch.handleBuiltInTouches;
  }
  // The data with the view's touched state applied.
  virtual Data withTouchedIndicators(const Data& data) const = 0;
  // Takes the touched state from an event and its response.
  virtual void applyTouch(const PwTouchEvent& event, const std::optional<Response>& response) = 0;
  // The chart's answer for a point of the plotting area.
  virtual Response responseAt(QPointF point, QSizeF plotSize) = 0;

  const AxisChartData& scaffoldData() const override { return target_; }

  bool hasTouchCallback() const override { return static_cast<bool>((target_.*TouchMember).touchCallback); }

  void dispatchTouch(const PwTouchEvent& event, QSizeF plotSize) override {
    // Copied: the callback may replace the data it came from.
    const TouchCallback callback = (target_.*TouchMember).touchCallback;
    if (!callback) return;
    std::optional<Response> response;
    if (event.localPosition) response = responseAt(*event.localPosition, plotSize);
    callback(event, response);
  }

 private:
  // The data with the view's own handler in place of the caller's callback. No side effects.
  Data withBuiltInTouch(const Data& data) const {
    if (!installsBuiltInTouch(data)) return data;
    Data copy = data;
    (copy.*TouchMember).touchCallback = builtInCallback_;
    return copy;
  }

  void handleBuiltInTouch(const PwTouchEvent& event, const std::optional<Response>& response) {
    // Copied: a caller that sets new data from its callback replaces the remembered one, and
    // with it the closure that is running.
    const TouchCallback caller = callerCallback_;
    if (caller) caller(event, response);
    applyTouch(event, response);
    rebuild(false);
  }

  void finishAnimation() {
    if (animation_.state() != QAbstractAnimation::Stopped) animation_.stop();
    rebuild(false);
  }

  void rebuild(bool newData) {
    // The callback is remembered from the last data whose touch the view handles itself.
    if (newData && installsBuiltInTouch(data_)) callerCallback_ = (data_.*TouchMember).touchCallback;
    Data target = withBuiltInTouch(data_);
    const bool targetChanged = !(target == target_);
    const bool running = animation_.state() == QAbstractAnimation::Running;
    if (newData && targetChanged && duration_ > 0) {
      // From the frame shown at this moment to the new data.
      begin_ = frame_;
      target_ = std::move(target);
      rebuilding_ = true;
      animation_.stop();
      animation_.setDuration(duration_);
      animation_.start();
      rebuilding_ = false;
      frame_ = begin_;
    } else {
      target_ = std::move(target);
      if (running && duration_ > 0) {
        frame_ = lerp(begin_, target_, animation_.currentValue().toDouble());
      } else {
        frame_ = target_;
      }
    }
    Data shown = withTouchedIndicators(frame_);
    Data targetShown = withTouchedIndicators(target_);
    const bool changed = targetChanged || !(shown == shown_) || !(targetShown == targetShown_);
    shown_ = std::move(shown);
    targetShown_ = std::move(targetShown);
    if (changed) {
      ++repaintRequests_;
      requestRepaint();
    }
  }

  Data data_{};
  Data target_{};
  Data begin_{};
  Data frame_{};
  Data shown_{};
  Data targetShown_{};
  TouchCallback callerCallback_{};
  TouchCallback builtInCallback_{};
  QVariantAnimation animation_;
  int duration_ = 0;
  bool rebuilding_ = false;
  int repaintRequests_ = 0;
};

}  // namespace quorvane::chart
