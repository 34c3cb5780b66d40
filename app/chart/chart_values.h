#pragma once
// Value comparison rules shared by the chart records: a NaN equals a NaN, lists compare element
// by element, shared lists that are the same object are equal without a walk.

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::chart {

inline bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline bool sameNumber(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || sameNumber(*a, *b);
}

template <typename T>
bool sameShared(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

}  // namespace quorvane::chart
