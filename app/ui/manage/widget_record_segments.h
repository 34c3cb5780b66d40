#pragma once
// The marks of a record, one row each in order: a tap chooses the range marks A and B (A always
// the earlier), a row's menu renames or, after a question, deletes its mark through the viewer.

#include <QWidget>
#include <functional>
#include <memory>

#include "app/engine/record/db_record.h"

class QVBoxLayout;

namespace quorvane {

enum class WidgetSegmentEdit { WidgetSegment_Rename, WidgetSegment_Delete, WidgetSegment_RangeAB };

class WidgetRecordSegments : public QWidget {
  Q_OBJECT
 public:
  using EditFunction = std::function<void(WidgetSegmentEdit mode, const std::shared_ptr<DbRecord>& record,
                                          const DbRecord::Segment& mark)>;

  WidgetRecordSegments(std::shared_ptr<DbRecord> record, EditFunction edit, QWidget* parent = nullptr);

  // Rebuilds the rows from the record.
  void refresh();
  // A tap on the row of mark.
  void tap(const DbRecord::Segment& mark);
  // The menu's Delete: asks, then hands the mark to the viewer.
  void askDelete(const DbRecord::Segment& mark);

 private:
  std::shared_ptr<DbRecord> record_;
  EditFunction edit_;
  QVBoxLayout* rows_;
  QWidget* content_ = nullptr;
};

}  // namespace quorvane
