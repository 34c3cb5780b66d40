#pragma once
// The window's stack of pages. A pushed page lies above its opener until it finishes or the user
// goes back; its opener then saves what the page changed in place and gets the page's answer
// (nothing for going back). The bottom page stays for the whole run. At a quit the openers' saves
// still run, their answers do not, and the quit ends once every save has been heard and told.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

#include "app/model/scheduler.h"
#include "app/ui/shell/kit/page.h"

class QStackedWidget;
class QWidget;

namespace quorvane {

class NotificationBar;

class Navigator : public QObject {
  Q_OBJECT
 public:
  using ResultHandler = std::function<void(PageResult)>;
  // The opener's saves of what a page changed in place (a screen without a Save button).
  using EditSaver = std::function<void()>;
  // How often a quit looks again whether its saves have been heard and its notices shown.
  static constexpr Scheduler::Duration kQuitPoll{20};

  // The stack lives inside window; the navigator is a child of the window.
  Navigator(QWidget* window, QStackedWidget* stack, Scheduler& scheduler);
  ~Navigator() override;

  // The navigator of the window that holds widget, or null.
  static Navigator* of(const QWidget* widget);

  Scheduler& scheduler() const { return scheduler_; }
  QWidget* window() const { return window_; }
  NotificationBar* notifications() const { return notifications_; }

  // Takes ownership of page and shows it on top. When it leaves, saveEdits runs first, then
  // onResult, once each; a quit runs saveEdits alone, since the opener does not go on.
  void push(Page* page, ResultHandler onResult = nullptr, EditSaver saveEdits = nullptr);
  // Back arrow, Escape, mouse back: asks the top page's leave guard, then removes it with no
  // answer. Nothing for the bottom page or while a guard is still deciding.
  void back();
  // Removes page (and the pages above it) with this answer for its opener.
  void finish(Page* page, PageResult result);

  // Closing the window: the top page's guard decides; on yes the pages end as shutDownAll ends
  // them, then done(true). done(false) when the guard refused.
  void closeAll(std::function<void(bool)> done);
  // Ending the program without asking (a signal to quit): no leave guard is asked, a question
  // already open is passed over, and every page is shut down, top first, and removed, its
  // opener's saves run (the opener's answer does not: it does not go on), and the pages take no
  // more input. done comes once the program's writer has run every work and its outcome has been
  // heard, and every notice given has been shown to its end: a failure heard meanwhile, or just
  // before, is told on the window before it goes. Nothing when the pages are already being shut
  // down.
  void shutDownAll(std::function<void()> done);
  // A quit has begun: its pages are being shut down, or are gone and it waits for its saves.
  bool closing() const { return closing_; }
  // A quit also waits while busy answers true (work whose outcome the window must still tell).
  void holdQuitWhile(std::function<bool()> busy) { quitHolds_.push_back(std::move(busy)); }

  Page* top() const { return entries_.empty() ? nullptr : entries_.back().page; }
  int depth() const { return static_cast<int>(entries_.size()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    Page* page;
    ResultHandler onResult;
    EditSaver saveEdits;
  };
  void removeTop(PageResult result);
  void shutdownFrom(size_t index, std::function<void()> done);
  // done once the quit may end, looking again every kQuitPoll.
  void awaitQuitEnd(std::function<void()> done);
  bool quitMayEnd() const;

  QWidget* window_;
  QStackedWidget* stack_;
  Scheduler& scheduler_;
  NotificationBar* notifications_;
  std::vector<Entry> entries_;
  bool guardPending_ = false;
  bool closing_ = false;
  ScopedTimer quitPoll_;
  std::vector<std::function<bool()>> quitHolds_;
};

}  // namespace quorvane
