/*
 * Evaluates value items against a controller's analyzer groups and shows the results as a grid of
 * cells. A new configuration or a timer tick runs updateValues(), whose receiver moves the results
 * into the items, and redraw() then brings them to the screen. redraw() first lets refreshTexts()
 * write into the labels already there and builds a new grid only when that fails. The comparison
 * rests on the BuiltCell records that makeCell() fills, so built_ has to follow the order of
 * items_. A press on a removable cell goes through remove(), which runs an item's action at most
 * once per configuration.
 */
#include "app/ui/measure/widget_values.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/source_controller.h"
#include "app/l10n/ui_text.h"
#include "app/model/preference.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane::ui {

std::string ValueItem::units() const {
  std::string joined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) joined += ", ";
    joined += values[i].unit;
  }
  return joined;
}

// Two values in dB under the name "RMS" give "RMS (dB, dB)"; an item not yet evaluated has no
// units and shows its bare name.
std::string ValueItem::title() const {
  const std::string u = units();
  return u.empty() ? name : name + " (" + u + ")";
}

namespace {

// A cell line that reports a press.
class TapLabel : public QLabel {
 public:
  TapLabel(QWidget* parent, std::function<void()> onTap) : QLabel(parent), onTap_(std::move(onTap)) {}

 protected:
  // The position is relative to the label, so a press that is dragged off and released outside
  // does nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// The remove mark: a circle with a minus sign.
class RemoveMark : public QPushButton {
 public:
  RemoveMark(QWidget* parent, QColor color) : QPushButton(parent), color_(color) {
    setFixedSize(16, 16);
    setFlat(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(KXTheme::onAccent, 2));
    p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
  }

 private:
  QColor color_;
};

// The box around the boxed form's values: a thin border on all four sides, no fill.
class ValueBox : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 0.5 wide reaches 0.25 to each side of its path; moving the rectangle in by 0.25 keeps
    // the whole border inside the widget.
    p.setPen(QPen(KXTheme::tableBorder, 0.5));
    p.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
  }
};

// The text is escaped because the label reads it as rich text: a "<" in a value would otherwise
// start a tag. Both arguments go into one arg() call, so a "%1" inside the text is not replaced in
// turn.
QString colored(const std::string& text, int channel) {
  return QStringLiteral("<span style=\"color:%1\">%2</span>")
      .arg(KXTheme::getColorForChannel(channel).name(), qs(text).toHtmlEscaped());
}

}  // namespace

// The timer starts only in showEvent(); the redraw() here puts an empty grid in place, so grid_ is
// set from the start.
WidgetValues::WidgetValues(Scheduler& scheduler, QWidget* parent) : QWidget(parent), timer_(scheduler, kPeriod) {
  setObjectName(QStringLiteral("values"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignTop);
  redraw();
}

void WidgetValues::setConfiguration(const SourceController* controller, int columns, ValueItems items,
                                    int shownChannel) {
  controller_ = controller;
  columns_ = columns <= 0 ? 1 : columns;
  items_ = std::move(items);
  shownChannel_ = shownChannel;
  // removed_ holds bare addresses, so it must not outlive the items it was filled from: a new item
  // could get the address of an old one and would then refuse its removal.
  removed_.clear();
  updateValues([this](const std::vector<AnalyzerGroup*>&, std::vector<std::vector<IndexedFormatedValue>> values) {
    for (std::size_t i = 0; i < items_.size() && i < values.size(); ++i) items_[i]->values = std::move(values[i]);
  });
  built_.clear();  // a new configuration builds its cells anew
  redraw();
}

// The receiver gets one list per item, in the order of items_, and in each list one value per
// evaluated group. Without a controller there are no groups and each list is empty. The panel
// itself is not changed here; the receiver decides what happens to the values, and it is called
// before this returns.
void WidgetValues::updateValues(const Receiver& receiver) const {
  std::vector<AnalyzerGroup*> groups;
  if (controller_) {
    const auto& all = controller_->analyzerGroups;
    if (shownChannel_ < 0 || shownChannel_ >= static_cast<int>(all.size())) {
      groups = controller_->enabledAnalyzers();
    } else {
      groups.push_back(all[static_cast<std::size_t>(shownChannel_)].get());
    }
  }
  std::vector<std::vector<IndexedFormatedValue>> values;
  values.reserve(items_.size());
  for (const auto& item : items_) {
    std::vector<IndexedFormatedValue> list;
    for (AnalyzerGroup* group : groups) {
      FormatedValue v = item->valueReader ? item->valueReader(*group) : FormatedValue{"--", ""};
      // The channel is the group's position among all groups of the controller, not its position
      // in the evaluated list, so a channel keeps its colour when others are left out. With groups
      // 0, 1 and 2 and only 0 and 2 evaluated, the values carry 0 and 2. A group that is not found
      // carries -1.
      int64_t channel = -1;
      const auto& all = controller_->analyzerGroups;
      for (std::size_t k = 0; k < all.size(); ++k) {
        if (all[k].get() == group) {
          channel = static_cast<int64_t>(k);
          break;
        }
      }
      list.push_back({std::move(v.value), std::move(v.unit), channel});
    }
    values.push_back(std::move(list));
  }
  if (receiver) receiver(groups, std::move(values));
}

void WidgetValues::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start([this] { tick(); });
}

void WidgetValues::tick() {
  // Until the first tick preference_ is null and compact() answers true, so the panel starts in
  // the compact form. A changed setting is noticed by refreshTexts() in the redraw() below, which
  // then builds the other form.
  preference_ = &Preference::instance();
  preferenceSmall_ = preference_->showValuesSmall;
  updateValues([this](const std::vector<AnalyzerGroup*>&, std::vector<std::vector<IndexedFormatedValue>> values) {
    for (std::size_t i = 0; i < items_.size() && i < values.size(); ++i) items_[i]->values = std::move(values[i]);
  });
  redraw();
}

void WidgetValues::remove(const std::shared_ptr<ValueItem>& item, bool ask) {
  if (!item->removeAction || removed_.count(item.get())) return;
  // The lambda owns a reference to the item, which keeps it alive while the dialog is open even if
  // the panel drops it. It checks removed_ again because the item may have been removed between
  // the question and the answer. The item is marked before its action runs, so a call that comes
  // back in during the action stops at the check.
  auto run = [this, item] {
    if (removed_.count(item.get())) return;
    removed_.insert(item.get());
    item->removeAction(*item);
  };
  if (!ask) {
    run();
    return;
  }
  // The dialog's answer can arrive after the panel is gone; self is null then and run, which uses
  // this, is not called.
  QPointer<WidgetValues> self(this);
  showConfirmDialog(this, tr2("Remove cursor", "移除光标"),
                    tr2("Remove this cursor", "移除这个光标") + ": " + qs(item->name) + "?", tr2("OK", "确定"),
                    tr2("Cancel", "取消"), [self, run](bool yes) {
                      if (self && yes) run();
                    });
}

namespace {

// The compact form's one line: the title and the values in their channels' colours.
QString compactText(const ValueItem& item) {
  QString text = qs(item.title()).toHtmlEscaped() + ": ";
  for (std::size_t k = 0; k < item.values.size(); ++k) {
    if (k) text += QStringLiteral(",\u200B");  // a zero-width space: the line may wrap between values
    text += colored(item.values[k].value, static_cast<int>(item.values[k].channel));
  }
  return text;
}

}  // namespace

// Builds one cell and notes in built what refreshTexts() compares and writes later. The cell has
// no parent yet; adding it to the grid layout gives it one. The press handlers hold the item
// weakly, so a cell left over from an earlier configuration does not keep its item alive. The
// compact form has no mark of its own, so a press anywhere on the line asks first; the boxed
// form's mark removes at once.
QWidget* WidgetValues::makeCell(int index, const std::shared_ptr<ValueItem>& item, bool compact, BuiltCell& built) {
  const QString name = QStringLiteral("values.cell%1").arg(index);
  built.item = item.get();
  built.title = item->title();
  built.removable = static_cast<bool>(item->removeAction);
  for (const auto& v : item->values) built.channels.push_back(v.channel);
  if (compact) {
    const QString text = compactText(*item);
    std::weak_ptr<ValueItem> weak = item;
    auto* line = new TapLabel(nullptr, [this, weak] {
      if (auto it = weak.lock()) remove(it, true);
    });
    line->setObjectName(name);
    line->setTextFormat(Qt::RichText);
    line->setText(text);
    // One line while it fits; a narrow cell wraps it (the values stay whole) rather than cut a value off.
    line->setWordWrap(true);
    line->setContentsMargins(8, 8, 8, 8);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    built.line = line;
    return line;
  }
  auto* cell = new QWidget;
  cell->setObjectName(name);
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);
  auto* titleRow = new QHBoxLayout;
  auto* title = new QLabel(qs(item->title()), cell);
  title->setObjectName(name + QStringLiteral(".title"));
  titleRow->addWidget(title, 1);
  auto* mark = new RemoveMark(cell, KXTheme::destructive);
  mark->setObjectName(QStringLiteral("values.remove%1").arg(index));
  QSizePolicy keep = mark->sizePolicy();
  // A hidden mark still takes its place, so titles get the same room with and without one.
  keep.setRetainSizeWhenHidden(true);
  mark->setSizePolicy(keep);
  mark->setVisible(static_cast<bool>(item->removeAction));
  std::weak_ptr<ValueItem> weak = item;
  connect(mark, &QPushButton::clicked, this, [this, weak] {
    if (auto it = weak.lock()) remove(it, false);
  });
  titleRow->addWidget(mark);
  column->addLayout(titleRow);
  auto* box = new ValueBox(cell);
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(4, 4, 4, 4);
  const TextStyle style = KXTheme(this).valueContentTextStyle;
  for (std::size_t k = 0; k < item->values.size(); ++k) {
    auto* v = new QLabel(qs(item->values[k].value), box);
    v->setObjectName(name + QStringLiteral(".value%1").arg(k));
    TextStyle s = style;
    s.color = KXTheme::getColorForChannel(static_cast<int>(item->values[k].channel));
    s.applyTo(v);
    v->setAlignment(Qt::AlignCenter);
    v->setWordWrap(false);
    boxColumn->addWidget(v);
    built.values.push_back(v);
  }
  column->addWidget(box);
  return cell;
}

// All comparisons come before the first text is set, so a false result leaves the cells untouched.
// The title contains the units: a value that goes from mV to V counts as a new title and has its
// cell rebuilt.
bool WidgetValues::refreshTexts() {
  if (!grid_ || compact() != builtCompact_ || columns_ != builtColumns_ || built_.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const ValueItem& item = *items_[i];
    const BuiltCell& cell = built_[i];
    if (cell.item != &item || cell.removable != static_cast<bool>(item.removeAction) ||
        cell.channels.size() != item.values.size() || cell.title != item.title())
      return false;
    for (std::size_t k = 0; k < item.values.size(); ++k)
      if (cell.channels[k] != item.values[k].channel) return false;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const ValueItem& item = *items_[i];
    const BuiltCell& cell = built_[i];
    if (cell.line) {
      cell.line->setText(compactText(item));
      continue;
    }
    for (std::size_t k = 0; k < cell.values.size(); ++k) cell.values[k]->setText(qs(item.values[k].value));
  }
  return true;
}

void WidgetValues::redraw() {
  if (refreshTexts()) return;
  built_.clear();
  if (grid_) {
    grid_->hide();
    // Deletion waits for the event loop, because a redraw may be reached from the handler of a
    // button inside this very grid. Hiding it first takes it out of the layout's reckoning
    // meanwhile.
    grid_->deleteLater();
  }
  grid_ = new QWidget(this);
  grid_->setObjectName(QStringLiteral("values.grid"));
  auto* grid = new QGridLayout(grid_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  const int n = static_cast<int>(items_.size());
  // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, the last with two empty cells. No
  // items give 0 rows.
  rows_ = (n + columns_ - 1) / columns_;
  const bool small = compact();
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      const int index = r * columns_ + c;
      QWidget* cell;
      if (index < n) {
        built_.emplace_back();
        cell = makeCell(index, items_[static_cast<std::size_t>(index)], small, built_.back());
      } else {
        cell = new QWidget;
        cell->setObjectName(QStringLiteral("values.empty%1").arg(index));
        cell->setContentsMargins(8, 8, 8, 8);
      }
      // An ignored width keeps long texts from widening their column, so the equal stretches below
      // make equal columns. Replacing the policy would also lose the height-for-width flag of a
      // wrapping label, and its wrapped lines would not get their height; it is carried over.
      QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      policy.setHeightForWidth(cell->sizePolicy().hasHeightForWidth());
      cell->setSizePolicy(policy);
      grid->addWidget(cell, r, c);
    }
  }
  for (int c = 0; c < columns_; ++c) grid->setColumnStretch(c, 1);
  static_cast<QVBoxLayout*>(layout())->addWidget(grid_);
  // The form and column count of this grid, against which the next refreshTexts() decides whether
  // the cells still fit.
  builtCompact_ = small;
  builtColumns_ = columns_;
}

}  // namespace quorvane::ui
