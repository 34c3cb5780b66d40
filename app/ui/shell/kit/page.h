#pragma once
// A screen on the window's stack. The navigator shows it, tells it once that it is first shown,
// asks it before leaving and tells it when it is gone. Work that finishes after the page left
// (dialogs, device answers, timers) goes through guard() and then does nothing, or, for what
// the user must still hear (a save that failed), the orphan given with it.

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/model/scheduler.h"

namespace quorvane {

class Navigator;

// What a page answers its opener: nothing when it was closed without a choice.
using PageResult = std::optional<QVariant>;

class Page : public QWidget {
  Q_OBJECT
 public:
  explicit Page(QWidget* parent = nullptr);
  ~Page() override;

  // Set while the page is on a stack.
  Navigator* navigator() const { return navigator_; }
  Scheduler& scheduler() const;
  bool removed() const { return removed_; }

  // Wraps a continuation so it runs only while the page is still on its stack (and alive).
  template <typename F>
  auto guard(F fn) {
    std::weak_ptr<int> token = alive_;
    return [token, fn = std::move(fn)](auto&&... args) mutable {
      if (token.expired()) return;
      fn(std::forward<decltype(args)>(args)...);
    };
  }
  // The same, but once the page has gone orphan runs instead, with the window the page was on
  // (null when that has gone too) first and the same arguments: a failure heard late is still
  // told on the window's notice, wherever the user is by then.
  template <typename F, typename Orphan>
  auto guard(F fn, Orphan orphan) {
    std::weak_ptr<int> token = alive_;
    QPointer<QWidget> window = this->window();
    return [token, window, fn = std::move(fn), orphan = std::move(orphan)](auto&&... args) mutable {
      if (!token.expired()) {
        fn(std::forward<decltype(args)>(args)...);
        return;
      }
      orphan(static_cast<const QWidget*>(window.data()), std::forward<decltype(args)>(args)...);
    };
  }
  std::weak_ptr<int> livenessToken() const { return alive_; }

  // Asks to leave with this answer for the opener; the leave guard is not asked.
  void finish(PageResult result = std::nullopt);

  // Asked before back, Escape, the mouse back button or closing the window leaves the page;
  // answer once, true to leave. The default lets the page go at once.
  virtual void canLeave(std::function<void(bool)> answer) { answer(true); }
  // Called when the window closes after the leave guard agreed: stop what must be finished
  // (a recording) and call done when it is.
  virtual void shutdown(std::function<void()> done) { done(); }

 protected:
  virtual void onFirstShown() {}
  virtual void onRemoved() {}

 private:
  friend class Navigator;
  void attach(Navigator* navigator);
  void firstShow();
  void detach();

  Navigator* navigator_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool shown_ = false;
  bool removed_ = false;
};

}  // namespace quorvane
