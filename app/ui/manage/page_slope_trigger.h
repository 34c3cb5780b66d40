#pragma once
// The editor of one slope trigger: its name, slope, threshold, hysteresis, delay and hold-off,
// with a picture of the chosen slope. Edits the trigger in place; answers true to its opener
// when the user confirmed deleting it, nothing otherwise.
//
// Object names: "trigger.delete", "trigger.heading", "trigger.preview" and the
// fields "trigger.name", "trigger.slope", "trigger.threshold", "trigger.hysteresis",
// "trigger.delay", "trigger.holding".

#include <QScrollArea>

#include <memory>

#include "app/engine/analysis/analysis_trigger.h"
#include "app/ui/shell/kit/page.h"

class QLabel;
class QVBoxLayout;

namespace quorvane {

class TitleBar;

class SlopeTriggerPage : public Page {
  Q_OBJECT
 public:
  static constexpr int64_t kMinDelay = -4000;
  static constexpr int64_t kMaxDelay = 30000;
  static constexpr int64_t kMinHolding = 0;
  static constexpr int64_t kMaxHolding = 30000;

  explicit SlopeTriggerPage(std::shared_ptr<AnalysisSlopeTrigger> trigger, QWidget* parent = nullptr);

  // "slope_positive" or "slope_negative", with "_zh" under the Chinese texts.
  static QString pictureName(SlopeType slope, bool chinese);
  QString pictureName() const;
  // The delete button: asks, and on OK leaves with true.
  void clickDelete();
  void rebuild();

  const std::shared_ptr<AnalysisSlopeTrigger>& trigger() const { return trigger_; }

 private:
  QWidget* _buildPreviewGraph();

  std::shared_ptr<AnalysisSlopeTrigger> trigger_;
  TitleBar* titleBar_;
  QScrollArea* scroll_;
};

}  // namespace quorvane
