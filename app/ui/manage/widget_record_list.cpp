/*
 * Shows a sorted query result through a small pool of cards. loadAllRecords fills records_,
 * rebuild sets the scroll range from the row count, and placeCards gives the visible rows to
 * cards; scrolling runs only the last step. All rows have the same height, so a row's place is
 * plain arithmetic. reload_ is set only between show and hide and so tells the other methods
 * whether the list is on screen.
 */
#include "app/ui/manage/widget_record_list.h"

#include <QLabel>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "app/l10n/ui_text.h"
#include "app/model/local_time_points.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_record.h"
#include "app/ui/manage/record_load_notices.h"
#include "app/ui/manage/widget_record_card.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

WidgetRecordList::WidgetRecordList(DbRecordFile& db, RecordServices services, QWidget* parent)
    : QAbstractScrollArea(parent), db_(db), services_(std::move(services)) {
  setObjectName(QStringLiteral("records.list"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page's own background behind the cards, as a page's scrolled form has.
  viewport()->setBackgroundRole(QPalette::NoRole);
  verticalScrollBar()->setSingleStep(20);
  rebuild();
  // The listener captures this, so the destructor must remove it. A hidden list only notes that it
  // is stale and loads at its next show.
  putBackListener_ = db_.addPutBackListener([this] {
    if (reload_) {
      reload_();
    } else {
      stale_ = true;
    }
  });
}

WidgetRecordList::~WidgetRecordList() { db_.removePutBackListener(putBackListener_); }

void WidgetRecordList::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  reload_ = [this] { loadAllRecords(); };
  // The first show loads in any case; later ones only when entries were put back in the meantime.
  if (!std::exchange(firstShown_, true) || stale_) loadAllRecords();
}

void WidgetRecordList::hideEvent(QHideEvent* event) {
  QAbstractScrollArea::hideEvent(event);
  reload_ = nullptr;
}

void WidgetRecordList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (loadingNote_) loadingNote_->setGeometry(viewport()->rect());
  rebuild();
}

bool WidgetRecordList::showWhileLoading() {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return false;  // nothing to poll with: the query waits
  if (!loadingNote_) {
    loadingNote_ = new QLabel(viewport());
    loadingNote_->setObjectName(QStringLiteral("records.loading"));
    loadingNote_->setAlignment(Qt::AlignCenter);
    loadingNote_->setWordWrap(true);
  }
  loadingNote_->setText(tr2("Loading the records…", "正在加载记录…"));
  loadingNote_->setGeometry(viewport()->rect());
  loadingNote_->show();
  // A call during a running poll only refreshes the note. When the database has finished, the poll
  // ends itself and loads, and this time the loading check lets the query through.
  if (!loadingPoll_.active()) {
    loadingPoll_ = ScopedTimer(navigator->scheduler(), navigator->scheduler().periodic(kLoadingPoll, [this] {
      if (db_.loading()) return;
      loadingPoll_.cancel();
      loadingNote_->hide();
      loadAllRecords();
    }));
  }
  return true;
}

void WidgetRecordList::scrollContentsBy(int, int) { placeCards(); }

void WidgetRecordList::search(const QString& text) {
  search_ = text;
  toTop_ = true;
  // While the list is hidden nothing is queried; the text and the wish to start at the top wait
  // for the next load.
  if (reload_) reload_();
}

void WidgetRecordList::loadAllRecords() {
  // A list still being read is waited for without holding the window.
  if (db_.loading() && showWhileLoading()) return;
  // Cleared only here, past the wait, so a load put off while the database is reading leaves the
  // list marked as stale.
  stale_ = false;
  preference_ = &Preference::instance();
  std::vector<DbRecordFile::Entry> found = db_.queryRecordsByName(search_.toStdString());
  // Each creation time is converted once, not at every comparison; equal times keep the
  // database's order.
  std::vector<std::pair<std::chrono::system_clock::time_point, size_t>> order;
  order.reserve(found.size());
  LocalTimePoints times;
  for (size_t i = 0; i < found.size(); ++i) order.emplace_back(times.of(found[i]->createAt), i);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  records_.clear();
  records_.reserve(found.size());
  for (const auto& [time, i] : order) records_.push_back(std::move(found[i]));
  // Moving the bar can place cards at once through scrollContentsBy, so records_ must already hold
  // the new rows here.
  if (std::exchange(toTop_, false)) verticalScrollBar()->setValue(0);
  rebuild();
  tellLoadFindings();
}

void WidgetRecordList::tellLoadFindings() {
  for (const QString& notice : untoldRecordLoadNotices(db_)) WidgetNotification::show(this, notice);
}

int WidgetRecordList::cardHeight() {
  // Measured once and kept. With an empty pool this makes the first card, which then stays for use
  // as a row.
  if (cardHeight_ == 0) cardHeight_ = (cards_.empty() ? addCard() : cards_.front())->naturalHeight();
  return cardHeight_;
}

WidgetRecordCard* WidgetRecordList::addCard() {
  auto* card = new WidgetRecordCard(viewport());
  card->hide();
  // The position is read at the click, not when connecting, because a card moves between rows.
  connect(card, &QPushButton::clicked, this, [this, card] { openRecord(card->position()); });
  cards_.push_back(card);
  return card;
}

void WidgetRecordList::rebuild() {
  const auto rows = static_cast<int64_t>(records_.size());
  // The last card has no gap below it, hence the minus. Ten cards of height 64 have a pitch of 72
  // and need 8 + 720 - 8 + 80 = 800; in a viewport of 500 the bar runs from 0 to 300. The sum is
  // 64-bit because a very long list could pass the range of int, which the bar's limit is then
  // clamped to.
  const int64_t content =
      rows == 0 ? 0 : kMargin + rows * rowPitch() - kSpacing + kBottomMargin;  // as a column of cards
  const int64_t room = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(static_cast<int>(room));
  bar->setRange(0, static_cast<int>(std::clamp<int64_t>(content - room, 0, std::numeric_limits<int>::max())));
  placeCards();
}

void WidgetRecordList::placeCards() {
  const int pitch = rowPitch();
  const int top = verticalScrollBar()->value();
  const int height = viewport()->height();
  const int width = viewport()->width() - 2 * kMargin;
  const auto rows = static_cast<int>(records_.size());
  // With a pitch of 72, a top of 200 and a height of 500, first is 192 / 72 = 2 and last is 692 /
  // 72 + 1 = 10, so rows 2 to 9 need eight cards. Clamping keeps both inside the list when it has
  // become shorter than the scroll position.
  const int first = std::clamp((top - kMargin) / pitch, 0, rows);
  const int last = std::clamp((top + height - kMargin) / pitch + 1, first, rows);  // one past
  const auto needed = static_cast<size_t>(last - first);
  while (cards_.size() < needed) addCard();
  // A card keeps its row while that row stays on screen, so a pressed card is not taken away.
  std::vector<WidgetRecordCard*> free;
  std::vector<bool> taken(needed, false);
  for (WidgetRecordCard* card : cards_) {
    const int p = card->position();
    if (p >= first && p < last && !taken[static_cast<size_t>(p - first)]) {
      taken[static_cast<size_t>(p - first)] = true;
    } else {
      free.push_back(card);
    }
  }
  // Released before any row is given out, so two cards do not carry the same object names.
  for (WidgetRecordCard* card : free) card->release();
  auto nextFree = free.begin();
  for (WidgetRecordCard* card : cards_) {
    if (card->position() < 0) continue;
    const int p = card->position();
    // Kept cards are filled again too, since after a load their row may hold another record.
    card->showRecord(p, *records_[static_cast<size_t>(p)]);
    card->setGeometry(kMargin, kMargin + p * pitch - top, width, cardHeight());
  }
  for (int p = first; p < last; ++p) {
    if (taken[static_cast<size_t>(p - first)]) continue;
    // The free cards cannot run out: the pool has at least as many cards as visible rows, and each
    // kept card covers one of them.
    WidgetRecordCard* card = *nextFree++;
    card->showRecord(p, *records_[static_cast<size_t>(p)]);
    card->setGeometry(kMargin, kMargin + p * pitch - top, width, cardHeight());
  }
}

void WidgetRecordList::openRecord(int position) {
  // Also turns away the -1 of a released card.
  if (position < 0 || position >= static_cast<int>(records_.size())) return;
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  Preference& preference = preference_ ? *preference_ : Preference::instance();
  auto* page = new PageRecord(db_, preference, records_[static_cast<size_t>(position)], services_);
  // The list may be gone by the time the viewer closes; the guarded pointer is then null and the
  // load is skipped.
  QPointer<WidgetRecordList> self(this);
  navigator->push(page, [self](PageResult) {
    if (self) self->loadAllRecords();
  });
}

}  // namespace quorvane
