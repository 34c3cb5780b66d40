#pragma once
// Tells on the window what the record list's load found (a damaged list kept aside, recordings
// listed again or recovered, what a crash left) as soon as the load ends, on whichever screen is
// open, so a user who never opens Records, or quits soon after the start, still hears it.

#include <QObject>

#include "app/model/scheduler.h"

namespace quorvane {

class DbRecordFile;
class Navigator;

class RecordLoadWatch : public QObject {
 public:
  // Polls the load started on db; lives as a child of the navigator.
  RecordLoadWatch(Navigator* navigator, DbRecordFile& db);

  // Takes the list and tells its notices when the load has ended; whether it had.
  bool tellIfEnded();

 private:
  static constexpr Scheduler::Duration kPoll{100};
  Navigator* navigator_;
  DbRecordFile& db_;
  ScopedTimer poll_;
};

}  // namespace quorvane
