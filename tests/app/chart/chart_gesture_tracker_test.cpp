/*
 * Feeds scripted pointer input to ChartGestureTracker and checks the touch events it returns. The
 * first test runs a table of sequences and compares event kinds alone; the second looks at
 * positions, deltas and the interest flag. A tracker remembers what is under way from one call to
 * the next, so the steps of a sequence only make sense in their order. No real time passes: a long
 * press comes from calling the timeout directly.
 */
#include "app/chart/chart_gesture_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::chart {
namespace {

using K = PwTouchEventKind;

// One step of pointer input, and the events it must produce (in order).
struct Step {
  // moveDown and hover both end in move() and differ only in its second argument, true or false.
  // The position is ignored for timeout and cancel, whose calls take none.
  enum Input { press, moveDown, hover, release, timeout, enter, leave, cancel } input;
  QPointF at;
  std::vector<K> expected;
};

struct Sequence {
  std::string name;
  std::vector<Step> steps;
};

// Order and duplicates are kept, so an extra, missing or swapped event fails the comparison.
std::vector<K> kinds(const ChartGestureTracker::Events& events) {
  std::vector<K> result;
  for (const auto& e : events) result.push_back(e.kind);
  return result;
}

TEST(ChartGestureTrackerTest, EventSequences) {
  const QPointF p(50, 50);
  // With a distance of 10, the wobble of (6, 6) is about 8.5 long in a straight line and stays a
  // tap, while (11, 0) becomes a pan. A press opens both a pan and a tap, so whichever wins must
  // cancel the other, and a long press cancels both.
  const Sequence sequences[] = {
      {"tap", {{Step::press, p, {K::panDown, K::tapDown}}, {Step::release, p, {K::panCancel, K::tapUp}}}},
      {"small wobble is still a tap",
       {{Step::press, p, {K::panDown, K::tapDown}},
        {Step::moveDown, p + QPointF(6, 6), {}},
        {Step::release, p + QPointF(6, 6), {K::panCancel, K::tapUp}}}},
      {"drag past the distance pans",
       {{Step::press, p, {K::panDown, K::tapDown}},
        {Step::moveDown, p + QPointF(11, 0), {K::tapCancel, K::panStart, K::panUpdate}},
        {Step::moveDown, p + QPointF(20, 0), {K::panUpdate}},
        {Step::timeout, p, {}},  // a pan never becomes a long press
        {Step::release, p + QPointF(20, 0), {K::panEnd}}}},
      {"held press becomes a long press",
       {{Step::press, p, {K::panDown, K::tapDown}},
        {Step::timeout, p, {K::tapCancel, K::panCancel, K::longPressStart}},
        {Step::moveDown, p + QPointF(30, 0), {K::longPressMoveUpdate}},
        {Step::release, p + QPointF(30, 0), {K::longPressEnd}}}},
      {"hover, enter and leave",
       {{Step::enter, p, {K::pointerEnter}},
        {Step::hover, p, {K::pointerHover}},
        {Step::hover, p + QPointF(1, 0), {K::pointerHover}},
        {Step::leave, p, {K::pointerExit}}}},
      {"moves without a press never pan",
       {{Step::moveDown, p, {K::pointerHover}}, {Step::release, p, {}}, {Step::timeout, p, {}}}},
      {"cancel gives up what is under way",
       {{Step::press, p, {K::panDown, K::tapDown}},
        {Step::cancel, p, {K::tapCancel, K::panCancel}},
        {Step::release, p, {}}}},
      {"cancel of a long press ends it",
       {{Step::press, p, {K::panDown, K::tapDown}},
        {Step::timeout, p, {K::tapCancel, K::panCancel, K::longPressStart}},
        {Step::cancel, p, {K::longPressEnd}}}},
  };
  for (const auto& sequence : sequences) {
    // Built inside the loop so that an unfinished press or pan cannot leak into the next sequence.
    ChartGestureTracker tracker(10);
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& step = sequence.steps[i];
      ChartGestureTracker::Events events;
      switch (step.input) {
        case Step::press: events = tracker.press(step.at); break;
        case Step::moveDown: events = tracker.move(step.at, true); break;
        case Step::hover: events = tracker.move(step.at, false); break;
        case Step::release: events = tracker.release(step.at); break;
        case Step::timeout: events = tracker.longPressTimeout(); break;
        case Step::enter: events = tracker.enter(step.at); break;
        case Step::leave: events = tracker.leave(step.at); break;
        case Step::cancel: events = tracker.cancel(); break;
      }
      // A mismatch does not stop the sequence, so one wrong state can cause later failures too;
      // look at the first reported step.
      EXPECT_EQ(kinds(events), step.expected) << sequence.name << ", step " << i;
    }
  }
}

TEST(ChartGestureTrackerTest, PositionsAndInterest) {
  ChartGestureTracker tracker(10);
  tracker.press(QPointF(10, 10));
  EXPECT_TRUE(tracker.waitsForLongPress());
  const auto pan = tracker.move(QPointF(30, 15), true);
  // Asserted before indexing: the three events are the tap cancel, the pan start and the first pan
  // update.
  ASSERT_EQ(pan.size(), 3u);
  EXPECT_EQ(pan[1].localPosition, QPointF(10, 10));  // the drag starts where the press was
  EXPECT_EQ(pan[2].localPosition, QPointF(30, 15));
  EXPECT_EQ(pan[2].delta, QPointF(20, 5));
  EXPECT_FALSE(tracker.waitsForLongPress());
  // The delta counts from the previous move, not from the press: (31, 17) minus (30, 15) is (1,
  // 2).
  EXPECT_EQ(tracker.move(QPointF(31, 17), true)[0].delta, QPointF(1, 2));
  const auto end = tracker.release(QPointF(31, 17));
  // The end of a pan carries no position, although release() was given one.
  EXPECT_FALSE(end[0].localPosition);
  EXPECT_FALSE(end[0].isInterestedForInteractions());

  const auto tap = ChartGestureTracker(10).release(QPointF(0, 0));
  EXPECT_TRUE(tap.empty());
  ChartGestureTracker other(10);
  other.press(QPointF(5, 5));
  const auto up = other.release(QPointF(5, 6));
  EXPECT_FALSE(up[0].isInterestedForInteractions());  // pan cancel
  EXPECT_TRUE(up[1].isInterestedForInteractions());   // a completed tap is of interest
  EXPECT_EQ(up[1].localPosition, QPointF(5, 6));
  EXPECT_FALSE(other.leave(QPointF(1, 2))[0].isInterestedForInteractions());
  EXPECT_EQ(other.leave(QPointF(1, 2))[0].localPosition, QPointF(1, 2));
}

}  // namespace
}  // namespace quorvane::chart
