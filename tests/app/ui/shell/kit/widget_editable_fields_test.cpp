/*
 * Checks how typed, tapped and toggled answers turn into the values a handler receives, and how
 * the kit's colours and icons come out when painted. The table tests call the parsing and label
 * functions directly. The dialog tests push a page on the harness's navigator, open a row or a
 * dialog on it, press widgets by object name and compare what the handler was given. The later
 * tests cover controls whose handlers answer through a reply callback, which the tests hold back
 * to see the state in between.
 */
#include "app/ui/shell/kit/widget_editable_fields.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>
#include <cmath>

#include "app/l10n/app_localizations.h"
#include "app/ui/shell/kit/icons.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::UiHarness;

constexpr double kNone = NAN;  // marks an absent bound in the table

// Lets the tables keep plain doubles: bound(100) holds 100, while bound(kNone) is an empty
// optional. NaN has to be found with isnan, because it compares unequal even to itself.
std::optional<double> bound(double x) { return std::isnan(x) ? std::nullopt : std::optional<double>(x); }

// A number outside the bounds is moved to the nearer one, 5000 becoming 3600 and -3 becoming 0,
// while text that is not a finite number of the wanted kind is dropped. With neither number option
// set the text passes through unchanged.
TEST(TextFieldAnswer, ParsedClampedOrDropped) {
  struct Case {
    bool intOnly, numberOnly;
    double min, max;
    const char* typed;
    QVariant expected;  // invalid: dropped, the handler is not called
  };
  const QVariant dropped;
  const Case cases[] = {
      {true, false, 0, 3600, "5000", QVariant::fromValue<qint64>(3600)},
      {true, false, 0, 3600, "-3", QVariant::fromValue<qint64>(0)},
      {true, false, 0, 3600, "12", QVariant::fromValue<qint64>(12)},
      {true, false, 0, 3600, "12.5", dropped},
      {true, false, 0, 3600, "word", dropped},
      {true, false, 0, 3600, "", dropped},
      {true, true, 0, 3600, "12.5", dropped},                         // whole numbers win when both are asked for
      {true, false, 0.9, 10.7, "0", QVariant::fromValue<qint64>(0)},  // bounds truncated
      {true, false, 0.9, 10.7, "11", QVariant::fromValue<qint64>(10)},
      {true, false, 0, 1e300, "99999", QVariant::fromValue<qint64>(99999)},  // a huge bound holds
      {false, true, 0.0001, 40000, "1e9", QVariant(40000.0)},
      {false, true, 0.0001, 40000, "0", QVariant(0.0001)},
      {false, true, 0.0001, 40000, " 2.5 ", QVariant(2.5)},
      {false, true, kNone, 100, "150", QVariant(100.0)},  // no minimum: no label, still clamped
      {false, true, kNone, kNone, "-7e3", QVariant(-7000.0)},
      {false, true, 0, 100, "inf", dropped},
      {false, true, 0, 100, "-inf", dropped},
      {false, true, 0, 100, "nan", dropped},
      {false, true, 0, 100, "1e999", dropped},
      {false, true, 0, 100, "abc", dropped},
      {false, false, 0, 100, "any text 1e999", QVariant(QStringLiteral("any text 1e999"))},
  };
  for (const Case& c : cases) {
    // The options take the maximum before the minimum, the reverse of the table's columns.
    TextFieldOptions o{c.intOnly, c.numberOnly, bound(c.max), bound(c.min)};
    std::optional<QVariant> got = interpretTextAnswer(QString::fromUtf8(c.typed), o);
    SCOPED_TRACE(c.typed);
    if (!c.expected.isValid()) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    // The type is compared on its own because QVariant's equality converts between number types: a
    // double 12.0 would pass for the qint64 12.
    EXPECT_EQ(got->typeId(), c.expected.typeId());
    EXPECT_EQ(*got, c.expected);
  }
}

// A label needs a number option and a minimum; without either it is empty. A missing maximum
// leaves its side blank, as in "(5 ~ )". Whole-number fields show truncated bounds, so 0.5 and
// 3600.9 read 0 and 3600, and they do so even when numberOnly is set as well.
TEST(TextFieldRangeLabel, FromTheBounds) {
  struct Case {
    bool intOnly, numberOnly;
    double min, max;
    const char* label;
  };
  const Case cases[] = {
      {true, false, 0, 3600, "(0 ~ 3600)"},
      {true, true, 0.5, 3600.9, "(0 ~ 3600)"},
      {true, false, 5, kNone, "(5 ~ )"},
      {false, true, 1e-8, 4e8, "(1e-8 ~ 400000000.0)"},
      {false, true, 0.0001, 40000, "(0.0001 ~ 40000.0)"},
      {false, true, kNone, 100, ""},
      {false, false, 0, 100, ""},
  };
  for (const Case& c : cases) {
    TextFieldOptions o{c.intOnly, c.numberOnly, bound(c.max), bound(c.min)};
    EXPECT_EQ(textFieldRangeLabel(o), QString::fromUtf8(c.label));
  }
}

// The value's index in the list picks the text to show: 2 stands at index 1, which gives "two". An
// invalid value shows dashes, and without any texts the value shows itself.
TEST(SelectionField, ValueText) {
  const QVariantList values{1, 2, 3};
  const QStringList shown{"one", "two", "three"};
  EXPECT_EQ(WidgetEditableFields::selectionText(QVariant(), values, shown), "--");
  EXPECT_EQ(WidgetEditableFields::selectionText(2, values, shown), "two");
  EXPECT_EQ(WidgetEditableFields::selectionText(7, values, shown), "7") << "a value outside the list shows itself";
  EXPECT_EQ(WidgetEditableFields::selectionText(2, values, {}), "2");
}

TEST(SelectionDialog, AnswersTheTappedIndexOrNothing) {
  UiHarness ui;
  auto* page = new Page;
  ui.navigator().push(page);
  struct Case {
    const char* press;  // empty: Escape
    std::optional<int> expected;
  };
  for (Case c : {Case{"dialog.option.4", 4}, Case{"dialog.option.1", 1}, Case{"", std::nullopt}}) {
    // The outer optional tells whether the callback ran, the inner one what it was given. Escape
    // must leave the outer one set and the inner one empty, which a single optional could not tell
    // from no call at all.
    std::optional<std::optional<int>> answer;
    // 48000 is the second value, so option 1 starts out checked. The two extra entries are
    // numbered on after the three values, as 3 and 4, which makes option 4 "Custom".
    WidgetEditableFields::showSelectionDialog(page, "Sample rate", QVariant(48000), {44100, 48000, 96000},
                                              [&](std::optional<int> i) { answer = i; }, {"More", "Custom"});
    ui.settle();
    auto* marked = qobject_cast<QRadioButton*>(ui.find("dialog.option.1"));
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->isChecked());
    EXPECT_FALSE(qobject_cast<QRadioButton*>(ui.find("dialog.option.0"))->isChecked());
    // The string_view makes this compare characters; two const char pointers would compare
    // addresses.
    if (c.press == std::string_view("dialog.option.4")) ui.screenshot("selection-dialog");
    if (*c.press) {
      EXPECT_TRUE(ui.click(c.press));
    } else {
      ui.pressEscape();
    }
    ASSERT_TRUE(answer.has_value()) << c.press;
    EXPECT_EQ(*answer, c.expected) << c.press;
    EXPECT_EQ(ui.navigator().depth(), 1) << "Escape in a dialog closes only the dialog";
  }
}

TEST(SelectionField, PressEditsThroughTheHandler) {
  UiHarness ui;
  auto* page = new Page;
  ui.navigator().push(page);
  QVariant edited;
  auto* row = WidgetEditableFields::buildSelectionField(page, "Format", QVariant(), {"PCM16", "PCM24"},
                                                        [&](const QVariant& v) { edited = v; });
  // The harness presses widgets by object name, and Qt keeps a child hidden when it is made after
  // its parent was shown, so the row is named and shown by hand.
  row->setObjectName("field");
  row->show();
  EXPECT_EQ(row->valueText(), "--");
  ASSERT_TRUE(ui.click("field"));
  ASSERT_TRUE(ui.click("dialog.option.1"));
  // The handler receives the value itself, not the index that was tapped.
  EXPECT_EQ(edited.toString(), "PCM24");
}

// The text dialog from a field row: OK hands the text on through the parsing and clamping.
TEST(TextField, DialogHandsOnParsedAndClampedText) {
  UiHarness ui;
  auto* page = new Page;
  ui.navigator().push(page);
  struct Case {
    const char* typed;  // null: OK without typing
    QVariant expected;
  };
  // The field opens with 7200, already above the maximum, so OK without typing must still clamp it
  // to 3600. 12.5 is dropped because the field takes whole numbers only.
  for (Case c : {Case{nullptr, QVariant::fromValue<qint64>(3600)}, Case{"5000", QVariant::fromValue<qint64>(3600)},
                 Case{"12.5", QVariant()}}) {
    QVariant got;
    int calls = 0;
    auto* row = WidgetEditableFields::buildTextField(
        page, "Duration", "7200", [&](const QVariant& v) { got = v, ++calls; }, {true, false, 3600.0, 0.0});
    row->setObjectName("field");
    row->show();
    ASSERT_TRUE(ui.click("field"));
    auto* edit = qobject_cast<QLineEdit*>(ui.find("dialog.text"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), "7200");
    EXPECT_EQ(qobject_cast<QLabel*>(ui.find("dialog.range"))->text(), "(0 ~ 3600)");
    if (c.typed) edit->setText(c.typed);
    if (!c.typed) ui.screenshot("text-field-dialog");
    ASSERT_TRUE(ui.click("dialog.ok"));
    // Counting the calls tells a dropped answer from a handler called with an invalid value; got
    // alone would look the same in both cases.
    EXPECT_EQ(calls, c.expected.isValid() ? 1 : 0);
    if (c.expected.isValid()) {
      EXPECT_EQ(got, c.expected);
    }
    // The next round names its own row "field" too, so this one must be gone before the name is
    // looked up again.
    delete row;
  }
  // Dismissed: nothing.
  int calls = 0;
  auto* row = WidgetEditableFields::buildTextField(page, "Name", "a", [&](const QVariant&) { ++calls; });
  row->setObjectName("field");
  row->show();
  ASSERT_TRUE(ui.click("field"));
  ui.pressEscape();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ui.navigator().depth(), 1);
}

TEST(FieldRows, WhichCanBePressed) {
  UiHarness ui;
  auto* page = new Page;
  ui.navigator().push(page);
  // For text and button rows the handler decides: without one the row is disabled, with one it is
  // enabled.
  EXPECT_FALSE(WidgetEditableFields::buildTextField(page, "a", "b", nullptr)->isEnabled());
  EXPECT_TRUE(WidgetEditableFields::buildTextField(page, "a", "b", [](const QVariant&) {})->isEnabled());
  EXPECT_FALSE(WidgetEditableFields::buildTextButtonField(page, "a", "b")->isEnabled());
  EXPECT_TRUE(WidgetEditableFields::buildTextButtonField(page, "a", "b", [] {})->isEnabled());
  // A selection row is enabled even without a handler, unlike the two kinds above.
  EXPECT_TRUE(WidgetEditableFields::buildSelectionField(page, "a", 1, {1})->isEnabled());
}

TEST(CheckBoxField, ReportsToggleButKeepsCallersMarks) {
  UiHarness ui;
  auto* page = new Page;
  ui.navigator().push(page);
  std::vector<std::pair<int, bool>> calls;
  QWidget* field = WidgetEditableFields::buildCheckBoxField(page, "Channels", {"CH1", "CH2"}, {true, false},
                                                            [&](int i, bool m) { calls.emplace_back(i, m); });
  field->show();
  auto* second = field->findChild<QCheckBox*>("check.1");
  // A plain QCheckBox would be checked after this click. Here the handler gets the wanted mark,
  // true for index 1, while the box goes on showing the false its caller passed in.
  second->click();
  EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, true}}));
  EXPECT_FALSE(second->isChecked());
}

TEST(StatefulTile, TakesTheAnswerOrKeepsItsValue) {
  std::function<void(std::optional<QString>)> reply;
  QString seen;
  // The handler only stores the reply, so the test can answer later, the way a dialog would.
  WidgetStatefulTileListTextButton tile("Name", "old", [&](const QString& cur, auto r) {
    seen = cur;
    reply = std::move(r);
  });
  tile.click();
  EXPECT_EQ(seen, "old");
  // An empty answer stands for a dismissed edit and must leave the old value in place.
  reply(std::nullopt);
  EXPECT_EQ(tile.value(), "old");
  tile.click();
  reply(QString("new"));
  EXPECT_EQ(tile.value(), "new");
  // A third press shows that the accepted value is also the one handed to the next edit.
  tile.click();
  EXPECT_EQ(seen, "new");
}

TEST(Dropdown, TakesAnItemOnlyWhenTheHandlerAgrees) {
  std::function<void(bool)> reply;
  WidgetDropdown drop({10, 20, 30}, 20, [&](const QVariant&, auto r) { reply = std::move(r); });
  EXPECT_EQ(drop.currentText(), "20");
  // Index 2 asks for 30. The shown item may change only once the reply is true, so a refusal needs
  // nothing undone.
  drop.choose(2);
  EXPECT_EQ(drop.currentText(), "20") << "stays until the answer";
  reply(false);
  EXPECT_EQ(drop.currentItem().toInt(), 20);
  drop.choose(0);
  reply(true);
  EXPECT_EQ(drop.currentItem().toInt(), 10);
  EXPECT_EQ(drop.currentText(), "10");
}

// rgba() puts alpha first, so 0xFF2196F3 is opaque with red 0x21, green 0x96 and blue 0xF3. An
// index without a colour of its own, such as 2 or -1, gives black.
TEST(KXTheme, ChannelColours) {
  EXPECT_EQ(KXTheme::getColorForChannel(0).rgba(), 0xFF2196F3u);
  EXPECT_EQ(KXTheme::getColorForChannel(1).rgba(), 0xFFF37F20u);
  EXPECT_EQ(KXTheme::getColorForChannel(2), QColor(Qt::black));
  EXPECT_EQ(KXTheme::getColorForChannel(-1), QColor(Qt::black));
  EXPECT_EQ(KXTheme(nullptr).graphCursorLineColor.rgba(), 0xFF20F37Fu);
  EXPECT_EQ(KXTheme(nullptr).optionContentTheme.color, QColor(Qt::gray));
}

// A style sheet written with the theme's colours paints those colours: opaque ones as they are,
// see-through ones blended over what lies beneath.
TEST(KXTheme, StyleSheetsPaintTheColoursGiven) {
  struct Case {
    QColor colour;
    QColor painted;  // over white
  };
  // Over white, 40 % black leaves 60 % of 255, which is 153. For the segment mark the white adds a
  // quarter of 255, about 64, to three quarters of each accent channel.
  const Case cases[] = {
      {KXTheme::accent, KXTheme::accent},
      {KXTheme::tableBorder, KXTheme::tableBorder},
      {KXTheme::scrim, QColor(153, 153, 153)},            // 40 % black
      {KXTheme::graphButtonFill, QColor(255, 255, 255)},  // white over white
      {KXTheme::segmentMark, QColor(88, 176, 246)},       // 75 % accent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KXTheme::css(c.colour).toStdString());
    QWidget base;
    base.setObjectName(QStringLiteral("base"));
    // The rule names the widget's id, because a bare background rule would be inherited by the
    // style of the child as well.
    base.setStyleSheet(QStringLiteral("QWidget#base { background: #ffffff; }"));
    base.resize(20, 20);
    auto* fill = new QWidget(&base);
    fill->setObjectName(QStringLiteral("fill"));
    fill->setStyleSheet(QStringLiteral("QWidget#fill { background: %1; }").arg(KXTheme::css(c.colour)));
    fill->setGeometry(0, 0, 20, 20);
    // grab() paints the widget without showing it, and the middle pixel lies clear of the edges.
    // The tolerance of 2 below leaves room for rounding in the alpha and the blending.
    const QColor got = base.grab().toImage().pixelColor(10, 10);
    EXPECT_NEAR(got.red(), c.painted.red(), 2);
    EXPECT_NEAR(got.green(), c.painted.green(), 2);
    EXPECT_NEAR(got.blue(), c.painted.blue(), 2);
  }
}

TEST(Icons, EveryPictureRendersTintedAtThePixelRatio) {
  const char* names[] = {"vibration", "acoustic", "records",  "calibration", "trigger", "xaxis", "yaxis", "cursor",
                         "menu",      "back",     "settings", "list",        "help",    "info",  "phone", "web",
                         "e-mail",    "hub",      "warning",  "play",        "stop",    "remove"};
  for (const char* name : names) {
    // 24 logical pixels at a ratio of 2.0 must give a pixmap 48 device pixels wide.
    QPixmap pm = renderIcon(name, Qt::red, 24, 2.0);
    ASSERT_FALSE(pm.isNull()) << name;
    EXPECT_EQ(pm.width(), 48) << name;
    EXPECT_EQ(pm.devicePixelRatio(), 2.0);
    QImage img = pm.toImage();
    int tinted = 0, other = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        QColor c = img.pixelColor(x, y);
        // Fainter pixels are background or smoothed edges, whose colour says little about the
        // tint.
        if (c.alpha() < 200) continue;
        (c.red() > 200 && c.green() < 40 && c.blue() < 40 ? tinted : other)++;
      }
    }
    // More than 20 solid red pixels prove that something was drawn, and no solid pixel of another
    // colour proves that the tint replaced the picture's own colours.
    EXPECT_GT(tinted, 20) << name;
    EXPECT_EQ(other, 0) << name;
  }
  // An unknown name gives a null pixmap, which callers can test for.
  EXPECT_TRUE(renderIcon("no-such-picture", Qt::red, 24, 1).isNull());
}

TEST(TextDialog, ChineseButtonTextHasGlyphs) {
  AppLocalizations::setActive("zh");
  UiHarness ui;
  auto* page = new Page;
  ui.navigator().push(page);
  // The handler may be null here because the dialog is only looked at, never answered.
  WidgetEditableFields::showTextFieldDialog(page, "采样率", "48000", {false, true, 96000.0, 1.0}, nullptr);
  ui.settle();
  auto* ok = qobject_cast<QPushButton*>(ui.find("dialog.ok"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text(), "确定");
  QFontMetrics fm(ok->font());
  // Goes by whole code points, so a character stored as two UTF-16 units would still be looked up
  // as one.
  for (char32_t ch : ok->text().toUcs4()) EXPECT_TRUE(fm.inFontUcs4(ch)) << static_cast<uint32_t>(ch);
  ui.screenshot("text-field-dialog-zh");
  // The active language is shared by the whole process, so it is set back for the tests that
  // follow.
  AppLocalizations::setActive("en");
}

}  // namespace
}  // namespace quorvane
