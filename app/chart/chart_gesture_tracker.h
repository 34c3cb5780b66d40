#pragma once
// Turns the pointer input of a chart's plotting area into chart touch events. A press may become
// a tap (released in place), a pan (moved past the drag distance) or a long press (held for
// 500 ms); a mouse moving without a button hovers. Only the left button counts. The widget feeds
// it Qt's input and a timer; the tracker itself keeps no clock, so tests drive it as a table.

#include <QPointF>
#include <vector>

#include "app/chart/pw_touch_event.h"

namespace quorvane::chart {

class ChartGestureTracker {
 public:
  static constexpr int kLongPressMs = 500;

  explicit ChartGestureTracker(double dragDistance = 10) : dragDistance_(dragDistance) {}

  using Events = std::vector<PwTouchEvent>;

  Events press(QPointF position);
  // A move with the left button down after a press, or a hover without a button.
  Events move(QPointF position, bool buttonDown);
  Events release(QPointF position);
  // The press has been held for kLongPressMs without becoming a pan.
  Events longPressTimeout();
  Events enter(QPointF position);
  Events leave(QPointF position);
  // The input was taken away (focus, grab or visibility lost): what was under way is given up.
  Events cancel();

  // Whether the long-press timer should be running.
  bool waitsForLongPress() const { return state_ == State::pressed; }
  bool isPressed() const { return state_ != State::idle; }

 private:
  enum class State { idle, pressed, panning, longPressing };

  double dragDistance_;
  State state_ = State::idle;
  QPointF pressPosition_;
  QPointF lastPosition_;
};

}  // namespace quorvane::chart
