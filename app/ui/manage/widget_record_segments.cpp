/*
 * Lists a record's marks as rows and lets the user choose two of them as the range A to B. A tap
 * changes the range in the record itself, rebuilds the rows and then reports the edit. Rename and
 * delete are only reported through edit_: the marks are not changed here and no refresh follows,
 * so whoever handles the edit has to see to both.
 */
#include "app/ui/manage/widget_record_segments.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/ui_text.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {

WidgetRecordSegments::WidgetRecordSegments(std::shared_ptr<DbRecord> record, EditFunction edit, QWidget* parent)
    : QWidget(parent), record_(std::move(record)), edit_(std::move(edit)) {
  setObjectName(QStringLiteral("marks"));
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  refresh();
}

void WidgetRecordSegments::refresh() {
  if (content_) {
    content_->hide();
    // Deleted later because a refresh can come from a click on one of these rows. Deleting at once
    // would destroy the button while its signal is still being delivered, along with the handler
    // whose mark tap still uses after the refresh. Hiding takes the old rows off the screen in the
    // meantime.
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto& marks = record_->segments;
  for (size_t i = 0; i < marks.size(); ++i) {
    // The handlers below capture the mark itself and not its index, so they still mean the same
    // mark if the order of the list changes.
    const DbRecord::Segment mark = marks[i];
    const QString n = QString::number(i);
    auto* row = new QPushButton(content_);
    row->setObjectName(QStringLiteral("marks.row") + n);
    row->setFlat(true);
    row->setMinimumHeight(48);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 4, 4, 4);
    auto* box = new QLabel(row);
    box->setObjectName(QStringLiteral("marks.ab") + n);
    box->setFixedSize(24, 24);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(
        QStringLiteral("QLabel { border: 2px solid %1; font-weight: bold; }").arg(KXTheme::css(KXTheme::markBorder)));
    box->setText(mark == record_->rangeA   ? QStringLiteral("A")
                 : mark == record_->rangeB ? QStringLiteral("B")
                                           : QString());
    line->addWidget(box);
    auto* name = new ElidedLabel(qs(mark->name), row);
    name->setObjectName(QStringLiteral("marks.name") + n);
    line->addWidget(name, 1);
    // The menu button lies on top of the row's button and takes its own presses, so opening the
    // menu does not count as a tap on the row.
    auto* menuButton = new QToolButton(row);
    menuButton->setObjectName(QStringLiteral("marks.menu") + n);
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(menuButton);
    QAction* rename = menu->addAction(tr2("Rename", "重命名"));
    rename->setObjectName(QStringLiteral("marks.rename") + n);
    QAction* remove = menu->addAction(tr2("Delete", "删除"));
    remove->setObjectName(QStringLiteral("marks.delete") + n);
    menuButton->setMenu(menu);
    line->addWidget(menuButton);
    connect(row, &QPushButton::clicked, this, [this, mark] { tap(mark); });
    connect(rename, &QAction::triggered, this, [this, mark] {
      if (edit_) edit_(WidgetSegmentEdit::WidgetSegment_Rename, record_, mark);
    });
    connect(remove, &QAction::triggered, this, [this, mark] { askDelete(mark); });
    column->addWidget(row);
  }
  rows_->addWidget(content_);
}

// A tap on A or B clears that end; a tap on another mark fills the free end, A before B. With both
// ends taken, a third mark changes nothing, though the rows are still rebuilt and the edit is
// still reported.
void WidgetRecordSegments::tap(const DbRecord::Segment& mark) {
  DbRecord& r = *record_;
  if (mark == r.rangeA) {
    r.rangeA = nullptr;
  } else if (mark == r.rangeB) {
    r.rangeB = nullptr;
  } else if (!r.rangeA) {
    r.rangeA = mark;
  } else if (!r.rangeB) {
    r.rangeB = mark;
  }
  // Keeps A before B in the list, whatever the order of the taps. If mark 4 is A and mark 1 is
  // tapped, they swap to A = 1 and B = 4. Tapping 1 again clears A, and tapping 6 then gives A = 6
  // and B = 4, which swap to A = 4 and B = 6.
  if (r.rangeA && r.rangeB && r.rangeBIndex() < r.rangeAIndex()) std::swap(r.rangeA, r.rangeB);
  refresh();
  if (edit_) edit_(WidgetSegmentEdit::WidgetSegment_RangeAB, record_, mark);
}

void WidgetRecordSegments::askDelete(const DbRecord::Segment& mark) {
  const QString question = tr2("Delete", "删除") + QStringLiteral(" \"") + qs(mark->name) + QStringLiteral("\"?");
  // The answer comes later through the callback, which therefore holds its own copy of the mark.
  // Declining reports nothing.
  QDialog* dialog = showConfirmDialog(this, tr2("Delete Mark", "删除标记"), question, tr2("OK", "确定"),
                                      tr2("Cancel", "取消"), [this, mark](bool yes) {
                                        if (yes && edit_) edit_(WidgetSegmentEdit::WidgetSegment_Delete, record_, mark);
                                      });
  dialog->setObjectName(QStringLiteral("marks.deleteDialog"));
}

}  // namespace quorvane
