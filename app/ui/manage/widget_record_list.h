#pragma once
// The record list: one card per record whose name holds the search text, newest entry first. A
// tap opens the record viewer; the list loads again when the viewer closes. Cards are made only
// for the rows on screen and given to other rows as the list scrolls, so a list of many
// thousand records shows as fast as a short one. Entries put back after a failed save are shown
// again at once, or when the list is next shown.

#include <QAbstractScrollArea>
#include <QLabel>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/model/scheduler.h"
#include "app/ui/manage/records_common.h"

namespace quorvane {

class Preference;
class WidgetRecordCard;

class WidgetRecordList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  WidgetRecordList(DbRecordFile& db, RecordServices services, QWidget* parent = nullptr);
  ~WidgetRecordList() override;

  // Stores the text and loads again while the list is on screen; the list of a new search
  // starts at its top. A load after the viewer keeps the place.
  void search(const QString& text);
  void loadAllRecords();
  void openRecord(int position);
  const std::vector<DbRecordFile::Entry>& records() const { return records_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The height of a card and of a card with the gap below it.
  int cardHeight();
  int rowPitch() { return cardHeight() + kSpacing; }
  WidgetRecordCard* addCard();
  // Tells what the load of the database found, once for each load.
  void tellLoadFindings();
  // While the database's load is still reading: says so and loads once it is done. False when
  // there is no scheduler to wait with.
  bool showWhileLoading();
  void rebuild();
  void placeCards();

  static constexpr int kMargin = 8;
  static constexpr int kSpacing = 8;
  static constexpr int kBottomMargin = 80;  // room for the import button over the last card
  static constexpr Scheduler::Duration kLoadingPoll{50};

  DbRecordFile& db_;
  RecordServices services_;
  QString search_;
  std::vector<DbRecordFile::Entry> records_;
  std::vector<WidgetRecordCard*> cards_;
  int cardHeight_ = 0;
  std::function<void()> reload_;
  Preference* preference_ = nullptr;
  bool firstShown_ = false;
  bool toTop_ = false;  // the next load shows its first row
  QLabel* loadingNote_ = nullptr;
  ScopedTimer loadingPoll_;
  bool stale_ = false;  // entries were put back while the list was hidden
  int putBackListener_ = 0;
};

}  // namespace quorvane
