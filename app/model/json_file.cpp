#include "app/model/json_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/model/chunked_file_reader.h"
#include "app/model/file_writer.h"
#include "app/model/json_pieces.h"
#include "app/model/queued_saves.h"

namespace quorvane {

namespace {
KeptAsideListener& keptAsideListener() {
  static KeptAsideListener listener;
  return listener;
}
}  // namespace

void setKeptAsideListener(KeptAsideListener listener) { keptAsideListener() = std::move(listener); }

const UserText JsonFile::kNotJson{"it is not valid JSON", "它不是有效的 JSON"};
const UserText JsonFile::kContentRefused{"its content is not in the form the program stores",
                                         "其内容不是程序存储的格式"};

JsonFile::JsonFile(std::string path, Clock clock, std::size_t sizeLimit)
    : path_(std::move(path)), clock_(std::move(clock)), sizeLimit_(sizeLimit) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

namespace {

// A hash of a text taken as it comes, eight bytes at a step, whatever the pieces it comes in.
class ContentHash {
 public:
  void add(std::string_view bytes) {
    size_ += bytes.size();
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), sizeof pending_ - filled_);
      std::memcpy(pending_ + filled_, bytes.data(), take);
      filled_ += take;
      bytes.remove_prefix(take);
      if (filled_ == sizeof pending_) {
        std::uint64_t word;
        std::memcpy(&word, pending_, sizeof word);
        mix(word);
        filled_ = 0;
      }
      // The bulk in place, without the copy.
      while (filled_ == 0 && bytes.size() >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data(), sizeof word);
        mix(word);
        bytes.remove_prefix(8);
      }
    }
  }
  std::size_t value() const {
    std::uint64_t last = 0;
    std::memcpy(&last, pending_, filled_);
    std::uint64_t h = state_ ^ (last * 0x9E3779B97F4A7C15u) ^ size_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
  std::size_t size() const { return static_cast<std::size_t>(size_); }

 private:
  void mix(std::uint64_t word) {
    state_ = (state_ ^ word) * 0x100000001B3u;
    state_ ^= state_ >> 29;
  }
  std::uint64_t state_ = 0xCBF29CE484222325u;
  std::uint64_t size_ = 0;
  char pending_[8] = {};
  std::size_t filled_ = 0;
};

}  // namespace

JsonFile::Fingerprint JsonFile::fingerprintOf(std::string_view content) {
  ContentHash hash;
  hash.add(content);
  return {content.size(), hash.value()};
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

void JsonFile::tellIfNotRegular() {
  if (toldNotRegular_) return;
  if (holdNotices_) {
    notRegularHeld_ = true;
    return;
  }
  const UserText why = notRegularFileReason(path_);
  if (why.empty()) return;
  toldNotRegular_ = true;
  std::fprintf(stderr, "%s was not usable (%s); it is left as it is\n", path_.c_str(), why.en.c_str());
  if (keptAsideListener()) keptAsideListener()(path_, std::string(), why);
}

void JsonFile::tellHeldNotices() {
  holdNotices_ = false;
  if (std::exchange(notRegularHeld_, false)) tellIfNotRegular();
}

JsonFile::ReadResult JsonFile::read() {
  // A save of the path still waiting on the writer: its bytes are what the file is to hold.
  if (const auto queued = QueuedSaves::pending(path_); queued && queued->size() <= sizeLimit_) {
    return decode(*queued, nullptr);
  }
  auto got = readFile(path_, sizeLimit_);
  if (got.missing) {
    lastRead_.reset();
    return {};
  }
  if (!got.content) {
    ReadResult result;
    lastRead_ = identityOf();
    if (!lastRead_) return result;  // gone meanwhile
    tellIfNotRegular();
    result.status = ReadStatus::unreadable;
    result.error = "Cannot read " + path_ + ": " + got.error;
    result.reason = got.reason;
    unreadable_ = lastRead_;
    unreadableWhy_ = got.reason;
    return result;
  }
  return decode(*got.content, nullptr);
}

JsonFile::ReadResult JsonFile::decode(std::string_view content, const JsonListReader* list) {
  ReadResult result;
  lastRead_ = fingerprintOf(content);
  try {
    bool given = false;
    result.value = list ? parseJson(
                              [&]() -> std::string_view {
                                if (given) return {};
                                given = true;
                                return content;
                              },
                              list)
                        : parseJson(content);
    result.status = ReadStatus::ok;
  } catch (const JsonError& e) {
    result.status = ReadStatus::unreadable;
    result.value = Json();
    result.error = e.what();
    result.reason = kNotJson;
    if (!list) result.text = std::string(content);
    unreadable_ = lastRead_;
    unreadableWhy_ = kNotJson;
  }
  return result;
}

JsonFile::ReadResult JsonFile::read(const JsonListReader& list) {
  if (const auto queued = QueuedSaves::pending(path_); queued && queued->size() <= sizeLimit_) {
    return decode(*queued, &list);
  }
  ReadResult result;
  ChunkedFileReader reader(path_, sizeLimit_);
  ContentHash hash;
  std::string error;
  try {
    result.value = parseJson(
        [&]() -> std::string_view {
          std::string_view piece = reader.next();
          hash.add(piece);
          return piece;
        },
        &list);
  } catch (const JsonError& e) {
    error = e.what();
  }
  // The fingerprint is of the whole file, also when the decoder stopped early.
  for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) hash.add(piece);
  // A read that stopped early also ends the text, so its reason goes before the decoder's.
  if (reader.missing()) {
    lastRead_.reset();
    return {};
  }
  if (reader.failed()) {
    lastRead_ = identityOf();
    if (!lastRead_) return {};  // gone meanwhile
    tellIfNotRegular();
    result.status = ReadStatus::unreadable;
    result.error = "Cannot read " + path_ + ": " + reader.error();
    result.reason = reader.reason();
    result.value = Json();
    unreadable_ = lastRead_;
    unreadableWhy_ = reader.reason();
    return result;
  }
  lastRead_ = Fingerprint{hash.size(), hash.value()};
  if (!error.empty()) {
    result.status = ReadStatus::unreadable;
    result.error = error;
    result.reason = kNotJson;
    unreadable_ = lastRead_;
    unreadableWhy_ = kNotJson;
    return result;
  }
  result.status = ReadStatus::ok;
  return result;
}

void JsonFile::markUnreadable(UserText why) {
  if (lastRead_) {
    unreadable_ = lastRead_;
    unreadableWhy_ = std::move(why);
  }
}

std::optional<std::string> JsonFile::keepUnreadableAside(bool tell) {
  if (!unreadable_) return std::nullopt;
  auto current = fingerprintOnDisk(*unreadable_);
  if (!current || *current != *unreadable_) return std::nullopt;
  auto name = keepFileAside(path_, clock_());
  if (!name) return std::nullopt;
  std::fprintf(stderr, "%s was not usable (%s); kept aside as %s\n", path_.c_str(), unreadableWhy_.en.c_str(),
               name->c_str());
  keptAside_ = name;
  unreadable_.reset();
  lastRead_.reset();
  if (tell && keptAsideListener()) keptAsideListener()(path_, *name, unreadableWhy_);
  return name;
}

std::optional<std::string> JsonFile::keepUnreadableCopyAside() {
  if (!unreadable_) return std::nullopt;
  auto current = fingerprintOnDisk(*unreadable_);
  if (!current || *current != *unreadable_) return std::nullopt;
  int error = 0;
  auto name = keepFileCopyAside(path_, clock_(), &error);
  if (!name && error == EACCES) return keepUnreadableAside();
  if (!name) return std::nullopt;
  std::fprintf(stderr, "%s was not usable (%s); a copy was kept aside as %s\n", path_.c_str(),
               unreadableWhy_.en.c_str(), name->c_str());
  keptAside_ = name;
  // The file under its name is the one kept aside: a write replaces it without moving it again.
  unreadable_.reset();
  lastRead_.reset();
  return name;
}

FileWriteResult JsonFile::write(const Json& value, int indent) {
  std::string text;
  try {
    text = dumpJson(value, indent);
  } catch (const JsonError& e) {
    return FileWriteResult::failure("Cannot write " + path_ + ": " + e.what(),
                                    {"a value cannot be written as JSON", "有一个值无法写成 JSON"});
  }
  text += '\n';
  if (FileWriteResult prepared = prepareReplace(); !prepared) return prepared;
  auto result = writeFileAtomically(path_, text);
  if (result) lastRead_ = fingerprintOf(text);
  return result;
}

FileWriteResult JsonFile::queueWrite(const Json& value, int indent, WriteDone done) {
  auto refuse = [&done](FileWriteResult failed) {
    if (done) done(failed);
    return failed;
  };
  auto text = std::make_shared<std::string>();
  try {
    *text = dumpJson(value, indent);
  } catch (const JsonError& e) {
    return refuse(FileWriteResult::failure("Cannot write " + path_ + ": " + e.what(),
                                           {"a value cannot be written as JSON", "有一个值无法写成 JSON"}));
  }
  *text += '\n';
  // Keeping an unusable file aside tells the window at once, so it stays on this thread.
  if (FileWriteResult prepared = prepareReplace(); !prepared) return refuse(prepared);
  // What the file holds once the write is done; a write that fails leaves a file this does not
  // match, which nothing then takes for the one read.
  lastRead_ = fingerprintOf(*text);
  // Counted as written once it ran, and also when the writer drops it unrun, so no read waits
  // for it for ever.
  struct Pending {
    Pending(std::string p, std::uint64_t n) : path(std::move(p)), number(n) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { QueuedSaves::written(path, number); }
    const std::string path;
    const std::uint64_t number;
  };
  auto pending = std::make_shared<Pending>(path_, QueuedSaves::queued(path_, text));
  std::optional<FileWriteResult> atOnce;
  runFileWork(
      path_,
      [text, pending] {
        FileWriteResult written = writeFileAtomically(pending->path, *text);
        QueuedSaves::written(pending->path, pending->number);
        return written;
      },
      [&atOnce, done = std::move(done), queued = FileWriter::current() != nullptr](const FileWriteResult& result) {
        if (!queued) atOnce = result;
        if (done) done(result);
      });
  return atOnce ? *atOnce : FileWriteResult{};
}

FileWriteResult JsonFile::prepareReplace() {
  // What is no regular file is neither kept aside nor replaced, wherever a link puts it.
  if (UserText notRegular = notRegularFileReason(path_); !notRegular.empty()) {
    return FileWriteResult::failure("Cannot write " + path_ + ": " + notRegular.en, notRegular);
  }
  // Only the very file that was refused goes aside; a file rewritten meanwhile by another holder
  // of the same path is simply replaced, unless it cannot be opened now.
  UserText why;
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
    if (!name) {
      return FileWriteResult::failure("Cannot keep the unreadable " + path_ + " aside",
                                      {"the unusable file there cannot be kept aside", "无法将那里无法使用的文件另存"});
    }
    std::fprintf(stderr, "%s was not usable (%s); kept aside as %s\n", path_.c_str(), why.en.c_str(), name->c_str());
    keptAside_ = name;
    if (keptAsideListener()) keptAsideListener()(path_, *name, why);
  }
  unreadable_.reset();
  return {};
}

}  // namespace quorvane
