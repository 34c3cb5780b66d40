#include "app/engine/record/record_path.h"

#include <filesystem>

#include "app/model/preference.h"

namespace quorvane {

namespace fs = std::filesystem;

RecordFilePath resolveRecordFile(const std::string& dataFile) {
  if (dataFile.empty()) return {"", "The record names no file"};
  const fs::path stored(dataFile);
  if (stored.is_absolute()) return {dataFile, ""};
  for (const auto& part : stored) {
    if (part == "..") return {"", "The record's file " + dataFile + " leads out of the record folder"};
  }
  const fs::path path = fs::path(Preference::getRecordDirectory()) / stored;
  if (!insideRecordFolder(path.string())) return {"", "The record's file " + dataFile + " names no file"};
  return {path.string(), ""};
}

bool insideRecordFolder(const std::string& path) {
  const fs::path folder = fs::path(Preference::getRecordDirectory()).lexically_normal();
  const fs::path relative = fs::path(path).lexically_normal().lexically_relative(folder);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

}  // namespace quorvane
