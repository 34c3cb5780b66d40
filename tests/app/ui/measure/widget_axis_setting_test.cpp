/*
 * Checks the rules that keep an axis range in order, first on plain values and then through the
 * dialog that edits them. The table test calls applyMin and applyMax directly. The dialog tests
 * open the form through the fixture, click its rows, type numbers and read the rows back by object
 * name. The dialog's result arrives by callback in answered and answer, so a test can tell a
 * dialog closed without a result from one that has not answered yet.
 */
#include "app/ui/measure/widget_axis_setting.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include "app/ui/shell/kit/widget_editable_fields.h"
#include "tests/app/ui/measure/view_fixture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/qt_print.h"

namespace quorvane::ui {
namespace {

using testing::ActiveLanguage;

TEST(AxisFormRules, TypedMaximumAndMinimum) {
  struct Case {
    AxisMode mode;
    double min, max;
    bool typedMax;
    double typed;
    double wantMin, wantMax;
  };
  // The last row takes two steps: -3 is raised to 1e-10, which lies below the minimum of 1, so the
  // bounds swap and give 1e-10 to 1.
  const Case cases[] = {
      {AxisMode::linear, 0, 100, true, 0, 0, 1},        // equal to the minimum: + 1
      {AxisMode::linear, 0, 100, true, -5, -5, 0},      // below the minimum: swapped
      {AxisMode::linear, 0, 100, false, 100, 99, 100},  // equal to the maximum: - 1
      {AxisMode::linear, 0, 100, false, 150, 100, 150},
      {AxisMode::log, 1, 1000, false, 0, 1e-10, 1000},   // raised to 1e-10
      {AxisMode::log, 1, 1000, false, 1000, 100, 1000},  // equal to the maximum: / 10
      {AxisMode::log, 1, 1000, false, 2000, 1000, 2000},
      {AxisMode::log, 1, 1000, true, 1, 1, 10},  // equal to the minimum: x 10
      {AxisMode::log, 1, 1000, true, -3, 1e-10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.typedMax ? "max " : "min ") << c.typed);
    // applyMax and applyMin change the setting in place, so every case starts from a fresh one.
    AxisSetting s{c.min, c.max, c.mode, false};
    if (c.typedMax) {
      AxisSettingWidget::applyMax(s, c.typed);
    } else {
      AxisSettingWidget::applyMin(s, c.typed);
    }
    EXPECT_EQ(s.min, c.wantMin);
    EXPECT_EQ(s.max, c.wantMax);
    EXPECT_EQ(s.mode, c.mode);
  }
}

class AxisDialogTest : public testing::ViewTest {
 protected:
  // Opens the dialog over `setting`; the answer lands in `answer`.
  void open(const AxisSetting& setting, bool logAllowed, const QString& title = QStringLiteral("X Axis")) {
    // Cleared on every call, because a test may open the dialog more than once and an old true
    // would hide a missing answer.
    answered = false;
    AxisSettingDialog::showAxisSettingDialog(ui->window(), title, setting, logAllowed,
                                             [this](std::optional<AxisSetting> s) {
                                               answered = true;
                                               answer = s;
                                             });
    ui->settle();
  }
  // Options count from 0: for axis.range 0 is Auto and 1 is Manual, for axis.mode 0 is linear.
  void choose(const QString& row, int option) {
    ASSERT_TRUE(ui->click(row));
    ASSERT_TRUE(ui->click(QStringLiteral("dialog.option.%1").arg(option)));
  }
  // Replaces the whole text at once; the form gets the number at the click on OK.
  void type(const QString& row, const QString& text) {
    ASSERT_TRUE(ui->click(row));
    auto* edit = qobject_cast<QLineEdit*>(ui->find(QStringLiteral("dialog.text")));
    ASSERT_TRUE(edit);
    edit->setText(text);
    ASSERT_TRUE(ui->click(QStringLiteral("dialog.ok")));
  }
  QString value(const QString& row) {
    auto* r = qobject_cast<FieldRow*>(ui->find(row));
    // A missing row reads as an empty string, so the comparison fails instead of the test
    // crashing.
    return r ? r->valueText() : QString();
  }
  bool answered = false;
  std::optional<AxisSetting> answer;
};

TEST_F(AxisDialogTest, ManualRangeEditedOnACopy) {
  const AxisSetting original{1, 1000, AxisMode::log, true};
  open(original, true);
  EXPECT_EQ(value("axis.mode"), QStringLiteral("Log or dB"));
  EXPECT_EQ(value("axis.range"), QStringLiteral("Auto"));
  EXPECT_EQ(ui->find("axis.max"), nullptr);
  choose("axis.range", 1);
  EXPECT_EQ(value("axis.max"), QStringLiteral("1000.0"));
  EXPECT_EQ(value("axis.min"), QStringLiteral("1.0"));
  type("axis.min", "1000");  // equal to the maximum on a log axis
  EXPECT_EQ(value("axis.min"), QStringLiteral("100.0"));
  type("axis.max", "inf");  // not a number the form takes: nothing changes
  EXPECT_EQ(value("axis.max"), QStringLiteral("1000.0"));
  // Auto hides the numbers; Manual brings them back unchanged.
  choose("axis.range", 0);
  EXPECT_EQ(ui->find("axis.min"), nullptr);
  choose("axis.range", 1);
  EXPECT_EQ(value("axis.min"), QStringLiteral("100.0"));
  choose("axis.mode", 0);
  type("axis.max", "100");  // linear now: equal to the minimum gives + 1
  EXPECT_EQ(value("axis.max"), QStringLiteral("101.0"));
  ASSERT_TRUE(ui->click("axis.ok"));
  ASSERT_TRUE(answered);
  ASSERT_TRUE(answer);
  // The minimum of 100 dates from the log step, the maximum of 101 from the linear one, and the
  // last field is false because Manual was chosen.
  EXPECT_EQ(*answer, (AxisSetting{100, 101, AxisMode::linear, false}));
}

TEST_F(AxisDialogTest, CancelOrCloseAnswersNothing) {
  for (bool escape : {false, true}) {
    open({0, 100, AxisMode::linear, false}, true);
    // Edited before leaving, so an empty answer shows that a real change was dropped.
    type("axis.max", "50");
    if (escape) {
      ui->pressEscape();
    } else {
      ASSERT_TRUE(ui->click("axis.cancel"));
    }
    // The callback has to run on this way out too; an empty optional then means that there is no
    // new setting.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);
  }
}

TEST_F(AxisDialogTest, WithoutLogModeTheLogRulesStay) {
  // Restores English in its destructor, also when an ASSERT leaves the test early.
  ActiveLanguage zh("zh");
  open({1, 1000, AxisMode::log, false}, false, QStringLiteral("横轴设置"));
  EXPECT_EQ(ui->find("axis.mode"), nullptr);
  EXPECT_EQ(value("axis.range"), QStringLiteral("手动"));
  // The value tells the two rules apart: a linear axis would keep 0, a log axis raises it to
  // 1e-10.
  type("axis.min", "0");
  EXPECT_EQ(value("axis.min"), QStringLiteral("1e-10"));
  ui->screenshot("axis-dialog-zh");
  ASSERT_TRUE(ui->click("axis.ok"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->mode, AxisMode::log);
}

// The dialog in both languages, with and without the mode row: every label, field title and
// button drawn whole, in a font that has its glyphs.
TEST_F(AxisDialogTest, EveryTextDrawnWholeInBothLanguages) {
  for (const char* lang : {"en", "zh"}) {
    ActiveLanguage l(lang);
    for (bool logAllowed : {true, false}) {
      SCOPED_TRACE(::testing::Message() << lang << (logAllowed ? " with" : " without") << " the mode row");
      // The first letter is enough to tell "en" from "zh".
      open({1, 1000, AxisMode::log, false}, logAllowed, QString::fromUtf8(*lang == 'e' ? "X Axis" : "横轴设置"));
      ASSERT_TRUE(ui->dialog());
      testing::expectTextsDrawnWhole(ui->dialog());
      if (logAllowed) ui->screenshot(QStringLiteral("axis-dialog-log-") + lang);
      // Closes this dialog so that the next round finds its own one in the window.
      ui->pressEscape();
    }
  }
}

}  // namespace
}  // namespace quorvane::ui
