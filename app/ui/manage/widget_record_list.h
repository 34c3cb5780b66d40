#pragma once
// The record list: one card per record whose name holds the search text, newest entry first. A
// tap opens the record viewer; the list loads again when the viewer closes.

#include <QScrollArea>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/ui/manage/records_common.h"

class QVBoxLayout;

namespace quorvane {

class Preference;

class WidgetRecordList : public QScrollArea {
  Q_OBJECT
 public:
  WidgetRecordList(DbRecordFile& db, RecordServices services, QWidget* parent = nullptr);

  // Stores the text and loads again while the list is on screen.
  void search(const QString& text);
  const QString& searchText() const { return search_; }
  void loadAllRecords();
  void openRecord(int position);
  const std::vector<DbRecordFile::Entry>& records() const { return records_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();

  DbRecordFile& db_;
  RecordServices services_;
  QString search_;
  std::vector<DbRecordFile::Entry> records_;
  std::function<void()> reload_;
  Preference* preference_ = nullptr;
  bool firstShown_ = false;
};

}  // namespace quorvane
