#pragma once
// Tells on the window what the record list's load found (a damaged list kept aside, recordings
// listed again or recovered, what a crash left) as soon as the load ends, on whichever screen is
// open, so a user who never opens Records still hears it; a quit before then waits for the load
// and its notices.

#include <QObject>

#include <memory>

#include "app/model/scheduler.h"

namespace quorvane {

class DbRecordFile;
class Navigator;

class RecordLoadWatch : public QObject {
 public:
  // Polls the load started on db; lives as a child of the navigator.
  RecordLoadWatch(Navigator* navigator, std::shared_ptr<DbRecordFile> db);

  // Takes the list and tells its notices when the load has ended; whether it had.
  bool tellIfEnded();

 private:
  static constexpr Scheduler::Duration kPoll{100};
  Navigator* navigator_;
  std::shared_ptr<DbRecordFile> db_;
  ScopedTimer poll_;
  bool told_ = false;
};

}  // namespace quorvane
