/*
 * Builds rows that show a value, opens dialogs to change it, and turns a dialog's answer into a
 * typed value for the caller's handler. A press on a selection or text row opens a dialog; its
 * widgets write the answer into a shared holder, which the callback given to openDialog() reads,
 * so closing without an answer leaves it empty. These rows keep their old text until the caller
 * redraws them. The list tile and the drop-down update themselves, but only when their handler
 * replies; that may be later, so the reply first checks that the widget still exists.
 */
#include "app/ui/shell/kit/widget_editable_fields.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/number_text.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {

namespace {

// A bound cut to a whole number, held within the range of the answer's type.
qint64 truncBound(double x) {
  // NaN fails both comparisons below, and casting it to an integer is undefined, so it is answered
  // first.
  if (std::isnan(x)) return 0;
  // Just under 2^63 (about 9.223e18), so whatever passes the two checks fits the cast; a bound
  // beyond it, such as 1e19, becomes the type's largest or smallest value.
  constexpr double lim = 9.2e18;
  if (x >= lim) return std::numeric_limits<qint64>::max();
  if (x <= -lim) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(x));
}

// Uses the same cut as interpretTextAnswer(), so the label shows the bound an answer is held to:
// 10.9 shows and acts as 10.
QString wholeText(double x) { return QString::number(truncBound(x)); }

}  // namespace

FieldRow::FieldRow(const QString& label, const QString& value, QWidget* parent, QMargins inset) : QPushButton(parent) {
  setFlat(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(inset);
  layout->setSpacing(4);
  label_ = new QLabel(label, this);
  label_->setWordWrap(true);
  // A value may be a name the user typed: it wraps, inside a word when it must, and a name too
  // long for three lines is cut there.
  value_ = new ElidedLabel(value, this, 3);
  // The labels let the mouse through, so the whole row is one press target. ElidedLabel also reads
  // this attribute to put its tooltip on the row.
  for (QLabel* l : std::initializer_list<QLabel*>{label_, value_}) {
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(l);
  }
  WidgetEditableFields::labelTheme(parent).applyTo(label_);
  WidgetEditableFields::contentTheme(parent).applyTo(value_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The button has no text or icon of its own, so QPushButton's hint would leave no room for the two
// labels; the layout's hint does.
QSize FieldRow::sizeHint() const { return layout()->sizeHint(); }

// The lower bound decides whether there is a label: without it the result is empty even if
// rangeMax is set, and with it alone the text is "(0 ~ )". intOnly wins when both flags are set.
QString textFieldRangeLabel(const TextFieldOptions& o) {
  if (!o.rangeMin) return {};
  if (o.intOnly) return "(" + wholeText(*o.rangeMin) + " ~ " + (o.rangeMax ? wholeText(*o.rangeMax) : QString()) + ")";
  if (o.numberOnly) {
    return "(" + QString::fromStdString(plainNumber(*o.rangeMin)) + " ~ " +
           (o.rangeMax ? QString::fromStdString(plainNumber(*o.rangeMax)) : QString()) + ")";
  }
  return {};
}

// A number out of range is moved to the nearest bound, not refused: with 0 to 3600, "5000" gives
// 3600. Only text that is no number gives nothing.
std::optional<QVariant> interpretTextAnswer(const QString& text, const TextFieldOptions& o) {
  const std::string trimmed = text.trimmed().toStdString();
  if (o.intOnly) {
    std::optional<int64_t> v = parseInteger(trimmed);
    if (!v) return std::nullopt;
    qint64 x = *v;
    // The upper bound is applied last, so it wins if the two cross: with minimum 10 and maximum 5,
    // a 7 becomes 10 and then 5.
    if (o.rangeMin && x < truncBound(*o.rangeMin)) x = truncBound(*o.rangeMin);
    if (o.rangeMax && x > truncBound(*o.rangeMax)) x = truncBound(*o.rangeMax);
    return QVariant::fromValue<qint64>(x);
  }
  if (o.numberOnly) {
    std::optional<double> v = parseNumber(trimmed);  // refuses "nan", "inf" and overflowing texts
    // Past this check an infinity would be clamped to a bound like a real answer, and NaN would
    // pass both comparisons unchanged.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    double x = *v;
    if (o.rangeMin && x < *o.rangeMin) x = *o.rangeMin;
    if (o.rangeMax && x > *o.rangeMax) x = *o.rangeMax;
    return QVariant(x);
  }
  // Plain text goes back untrimmed, with its outer spaces, and an empty text is an answer too.
  return QVariant(text);
}

// Adding the content to the layout makes it a child of the box, which then deletes it.
QWidget* WidgetEditableFields::buildWidget(QWidget* content, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(40, 8, 40, 8);
  layout->addWidget(content);
  return box;
}

// The first value equal to the current one picks the display text by its index. A current value
// not in the list, or past the end of showSelections, shows its own text: values 1, 2, 3 with two
// display texts show a current 3 as "3".
QString WidgetEditableFields::selectionText(const QVariant& current, const QVariantList& values,
                                            const QStringList& showSelections) {
  if (!showSelections.isEmpty()) {
    for (int i = 0; i < values.size(); ++i) {
      if (values[i] == current && current.isValid()) {
        if (i < showSelections.size()) return showSelections[i];
        break;
      }
    }
  }
  return current.isValid() ? current.toString() : QStringLiteral("--");
}

// The press handler keeps copies of current and values from the time of building, so the dialog
// marks that value until the caller builds a new row. The context is kept as a plain pointer and
// must live as long as the row can be pressed.
FieldRow* WidgetEditableFields::buildSelectionField(QWidget* context, const QString& label, const QVariant& current,
                                                    const QVariantList& values, SelectionHandler onValueEdited,
                                                    const QStringList& showSelections) {
  auto* row = new FieldRow(label, selectionText(current, values, showSelections), context);
  // The dialog belongs to the context, not to the row, so the row may be deleted while the dialog
  // is open; the answer is then dropped.
  QPointer<FieldRow> guard(row);
  QObject::connect(row, &QPushButton::clicked, row, [=] {
    showSelectionDialog(
        context, label, current, values,
        [guard, values, onValueEdited](std::optional<int> index) {
          // Picking the value that is already current passes these checks too, so the handler must
          // accept an unchanged value.
          if (!guard || !index || *index < 0 || *index >= values.size() || !onValueEdited) return;
          onValueEdited(values[*index]);
        },
        {}, showSelections);
  });
  return row;
}

// There is no OK button: a click on a row records its index and closes the dialog. onDone is
// called on either way of closing, with nothing if no row was clicked.
QDialog* WidgetEditableFields::showSelectionDialog(QWidget* context, const QString& title, const QVariant& current,
                                                   const QVariantList& values,
                                                   std::function<void(std::optional<int>)> onDone,
                                                   const QStringList& additionalButtons,
                                                   const QStringList& showSelections) {
  auto* dialog = new QDialog(context);
  dialog->setMinimumWidth(320);
  dialog->setObjectName(QStringLiteral("dialog.selection"));
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  addDialogTitle(context, dialog, layout);
  TypeScale scale = TypeScale::of(context);
  // Shared because the click handlers and the finish callback use it after this function's locals
  // are gone; -1 means no row was clicked.
  auto chosen = std::make_shared<int>(-1);
  auto add = [&](QAbstractButton* button, int index) {
    button->setObjectName(QStringLiteral("dialog.option.%1").arg(index));
    layout->addWidget(button);
    QObject::connect(button, &QAbstractButton::clicked, dialog, [dialog, chosen, index] {
      *chosen = index;
      // Closing leads to the callback that reads the index, so the index has to be stored first.
      dialog->accept();
    });
  };
  for (int i = 0; i < values.size(); ++i) {
    QString text = i < showSelections.size() ? showSelections[i] : values[i].toString();
    auto* radio = new QRadioButton(text, dialog);
    // Radio buttons under one parent would otherwise uncheck one another. Here each mark follows
    // only its own comparison with current, so two equal values are both marked, and an absent
    // current marks none.
    radio->setAutoExclusive(false);
    radio->setChecked(current.isValid() && values[i] == current);
    add(radio, static_cast<int>(i));
  }
  TextStyle extraStyle = scale.titleSmall;
  extraStyle.color = KXTheme::accent;
  for (int j = 0; j < additionalButtons.size(); ++j) {
    auto* button = new QPushButton(additionalButtons[j], dialog);
    button->setFlat(true);
    extraStyle.applyTo(button);
    button->setStyleSheet(QStringLiteral("text-align: left; color: %1;").arg(KXTheme::css(KXTheme::accent)));
    // Additional buttons are numbered on from the values: with 3 values, two buttons answer 3 and
    // 4. A caller that passes buttons must test for this before using the index on its values.
    add(button, static_cast<int>(values.size() + j));
  }
  // The dialog's result code is ignored; the stored index alone tells a choice from a plain close.
  openDialog(dialog, [chosen, onDone = std::move(onDone)](int) {
    if (!onDone) return;
    onDone(*chosen >= 0 ? std::optional<int>(*chosen) : std::nullopt);
  });
  return dialog;
}

QWidget* WidgetEditableFields::buildCheckBoxField(QWidget* context, const QString& label, const QStringList& items,
                                                  const QList<bool>& marks, std::function<void(int, bool)> onChanged) {
  auto* box = new QWidget(context);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(40, 8, 40, 8);
  layout->setSpacing(4);
  auto* title = new QLabel(label, box);
  labelTheme(context).applyTo(title);
  layout->addWidget(title);
  for (int i = 0; i < items.size(); ++i) {
    auto* check = new QCheckBox(items[i], box);
    check->setObjectName(QStringLiteral("check.%1").arg(i));
    // A marks list shorter than items leaves the remaining boxes unmarked.
    bool mark = i < marks.size() && marks[i];
    check->setChecked(mark);
    layout->addWidget(check);
    // clicked comes from the user only, so putting the old mark back with setChecked() does not
    // call this handler again.
    QObject::connect(check, &QCheckBox::clicked, box, [check, mark, i, onChanged](bool checked) {
      // The caller owns the marks: the box shows its old mark until the caller redraws.
      check->setChecked(mark);
      if (onChanged) onChanged(i, checked);
    });
  }
  return box;
}

// Opens no dialog itself; without a handler the row is disabled and only shows its value.
FieldRow* WidgetEditableFields::buildTextButtonField(QWidget* context, const QString& label, const QString& value,
                                                     std::function<void()> onPressed) {
  auto* row = new FieldRow(label, value, context);
  row->setEnabled(static_cast<bool>(onPressed));
  if (onPressed) QObject::connect(row, &QPushButton::clicked, row, [onPressed] { onPressed(); });
  return row;
}

// Without a handler the row is disabled and merely displays. The dialog starts from the row's
// value text, so for a number field that text should parse, or OK on the unchanged text gives no
// edit.
FieldRow* WidgetEditableFields::buildTextField(QWidget* context, const QString& label, const QString& value,
                                               EditHandler onEdited, const TextFieldOptions& options) {
  auto* row = new FieldRow(label, value, context);
  row->setEnabled(static_cast<bool>(onEdited));
  if (!onEdited) return row;
  QPointer<FieldRow> guard(row);
  QObject::connect(row, &QPushButton::clicked, row, [=] {
    showTextFieldDialog(context, label, value, options, [guard, options, onEdited](std::optional<QString> text) {
      if (!guard || !text) return;
      std::optional<QVariant> answer = interpretTextAnswer(*text, options);
      // The dialog has closed by now: a number that does not parse is dropped without a call, and
      // the old value stands.
      if (answer) onEdited(*answer);
    });
  });
  return row;
}

// Hands back the raw text. The options only shape the range label and the keyboard hint here;
// checking and clamping are left to the caller, as buildTextField() does with
// interpretTextAnswer().
QDialog* WidgetEditableFields::showTextFieldDialog(QWidget* context, const QString& title, const QString& text,
                                                   const TextFieldOptions& options,
                                                   std::function<void(std::optional<QString>)> onDone) {
  auto* dialog = new QDialog(context);
  dialog->setMinimumWidth(320);
  dialog->setObjectName(QStringLiteral("dialog.textField"));
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  addDialogTitle(context, dialog, layout);
  QString range = textFieldRangeLabel(options);
  auto* rangeLabel = new QLabel(range, dialog);
  rangeLabel->setObjectName(QStringLiteral("dialog.range"));
  rangeLabel->setVisible(!range.isEmpty());
  layout->addWidget(rangeLabel);
  auto* edit = new QLineEdit(text, dialog);
  edit->setObjectName(QStringLiteral("dialog.text"));
  edit->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; border: none; border-bottom: 1px solid %2; padding: 8px; }")
          .arg(KXTheme::css(KXTheme::fieldFill), KXTheme::css(KXTheme::fieldUnderline)));
  // Only a hint for on-screen keyboards; other text can still be typed or pasted.
  if (options.numberOnly || options.intOnly) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  layout->addWidget(edit);
  layout->addSpacing(16);
  auto* ok = new QPushButton(tr2("OK", "确定"), dialog);
  ok->setObjectName(QStringLiteral("dialog.ok"));
  // Makes Enter in the text field press OK.
  ok->setDefault(true);
  layout->addWidget(ok);
  // Only OK fills this, so an accepted empty text (a set, empty string) stays distinct from a
  // closed dialog (no string).
  auto answer = std::make_shared<std::optional<QString>>();
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, edit, answer] {
    *answer = edit->text();
    dialog->accept();
  });
  openDialog(dialog, [answer, onDone = std::move(onDone)](int) {
    if (onDone) onDone(*answer);
  });
  edit->setFocus();
  return dialog;
}

// The tile is made without a parent, so the caller must put it in a layout or delete it.
WidgetStatefulTileListTextButton* WidgetEditableFields::buildStatefulListTileTextButtonField(
    const QString& title, const QString& value, WidgetStatefulTileListTextButton::TapHandler onTap) {
  return new WidgetStatefulTileListTextButton(title, value, std::move(onTap));
}

QPushButton* WidgetEditableFields::buildIconButtonOnGraph(QWidget* context, const QIcon& picture,
                                                          std::function<void()> onPressed, const QString& tooltip) {
  auto* button = new QPushButton(context);
  button->setIcon(picture);
  button->setIconSize(QSize(24, 24));
  // The radius of 16px in the style below is half of this 32, which makes the button a circle;
  // change them together.
  button->setFixedSize(28 + 4, 28 + 4);
  button->setToolTip(tooltip);
  button->setFlat(true);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; border: none; border-radius: 16px; padding: 2px; }")
          .arg(KXTheme::css(KXTheme::graphButtonFill)));
  if (onPressed) QObject::connect(button, &QPushButton::clicked, button, [onPressed] { onPressed(); });
  return button;
}

WidgetStatefulTileListTextButton::WidgetStatefulTileListTextButton(const QString& title, const QString& value,
                                                                   TapHandler onTap, QWidget* parent)
    : QPushButton(parent), onTap_(std::move(onTap)) {
  setFlat(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(2);
  title_ = new QLabel(title, this);
  value_ = new ElidedLabel(value, this);
  title_->setObjectName(QStringLiteral("tile.title"));
  value_->setObjectName(QStringLiteral("tile.value"));
  TypeScale scale = TypeScale::of(parent);
  scale.bodySmall.applyTo(title_);
  scale.bodyMedium.applyTo(value_);
  for (QLabel* l : std::initializer_list<QLabel*>{title_, value_}) {
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(l);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QPushButton::clicked, this, [this] {
    if (!onTap_) return;
    QPointer<WidgetStatefulTileListTextButton> self(this);
    safeCall("list row", [&] {
      // The label cuts text only when drawing, so the handler gets the whole value. It is a
      // reference to a temporary: a handler that replies later must copy it.
      onTap_(value_->text(), [self](std::optional<QString> next) {
        if (self && next) self->value_->setText(*next);
      });
    });
  });
}

QSize WidgetStatefulTileListTextButton::sizeHint() const { return layout()->sizeHint(); }

WidgetDropdown::WidgetDropdown(const QVariantList& items, const QVariant& current, ChangeHandler onChange,
                               QWidget* parent)
    : QComboBox(parent), items_(items), onChange_(std::move(onChange)) {
  for (const QVariant& item : items_) addItem(item.toString());
  // -1 when current is not among the items; the box then shows no choice and currentItem() is
  // invalid.
  accepted_ = static_cast<int>(items_.indexOf(current));
  // Needed even for -1, since adding the first item makes a combo box select it.
  setCurrentIndex(accepted_);
  // activated reports user choices, not setCurrentIndex(), so choose() can set the index without
  // calling itself.
  connect(this, &QComboBox::activated, this, [this](int index) { choose(index); });
}

// Offers the item to the handler and switches only on a yes: with item 0 accepted and 2 picked,
// the box goes back to 0, the handler gets item 2, and reply(true) moves it to 2. An index out of
// range is ignored.
void WidgetDropdown::choose(int index) {
  if (index < 0 || index >= items_.size()) return;
  setCurrentIndex(accepted_);  // shown value stays until the handler agrees
  if (!onChange_) return;
  QPointer<WidgetDropdown> self(this);
  safeCall("drop-down", [&] {
    onChange_(items_[index], [self, index](bool take) {
      if (!self || !take) return;
      // Set before the index, so code that reacts to the index change already reads the new item
      // from currentItem().
      self->accepted_ = index;
      self->setCurrentIndex(index);
    });
  });
}

}  // namespace quorvane
