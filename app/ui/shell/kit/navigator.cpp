/*
 * Keeps a stack of pages in step with the stacked widget that shows them. back asks the top page's
 * leave guard and finish skips it, but both remove pages through removeTop, which runs the
 * opener's saves and answer. A quit takes another path: shutDownAll sets closing_, shuts the pages
 * down from the top, empties the stack and then polls until the writer, the holds and the notices
 * are done. guardPending_ keeps a second guard from being asked while one is open.
 */
#include "app/ui/shell/kit/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>

#include "app/model/file_writer.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

Navigator::Navigator(QWidget* window, QStackedWidget* stack, Scheduler& scheduler)
    : QObject(window), window_(window), stack_(stack), scheduler_(scheduler) {
  // of() looks the navigator up by this name among the direct children of each ancestor.
  setObjectName(QStringLiteral("navigator"));
  notifications_ = new NotificationBar(window, scheduler);
  // Keys and presses that no child accepts travel up to the window, where eventFilter sees them.
  window->installEventFilter(this);
}

Navigator::~Navigator() = default;

Navigator* Navigator::of(const QWidget* widget) {
  if (!widget) return nullptr;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* nav = w->findChild<Navigator*>(QStringLiteral("navigator"), Qt::FindDirectChildrenOnly)) return nav;
  }
  return nullptr;
}

void Navigator::push(Page* page, ResultHandler onResult, EditSaver saveEdits) {
  // During a quit a new page is dropped: it is never attached, and neither handler is called.
  if (closing_) {
    page->deleteLater();
    return;
  }
  page->attach(this);
  stack_->addWidget(page);
  entries_.push_back({page, std::move(onResult), std::move(saveEdits)});
  stack_->setCurrentWidget(page);
  page->setFocus();
  // Comes last, so onFirstShown finds the page attached, recorded and current.
  safeCall("page shown", [page] { page->firstShow(); });
}

void Navigator::back() {
  if (entries_.size() < 2 || guardPending_ || closing_) return;
  Page* page = entries_.back().page;
  guardPending_ = true;
  QPointer<Navigator> self(this);
  std::weak_ptr<int> token = page->livenessToken();
  safeCall("leave guard", [&] {
    page->canLeave([self, page, token](bool leave) {
      if (!self) return;
      self->guardPending_ = false;
      // The answer may come late: if the page has been removed or covered by another meanwhile,
      // nothing is removed.
      if (!leave || token.expired() || self->top() != page) return;
      self->removeTop(std::nullopt);
    });
  });
}

void Navigator::finish(Page* page, PageResult result) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [page](const Entry& e) { return e.page == page; });
  // The bottom page and a page not on the stack are ignored. With pages A, B and C, finishing B
  // removes C without an answer, then B with the result.
  if (it == entries_.end() || it == entries_.begin()) return;
  while (top() != page) removeTop(std::nullopt);
  removeTop(std::move(result));
}

void Navigator::removeTop(PageResult result) {
  // Taken off the stack before any callback runs, so a handler that pushes a page finds the opener
  // on top.
  Entry entry = std::move(entries_.back());
  entries_.pop_back();
  guardPending_ = false;
  safeCall("page removed", [&] { entry.page->detach(); });
  stack_->removeWidget(entry.page);
  // Deferred, since the page's own code may have started the removal and still be running.
  entry.page->deleteLater();
  if (!entries_.empty()) {
    stack_->setCurrentWidget(entries_.back().page);
    entries_.back().page->setFocus();
  }
  if (entry.saveEdits) safeCall("page edits saved", [&] { entry.saveEdits(); });
  if (entry.onResult) safeCall("page result", [&] { entry.onResult(std::move(result)); });
}

void Navigator::closeAll(std::function<void(bool)> done) {
  // done is not called when a quit has begun or a guard is still open.
  if (closing_ || guardPending_) return;
  Page* page = top();
  if (!page) {
    done(true);
    return;
  }
  guardPending_ = true;
  QPointer<Navigator> self(this);
  safeCall("leave guard", [&] {
    page->canLeave([self, done](bool leave) {
      // Ended meanwhile without asking.
      if (!self || self->closing_) return;
      self->guardPending_ = false;
      if (!leave) {
        done(false);
        return;
      }
      self->shutDownAll([done] { done(true); });
    });
  });
}

void Navigator::shutDownAll(std::function<void()> done) {
  if (closing_) return;
  closing_ = true;
  guardPending_ = false;
  QPointer<Navigator> self(this);
  shutdownFrom(entries_.size(), [self, done] {
    if (!self) return;
    // Top first, so each opener is still on the stack when it saves what its page changed.
    while (!self->entries_.empty()) {
      Entry entry = std::move(self->entries_.back());
      self->entries_.pop_back();
      safeCall("page removed", [&] { entry.page->detach(); });
      if (entry.saveEdits) safeCall("page edits saved", [&] { entry.saveEdits(); });
    }
    // The last page stays on screen while the quit waits, gone: nothing on it answers any more.
    self->stack_->setEnabled(false);
    self->awaitQuitEnd(done);
  });
}

void Navigator::awaitQuitEnd(std::function<void()> done) {
  if (quitMayEnd()) {
    done();
    return;
  }
  quitPoll_ = ScopedTimer(scheduler_, scheduler_.singleShot(kQuitPoll, [this, done] { awaitQuitEnd(done); }));
}

bool Navigator::quitMayEnd() const {
  // The saves of the program's writer, and what follows on them, are heard on this thread.
  if (const FileWriter* writer = FileWriter::current(); writer && !writer->settled()) return false;
  for (const auto& busy : quitHolds_) {
    if (busy()) return false;
  }
  return notifications_->idle();
}

// Shuts down the pages below index, top first, one after the other.
void Navigator::shutdownFrom(size_t index, std::function<void()> done) {
  // The index counts down as pages report done: three pages give calls with 3, 2, 1 and 0, and 0
  // ends the chain.
  if (index == 0) {
    done();
    return;
  }
  Page* page = entries_[index - 1].page;
  QPointer<Navigator> self(this);
  bool answered = false;
  auto next = [self, index, done, answered]() mutable {
    if (!self || answered) return;
    answered = true;
    self->shutdownFrom(index - 1, done);
  };
  bool threw = true;
  safeCall("page shutdown", [&] {
    page->shutdown(next);
    threw = false;
  });
  // A page whose shutdown threw counts as finished, so that it does not hold up the quit.
  if (threw) next();
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        back();
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonPress) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        back();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quorvane
