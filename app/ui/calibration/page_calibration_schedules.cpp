/*
 * Shows the stored calibration schedules as tiles and leads from them to the editor. schedules_
 * holds what the store returned last, loadSchedules replaces it, and rebuild turns it into a whole
 * new set of widgets. A tile press and a successful add both end in onScheduleTab, which pushes
 * the editor; the editor's return runs loadSchedules again, so changes, additions and deletions
 * reach the tiles by that one path.
 */
#include "app/ui/calibration/page_calibration_schedules.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/engine/calibration/db_calibration_schedules.h"
#include "app/l10n/ui_text.h"
#include "app/model/number_text.h"
#include "app/ui/calibration/page_calibration_schedule.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_floating_button.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

// The span follows the order of the points, not their size: points at 1000, 250 and 4000 give 1000
// and 4000 as its ends, and a single point stands at both ends.
QString scheduleFrequencySpan(const CalibrationSchedule& schedule) {
  const QString head = tr2("Frequency", "频率") + QStringLiteral(" (Hz): ");
  if (schedule.items.empty()) return head + QStringLiteral("? - ?");
  return head + qs(plainNumber(schedule.items.front().freq)) + QStringLiteral(" - ") +
         qs(plainNumber(schedule.items.back().freq));
}

CalibrationSchedulesPage::CalibrationSchedulesPage(QWidget* parent) : Page(parent) {
  setObjectName(QStringLiteral("schedules"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(tr2("Calibrations", "校准方案"), TitleBar::Leading::back, this));
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("schedules.list"));
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);

  add_ = floatingActionButton(QStringLiteral("schedules.add"), QStringLiteral("add"),
                              tr2("Add Schedule", "添加校准方案"), this);
  connect(add_, &QPushButton::clicked, this, [this] { addSchedule(); });
  // schedules_ is still empty here, so this only gives the scroll area its blank content; the
  // tiles come with onFirstShown.
  rebuild();
}

void CalibrationSchedulesPage::onFirstShown() { loadSchedules(); }

void CalibrationSchedulesPage::loadSchedules() {
  DbCalibrationSchedules store;
  schedules_ = store.queryAll();
  rebuild();
}

void CalibrationSchedulesPage::onScheduleTab(std::shared_ptr<CalibrationSchedule> schedule) {
  Navigator* nav = navigator();
  // A press or a finished add counts only while this page is on top, so a second one cannot push
  // another editor over the first.
  if (!nav || nav->top() != this) return;
  nav->push(new CalibrationSchedulePage(std::move(schedule)), guard([this](PageResult) { loadSchedules(); }));
}

void CalibrationSchedulesPage::addSchedule() {
  DbCalibrationSchedules store;
  auto schedule = store.create();
  // A schedule that could not be stored is not opened: its edits could reach no stored entry.
  store.add(schedule, reportingSave(this, guard([this, schedule](bool saved) {
                                      if (!saved) {
                                        loadSchedules();
                                        return;
                                      }
                                      // The list is not read here: the new tile appears when the
                                      // editor returns and loadSchedules runs.
                                      onScheduleTab(schedule);
                                    })));
}

void CalibrationSchedulesPage::rebuild() {
  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(16, 16, 16, 16);
  rows->setSpacing(0);
  const TypeScale scale = TypeScale::of(this);
  for (size_t i = 0; i < schedules_.size(); ++i) {
    // A copy of the shared pointer, which the click handler below keeps, so the tile's schedule
    // stays alive even after loadSchedules has replaced schedules_.
    const auto schedule = schedules_[i];
    if (i > 0) {
      auto* line = new QFrame(content);
      line->setFrameShape(QFrame::HLine);
      line->setStyleSheet(QStringLiteral("color: %1;").arg(KXTheme::css(KXTheme::divider)));
      line->setFixedHeight(12);
      rows->addWidget(line);
    }
    const QString name = QStringLiteral("schedules.item%1").arg(i);
    auto* tile = new QPushButton(content);
    tile->setObjectName(name);
    tile->setFlat(true);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    auto* title = new ElidedLabel(qs(schedule->name), tile);
    title->setObjectName(name + QStringLiteral(".title"));
    scale.bodyLarge.applyTo(title);
    column->addWidget(title);
    auto* subtitle = new QHBoxLayout;
    auto* unit = new QLabel(tr2("Unit", "单位") + QStringLiteral(": ") + qs(schedule->unit), tile);
    unit->setObjectName(name + QStringLiteral(".unit"));
    auto* freq = new QLabel(scheduleFrequencySpan(*schedule), tile);
    freq->setObjectName(name + QStringLiteral(".freq"));
    TextStyle second = scale.bodyMedium;
    second.color = KXTheme::secondary;
    // Lets presses on the texts reach the tile button beneath them.
    for (QLabel* l : std::initializer_list<QLabel*>{title, unit, freq})
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
    second.applyTo(unit);
    second.applyTo(freq);
    subtitle->addWidget(unit);
    subtitle->addStretch(1);
    subtitle->addWidget(freq);
    column->addLayout(subtitle);
    // A push button takes its size hint from its own text and icon, not from a layout inside it,
    // so the height is set by hand, once the labels have their fonts and places.
    tile->setMinimumHeight(column->sizeHint().height());
    connect(tile, &QPushButton::clicked, this, [this, schedule] { onScheduleTab(schedule); });
    rows->addWidget(tile);
  }
  rows->addSpacing(88);  // room under the add button
  rows->addStretch(1);
  // Handed over last, with its layout in place, as QScrollArea requires; the scroll area owns it
  // from here.
  scroll_->setWidget(content);
}

}  // namespace quorvane
