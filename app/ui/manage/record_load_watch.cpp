/*
 * Waits for a record list load to end, then queues its notices on the navigator; until that is
 * done a timer polls and quitting is held back.
 */
#include "app/ui/manage/record_load_watch.h"

#include <QPointer>

#include "app/engine/record/db_record_file.h"
#include "app/ui/manage/record_load_notices.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

RecordLoadWatch::RecordLoadWatch(Navigator* navigator, std::shared_ptr<DbRecordFile> db)
    : QObject(navigator), navigator_(navigator), db_(std::move(db)) {
  if (tellIfEnded()) return;
  // The condition may be asked after this object is gone; the null pointer then answers false and
  // lets the quit proceed.
  QPointer<RecordLoadWatch> self(this);
  navigator_->holdQuitWhile([self] { return self && !self->told_; });
  poll_ = ScopedTimer(navigator_->scheduler(), navigator_->scheduler().periodic(kPoll, [this] {
    if (tellIfEnded()) poll_.cancel();
  }));
}

bool RecordLoadWatch::tellIfEnded() {
  if (db_->loading()) return false;
  // Ended: taking the list waits for nothing.
  db_->makesureLoaded();
  for (const QString& notice : untoldRecordLoadNotices(*db_)) navigator_->notifications()->enqueue(notice);
  // Set only after the notices are queued, since it releases the quit.
  told_ = true;
  return true;
}

}  // namespace quorvane
