#include "app/engine/record/imported_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "app/engine/record/imported_copy_name.h"
#include "app/engine/record/temporary_files.h"
#include "app/engine/record/wav_import.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/atomic_file.h"
#include "app/model/failure_text.h"
#include "app/model/file_writer.h"
#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"

namespace quorvane {

namespace {

// What the copy sends to the disk at a time and then waits for, on the writer thread, so the
// final sync finds little left and a slow stick never holds a large backlog of the copy.
constexpr int64_t kPushBytes = int64_t{8} << 20;

// Why the copy into the record folder failed, with the system's reason.
UserText copyNotWritten(int error) {
  return fillText({"the copy cannot be written: %1", "无法写入副本：%1"}, {systemErrorText(error)});
}

UserText sourceNotRead(const UserText& why) { return fillText({"it cannot be read: %1", "无法读取：%1"}, {why}); }

FileWriteResult failed(UserText why) { return FileWriteResult::failure(why.en, std::move(why)); }

// The chosen file's name up to its last dot, and the rest with the dot (empty without one or
// with nothing after it).
struct ChosenName {
  std::string base;
  std::string extension;
};

ChosenName splitChosenName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, {}};
  return {name.substr(0, dot), dot + 1 < name.size() ? name.substr(dot) : std::string()};
}

}  // namespace

struct ImportedCopy::State {
  ~State() {
    if (source >= 0) ::close(source);
    // A copy cut short is no record file.
    if (name.empty() && !temporary.path.empty()) ::unlink(temporary.path.c_str());
  }
  // One piece of the copy: read, written and, every few MiB, pushed to the disk (writer thread).
  FileWriteResult copyPiece(int64_t bytes);
  // Syncs the whole copy and gives it the first free name of the chosen file's, never replacing
  // a file; the reason when it cannot (writer thread).
  FileWriteResult nameCopy();

  int source = -1;          // the chosen file, read on the writer thread
  TemporaryFile temporary;  // written through its lock's descriptor; the mark once named
  std::string folder;
  ChosenName chosen;
  // The names the list's entries give, taken on the UI thread when the import starts.
  ListedFileNames listed;
  // Kept by the writer thread between its pieces; the UI thread reads them once a piece is done.
  int64_t written = 0;
  int64_t pushed = 0;  // bytes sent to the disk and waited for
  bool atEnd = false;
  std::string name;     // the copy's own name, once it has one
  bool marked = false;  // the name is a second link: the temporary is the copy's mark
};

FileWriteResult ImportedCopy::State::copyPiece(int64_t bytes) {
  std::string piece(static_cast<size_t>(bytes), '\0');
  size_t got = 0;
  while (got < piece.size()) {
    const ssize_t n = ::read(source, piece.data() + got, piece.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(sourceNotRead(systemErrorText(errno)));
    if (n == 0) {
      // The end is a step of its own, as a piece that read nothing: the copy is whole on the
      // disk before the step that names it.
      atEnd = got == 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  const int fd = temporary.lock.fd();
  if (got > 0 && !pwriteAll(fd, std::string_view(piece.data(), got), written)) return failed(copyNotWritten(errno));
  written += static_cast<int64_t>(got);
#ifdef __linux__
  if (written - pushed >= kPushBytes) {
    if (::sync_file_range(fd, pushed, written - pushed,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      return failed(copyNotWritten(errno));
    }
    pushed = written;
  }
#endif
  return {};
}

FileWriteResult ImportedCopy::State::nameCopy() {
  // Whole on the disk before it takes its name, and its name on the disk before the list names
  // it.
  if (::fsync(temporary.lock.fd()) != 0) return failed(copyNotWritten(errno));
  const CopyNaming naming = nameImportedCopy(temporary.path, folder, chosen.base, chosen.extension, listed);
  if (!naming.name) {
    if (naming.errorNumber == EEXIST)
      return failed({"every name for it in the record folder is taken", "记录文件夹中可用于它的名称都已被占用"});
    return failed(
        fillText({"the copy cannot be named: %1", "无法为副本命名：%1"}, {systemErrorText(naming.errorNumber)}));
  }
  if (const int error = syncFolder(folder); error != 0) {
    // No list names the copy yet: it goes, as a copy cut short does (its temporary with it).
    ::unlink((folder + "/" + *naming.name).c_str());
    return failed(fillText({"the copy's name cannot be stored on the disk: %1", "副本的名称无法写入磁盘：%1"},
                           {systemErrorText(error)}));
  }
  marked = naming.linked;
  name = *naming.name;
  // Renamed where there are no hard links: no temporary is left, and no mark.
  if (!marked) temporary.path.clear();
  return {};
}

ImportedCopy::ImportedCopy(Scheduler& scheduler, DbRecordFile& db) : scheduler_(scheduler), db_(db) {}

ImportedCopy::~ImportedCopy() = default;

void ImportedCopy::start(const std::string& chosenPath, const std::string& folder, Done done) {
  done_ = std::move(done);
  auto state = std::make_shared<State>();
  try {
    WavReader reader;
    if (!reader.open(chosenPath)) {
      finishLater(Outcome::refusal(reader.reason()));
      return;
    }
    state->folder = folder;
    state->chosen = splitChosenName(chosenPath);
    state->listed = db_.listedFileNames(state->chosen.base);
    record_ =
        importedRecord(reader, state->chosen.base, std::string(), LocalDateTime::fromTimePoint(scheduler_.wallNow()));
    if (!record_) {  // a file that contradicts itself is not imported
      finishLater(Outcome::refusal({"its header contradicts itself (channels, sample rate or block align)",
                                    "文件头自相矛盾（通道数、采样率或块对齐）"}));
      return;
    }
    reader.close();

    // Copied under a temporary name and given the first free name of its own only once whole, so
    // a copy a crash cuts short is never taken for the file: the next load of the list removes it.
    std::error_code ignored;  // a folder that cannot be made refuses the temporary, with its reason
    std::filesystem::create_directories(folder, ignored);
    std::string createError;
    // Named as an import's temporary, so only such a file a crash left is ever taken for one.
    auto temporary = createTemporaryBeside(
        folder + "/" + importTemporaryTarget(state->chosen.base, state->chosen.extension), createError);
    if (!temporary) {
      finishLater(Outcome::refusal(fillText({"the record folder refuses the copy: %1", "记录文件夹拒绝了副本：%1"},
                                            {systemErrorTextOf(createError)})));
      return;
    }
    state->temporary = std::move(*temporary);
    state_ = state;
    // Opened as the reader did, never blocking: the path may name a pipe by now.
    UserText openError;
    state->source = openRegularFileForReading(chosenPath, openError);
    if (state->source < 0) {
      endLater(sourceNotRead(openError));
      return;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import of %s: %s\n", chosenPath.c_str(), e.what());
    const UserText why = fillText({"it could not be imported (%1)", "无法导入（%1）"}, {failureText(e)});
    if (state_) {
      endLater(why);
    } else {
      finishLater(Outcome::refusal(why));
    }
    return;
  }
  std::weak_ptr<int> token = alive_;
  scheduler_.post([this, token] {
    if (!token.expired()) step();
  });
}

void ImportedCopy::step() {
  // The reading and writing wait on the writer thread; the next piece starts when this one is
  // done, from a task of its own.
  std::weak_ptr<int> token = alive_;
  runFileWork(
      std::string(), [state = state_, bytes = pieceBytes_] { return state->copyPiece(bytes); },
      [this, token](const FileWriteResult& result) {
        if (token.expired()) return;
        if (!result) {
          endCopy(result.reason);
        } else if (state_->atEnd) {
          endCopy({});
        } else {
          scheduler_.post([this, token] {
            if (!token.expired()) step();
          });
        }
      });
}

void ImportedCopy::endCopy(UserText failure) {
  if (state_->source >= 0) ::close(state_->source);
  state_->source = -1;
  // Named, or removed when cut short, on the writer thread; the entry is listed once the copy has
  // its name on the disk.
  std::weak_ptr<int> token = alive_;
  runFileWork(
      std::string(),
      [state = state_, failure] {
        FileWriteResult named = failure.empty() ? state->nameCopy() : failed(failure);
        if (!named) {
          ::unlink(state->temporary.path.c_str());
          state->temporary.path.clear();
        }
        return named;
      },
      [this, token, state = state_](const FileWriteResult& named) {
        if (token.expired()) {
          // Abandoned before its entry was added: a mark lists the copy at the next load; without
          // one nothing ever would, and no list names it.
          if (!state->name.empty() && !state->marked) ::unlink((state->folder + "/" + state->name).c_str());
          return;
        }
        if (!named) {
          finish(Outcome::refusal(named.reason));
          return;
        }
        list(state->marked);
      });
}

void ImportedCopy::list(bool marked) {
  record_->dataFile = state_->name;
  std::weak_ptr<int> token = alive_;
  // Heard also when this import is gone: the mark then still goes once the list holds the copy.
  auto saved = [this, token, state = state_, marked](const FileWriteResult& result) {
    if (result && state->marked) {
      // Listed: the mark has done its work.
      ::unlink(state->temporary.path.c_str());
      state->temporary.path.clear();
    }
    // Unlocked, a mark left is what the next load lists the copy by.
    state->temporary.lock.release();
    if (token.expired()) return;
    Outcome outcome;
    outcome.marked = marked;
    if (!result) outcome.listNotSaved = result.told();
    finish(std::move(outcome));
  };
  try {
    db_.addRecord(record_, saved);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import of %s: the record could not be listed: %s\n", state_->name.c_str(), e.what());
    saved(FileWriteResult::failure(e.what(), failureText(e)));
  }
}

void ImportedCopy::endLater(UserText failure) {
  std::weak_ptr<int> token = alive_;
  scheduler_.post([this, token, failure = std::move(failure)]() mutable {
    if (!token.expired()) endCopy(std::move(failure));
  });
}

void ImportedCopy::finish(Outcome outcome) {
  // The done may end this object: nothing of it is touched after.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(outcome);
}

void ImportedCopy::finishLater(Outcome outcome) {
  std::weak_ptr<int> token = alive_;
  scheduler_.post([this, token, outcome = std::move(outcome)]() mutable {
    if (!token.expired()) finish(std::move(outcome));
  });
}

}  // namespace quorvane
