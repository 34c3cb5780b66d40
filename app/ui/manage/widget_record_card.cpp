/*
 * A reusable card that shows one record at a time. The list measures a card with naturalHeight,
 * fills cards with showRecord and takes them back with release. Position -1 marks a free card, and
 * a card's object names follow its position so that a row can be found by its place in the list.
 */
#include "app/ui/manage/widget_record_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "app/engine/record/db_record.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {

WidgetRecordCard::WidgetRecordCard(QWidget* parent) : QPushButton(parent) {
  setMinimumHeight(64);
  setStyleSheet(
      QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; text-align: "
                     "left; } QPushButton:pressed { background: %3; }")
          .arg(KXTheme::css(KXTheme::surface), KXTheme::css(KXTheme::divider), KXTheme::css(KXTheme::accentWash)));
  const TypeScale type = TypeScale::of(this);
  auto* lines = new QVBoxLayout(this);
  lines->setContentsMargins(12, 8, 12, 8);
  name_ = new ElidedLabel(this);
  type.titleSmall.applyTo(name_);
  lines->addWidget(name_);
  auto* row = new QHBoxLayout;
  start_ = new QLabel(this);
  length_ = new QLabel(this);
  type.bodySmall.applyTo(start_);
  type.bodySmall.applyTo(length_);
  row->addWidget(start_);
  row->addStretch(1);
  row->addWidget(length_);
  lines->addLayout(row);
}

void WidgetRecordCard::showRecord(int position, const DbRecord& record) {
  // Names depend on the position alone, so they are left as they are when the same row is shown
  // again. Position 3 gives records.card3, with records.card3.name, .start and .length for its
  // labels.
  if (position != position_) {
    position_ = position;
    const QString n = QStringLiteral("records.card%1").arg(position);
    setObjectName(n);
    name_->setObjectName(n + QStringLiteral(".name"));
    start_->setObjectName(n + QStringLiteral(".start"));
    length_->setObjectName(n + QStringLiteral(".length"));
  }
  // Texts are set each time: the same position may show another record after a reload.
  name_->setText(qs(record.name));
  start_->setText(qs(Preference::formatRecordTime(record.start)));
  length_->setText(qs(Formatter::formatTimeDifference(record.recordLength())));
  // Clears the pressed look, which a card could otherwise carry over from the row it showed
  // before.
  setDown(false);
  show();
}

int WidgetRecordCard::naturalHeight() {
  // Every line holds text when shown; an empty label would measure lower.
  for (QLabel* label : std::initializer_list<QLabel*>{name_, start_, length_}) {
    if (label->text().isEmpty()) label->setText(QStringLiteral("0"));
  }
  // The placeholder texts stay in the labels until showRecord replaces them, so this is meant for
  // measuring and not for display.
  return std::max(minimumHeight(), sizeHint().height());
}

void WidgetRecordCard::release() {
  hide();
  // A card that is already free has no names to clear. Setting the position back to -1 also makes
  // the next showRecord give out the names again, even for the row the card had before.
  if (position_ < 0) return;
  position_ = -1;
  setObjectName(QString());
  name_->setObjectName(QString());
  start_->setObjectName(QString());
  length_->setObjectName(QString());
}

}  // namespace quorvane
