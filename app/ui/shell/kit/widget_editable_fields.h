#pragma once
// The standard rows of the settings-like screens (a label over the current value, pressed to open
// a selection or text dialog), the self-editing list row and the drop-down chooser. Values stay
// with the caller: every edit goes back through the handler the caller passes.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {

// A flat button holding a label over a value text.
class FieldRow : public QPushButton {
  Q_OBJECT
 public:
  FieldRow(const QString& label, const QString& value, QWidget* parent, QMargins inset = {32, 8, 32, 8});
  QString labelText() const { return label_->text(); }
  QString valueText() const { return value_->text(); }
  QLabel* labelWidget() const { return label_; }
  ElidedLabel* valueWidget() const { return value_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  QLabel* label_;
  ElidedLabel* value_;
};

struct TextFieldOptions {
  bool intOnly = false;
  bool numberOnly = false;
  std::optional<double> rangeMax;
  std::optional<double> rangeMin;
};

// The range label of the text dialog ("(0 ~ 3600)"), empty when there is none.
QString textFieldRangeLabel(const TextFieldOptions& options);
// What the edit handler receives for the dialog's text: a qint64 (whole numbers), a double (real
// numbers) or the text itself; nothing for a number that does not parse or is not finite.
std::optional<QVariant> interpretTextAnswer(const QString& text, const TextFieldOptions& options);

class WidgetStatefulTileListTextButton : public QPushButton {
  Q_OBJECT
 public:
  // The handler gets the current value and answers the new one, or nothing to keep it.
  using TapHandler = std::function<void(const QString& current, std::function<void(std::optional<QString>)> reply)>;
  WidgetStatefulTileListTextButton(const QString& title, const QString& value, TapHandler onTap,
                                   QWidget* parent = nullptr);
  QString value() const { return value_->text(); }
  QSize sizeHint() const override;

 private:
  QLabel* title_;
  ElidedLabel* value_;
  TapHandler onTap_;
};

class WidgetDropdown : public QComboBox {
  Q_OBJECT
 public:
  // The handler gets the chosen item and answers whether to take it.
  using ChangeHandler = std::function<void(const QVariant& item, std::function<void(bool)> reply)>;
  WidgetDropdown(const QVariantList& items, const QVariant& current, ChangeHandler onChange, QWidget* parent = nullptr);
  QVariant currentItem() const { return accepted_ >= 0 ? items_.value(accepted_) : QVariant(); }
  // As if the user chose the item at index.
  void choose(int index);

 private:
  QVariantList items_;
  ChangeHandler onChange_;
  int accepted_ = -1;
};

class WidgetEditableFields {
 public:
  using SelectionHandler = std::function<void(const QVariant& value)>;
  using EditHandler = std::function<void(const QVariant& value)>;

  static TextStyle labelTheme(const QWidget* context) { return KXTheme(context).optionLabelTheme; }
  static TextStyle contentTheme(const QWidget* context) { return KXTheme(context).optionContentTheme; }

  static QWidget* buildWidget(QWidget* content, QWidget* parent = nullptr);

  // An invalid current value is "absent"; showSelections gives display texts by index.
  static FieldRow* buildSelectionField(QWidget* context, const QString& label, const QVariant& current,
                                       const QVariantList& values, SelectionHandler onValueEdited = nullptr,
                                       const QStringList& showSelections = {});
  static QString selectionText(const QVariant& current, const QVariantList& values, const QStringList& showSelections);

  // Answers the tapped row's index (values first, then additional buttons) or nothing.
  static QDialog* showSelectionDialog(QWidget* context, const QString& title, const QVariant& current,
                                      const QVariantList& values, std::function<void(std::optional<int>)> onDone,
                                      const QStringList& additionalButtons = {},
                                      const QStringList& showSelections = {});

  static QWidget* buildCheckBoxField(QWidget* context, const QString& label, const QStringList& items,
                                     const QList<bool>& marks, std::function<void(int index, bool mark)> onChanged);

  static FieldRow* buildTextButtonField(QWidget* context, const QString& label, const QString& value,
                                        std::function<void()> onPressed = nullptr);

  static FieldRow* buildTextField(QWidget* context, const QString& label, const QString& value, EditHandler onEdited,
                                  const TextFieldOptions& options = {});

  // Answers the field's text on OK, nothing when closed otherwise.
  static QDialog* showTextFieldDialog(QWidget* context, const QString& title, const QString& text,
                                      const TextFieldOptions& options,
                                      std::function<void(std::optional<QString>)> onDone);

  static WidgetStatefulTileListTextButton* buildStatefulListTileTextButtonField(
      const QString& title, const QString& value, WidgetStatefulTileListTextButton::TapHandler onTap);

  static QPushButton* buildIconButtonOnGraph(QWidget* context, const QIcon& picture, std::function<void()> onPressed,
                                             const QString& tooltip);
};

}  // namespace quorvane
