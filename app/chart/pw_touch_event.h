#pragma once
// The chart's touch events, made from pointer input by the chart widget.

#include <QPointF>
#include <optional>

namespace quorvane::chart {

enum class PwTouchEventKind {
  panDown,
  panStart,
  panUpdate,
  panCancel,
  panEnd,
  tapDown,
  tapUp,
  tapCancel,
  longPressStart,
  longPressMoveUpdate,
  longPressEnd,
  pointerEnter,
  pointerHover,
  pointerExit,
};

struct PwTouchEvent {
  PwTouchEventKind kind = PwTouchEventKind::pointerHover;
  // In the chart's plotting area; absent for the cancel and end events of drags and taps.
  std::optional<QPointF> localPosition{};
  // The movement since the previous update of a drag.
  QPointF delta{};

  // False for the events that end or leave an interaction.
  bool isInterestedForInteractions() const {
    switch (kind) {
      case PwTouchEventKind::pointerExit:
      case PwTouchEventKind::longPressEnd:
      case PwTouchEventKind::tapCancel:
      case PwTouchEventKind::panEnd:
      case PwTouchEventKind::panCancel: return false;
      default: return true;
    }
  }

  friend bool operator==(const PwTouchEvent&, const PwTouchEvent&) = default;
};

}  // namespace quorvane::chart
