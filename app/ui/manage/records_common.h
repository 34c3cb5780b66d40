#pragma once
// What the record screens share: their texts, the services they reach the desktop through
// (replaced by doubles in tests), a dialog the user cannot dismiss and a busy indicator.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/engine/record/db_record.h"
#include "app/model/local_date_time.h"

class QBoxLayout;
class QLabel;

namespace quorvane {

class FolderOpener;
class Page;

enum class OfflineAnalysis { vibration, acoustic };

struct RecordServices {
  // Offers the user's WAV files and answers the chosen paths (empty when none was chosen).
  std::function<void(QWidget* context, std::function<void(QStringList)> done)> pickWavFiles;
  // Shows a folder in the file browser; null uses the desktop's.
  FolderOpener* folderOpener = nullptr;
  // The analysis screen of a record between two frames (to -1: up to the end); null when that
  // screen is not available.
  std::function<Page*(OfflineAnalysis mode, std::shared_ptr<DbRecord> record, int64_t fromFrame, int64_t toFrame)>
      openAnalysis;
  // The desktop's file dialog and folder opener, no analysis screens.
  static RecordServices desktop();
};

// The wall-clock time of an offset from a start, in whole milliseconds.
LocalDateTime offsetTime(const LocalDateTime& start, int64_t milliseconds);
// Whole milliseconds from the start of frame at rate (0 for a rate of 0), without overflow.
int64_t frameMilliseconds(int64_t frame, int64_t rate);

// A dialog that Escape and the window's close button leave open; its owner closes it.
class FixedDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  void reject() override {}
  void closeWith(int result) { done(result); }
};

// A turning arc that shows work is going on; each advance turns it on.
class BusyCircle : public QWidget {
  Q_OBJECT
 public:
  enum class Look { busy, failed, done };
  explicit BusyCircle(QWidget* parent = nullptr);
  void setLook(Look look);
  Look look() const { return look_; }
  void advance();
  // Where the arc starts, in degrees.
  int angle() const { return angle_; }
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_ = Look::busy;
  int angle_ = 0;
};

// The title line of a record screen's dialog ("dialog.title"): the dialog's window title in a
// larger font, added to layout.
QLabel* addDialogHeading(QDialog* dialog, QBoxLayout* layout);

// A dialog with a title, one text field ("dialog.text") and OK ("dialog.ok"), with Cancel
// ("dialog.cancel") when withCancel. done hears the text after OK, nothing otherwise. Opened
// window-modal, deleted when closed.
QDialog* openTextDialog(QWidget* context, const QString& objectName, const QString& title, const QString& text,
                        bool withCancel, std::function<void(std::optional<QString>)> done);

}  // namespace quorvane
