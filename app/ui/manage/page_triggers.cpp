/*
 * Shows the triggers as a list of clickable rows and opens the slope editor for one of them or for
 * a new one. The editor changes the shared trigger object directly, so what it hands back is only
 * whether to delete; openTrigger's callback then adds or removes the trigger and rebuilds the
 * list. The rows hold no state of their own and are made again from triggers_ each time.
 */
#include "app/ui/manage/page_triggers.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/engine/analysis/record_condition_names.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/ui/manage/page_slope_trigger.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_floating_button.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// A page left without an answer gives an empty result, which counts as not deleted, just like
// false.
bool deleteConfirmed(const PageResult& result) { return result && result->toBool(); }

}  // namespace

// Holds triggers by reference, so the set must outlive the page.
TriggersPage::TriggersPage(AnalysisTriggers& triggers, QWidget* parent) : Page(parent), triggers_(triggers) {
  setObjectName(QStringLiteral("triggers"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  titleBar_ = new TitleBar(tr2("Triggers", "触发管理"), TitleBar::Leading::back, this);
  layout->addWidget(titleBar_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("triggers.list"));
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);

  // A child of the page, not of the scrolled content, so it stays in place while the list scrolls
  // and survives rebuild.
  add_ = floatingActionButton(QStringLiteral("triggers.add"), QStringLiteral("add"),
                              tr2("Add a trigger", "添加一个触发"), this);
  connect(add_, &QPushButton::clicked, this, [this] { newTrigger(); });
  rebuild();
}

void TriggersPage::rebuild() {
  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  const AppLocalizations& l10n = AppLocalizations::active();
  if (triggers_.triggers.empty()) {
    auto* hint = new QLabel(tr2("No triggers created rightnow, please click \"+\" button add new trigger",
                                "当前未建立任何触发，请点击\"+\"，创建触发"),
                            content);
    hint->setObjectName(QStringLiteral("triggers.hint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setContentsMargins(32, 48, 32, 32);
    TypeScale::of(this).bodyLarge.applyTo(hint);
    rows->addWidget(hint);
  }
  const TypeScale scale = TypeScale::of(this);
  for (std::size_t i = 0; i < triggers_.triggers.size(); ++i) {
    const std::shared_ptr<AnalysisTrigger> trigger = triggers_.triggers[i];
    // Lines go between rows only: three triggers get two lines, and none above the first.
    if (i > 0) {
      auto* line = new QFrame(content);
      line->setFrameShape(QFrame::HLine);
      line->setStyleSheet(QStringLiteral("color: %1;").arg(KXTheme::css(KXTheme::divider)));
      rows->addWidget(line);
    }
    // Names follow the position, not the trigger: once the first of two is deleted, the rebuild
    // names the other one "triggers.row0".
    const QString name = rowName(static_cast<int>(i));
    auto* row = new QPushButton(content);
    row->setObjectName(name);
    row->setFlat(true);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(16, 10, 16, 10);
    rowLayout->setSpacing(2);
    auto* title = new ElidedLabel(QString::fromStdString(getTriggerName(l10n, *trigger)), row);
    title->setObjectName(name + QStringLiteral(".title"));
    // Only slope triggers have a description and an editor here. Another kind is still listed by
    // name, but with an empty second line and no reaction to a click.
    auto slope = std::dynamic_pointer_cast<AnalysisSlopeTrigger>(trigger);
    auto* description = new QLabel(slope ? QString::fromStdString(slope->getDescription(l10n)) : QString(), row);
    description->setObjectName(name + QStringLiteral(".description"));
    description->setWordWrap(true);
    scale.bodyLarge.applyTo(title);
    TextStyle secondLine = scale.bodyMedium;
    secondLine.color = KXTheme::secondary;
    secondLine.applyTo(description);
    for (QLabel* l : std::initializer_list<QLabel*>{title, description}) {
      // The labels cover the button, so without this they would be under the pointer in its place,
      // and the row would lose its clicks and hover effect.
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      rowLayout->addWidget(l);
    }
    // A QPushButton takes its size hint from its own text and icon, not from a layout inside it.
    // With the fixed vertical policy the row would otherwise be too low for its two labels.
    row->setMinimumHeight(rowLayout->sizeHint().height());
    if (slope) connect(row, &QPushButton::clicked, this, [this, slope] { openTrigger(slope, false); });
    rows->addWidget(row);
  }
  rows->addSpacing(88);  // room under the add button
  rows->addStretch(1);
  scroll_->setWidget(content);
}

void TriggersPage::newTrigger() { openTrigger(triggers_.createTrigger(), true); }

void TriggersPage::openTrigger(const std::shared_ptr<AnalysisSlopeTrigger>& trigger, bool isNew) {
  Navigator* nav = navigator();
  // Ignores a click that arrives while another page is already on top, so a quick second click
  // cannot open two editors. A trigger just made by newTrigger is then dropped without being
  // added.
  if (!nav || nav->top() != this) return;
  // The callback holds a shared pointer, which keeps a new trigger alive while no list owns it. A
  // new trigger is added unless deleted, and an existing one is removed only if deleted.
  nav->push(new SlopeTriggerPage(trigger), guard([this, trigger, isNew](PageResult result) {
              if (deleteConfirmed(result)) {
                if (!isNew) triggers_.removeTrigger(trigger.get());
              } else if (isNew) {
                triggers_.addTrigger(trigger);
              }
              // Needed even when nothing was added or removed, because the editor may have changed
              // the name or description shown in the row.
              rebuild();
            }));
}

}  // namespace quorvane
