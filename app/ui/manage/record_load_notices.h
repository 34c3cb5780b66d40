#pragma once
// What the load of the record list found, as the notices the Records screen shows: the files a
// crash left half-written and the load removed, a list kept aside, recordings recovered from
// unfinished files, and unfinished files that could not be read.

#include <QStringList>

#include "app/engine/record/db_record_file.h"

namespace quorvane {

// The notices in the active language, in that order; none when the load found nothing.
QStringList recordLoadNotices(const DbRecordFile::LoadFindings& findings);

// The notices of the list's last load that were not told yet: told once, whether the load's end
// or the Records screen tells them first, and not again when the list is shown again.
QStringList untoldRecordLoadNotices(const DbRecordFile& db);

}  // namespace quorvane
