#include "app/ui/manage/widget_record_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_record.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane {

WidgetRecordList::WidgetRecordList(DbRecordFile& db, RecordServices services, QWidget* parent)
    : QScrollArea(parent), db_(db), services_(std::move(services)) {
  setObjectName(QStringLiteral("records.list"));
  setUpPageScroll(this);
  rebuild();
}

void WidgetRecordList::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  reload_ = [this] { loadAllRecords(); };
  if (!firstShown_) {
    firstShown_ = true;
    loadAllRecords();
  }
}

void WidgetRecordList::hideEvent(QHideEvent* event) {
  QScrollArea::hideEvent(event);
  reload_ = nullptr;
}

void WidgetRecordList::search(const QString& text) {
  search_ = text;
  if (reload_) reload_();
}

void WidgetRecordList::loadAllRecords() {
  preference_ = &Preference::instance();
  records_ = db_.queryRecordsByName(search_.toStdString());
  std::stable_sort(records_.begin(), records_.end(), [](const DbRecordFile::Entry& a, const DbRecordFile::Entry& b) {
    return a->createAt.toTimePoint() > b->createAt.toTimePoint();
  });
  rebuild();
}

void WidgetRecordList::rebuild() {
  discardScrollContent(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 80);
  column->setSpacing(8);
  const TypeScale type = TypeScale::of(this);
  for (size_t i = 0; i < records_.size(); ++i) {
    const DbRecord& r = *records_[i];
    const QString n = QStringLiteral("records.card%1").arg(i);
    auto* card = new QPushButton(content);
    card->setObjectName(n);
    card->setMinimumHeight(64);
    card->setStyleSheet(
        QStringLiteral("QPushButton { background: white; border: 1px solid #E0E0E0; border-radius: 8px; text-align: "
                       "left; } QPushButton:pressed { background: #E3F2FD; }"));
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(12, 8, 12, 8);
    auto* name = new QLabel(recQs(r.name), card);
    name->setObjectName(n + QStringLiteral(".name"));
    type.titleSmall.applyTo(name);
    lines->addWidget(name);
    auto* row = new QHBoxLayout;
    auto* start = new QLabel(recQs(Preference::formatRecordTime(r.start)), card);
    start->setObjectName(n + QStringLiteral(".start"));
    auto* length = new QLabel(
        recQs(Formatter::formatTimeDifference(
            std::chrono::duration_cast<std::chrono::microseconds>(r.stop.toTimePoint() - r.start.toTimePoint()))),
        card);
    length->setObjectName(n + QStringLiteral(".length"));
    type.bodySmall.applyTo(start);
    type.bodySmall.applyTo(length);
    row->addWidget(start);
    row->addStretch(1);
    row->addWidget(length);
    lines->addLayout(row);
    const int position = static_cast<int>(i);
    connect(card, &QPushButton::clicked, this, [this, position] { openRecord(position); });
    column->addWidget(card);
  }
  column->addStretch(1);
  setWidget(content);
}

void WidgetRecordList::openRecord(int position) {
  if (position < 0 || position >= static_cast<int>(records_.size())) return;
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  Preference& preference = preference_ ? *preference_ : Preference::instance();
  auto* page = new PageRecord(db_, preference, records_[static_cast<size_t>(position)], services_);
  QPointer<WidgetRecordList> self(this);
  navigator->push(page, [self](PageResult) {
    if (self) self->loadAllRecords();
  });
}

}  // namespace quorvane
