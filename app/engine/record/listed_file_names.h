#pragma once
// The file names in the record folder that entries of the list give, so that a new file's name
// (a rename's, an import's copy, an extract, a finished recording) passes over every one of them
// whether or not its file is there: a name an entry gives is that entry's, and a second entry on
// it would play the other's samples and take them with it when deleted. Names are compared without
// case, as FAT and exFAT compare them.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/engine/record/db_record.h"
#include "app/model/json.h"

namespace quorvane {

class ListedFileNames {
 public:
  ListedFileNames() = default;
  // The last parts of the data files that the entries (read, or kept unread as stored) give,
  // of those that begin with stem in any case (every one for an empty stem); but the name of
  // except (an entry that is leaving its name).
  static ListedFileNames of(const std::vector<std::shared_ptr<DbRecord>>& records, const std::vector<Json>& kept,
                            std::string_view stem, const DbRecord* except = nullptr);
  bool contains(std::string_view fileName) const;

 private:
  std::unordered_set<std::string> lower_;
};

}  // namespace quorvane
