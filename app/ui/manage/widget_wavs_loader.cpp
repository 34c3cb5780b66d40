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
  std::function<void()> done;
  QString path;
  QFile source;
  TemporaryFile temporary;  // written through its lock's descriptor
  int64_t written = 0;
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
    const int fd = openRegularFileForReading(path.toStdString(), openError);
    if (fd < 0 || !copy->source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      if (fd >= 0) ::close(fd);
      endFile(copy, sourceNotRead(fd < 0 ? openError : systemErrorTextOf(copy->source.errorString().toStdString())));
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

void WavsLoaderWidget::step(std::shared_ptr<Copy> copy) {
  const QByteArray chunk = copy->source.read(chunkBytes_);
  if (chunk.isEmpty()) {
    if (!copy->source.atEnd()) {
      endFile(copy, sourceNotRead(systemErrorTextOf(copy->source.errorString().toStdString())));
    } else {
      endFile(copy, {});
    }
    return;
  }
  if (!pwriteAll(copy->temporary.lock.fd(), std::string_view(chunk.constData(), static_cast<size_t>(chunk.size())),
                 copy->written)) {
    endFile(copy, copyNotWritten(errno));
    return;
  }
  copy->written += chunk.size();
  std::weak_ptr<int> token = alive_;
  scheduler_.post([this, token, copy] {
    if (!token.expired()) step(copy);
  });
}

void WavsLoaderWidget::endFile(const std::shared_ptr<Copy>& copy, UserText failure) {
  copy->source.close();
  if (!copy->temporary.path.empty()) {
    if (failure.empty()) failure = nameCopy(*copy);
    // A copy cut short is not a record file.
    if (!failure.empty()) ::unlink(copy->temporary.path.c_str());
  }
  if (failure.empty() && copy->record) {
    FileWriteResult added;
    safeCall("import record", [&] { added = db_.addRecord(copy->record); });
    if (added) {
      // Listed: the mark has done its work.
      if (copy->marked) ::unlink(copy->temporary.path.c_str());
    } else if (copy->marked) {
      // The copy stays listed for this run and its mark with it, so the next load lists it.
      listSaveError_ = added.told();
    } else {
      // Without a mark nothing would ever list the copy again: it goes, the chosen file is untouched.
      auto& records = db_.records;
      records.erase(std::remove(records.begin(), records.end(), copy->record), records.end());
      ::unlink((copy->folder + "/" + copy->record->dataFile).c_str());
      failure = fillText({"the record list could not be saved: %1", "无法保存记录列表：%1"}, {added.told()});
    }
  }
  if (!failure.empty()) refuse(copy->path, std::move(failure));
  copy->temporary.lock.release();
  copy->temporary.path.clear();
  copy->done();
}

UserText WavsLoaderWidget::nameCopy(Copy& copy) {
  // Whole on the disk before it takes its name, and its name on the disk before the list names
  // it.
  if (::fsync(copy.temporary.lock.fd()) != 0) return copyNotWritten(errno);
  const CopyNaming naming = nameImportedCopy(copy.temporary.path, copy.folder, copy.base, copy.extension);
  if (!naming.name) {
    if (naming.errorNumber == EEXIST)
      return {"every name for it in the record folder is taken", "记录文件夹中可用于它的名称都已被占用"};
    return fillText({"the copy cannot be named: %1", "无法为副本命名：%1"}, {systemErrorText(naming.errorNumber)});
  }
  copy.marked = naming.linked;
  const int folder = ::open(copy.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  copy.record->dataFile = *naming.name;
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
