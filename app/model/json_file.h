#pragma once
// One stored JSON file. Only a path that names nothing reads as missing. A file that is there but
// cannot be used (it cannot be opened or read, is larger than its size limit, is not JSON, or was
// refused by the record reader through markUnreadable) is renamed aside before the first write
// replaces it, and so is one found unopenable at the time of a write, so nothing the user had is
// silently lost. What is no regular file (a folder, device or pipe, or a link to one) is never
// opened, moved or replaced: it reads as unusable, is told, and writes to it fail.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/atomic_file.h"
#include "app/model/json.h"

namespace quorvane {

// Size limits of what is read: small settings, and the lists that grow with the user's work
// (records, sensors, transducers), large but bounded so a damaged file cannot exhaust memory. A
// larger file is refused unread and kept aside, whole, before a write replaces it.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{4} << 20;
inline constexpr std::size_t kListFileLimit = std::size_t{128} << 20;

struct JsonListReader;

class JsonFile {
 public:
  enum class ReadStatus { missing, ok, unreadable };
  struct ReadResult {
    ReadStatus status = ReadStatus::missing;
    Json value;
    std::string error;  // why not, with the path and the decoder's detail, for the log
    UserText reason;    // why not, without the path, for the user
    std::string text;   // read() of a file that is not JSON: its bytes, for a reader that takes what it can
  };
  // The reasons a file is refused for when it is not JSON, and when its reader refused it.
  static const UserText kNotJson;
  static const UserText kContentRefused;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit JsonFile(std::string path, Clock clock = nullptr, std::size_t sizeLimit = kListFileLimit);

  const std::string& path() const { return path_; }
  // While a save of the path by any holder waits on the writer (queueWrite), both reads take the
  // bytes that save writes instead of the file's, so they never wait for the writer.
  ReadResult read();
  // Reads the file piece by piece, the elements of the list going to its reader as they are
  // decoded (the answer's value holds that list empty), so neither the text nor a document of
  // the whole list is ever held. Unless the answer is ok, what the reader got belongs to nothing.
  ReadResult read(const JsonListReader& list);
  // The reader of the content refused what read() gave (for example a wrong kind of value), for
  // the reason given.
  void markUnreadable(UserText why = kContentRefused);
  // Writes the whole value atomically, after keeping an unreadable file aside.
  FileWriteResult write(const Json& value, int indent = 2);
  using WriteDone = std::function<void(const FileWriteResult&)>;
  // The same write with its input and output on the program's file writer, so this thread never
  // waits for the disk: the value is encoded and an unreadable file kept aside now, and done (may
  // be null) hears the outcome on this thread once the bytes are written, or at once, before this
  // returns, without a writer. A read of the path by any holder meanwhile reads these bytes. The
  // answer: a failure found before the write (done hears it too), the outcome of a write run at
  // once, else success so far.
  FileWriteResult queueWrite(const Json& value, int indent, WriteDone done);
  // The first half of a write made elsewhere (on the writer thread, by writeFileAtomically):
  // keeps an unreadable file aside now, on this thread, or answers why it cannot.
  FileWriteResult prepareReplace();
  // Keeps the file that read() or markUnreadable() found unusable aside now rather than at the
  // next write, when it is still that very file: the name it went under, or nothing (nothing was
  // refused, it changed meanwhile, or the rename failed; a write then tries again). With tell,
  // the kept-aside listener hears of it as it does of a write's.
  std::optional<std::string> keepUnreadableAside(bool tell = false);
  // The same, the file staying under its name until a write replaces it (keepFileCopyAside), so
  // a kill before that write leaves it where the next read finds it. Where no second name or copy
  // can be made because the file cannot be read, it is moved aside as above: what it holds is
  // not known either way.
  std::optional<std::string> keepUnreadableCopyAside();
  // Why the file that read() or markUnreadable() found unusable last could not be used.
  const UserText& unusableWhy() const { return unreadableWhy_; }
  // The name the unreadable file was kept under by the last write, if any.
  const std::optional<std::string>& keptAside() const { return keptAside_; }
  // A file read on a thread other than the UI thread holds back what the kept-aside listener
  // would hear of it, until the UI thread takes the file and tells it with tellHeldNotices().
  void holdNotices() { holdNotices_ = true; }
  void tellHeldNotices();

 private:
  struct Fingerprint {
    std::size_t size = 0;
    std::size_t hash = 0;     // of the content, or of the file's identity when it was not read
    bool byIdentity = false;  // device, inode, size and change of content: for what was not read
    bool operator==(const Fingerprint&) const = default;
  };
  static Fingerprint fingerprintOf(std::string_view content);
  // The read of content, the file's or a queued save's: whole, or to the list's reader.
  ReadResult decode(std::string_view content, const JsonListReader* list);
  // What is at the path now, the same way as `like` was taken.
  std::optional<Fingerprint> fingerprintOnDisk(const Fingerprint& like) const;
  // Nothing when the path names nothing.
  std::optional<Fingerprint> identityOf() const;
  // A device, pipe or folder at the path (or at the end of its link) is used by nothing and left
  // as it is: the kept-aside listener hears of it once, with no name kept.
  void tellIfNotRegular();

  std::string path_;
  Clock clock_;
  std::size_t sizeLimit_;
  std::optional<Fingerprint> lastRead_;
  std::optional<Fingerprint> unreadable_;
  UserText unreadableWhy_;  // why, for the note when the file goes aside
  std::optional<std::string> keptAside_;
  bool toldNotRegular_ = false;
  bool holdNotices_ = false;
  bool notRegularHeld_ = false;
};

// Hears each file a write kept aside: the path it had, the name it went under and why it was not
// usable; the program names it to the user. An empty name: it is no regular file, so it was left
// where it is, unread, and saves to it fail. One listener for the process; null for none.
using KeptAsideListener = std::function<void(const std::string& path, const std::string& keptAs, const UserText& why)>;
void setKeptAsideListener(KeptAsideListener listener);

}  // namespace quorvane
