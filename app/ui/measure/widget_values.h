#pragma once
// The values panel: one cell per value item (levels, RMS, peak, main frequency, cursor values),
// each with the item's name, its units and one value per channel shown in the channel's colour.
// The items are evaluated against the controller's analyzer groups when the panel is handed a
// configuration and then every 250 ms; the settings choose the compact or the boxed form.

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/model/formatter.h"
#include "app/ui/shell/kit/view_timer.h"

class QGridLayout;

namespace quorvane {
class AnalyzerGroup;
class SourceController;
class Preference;
}  // namespace quorvane

namespace quorvane::ui {

struct ValueItem {
  std::string name;
  std::function<FormatedValue(const AnalyzerGroup&)> valueReader;
  // Only cursor items have one.
  std::function<void(ValueItem&)> removeAction;
  // One per channel shown, written by the panel at every evaluation.
  std::vector<IndexedFormatedValue> values;

  // The values' units joined by ", " (equal units repeated); "" without values.
  std::string units() const;
  // The name, with " (units)" when there are units.
  std::string title() const;
};

using ValueItems = std::vector<std::shared_ptr<ValueItem>>;

class WidgetValues : public QWidget {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kPeriod{250};
  using Receiver = std::function<void(const std::vector<AnalyzerGroup*>& groups,
                                      std::vector<std::vector<IndexedFormatedValue>> values)>;

  explicit WidgetValues(Scheduler& scheduler, QWidget* parent = nullptr);

  // A new configuration, evaluated at once (the items get their values without a redraw
  // request of their own). A column count of 0 counts as 1; a shown channel below 0 or beyond
  // the groups shows every channel.
  void setConfiguration(const SourceController* controller, int columns, ValueItems items, int shownChannel);
  void updateValues(const Receiver& receiver) const;
  // One tick: fetches the settings, evaluates and redraws.
  void tick();

  int rowCount() const { return rows_; }
  int columnCount() const { return columns_; }
  bool compact() const { return !preference_ || preferenceSmall_; }
  bool timerActive() const { return timer_.active(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // What a cell was built from, with the labels that show its values.
  struct BuiltCell {
    const ValueItem* item = nullptr;
    std::string title;
    std::vector<int64_t> channels;
    bool removable = false;
    QLabel* line = nullptr;       // the compact form's one label
    std::vector<QLabel*> values;  // the boxed form's value labels
  };

  void redraw();
  // Sets the new texts into the cells when they were built from the same items, titles,
  // channels and form; false when the cells must be built anew.
  bool refreshTexts();
  void remove(const std::shared_ptr<ValueItem>& item, bool ask);
  QWidget* makeCell(int index, const std::shared_ptr<ValueItem>& item, bool compact, BuiltCell& built);

  ViewTimer timer_;
  const SourceController* controller_ = nullptr;
  int columns_ = 1;
  int shownChannel_ = -1;
  ValueItems items_;
  const Preference* preference_ = nullptr;
  bool preferenceSmall_ = true;
  // Items whose remove action ran for this configuration: a second press removes nothing more.
  std::set<const ValueItem*> removed_;
  QWidget* grid_ = nullptr;
  int rows_ = 0;
  // The cells of grid_: a refresh of the same shape only sets texts, which keeps the ticks of
  // a live screen from building and laying out a new panel four times a second.
  std::vector<BuiltCell> built_;
  bool builtCompact_ = false;
  int builtColumns_ = 0;
};

}  // namespace quorvane::ui
