#pragma once
// Which sides of the plotting area cut the drawing.

namespace quorvane::chart {

struct PwClipData {
  bool top = false;
  bool bottom = false;
  bool left = false;
  bool right = false;

  static PwClipData all() { return {true, true, true, true}; }
  static PwClipData none() { return {}; }
  bool any() const { return top || bottom || left || right; }

  friend bool operator==(const PwClipData&, const PwClipData&) = default;
};

}  // namespace quorvane::chart
