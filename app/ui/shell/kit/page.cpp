/*
 * Carries a page through the steps its navigator drives: attached, shown once, detached once,
 * after which finish does nothing.
 */
#include "app/ui/shell/kit/page.h"

#include "app/ui/shell/kit/navigator.h"

namespace quorvane {

Page::Page(QWidget* parent) : QWidget(parent) {}

Page::~Page() = default;

Scheduler& Page::scheduler() const {
  Q_ASSERT(navigator_);
  return navigator_->scheduler();
}

void Page::finish(PageResult result) {
  if (navigator_ && !removed_) navigator_->finish(this, std::move(result));
}

void Page::attach(Navigator* navigator) { navigator_ = navigator; }

void Page::firstShow() {
  if (shown_ || removed_) return;
  shown_ = true;
  onFirstShown();
}

void Page::detach() {
  if (removed_) return;
  removed_ = true;
  // Expires the tokens held by guarded continuations before onRemoved runs.
  alive_.reset();
  onRemoved();
}

}  // namespace quorvane
