#pragma once
// One card of the record list: the record's name on its own line, and below it the start time on
// the left and the length on the right. The list keeps a few cards and shows each one's record
// by the position it takes in the list.

#include <QPushButton>

class QLabel;

namespace quorvane {

class ElidedLabel;

class DbRecord;

class WidgetRecordCard : public QPushButton {
  Q_OBJECT
 public:
  explicit WidgetRecordCard(QWidget* parent = nullptr);

  // Shows the record at that position of the list, under the names records.card<position>.
  void showRecord(int position, const DbRecord& record);
  // Takes the card off the list: hidden and without names, so no test or tool finds it.
  void release();
  int position() const { return position_; }
  // The height a card takes: what its lines of text need, at least its minimum.
  int naturalHeight();

 private:
  ElidedLabel* name_;
  QLabel* start_;
  QLabel* length_;
  int position_ = -1;
};

}  // namespace quorvane
