#include "app/model/json_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace quorvane {

namespace {
KeptAsideListener& keptAsideListener() {
  static KeptAsideListener listener;
  return listener;
}
}  // namespace

void setKeptAsideListener(KeptAsideListener listener) { keptAsideListener() = std::move(listener); }

JsonFile::JsonFile(std::string path, Clock clock, std::size_t sizeLimit)
    : path_(std::move(path)), clock_(std::move(clock)), sizeLimit_(sizeLimit) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

JsonFile::Fingerprint JsonFile::fingerprintOf(const std::string& content) {
  return {content.size(), std::hash<std::string_view>{}(content)};
}

std::optional<JsonFile::Fingerprint> JsonFile::identityOf() const {
  // Not the change time of the inode: a change of permissions alone keeps the identity.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return Fingerprint{0, 0, true};  // not even its identity can be seen
  }
  using U = unsigned long long;
  std::size_t hash = std::hash<U>{}(st.st_dev);
  for (U part : {U(st.st_ino), U(st.st_mtim.tv_sec), U(st.st_mtim.tv_nsec)})
    hash = hash * 1000003u ^ std::hash<U>{}(part);
  return Fingerprint{static_cast<std::size_t>(st.st_size), hash, true};
}

std::optional<JsonFile::Fingerprint> JsonFile::fingerprintOnDisk(const Fingerprint& like) const {
  if (like.byIdentity) return identityOf();
  auto current = readFile(path_, sizeLimit_);
  if (!current.content) return std::nullopt;
  return fingerprintOf(*current.content);
}

JsonFile::ReadResult JsonFile::read() {
  ReadResult result;
  auto got = readFile(path_, sizeLimit_);
  if (got.missing) {
    lastRead_.reset();
    return result;
  }
  if (!got.content) {
    lastRead_ = identityOf();
    if (!lastRead_) return result;  // gone meanwhile
    result.status = ReadStatus::unreadable;
    result.error = "Cannot read " + path_ + ": " + got.error;
    unreadable_ = lastRead_;
    unreadableWhy_ = got.error;
    return result;
  }
  const std::string& content = *got.content;
  lastRead_ = fingerprintOf(content);
  try {
    result.value = parseJson(content);
    result.status = ReadStatus::ok;
  } catch (const JsonError& e) {
    result.status = ReadStatus::unreadable;
    result.error = e.what();
    unreadable_ = lastRead_;
    unreadableWhy_ = result.error;
  }
  return result;
}

void JsonFile::markUnreadable() {
  if (lastRead_) {
    unreadable_ = lastRead_;
    unreadableWhy_ = "its content was refused";
  }
}

std::optional<std::string> JsonFile::keepUnreadableAside() {
  if (!unreadable_) return std::nullopt;
  auto current = fingerprintOnDisk(*unreadable_);
  if (!current || *current != *unreadable_) return std::nullopt;
  auto name = keepFileAside(path_, clock_());
  if (!name) return std::nullopt;
  std::fprintf(stderr, "%s was not usable (%s); kept aside as %s\n", path_.c_str(), unreadableWhy_.c_str(),
               name->c_str());
  keptAside_ = name;
  unreadable_.reset();
  lastRead_.reset();
  return name;
}

FileWriteResult JsonFile::write(const Json& value, int indent) {
  std::string text;
  try {
    text = dumpJson(value, indent);
  } catch (const JsonError& e) {
    return FileWriteResult::failure("Cannot write " + path_ + ": " + e.what());
  }
  text += '\n';
  // Only the very file that was refused goes aside; a file rewritten meanwhile by another holder
  // of the same path is simply replaced, unless it cannot be opened now.
  std::string why;
  bool keep = false;
  if (unreadable_) {
    auto current = fingerprintOnDisk(*unreadable_);
    keep = current && *current == *unreadable_;
    if (keep) why = unreadableWhy_;
  }
  if (!keep) {
    why = unreadableReason(path_);
    keep = !why.empty();
  }
  if (keep) {
    auto name = keepFileAside(path_, clock_());
    if (!name) return FileWriteResult::failure("Cannot keep the unreadable " + path_ + " aside");
    std::fprintf(stderr, "%s was not usable (%s); kept aside as %s\n", path_.c_str(), why.c_str(), name->c_str());
    keptAside_ = name;
    if (keptAsideListener()) keptAsideListener()(path_, *name, why);
  }
  unreadable_.reset();
  auto result = writeFileAtomically(path_, text);
  if (result) lastRead_ = fingerprintOf(text);
  return result;
}

}  // namespace quorvane
