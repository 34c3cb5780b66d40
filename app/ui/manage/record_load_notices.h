#pragma once
// What the load of the record list found, as the notices the Records screen shows: the files a
// crash left half-written and the load removed, a list kept aside, recordings recovered from
// unfinished files, and unfinished files that could not be read.

#include <QStringList>

#include "app/engine/record/db_record_file.h"

namespace quorvane {

// The notices in the active language, in that order; none when the load found nothing.
QStringList recordLoadNotices(const DbRecordFile::LoadFindings& findings);

}  // namespace quorvane
