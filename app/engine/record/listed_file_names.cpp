/*
 * Gathers the lower-cased last path part of each entry's data file into a set and looks candidate
 * names up in it. The stem given to of() limits what is gathered, so a set built for one stem
 * answers false for names outside it, even those an entry gives.
 */
#include "app/engine/record/listed_file_names.h"

#include <cctype>

namespace quorvane {

namespace {

std::string lowerCaseName(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view fileNameOfDataFile(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only name is lowered here; loweredStem must already be in lower case.
bool beginsWithLowerCase(std::string_view name, std::string_view loweredStem) {
  if (name.size() < loweredStem.size()) return false;
  for (size_t i = 0; i < loweredStem.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(loweredStem[i])) return false;
  }
  return true;
}

}  // namespace

ListedFileNames ListedFileNames::of(const std::vector<std::shared_ptr<DbRecord>>& records,
                                    const std::vector<Json>& kept, std::string_view stem, const DbRecord* except) {
  ListedFileNames listed;
  const std::string wanted = lowerCaseName(stem);
  // For stem "take", "/rec/Take-2.WAV" is stored as "take-2.wav". A path that is empty or ends in
  // a slash has no last part and adds nothing.
  auto add = [&](std::string_view dataFile) {
    const std::string_view name = fileNameOfDataFile(dataFile);
    if (!name.empty() && beginsWithLowerCase(name, wanted)) listed.lower_.insert(lowerCaseName(name));
  };
  for (const auto& record : records) {
    if (record.get() != except) add(record->dataFile);
  }
  for (const Json& entry : kept) {
    // A kept entry is raw JSON, so its shape is checked before its string is read.
    if (!entry.is_object()) continue;
    const auto dataFile = entry.find("dataFile");
    if (dataFile != entry.end() && dataFile->is_string()) add(dataFile->get_ref<const std::string&>());
  }
  return listed;
}

bool ListedFileNames::contains(std::string_view fileName) const {
  return !lower_.empty() && lower_.contains(lowerCaseName(fileName));
}

}  // namespace quorvane
