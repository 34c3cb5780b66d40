#pragma once
// The record list screen: a search field applied on Enter or its icon, the list, and a button
// that imports WAV files from anywhere into the record folder.

#include <memory>

#include "app/engine/record/db_record_file.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/page.h"

class QLineEdit;
class QPushButton;

namespace quorvane {

class WidgetRecordList;

class RecordsPage : public Page {
  Q_OBJECT
 public:
  explicit RecordsPage(std::shared_ptr<DbRecordFile> db, RecordServices services = RecordServices::desktop(),
                       QWidget* parent = nullptr);
  ~RecordsPage() override;

  // Offers the files and imports the chosen ones.
  void loadWavs();
  void onFilePicked(const QStringList& paths);
  WidgetRecordList* list() const { return list_; }

 private:
  std::shared_ptr<DbRecordFile> db_;
  RecordServices services_;
  QLineEdit* searchField_;
  WidgetRecordList* list_;
  QPushButton* import_;
};

}  // namespace quorvane
