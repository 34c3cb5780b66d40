#include "app/model/json_file.h"

#include <string_view>

namespace quorvane {

JsonFile::JsonFile(std::string path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

JsonFile::Fingerprint JsonFile::fingerprintOf(const std::string& content) {
  return {content.size(), std::hash<std::string_view>{}(content)};
}

JsonFile::ReadResult JsonFile::read() {
  ReadResult result;
  auto content = readWholeFile(path_);
  if (!content) {
    lastRead_.reset();
    return result;
  }
  lastRead_ = fingerprintOf(*content);
  try {
    result.value = parseJson(*content);
    result.status = ReadStatus::ok;
  } catch (const JsonError& e) {
    result.status = ReadStatus::unreadable;
    result.error = e.what();
    unreadable_ = lastRead_;
  }
  return result;
}

void JsonFile::markUnreadable() {
  if (lastRead_) unreadable_ = lastRead_;
}

FileWriteResult JsonFile::write(const Json& value, int indent) {
  std::string text;
  try {
    text = dumpJson(value, indent);
  } catch (const JsonError& e) {
    return FileWriteResult::failure("Cannot write " + path_ + ": " + e.what());
  }
  text += '\n';
  if (unreadable_) {
    // Only the very content that was refused goes aside; a file rewritten meanwhile by another
    // holder of the same path is simply replaced.
    auto current = readWholeFile(path_);
    if (current && fingerprintOf(*current) == *unreadable_) {
      auto name = keepFileAside(path_, clock_());
      if (!name) return FileWriteResult::failure("Cannot keep the unreadable " + path_ + " aside");
      keptAside_ = name;
    }
    unreadable_.reset();
  }
  auto result = writeFileAtomically(path_, text);
  if (result) lastRead_ = fingerprintOf(text);
  return result;
}

}  // namespace quorvane
