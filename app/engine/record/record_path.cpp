#include "app/engine/record/record_path.h"

#include <filesystem>
#include <optional>

#include "app/model/preference.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The path with every folder on the way to it resolved (links followed) and its last part as it
// stands, so a link is itself and not what it points to; nothing when the path names a folder
// rather than something in one, or a folder on the way cannot be resolved.
std::optional<fs::path> resolvedFolders(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "a/b/" is "a/b"
  const fs::path name = normal.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::error_code ec;
  const fs::path parent = normal.has_parent_path() ? normal.parent_path() : fs::path(".");
  const fs::path folders = fs::weakly_canonical(parent, ec);
  if (ec) return std::nullopt;
  return folders / name;
}

// An absolute path older versions stored for a file of their record folder: when it is gone and
// the record folder (moved with its data folder) holds a file of its name, that file is meant.
std::string movedRecordFile(const fs::path& stored) {
  std::error_code ec;
  if (fs::exists(stored, ec)) return stored.string();
  const fs::path folder(Preference::getRecordDirectory());
  if (stored.parent_path().filename() != folder.filename()) return stored.string();
  const fs::path here = folder / stored.filename();
  if (fs::exists(fs::symlink_status(here, ec))) return here.string();
  return stored.string();
}

}  // namespace

RecordFilePath resolveRecordFile(const std::string& dataFile) {
  if (dataFile.empty()) return {"", "The record names no file"};
  const fs::path stored(dataFile);
  if (stored.is_absolute()) return {movedRecordFile(stored), ""};
  for (const auto& part : stored) {
    if (part == "..") return {"", "The record's file " + dataFile + " leads out of the record folder"};
  }
  const fs::path folder(Preference::getRecordDirectory());
  const fs::path path = folder / stored;
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  if (relative.empty() || relative == ".") return {"", "The record's file " + dataFile + " names no file"};
  // A folder inside linked to one elsewhere leads out as ".." does.
  if (!insideRecordFolder(path.string())) {
    return {"", "The record's file " + dataFile + " leads out of the record folder"};
  }
  return {path.string(), ""};
}

bool insideRecordFolder(const std::string& path) {
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(Preference::getRecordDirectory(), ec);
  if (ec) return false;
  const std::optional<fs::path> resolved = resolvedFolders(path);
  if (!resolved) return false;
  const fs::path relative = resolved->lexically_relative(folder);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

}  // namespace quorvane
