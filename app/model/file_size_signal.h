#pragma once
// A write past the file-size limit (`ulimit -f`) raises SIGXFSZ, which ends the program by
// default and loses the recording's end and its listing. Caught by a handler that does nothing,
// the write fails with EFBIG instead, which the writers report as they report a full disk. A
// handler, unlike an ignored signal, is not inherited through exec: the programs the desktop
// starts for the user (the file manager) keep the system's default.

namespace quorvane {

// Called once at program start, before any file is written.
void catchFileSizeSignal();

}  // namespace quorvane
