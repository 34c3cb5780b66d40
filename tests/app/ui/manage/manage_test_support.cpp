/*
 * Finds rows and dialog parts by object name and works them through the harness, settling the
 * event loop after a press so the dialog exists before it is searched. The functions that only
 * look, offeredTexts and markedText, close the dialog again, while choose and enter leave that to
 * the press that accepts the value.
 */
#include "tests/app/ui/manage/manage_test_support.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include "app/ui/shell/kit/widget_editable_fields.h"

namespace quorvane::testing {

namespace {

// Options are numbered from 0 without gaps, and the walk ends at the first missing number. No
// dialog gives an empty list.
QList<QRadioButton*> options(const UiHarness& ui) {
  QDialog* d = ui.dialog();
  if (!d) return {};
  QList<QRadioButton*> list;
  for (int i = 0;; ++i) {
    auto* b = d->findChild<QRadioButton*>(QStringLiteral("dialog.option.%1").arg(i));
    if (!b) break;
    list << b;
  }
  return list;
}

}  // namespace

QString rowValue(const UiHarness& ui, const QString& row) {
  auto* r = qobject_cast<FieldRow*>(ui.find(row));
  return r ? r->valueText() : QString();
}

QString rowLabel(const UiHarness& ui, const QString& row) {
  auto* r = qobject_cast<FieldRow*>(ui.find(row));
  return r ? r->labelText() : QString();
}

void dismiss(UiHarness& ui) {
  if (QDialog* d = ui.dialog()) d->reject();
  ui.settle();
}

QStringList offeredTexts(UiHarness& ui, const QString& row) {
  // The marker text keeps a missing row apart from a row whose dialog offers nothing.
  if (!ui.click(row)) return {QStringLiteral("<no row>")};
  ui.settle();
  QStringList texts;
  // The texts are copied before the dialog is dismissed, since the buttons belong to it.
  for (QRadioButton* b : options(ui)) texts << b->text();
  dismiss(ui);
  return texts;
}

QString markedText(UiHarness& ui, const QString& row) {
  if (!ui.click(row)) return QStringLiteral("<no row>");
  ui.settle();
  QString marked;
  for (QRadioButton* b : options(ui)) {
    if (b->isChecked()) marked = b->text();
  }
  dismiss(ui);
  return marked;
}

bool choose(UiHarness& ui, const QString& row, const QString& option) {
  if (!ui.click(row)) return false;
  ui.settle();
  for (QRadioButton* b : options(ui)) {
    if (b->text() == option) {
      // The function returns right after the press, because the press may close the dialog and
      // leave the other buttons in the list unusable.
      b->click();
      ui.settle();
      return true;
    }
  }
  dismiss(ui);
  return false;
}

bool enter(UiHarness& ui, const QString& row, const QString& text, const QString& field, const QString& ok) {
  if (!ui.click(row)) return false;
  ui.settle();
  QDialog* d = ui.dialog();
  auto* edit = d ? d->findChild<QLineEdit*>(field) : nullptr;
  if (!edit) return false;
  edit->setText(text);
  auto* button = d->findChild<QAbstractButton*>(ok);
  if (!button) return false;
  button->click();
  ui.settle();
  return true;
}

}  // namespace quorvane::testing
