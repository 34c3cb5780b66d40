#pragma once
// Where a record's data file lies. A stored name relative to the record folder never leads out
// of it: one with a ".." part (or none at all) is refused for every use, so that a hand-edited or
// damaged list cannot make the program read, move or delete a file elsewhere. An absolute path
// (a file of the user's own) is used as it is for reading; only files inside the folder are ever
// deleted or written beside.

#include <string>

namespace quorvane {

struct RecordFilePath {
  std::string path;   // the file, when it may be used
  std::string error;  // why not; empty when it may
  bool ok() const { return error.empty(); }
};

// The data file of an entry, in the settings' record folder.
RecordFilePath resolveRecordFile(const std::string& dataFile);
// Whether the path names something inside the settings' record folder (not the folder itself).
bool insideRecordFolder(const std::string& path);

}  // namespace quorvane
