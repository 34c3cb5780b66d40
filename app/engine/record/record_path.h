#pragma once
// Where a record's data file lies. A stored name relative to the record folder never leads out
// of it: one with a ".." part, one through a folder linked to elsewhere (or none at all) is
// refused for every use, so that a hand-edited or damaged list cannot make the program read,
// move or delete a file elsewhere. An absolute path (a file of the user's own, or an older
// version's extract) is used as it is for reading; only files inside the folder are ever deleted
// or written beside. Inside means inside once every link of the folders on the way is resolved;
// a link in the folder itself is a file of the folder (deleting it removes the link only).

#include <string>

namespace quorvane {

struct RecordFilePath {
  std::string path;   // the file, when it may be used
  std::string error;  // why not; empty when it may
  bool ok() const { return error.empty(); }
};

// The data file of an entry, in the settings' record folder. An absolute path that is gone but
// ends in a record folder's name and a file name that today's record folder holds (the data
// folder was moved since) gives that file.
RecordFilePath resolveRecordFile(const std::string& dataFile);
// Whether the path names something inside the settings' record folder (not the folder itself),
// compared with the links of the folders on the way resolved.
bool insideRecordFolder(const std::string& path);

}  // namespace quorvane
