#pragma once
// A callback held by shared pointer so that chart records can compare callbacks by identity:
// copies of one callback are equal, two separately made callbacks are not.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvane::chart {

template <typename Signature>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  Callback() = default;
  Callback(std::nullptr_t) {}
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, F&, Args...>) Callback(F&& f)
      : fn_(std::make_shared<const Function>(std::forward<F>(f))) {}

  explicit operator bool() const { return fn_ && *fn_; }
  R operator()(Args... args) const { return (*fn_)(std::forward<Args>(args)...); }

  friend bool operator==(const Callback& a, const Callback& b) { return a.fn_ == b.fn_; }

 private:
  std::shared_ptr<const Function> fn_{};
};

}  // namespace quorvane::chart
