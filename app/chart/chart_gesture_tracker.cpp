/*
 * Implements the gesture state machine: press arms it, and then a long enough move, the timeout or
 * a release decides between pan, long press and tap. Each call returns its events in delivery
 * order, giving up the losing gestures before the winner reports. release and cancel always return
 * to idle.
 */
#include "app/chart/chart_gesture_tracker.h"

#include <QLineF>

namespace quorvane::chart {
namespace {

PwTouchEvent at(PwTouchEventKind kind, QPointF position, QPointF delta = {}) {
  return PwTouchEvent{kind, position, delta};
}
PwTouchEvent without(PwTouchEventKind kind) { return PwTouchEvent{kind, std::nullopt, {}}; }

}  // namespace

using K = PwTouchEventKind;

ChartGestureTracker::Events ChartGestureTracker::press(QPointF position) {
  // Closes any gesture still under way, so its ending events precede the new press.
  Events events = cancel();
  state_ = State::pressed;
  pressPosition_ = lastPosition_ = position;
  events.push_back(at(K::panDown, position));
  events.push_back(at(K::tapDown, position));
  return events;
}

ChartGestureTracker::Events ChartGestureTracker::move(QPointF position, bool buttonDown) {
  Events events;
  if (!buttonDown || state_ == State::idle) {
    if (state_ == State::idle) events.push_back(at(K::pointerHover, position));
    return events;
  }
  const QPointF delta = position - lastPosition_;
  switch (state_) {
    case State::pressed:
      // With a drag distance of 10 and a press at (0, 0), a move to (6, 0) yields nothing, and one
      // to (12, 0) starts the pan at (0, 0) with a delta of (12, 0). Going on to (15, 0) then
      // gives (3, 0). A distance of exactly 10 is still a press.
      if (QLineF(pressPosition_, position).length() <= dragDistance_) return events;
      // The drag wins: the tap and the long press are given up.
      state_ = State::panning;
      events.push_back(without(K::tapCancel));
      events.push_back(at(K::panStart, pressPosition_));
      events.push_back(at(K::panUpdate, position, position - pressPosition_));
      break;
    case State::panning: events.push_back(at(K::panUpdate, position, delta)); break;
    case State::longPressing: events.push_back(at(K::longPressMoveUpdate, position, delta)); break;
    case State::idle: break;
  }
  lastPosition_ = position;
  return events;
}

ChartGestureTracker::Events ChartGestureTracker::release(QPointF position) {
  Events events;
  switch (state_) {
    case State::pressed:
      // The tap wins; the possible drag is given up first so that the tap's result stands.
      events.push_back(without(K::panCancel));
      events.push_back(at(K::tapUp, position));
      break;
    case State::panning: events.push_back(without(K::panEnd)); break;
    case State::longPressing: events.push_back(at(K::longPressEnd, position)); break;
    case State::idle: break;
  }
  state_ = State::idle;
  return events;
}

ChartGestureTracker::Events ChartGestureTracker::longPressTimeout() {
  // A timeout arriving after the press has become something else is ignored.
  if (state_ != State::pressed) return {};
  state_ = State::longPressing;
  // Small moves return before lastPosition_ is updated, so this is still the press position.
  return {without(K::tapCancel), without(K::panCancel), at(K::longPressStart, lastPosition_)};
}

ChartGestureTracker::Events ChartGestureTracker::enter(QPointF position) { return {at(K::pointerEnter, position)}; }

ChartGestureTracker::Events ChartGestureTracker::leave(QPointF position) { return {at(K::pointerExit, position)}; }

ChartGestureTracker::Events ChartGestureTracker::cancel() {
  Events events;
  switch (state_) {
    case State::pressed:
      events.push_back(without(K::tapCancel));
      events.push_back(without(K::panCancel));
      break;
    case State::panning: events.push_back(without(K::panCancel)); break;
    // A long press has no cancel event here; it ends at its last known position.
    case State::longPressing: events.push_back(at(K::longPressEnd, lastPosition_)); break;
    case State::idle: break;
  }
  state_ = State::idle;
  return events;
}

}  // namespace quorvane::chart
