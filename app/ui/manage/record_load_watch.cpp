#include "app/ui/manage/record_load_watch.h"

#include "app/engine/record/db_record_file.h"
#include "app/ui/manage/record_load_notices.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

RecordLoadWatch::RecordLoadWatch(Navigator* navigator, DbRecordFile& db)
    : QObject(navigator), navigator_(navigator), db_(db) {
  if (tellIfEnded()) return;
  poll_ = ScopedTimer(navigator_->scheduler(), navigator_->scheduler().periodic(kPoll, [this] {
    if (tellIfEnded()) poll_.cancel();
  }));
}

bool RecordLoadWatch::tellIfEnded() {
  if (db_.loading()) return false;
  // Ended: taking the list waits for nothing.
  db_.makesureLoaded();
  for (const QString& notice : untoldRecordLoadNotices(db_)) navigator_->notifications()->enqueue(notice);
  return true;
}

}  // namespace quorvane
