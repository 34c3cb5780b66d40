#pragma once
// The import of WAV files into the record folder: one file after the other, each copied in
// chunks, one step after the other, so the dialog redraws, its circle turns and Cancel is heard
// during a large file. Each chunk is read, written and (every 8 MiB) pushed to the disk on the
// program's writer thread, so the window never waits for the disk. A copy is written under a
// temporary name and takes its own only once it is whole and synced; its entry is listed after
// that. The dialog closes itself a second after the import ends.

#include <QFile>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/db_record.h"
#include "app/engine/record/db_record_file.h"
#include "app/l10n/user_text.h"
#include "app/model/scheduler.h"

class QLabel;
class QPushButton;

namespace quorvane {

class BusyCircle;

enum class WavsLoadStatus { loading, cancelling, cancelled, finished };

class WavsLoaderWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int64_t kChunkBytes = 1 << 20;
  static constexpr Scheduler::Duration kCloseDelay{1000};
  // How often the circle turns a step while the import runs.
  static constexpr Scheduler::Duration kTurnInterval{100};

  WavsLoaderWidget(Scheduler& scheduler, QStringList paths, DbRecordFile& db, QWidget* parent = nullptr);
  ~WavsLoaderWidget() override;

  // Runs once, when first shown.
  void startLoading();
  // Imports one file and then calls done (also when the file was skipped).
  void loadFile(const QString& path, std::function<void()> done);
  void onCancel();
  QString progress() const;

  WavsLoadStatus status() const { return status_; }
  int processed() const { return processed_; }
  // The chosen files that were not imported, each with the reason, in the order processed.
  struct Refusal {
    QString path;
    UserText reason;  // without the path, which the notice gives as the file's name
  };
  const std::vector<Refusal>& refused() const { return refused_; }
  // The notice told after the final status when files were refused: the first few by name with
  // their reasons, and how many more.
  QString refusedNotice() const;
  // The notice told after the final status when a copy was kept and listed but the record list
  // could not be saved (the recorder's words); empty when every save succeeded.
  QString listSaveNotice() const;
  // How many bytes one step copies.
  void setChunkBytes(int64_t bytes) { chunkBytes_ = bytes > 0 ? bytes : kChunkBytes; }
  // Called when the import has ended and its second has passed.
  std::function<void()> onClosing;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Copy;
  void next();
  void step(std::shared_ptr<Copy> copy);
  // An empty reason: the file was copied.
  void endFile(const std::shared_ptr<Copy>& copy, UserText failure);
  // Syncs a whole copy and gives it the first free name of the chosen file's in the record
  // folder, never replacing a file; the reason when it cannot.
  static FileWriteResult nameCopy(Copy& copy);
  static FileWriteResult copyPiece(Copy& copy, int64_t bytes);
  void refuse(const QString& path, UserText reason);
  void redraw();

  Scheduler& scheduler_;
  QStringList paths_;
  DbRecordFile& db_;
  int index_ = 0;
  int processed_ = 0;
  WavsLoadStatus status_ = WavsLoadStatus::loading;
  bool cancelRequest_ = false;
  std::vector<Refusal> refused_;
  UserText listSaveError_;  // why the list could not be saved with the last copy that failed so
  bool started_ = false;
  int64_t chunkBytes_ = kChunkBytes;
  ScopedTimer closeTimer_;
  ScopedTimer turnTimer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  BusyCircle* circle_;
  QLabel* text_;
  QPushButton* cancel_;
};

class WavsLoaderDialog {
 public:
  // Shows the import dialog over context; closed() runs once it has closed by itself.
  static QWidget* showAsDialog(QWidget* context, Scheduler& scheduler, const QStringList& paths, DbRecordFile& db,
                               std::function<void()> closed);
};

}  // namespace quorvane
