#pragma once
// The import dialog: it imports the chosen WAV files into the record folder one after the other
// (ImportedCopy, each copied in pieces on the writer thread), so it redraws, its circle turns and
// Cancel is heard during a large file. Cancel lets the file being imported finish and passes over
// the rest. What was refused and a list that could not be saved are told after the final status;
// the dialog closes itself a second after the import ends.

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/imported_copy.h"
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
  static constexpr int64_t kChunkBytes = ImportedCopy::kPieceBytes;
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
  void next();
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
  UserText listSaveError_;         // why the list could not be saved with the last copy that failed so
  bool listSaveUnmarked_ = false;  // such a copy has no mark to list it at the next start
  bool started_ = false;
  int64_t chunkBytes_ = kChunkBytes;
  ScopedTimer closeTimer_;
  ScopedTimer turnTimer_;
  std::unique_ptr<ImportedCopy> importing_;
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
