/*
 * Drives the import as a chain of scheduler callbacks: showing the widget starts it, next() takes
 * a path, loadFile() hands it to an ImportedCopy, and the outcome leads back to next() through a
 * posted task. When the paths run out, next() settles the final status, shows the notices and arms
 * the closing timer. The callbacks hold a weak reference to alive_ and do nothing once the widget
 * is gone. The status and counters they change reach the screen only through redraw().
 */
#include "app/ui/manage/widget_wavs_loader.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/l10n/ui_text.h"
#include "app/model/preference.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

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

// Members go in reverse order of declaration, so alive_ expires before importing_ and the timers
// are destroyed, and a callback run in between finds its token expired.
WavsLoaderWidget::~WavsLoaderWidget() = default;

void WavsLoaderWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  startLoading();
}

QString WavsLoaderWidget::progress() const {
  switch (status_) {
    case WavsLoadStatus::loading:
      // No count before the first file is done; after three of five it reads 3/5. Refused files
      // count too.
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
  // Cancel can be pressed only while loading, so a press disables it at once.
  cancel_->setEnabled(status_ == WavsLoadStatus::loading);
  circle_->setLook(status_ == WavsLoadStatus::cancelled  ? BusyCircle::Look::failed
                   : status_ == WavsLoadStatus::finished ? BusyCircle::Look::done
                                                         : BusyCircle::Look::busy);
}

// Only leaves a request: the running import is not touched, and next() reads the flag once it
// ends. A final status stays as it is.
void WavsLoaderWidget::onCancel() {
  cancelRequest_ = true;
  if (status_ == WavsLoadStatus::loading) status_ = WavsLoadStatus::cancelling;
  redraw();
}

void WavsLoaderWidget::startLoading() {
  // A widget hidden and shown again gets another show event; without this guard a second chain
  // would advance the same index_.
  if (started_) return;
  started_ = true;
  status_ = WavsLoadStatus::loading;
  redraw();
  std::weak_ptr<int> token = alive_;
  turnTimer_ = ScopedTimer(scheduler_, scheduler_.periodic(kTurnInterval, [this, token] {
    if (!token.expired()) circle_->advance();
  }));
  // Posted rather than called, so that the show event can return before the first file is begun.
  scheduler_.post([this, token] {
    if (!token.expired()) next();
  });
}

void WavsLoaderWidget::next() {
  while (index_ < paths_.size() && cancelRequest_) ++index_;  // passed over, not counted
  if (index_ >= paths_.size()) {
    // The request decides, not whether files were left over: Cancel during the last file still
    // ends as cancelled. Cancel during file 2 of 5 lets it finish, moves index_ to 5 and leaves
    // processed_ at 2.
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
      // Runs a copy, because closing may destroy this widget and with it the onClosing that is
      // being called.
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
    // Posted, since loadFile() replaces importing_: a direct call would destroy the ImportedCopy
    // while its own callback is still running, and would nest one level deeper with each file.
    scheduler_.post([this, token] {
      if (!token.expired()) next();
    });
  });
}

void WavsLoaderWidget::loadFile(const QString& path, std::function<void()> done) {
  // One file's import at a time; the one before it has ended.
  importing_ = std::make_unique<ImportedCopy>(scheduler_, db_);
  importing_->setPieceBytes(chunkBytes_);
  std::weak_ptr<int> token = alive_;
  importing_->start(path.toStdString(), Preference::getRecordDirectory(),
                    [this, token, path, done = std::move(done)](const ImportedCopy::Outcome& outcome) {
                      if (token.expired()) return;
                      // A refusal or an unsaved list does not stop the chain: both are noted here
                      // and done() still follows, so the next file gets its turn.
                      if (!outcome.refused.empty()) refuse(path, outcome.refused);
                      if (!outcome.listNotSaved.empty()) {
                        listSaveError_ = outcome.listNotSaved;
                        // One copy without a mark is enough for the notice not to promise the
                        // next start.
                        listSaveUnmarked_ = listSaveUnmarked_ || !outcome.marked;
                      }
                      done();
                    });
}

void WavsLoaderWidget::refuse(const QString& path, UserText reason) {
  // Logged before reason is moved into the list. The log gets the full path, the notice only the
  // file name.
  qWarning("import of %s: %s", qPrintable(path), reason.en.c_str());
  refused_.push_back({path, std::move(reason)});
}

QString WavsLoaderWidget::listSaveNotice() const {
  if (listSaveError_.empty()) return {};
  const QString kept =
      tr2("The record is kept, but the record list could not be saved: ", "记录已保留，但无法保存记录列表：") +
      tr2(listSaveError_);
  if (listSaveUnmarked_) {
    return kept + tr2(". It stays listed while the program runs; the next save of the list keeps it listed.",
                      "。程序运行期间它仍会列出；列表下次保存后将一直列出。");
  }
  return kept + tr2(". It will be listed again at the next start.", "。下次启动时将重新列出该记录。");
}

QString WavsLoaderWidget::refusedNotice() const {
  constexpr size_t kNamed = 3;
  QStringList parts;
  for (size_t i = 0; i < refused_.size() && i < kNamed; ++i) {
    parts << tr2("%1 (%2)", "%1（%2）").arg(QFileInfo(refused_[i].path).fileName(), tr2(refused_[i].reason));
  }
  QString text = tr2("Not imported: ", "未导入：") + parts.join(tr2("; ", "；"));
  // With five refusals the first three are named and the text ends in "and 2 more"; with exactly
  // three nothing is added.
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
  // The guarded pointer turns null if the dialog is destroyed first, so a late onClosing does
  // nothing.
  QPointer<FixedDialog> handle(dialog);
  body->onClosing = [handle] {
    if (handle) handle->closeWith(QDialog::Accepted);
  };
  openDialog(dialog, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  // The caller gets the loader inside the dialog, not the dialog itself.
  return body;
}

}  // namespace quorvane
