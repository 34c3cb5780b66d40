#pragma once
// One stored record: its waveform one channel at a time through a window of 1 to 8 seconds, the
// whole record below it with the A-B band, the marks, and the actions export, rename, details,
// analysis, extract, share and delete. Every change of a mark or the name is saved at once.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/export/wav_exporter.h"
#include "app/engine/record/db_record.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_extraction.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/manage/widget_record_segments.h"
#include "app/ui/shell/kit/page.h"

class QLabel;
class QScrollArea;
class QSlider;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace quorvane {

class Preference;
class TitleBar;
class WidgetWaveOverview;

class PageRecord : public Page {
  Q_OBJECT
 public:
  PageRecord(DbRecordFile& db, Preference& preference, std::shared_ptr<DbRecord> record,
             RecordServices services = RecordServices::desktop(), QWidget* parent = nullptr);
  ~PageRecord() override;

  void setDetailRange(double start, double end);
  void setDetailPage(double size);
  void onSelectChannel(int channel);
  // Adds a mark at the window start (no mark) or renames the mark.
  void onEditMark(const DbRecord::Segment& mark);
  void onSegmentEditing(WidgetSegmentEdit mode, const std::shared_ptr<DbRecord>& record, const DbRecord::Segment& mark);

  // The actions.
  void onPressExport();
  // Starts the export; done hears the exported file's path, "" when there is none.
  void doExport(std::function<void(std::string)> done);
  void renameRecord();
  void showDetail();
  void onPressAnalysis();
  void recordSplitter();
  void shareRecord();
  void deleteRecord();

  // Why the viewer shows nothing of this record (too many channels, a file outside the record
  // folder), in the user's language; empty when it does.
  static QString whyNotShown(const DbRecord& record);
  // The record's file; empty when its name leads out of the record folder.
  std::string getRecordDataFilePath() const;
  std::string getWavExportFormat() const;
  // The export target of a record file: its extension replaced by ".csv" or ".uff", in the
  // record folder.
  static std::string exportTargetFor(const std::string& source, bool uff);
  // "hh:mm:ss.mmm" of the record's start plus seconds.
  QString wallClock(double seconds) const;

  int channel() const { return channel_; }
  double windowStart() const { return windowStart_; }
  double windowEnd() const { return windowEnd_; }
  double pageSize() const { return pageSize_; }
  double aTime() const { return aTime_; }
  double bTime() const { return bTime_; }
  int64_t lengthSeconds() const;
  WidgetWaveOverview* windowView() const { return windowView_; }
  WidgetWaveOverview* recordView() const { return recordView_; }
  WavExporter* exporter() const { return exporter_.get(); }
  WavExtraction* extraction() const { return extraction_.get(); }
  const std::string& lastExportPath() const { return lastExportPath_; }

 protected:
  void onFirstShown() override;
  void onRemoved() override;

 private:
  void redraw();
  void readAB();
  void notify(const QString& text);
  // pattern's %1 the record's name, %2 the cause, in the active language.
  QString failureNotice(TextPair pattern, const UserText& cause) const;
  void shareFile(const std::string& path);
  // A save's result: told on this screen, or on the window when the screen has gone meanwhile.
  DbRecordFile::SaveDone saveTold();
  // Draws the entry as it is now (its name and file put back after a failed save, say).
  void showStoredEntry();
  // Changes the shown entry in place and saves the list; a failure is told when it comes.
  void changeRecord(const std::function<bool(DbRecord&)>& apply);
  void startExtraction(int64_t from, int64_t to, const QString& name);

  // The parts of the screen, built once by the constructor. The title bar answers its export
  // action (hidden for a refused file).
  QToolButton* buildTitleBar();
  QWidget* buildContent();
  QTabBar* buildChannelTabs(QWidget* content);
  void addWindowSliders(QVBoxLayout* column, QWidget* content);
  QWidget* buildBottomBar();

  DbRecordFile& db_;
  Preference& preference_;
  std::shared_ptr<DbRecord> record_;
  RecordServices services_;
  int channel_ = 0;
  double windowStart_ = 0;
  double windowEnd_ = 1;
  double pageSize_ = 1;
  double aTime_ = -1;
  double bTime_ = -1;
  std::unique_ptr<WavExporter> exporter_;
  std::string lastExportPath_;
  std::unique_ptr<WavExtraction> extraction_;
  bool updatingSliders_ = false;
  QString refusal_;
  bool deleting_ = false;  // a delete's save is under way
  int putBackListener_ = 0;
  std::string shownDataFile_;  // the file the views read

  TitleBar* titleBar_;
  QTabBar* tabs_;
  QLabel* band_;
  QVBoxLayout* viewsBox_;
  WidgetWaveOverview* windowView_ = nullptr;
  WidgetWaveOverview* recordView_ = nullptr;
  QLabel* position_;
  QSlider* positionSlider_;
  QLabel* page_;
  QSlider* pageSlider_;
  WidgetRecordSegments* marks_;
  QToolButton* deleteButton_;
};

}  // namespace quorvane
