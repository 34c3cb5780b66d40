#pragma once
// The list of the user's triggers: add, open in the editor, delete. Edits the trigger set in
// place; the opener saves the profile after the list has closed.
//
// Object names: "triggers.add", "triggers.hint" (shown while the list is empty) and
// "triggers.row<i>" for the i-th trigger, counted from 0; in a row "triggers.row<i>.title" and
// "triggers.row<i>.description".

#include <QScrollArea>

#include "app/engine/analysis/analysis_trigger.h"
#include "app/ui/shell/kit/page.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

class TitleBar;

class TriggersPage : public Page {
  Q_OBJECT
 public:
  explicit TriggersPage(AnalysisTriggers& triggers, QWidget* parent = nullptr);

  static QString rowName(int i) { return QStringLiteral("triggers.row%1").arg(i); }

  // The add button: a new trigger opens in the editor and joins the list unless the editor
  // answers that it is to be deleted.
  void newTrigger();
  void rebuild();

 private:
  void openTrigger(const std::shared_ptr<AnalysisSlopeTrigger>& trigger, bool isNew);

  AnalysisTriggers& triggers_;
  TitleBar* titleBar_;
  QScrollArea* scroll_;
  QPushButton* add_;
};

}  // namespace quorvane
