#pragma once
// A write past the file-size limit (`ulimit -f`) raises SIGXFSZ, which ends the program by
// default and loses the recording's end and its listing. Ignored, the write fails with EFBIG
// instead, which the writers report as they report a full disk.

namespace quorvane {

// Called once at program start, before any file is written.
void ignoreFileSizeSignal();

}  // namespace quorvane
