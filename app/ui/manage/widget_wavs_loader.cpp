#include "app/ui/manage/widget_wavs_loader.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "app/engine/record/imported_copy_name.h"
#include "app/engine/record/record_file_names.h"
#include "app/engine/record/temporary_files.h"
#include "app/engine/record/wav_import.h"
#include "app/engine/record/wav_reader.h"
#include "app/l10n/ui_text.h"
#include "app/model/atomic_file.h"
#include "app/model/failure_text.h"
#include "app/model/file_writer.h"
#include "app/model/posix_io.h"
#include "app/model/preference.h"
#include "app/model/system_error_text.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

namespace {

// Why the copy into the record folder failed, with the system's reason.
UserText copyNotWritten(int error) {
  return fillText({"the copy cannot be written: %1", "无法写入副本：%1"}, {systemErrorText(error)});
}

UserText sourceNotRead(const UserText& why) { return fillText({"it cannot be read: %1", "无法读取：%1"}, {why}); }

}  // namespace

struct WavsLoaderWidget::Copy {
  ~Copy() {
    if (source >= 0) ::close(source);
  }
  std::function<void()> done;
  QString path;
  int source = -1;          // the chosen file, read on the writer thread
  TemporaryFile temporary;  // written through its lock's descriptor
  // Kept by the writer thread between its pieces; the UI thread reads them once a piece is done.
  int64_t written = 0;
  int64_t pushed = 0;  // bytes sent to the disk and waited for
  bool atEnd = false;
  std::string namedAs;  // the copy's own name, once it has one
  std::string folder;
  std::string base;       // the chosen file's name without its extension
  std::string extension;  // with its dot; empty for none
  std::shared_ptr<DbRecord> record;
  bool marked = false;  // the copy's name is a second link: the temporary stays as its mark until listed
};

WavsLoaderWidget::WavsLoaderWidget(Scheduler& scheduler, QStringList paths, DbRecordFile& db, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), paths_(std::move(paths)), db_(db) {
  setObjectName(QStringLiteral("loader"));
  auto* layout = new QVBoxLayout(this);
  circle_ = new BusyCircle(this);
  circle_->setObjectName(QStringLiteral("loader.circle"));
  layout->addWidget(circle_, 0, Qt::AlignHCenter);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("loader.progress"));
  text_->setAlignment(Qt::AlignCenter);
  layout->addWidget(text_);
  cancel_ = new QPushButton(tr2("Cancel", "取消"), this);
  cancel_->setObjectName(QStringLiteral("loader.cancel"));
  cancel_->setFlat(true);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  connect(cancel_, &QPushButton::clicked, this, [this] { onCancel(); });
  redraw();
}

WavsLoaderWidget::~WavsLoaderWidget() = default;

void WavsLoaderWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  startLoading();
}

QString WavsLoaderWidget::progress() const {
  switch (status_) {
    case WavsLoadStatus::loading:
      if (processed_ == 0) return tr2("Loading...", "正在导入...");
      return tr2("Loading...", "正在导入...") + QStringLiteral(" %1/%2").arg(processed_).arg(paths_.size());
    case WavsLoadStatus::cancelling: return tr2("Cancelling", "正在取消");
    case WavsLoadStatus::cancelled: return tr2("Cancelled", "已取消");
    case WavsLoadStatus::finished: return tr2("Finished", "已完成");
  }
  return {};
}

void WavsLoaderWidget::redraw() {
  text_->setText(progress());
  cancel_->setEnabled(status_ == WavsLoadStatus::loading);
  circle_->setLook(status_ == WavsLoadStatus::cancelled  ? BusyCircle::Look::failed
                   : status_ == WavsLoadStatus::finished ? BusyCircle::Look::done
                                                         : BusyCircle::Look::busy);
}

void WavsLoaderWidget::onCancel() {
  cancelRequest_ = true;
  if (status_ == WavsLoadStatus::loading) status_ = WavsLoadStatus::cancelling;
  redraw();
}

void WavsLoaderWidget::startLoading() {
  if (started_) return;
  started_ = true;
  status_ = WavsLoadStatus::loading;
  redraw();
  std::weak_ptr<int> token = alive_;
  turnTimer_ = ScopedTimer(scheduler_, scheduler_.periodic(kTurnInterval, [this, token] {
    if (!token.expired()) circle_->advance();
  }));
  scheduler_.post([this, token] {
    if (!token.expired()) next();
  });
}

void WavsLoaderWidget::next() {
  while (index_ < paths_.size() && cancelRequest_) ++index_;  // passed over, not counted
  if (index_ >= paths_.size()) {
    status_ = cancelRequest_ ? WavsLoadStatus::cancelled : WavsLoadStatus::finished;
    turnTimer_.cancel();
    redraw();
    // The status stays as it is; what was refused is told after it, never passed over.
    if (!refused_.empty()) WidgetNotification::show(this, refusedNotice());
    // As the recorder tells it: the copies are kept and listed, but only until the next start
    // lists them again.
    if (!listSaveError_.empty()) WidgetNotification::show(this, listSaveNotice());
    std::weak_ptr<int> token = alive_;
    closeTimer_ = ScopedTimer(scheduler_, scheduler_.singleShot(kCloseDelay, [this, token] {
      if (token.expired() || !onClosing) return;
      auto closing = onClosing;
      closing();
    }));
    return;
  }
  const QString path = paths_[index_++];
  std::weak_ptr<int> token = alive_;
  loadFile(path, [this, token] {
    if (token.expired()) return;
    ++processed_;
    redraw();
    scheduler_.post([this, token] {
      if (!token.expired()) next();
    });
  });
}

void WavsLoaderWidget::loadFile(const QString& path, std::function<void()> done) {
  auto copy = std::make_shared<Copy>();
  copy->done = std::move(done);
  copy->path = path;
  try {
    WavReader reader;
    if (!reader.open(path.toStdString())) {
      refuse(path, reader.reason());
      copy->done();
      return;
    }
    const QFileInfo chosen(path);
    copy->record = importedRecord(reader, chosen.completeBaseName().toStdString(), std::string(),
                                  LocalDateTime::fromTimePoint(scheduler_.wallNow()));
    if (!copy->record) {  // a file that contradicts itself is not imported
      refuse(path, {"its header contradicts itself (channels, sample rate or block align)",
                    "文件头自相矛盾（通道数、采样率或块对齐）"});
      copy->done();
      return;
    }
    reader.close();

    // Copied under a temporary name and given the first free name of its own only once whole
    // (endFile), so a copy a crash cuts short is never taken for the file: the next load of the
    // list removes it.
    copy->folder = Preference::getRecordDirectory();
    QDir().mkpath(qs(copy->folder));
    copy->base = chosen.completeBaseName().toStdString();
    copy->extension = chosen.suffix().isEmpty() ? std::string() : "." + chosen.suffix().toStdString();
    std::string createError;
    // Named as an import's temporary, so only such a file a crash left is ever taken for one.
    auto temporary =
        createTemporaryBeside(copy->folder + "/" + importTemporaryTarget(copy->base, copy->extension), createError);
    if (!temporary) {
      refuse(path, fillText({"the record folder refuses the copy: %1", "记录文件夹拒绝了副本：%1"},
                            {systemErrorTextOf(createError)}));
      copy->done();
      return;
    }
    copy->temporary = std::move(*temporary);
    // Opened as the reader did, never blocking: the path may name a pipe by now.
    UserText openError;
    copy->source = openRegularFileForReading(path.toStdString(), openError);
    if (copy->source < 0) {
      endFile(copy, sourceNotRead(openError));
      return;
    }
  } catch (const std::exception& e) {
    qWarning("import of %s: %s", qPrintable(path), e.what());
    endFile(copy, fillText({"it could not be imported (%1)", "无法导入（%1）"}, {failureText(e)}));
    return;
  }
  std::weak_ptr<int> token = alive_;
  scheduler_.post([this, token, copy] {
    if (!token.expired()) step(copy);
  });
}

namespace {

// What the copy sends to the disk at a time and then waits for, on the writer thread, so the
// final sync finds little left and a slow stick never holds a large backlog of the copy.
constexpr int64_t kPushBytes = int64_t{8} << 20;

FileWriteResult failed(UserText why) { return FileWriteResult::failure(why.en, std::move(why)); }

}  // namespace

// One piece of the copy: read, written and, every few MiB, pushed to the disk (writer thread).
FileWriteResult WavsLoaderWidget::copyPiece(Copy& copy, int64_t bytes) {
  std::string piece(static_cast<size_t>(bytes), '\0');
  size_t got = 0;
  while (got < piece.size()) {
    const ssize_t n = ::read(copy.source, piece.data() + got, piece.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(sourceNotRead(systemErrorText(errno)));
    if (n == 0) {
      // The end is a step of its own, as a piece that read nothing: the copy is whole on the
      // disk before the step that names it.
      copy.atEnd = got == 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  const int fd = copy.temporary.lock.fd();
  if (got > 0 && !pwriteAll(fd, std::string_view(piece.data(), got), copy.written)) {
    return failed(copyNotWritten(errno));
  }
  copy.written += static_cast<int64_t>(got);
#ifdef __linux__
  if (copy.written - copy.pushed >= kPushBytes) {
    if (::sync_file_range(fd, copy.pushed, copy.written - copy.pushed,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      return failed(copyNotWritten(errno));
    }
    copy.pushed = copy.written;
  }
#endif
  return {};
}

void WavsLoaderWidget::step(std::shared_ptr<Copy> copy) {
  // The reading and writing wait on the writer thread; the next step starts when this one is done.
  std::weak_ptr<int> token = alive_;
  runFileWork(
      std::string(), [copy, bytes = chunkBytes_] { return copyPiece(*copy, bytes); },
      [this, token, copy](const FileWriteResult& result) {
        if (token.expired()) return;
        if (!result) {
          endFile(copy, result.reason);
        } else if (copy->atEnd) {
          endFile(copy, {});
        } else {
          scheduler_.post([this, token, copy] {
            if (!token.expired()) step(copy);
          });
        }
      });
}

void WavsLoaderWidget::endFile(const std::shared_ptr<Copy>& copy, UserText failure) {
  if (copy->source >= 0) ::close(copy->source);
  copy->source = -1;
  if (copy->temporary.path.empty()) {
    if (!failure.empty()) refuse(copy->path, std::move(failure));
    copy->done();
    return;
  }
  // Named, or removed when cut short (it is not a record file), on the writer thread; the entry
  // is listed once the copy has its name on the disk.
  std::weak_ptr<int> token = alive_;
  runFileWork(
      std::string(),
      [copy, failure] {
        FileWriteResult named = failure.empty() ? nameCopy(*copy) : failed(failure);
        if (!named) ::unlink(copy->temporary.path.c_str());
        return named;
      },
      [this, token, copy](const FileWriteResult& named) {
        auto finished = [this, token, copy](UserText why) {
          copy->temporary.lock.release();
          copy->temporary.path.clear();
          if (token.expired()) return;
          if (!why.empty()) refuse(copy->path, std::move(why));
          copy->done();
        };
        if (!named || !copy->record) {
          finished(named.reason);
          return;
        }
        copy->record->dataFile = copy->namedAs;
        auto listed = [this, token, copy, finished](const FileWriteResult& added) {
          UserText why;
          if (added) {
            // Listed: the mark has done its work.
            if (copy->marked) ::unlink(copy->temporary.path.c_str());
          } else if (copy->marked) {
            // The copy stays listed for this run and its mark with it, so the next load lists it.
            if (!token.expired()) listSaveError_ = added.told();
          } else {
            // Without a mark nothing would ever list the copy again: it goes, the chosen file is
            // untouched.
            auto& records = db_.records;
            records.erase(std::remove(records.begin(), records.end(), copy->record), records.end());
            ::unlink((copy->folder + "/" + copy->record->dataFile).c_str());
            why = fillText({"the record list could not be saved: %1", "无法保存记录列表：%1"}, {added.told()});
          }
          finished(why);
        };
        bool queued = false;
        safeCall("import record", [&] {
          db_.addRecord(copy->record, listed);
          queued = true;
        });
        if (!queued) listed(FileWriteResult::failure("the record could not be listed"));
      });
}

FileWriteResult WavsLoaderWidget::nameCopy(Copy& copy) {
  // Whole on the disk before it takes its name, and its name on the disk before the list names
  // it.
  if (::fsync(copy.temporary.lock.fd()) != 0) return failed(copyNotWritten(errno));
  const CopyNaming naming = nameImportedCopy(copy.temporary.path, copy.folder, copy.base, copy.extension);
  if (!naming.name) {
    if (naming.errorNumber == EEXIST)
      return failed({"every name for it in the record folder is taken", "记录文件夹中可用于它的名称都已被占用"});
    return failed(
        fillText({"the copy cannot be named: %1", "无法为副本命名：%1"}, {systemErrorText(naming.errorNumber)}));
  }
  copy.marked = naming.linked;
  const int folder = ::open(copy.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  copy.namedAs = *naming.name;
  return {};
}

void WavsLoaderWidget::refuse(const QString& path, UserText reason) {
  qWarning("import of %s: %s", qPrintable(path), reason.en.c_str());
  refused_.push_back({path, std::move(reason)});
}

QString WavsLoaderWidget::listSaveNotice() const {
  if (listSaveError_.empty()) return {};
  return tr2("The record is kept, but the record list could not be saved: ", "记录已保留，但无法保存记录列表：") +
         tr2(listSaveError_) + tr2(". It will be listed again at the next start.", "。下次启动时将重新列出该记录。");
}

QString WavsLoaderWidget::refusedNotice() const {
  constexpr size_t kNamed = 3;
  QStringList parts;
  for (size_t i = 0; i < refused_.size() && i < kNamed; ++i) {
    parts << tr2("%1 (%2)", "%1（%2）").arg(QFileInfo(refused_[i].path).fileName(), tr2(refused_[i].reason));
  }
  QString text = tr2("Not imported: ", "未导入：") + parts.join(tr2("; ", "；"));
  if (refused_.size() > kNamed) {
    text += tr2("; and %1 more", "；另有 %1 个").arg(refused_.size() - kNamed);
  }
  return text;
}

QWidget* WavsLoaderDialog::showAsDialog(QWidget* context, Scheduler& scheduler, const QStringList& paths,
                                        DbRecordFile& db, std::function<void()> closed) {
  auto* dialog = new FixedDialog(context);
  dialog->setObjectName(QStringLiteral("loader.dialog"));
  dialog->setWindowTitle(tr2("Import Wav", "导入记录"));
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  addDialogHeading(dialog, layout);
  auto* body = new WavsLoaderWidget(scheduler, paths, db, dialog);
  layout->addWidget(body);
  QPointer<FixedDialog> handle(dialog);
  body->onClosing = [handle] {
    if (handle) handle->closeWith(QDialog::Accepted);
  };
  openDialog(dialog, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  return body;
}

}  // namespace quorvane
