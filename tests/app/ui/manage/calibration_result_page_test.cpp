/*
 * Tests the page that shows one stored calibration result, either of a sensor input or of a
 * transducer. Each test builds its data in memory, opens the page through the fixture over a blank
 * page, and reads fields, table and dialogs back by object name. The sensitivities in the table
 * are checked against worked figures, the fields against the names of what was calibrated, and the
 * texts in English and Chinese. The page deletes nothing itself: it answers true after a confirmed
 * delete, and the fixture records that answer when the page leaves the navigator.
 */
#include "app/ui/calibration/page_calibration_result.h"

#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/engine/sensor/sensor_source.h"
#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/app/ui/manage/sensor_fixtures.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::rowLabel;
using testing::rowValue;
using testing::UiHarness;

// The test's handle on the open page and on what it answered. Opening again replaces the whole
// harness, so widgets found earlier must not be used afterwards.
class ResultPageTest : public ::testing::Test {
 protected:
  // The active language is shared by the whole program, so it is put back for the tests that
  // follow, even when one stops early.
  void TearDown() override { AppLocalizations::setActive("en"); }
  CalibrationResultPage* open(const SensorSource* source, const CalibrationDigitalInput* input,
                              const Transducer* transducer) {
    ui = std::make_unique<UiHarness>();
    ui->navigator().push(new Page);
    page = new CalibrationResultPage(pref, source, input, transducer);
    // Two values are kept because going back also calls this, with an empty answer. The flag tells
    // a page that left without an answer from one that is still open. It is not reset here, so a
    // test that opens a second page has to clear it first.
    ui->navigator().push(page, [this](PageResult r) {
      answered = true;
      answer = std::move(r);
    });
    ui->settle();
    return page;
  }
  // Looked up on each call, because every open builds a new table.
  QTableWidget* table() const { return qobject_cast<QTableWidget*>(ui->find("result.table")); }
  QStringList headers() const {
    QStringList h;
    for (int c = 0; c < table()->columnCount(); ++c) h << table()->horizontalHeaderItem(c)->text();
    return h;
  }
  QStringList row(int r) const {
    QStringList cells;
    for (int c = 0; c < table()->columnCount(); ++c) cells << table()->item(r, c)->text();
    return cells;
  }

  Preference pref;  // "%.4G"
  std::unique_ptr<UiHarness> ui;
  CalibrationResultPage* page = nullptr;
  bool answered = false;
  PageResult answer;
};

// Has two inputs, so a test can show that the page finds out which of them it was given.
SensorSource twoInputAccelerometer() {
  SensorSource s;
  s.manufacture = "Brelix";
  s.product = "QA-100";
  s.sn = "QV1001";
  s.deviceType = DeviceType::Sensor;
  s.inputs.resize(2);
  return s;
}

// Each point's sensitivity by the decibel or the linear rule; the expected figures are
// 40 * 10^(6/20) and 100 * 9.5 / 10, written with four significant digits.
TEST_F(ResultPageTest, PointsGiveTheirCalibratedSensitivity) {
  struct Case {
    const char* what;
    std::shared_ptr<CalibrationResult> result;
    QStringList headers;
    std::vector<QStringList> rows;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A point holds frequency, measured value and reference, in that order. In the decibel case
  // {250, 100, 94} lies 6 dB above its reference, so 40 grows to 79.81. In the linear case 9.5
  // against 10 turns 100 into 95. A zero on either side leaves no figure and shows dashes, while a
  // frequency that is not a number blanks just its own cell: 100 * 10 / 10 still gives 100.
  const Case cases[] = {
      {"decibel",
       testing::result("dB", 40, "mV", "Pa", {{1000, 94, 94}, {250, 100, 94}}),
       {"Frequency (Hz)", "Reference (dB)", "Sensitivity (mV/Pa)"},
       {{"1000", "94", "40"}, {"250", "94", "79.81"}}},
      {"linear",
       testing::result("m/s^2", 100, "", "m/s^2", {{159.2, 10, 10}, {80, 9.5, 10}}),
       {"Frequency (Hz)", "Reference (m/s^2)", "Sensitivity (/m/s^2)"},
       {{"159.2", "10", "100"}, {"80", "10", "95"}}},
      {"points without a figure",
       testing::result("m/s^2", 100, "mV", "g", {{100, 0, 10}, {100, 10, 0}, {nan, 10, 10}}),
       {"Frequency (Hz)", "Reference (m/s^2)", "Sensitivity (mV/g)"},
       {{"100", "10", "--"}, {"100", "0", "--"}, {"--", "10", "100"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SensorSource source = twoInputAccelerometer();
    source.inputs[0].sensitivity.digitalInput.calibrate = c.result;
    open(&source, &source.inputs[0].sensitivity.digitalInput, nullptr);
    EXPECT_EQ(headers(), c.headers);
    ASSERT_EQ(table()->rowCount(), static_cast<int>(c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row(static_cast<int>(r)), c.rows[r]) << r;
    EXPECT_EQ(rowValue(*ui, "result.date"), "2026-3-14");
  }
  ui->screenshot("result-decibel-en");
}

TEST_F(ResultPageTest, FieldsNameWhatWasCalibrated) {
  SensorSource source = twoInputAccelerometer();
  source.inputs[1].sensitivity.digitalInput.calibrate = testing::result("dB", 50, "mV", "Pa", {{1000, 94, 94}});
  Transducer t;
  t.manu = "Acme";
  t.model = "ACC-100";
  t.sn = "S42";
  t.mark = "left";
  t.calibrate = testing::result("m/s^2", 10, "mV", "m/s^2", {{159.2, 10, 10}});
  // A copy that differs in the mark alone, to show that an empty mark also drops the dash before
  // it: "ACC-100-S42" and not "ACC-100-S42-".
  Transducer unmarked = t;
  unmarked.mark = "";
  struct Case {
    const char* what;
    const CalibrationDigitalInput* input;
    const Transducer* transducer;
    QStringList en, zh;  // name, manufacture, model & SN, channel/label, date
  };
  // The page is told which input by its address and has to work out the number, counting from one,
  // so inputs[1] is "Input 2". With neither an input nor a transducer the fields stay empty and
  // the date shows dashes.
  const Case cases[] = {
      {"second input",
       &source.inputs[1].sensitivity.digitalInput,
       nullptr,
       {"QA-100-QV1001", "Brelix", "QA-100-QV1001", "Input 2", "2026-3-14"},
       {"QA-100-QV1001", "Brelix", "QA-100-QV1001", "输入 2", "2026-3-14"}},
      {"transducer",
       nullptr,
       &t,
       {"ACC-100-S42-left", "Acme", "ACC-100-S42", "left", "2026-3-14"},
       {"ACC-100-S42-left", "Acme", "ACC-100-S42", "left", "2026-3-14"}},
      {"transducer without mark",
       nullptr,
       &unmarked,
       {"ACC-100-S42", "Acme", "ACC-100-S42", "", "2026-3-14"},
       {"ACC-100-S42", "Acme", "ACC-100-S42", "", "2026-3-14"}},
      {"neither", nullptr, nullptr, {"", "", "", "", "--"}, {"", "", "", "", "--"}},
  };
  const char* fields[] = {"result.name", "result.manufacture", "result.modelSN", "result.channel", "result.date"};
  for (const char* language : {"en", "zh"}) {
    AppLocalizations::setActive(language);
    const bool zh = QString(language) == "zh";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + language);
      // The sensor is passed in every case, also with a transducer, whose own maker and model must
      // then be shown instead of the sensor's.
      open(&source, c.input, c.transducer);
      QStringList shown;
      for (const char* f : fields) shown << rowValue(*ui, f);
      EXPECT_EQ(shown, zh ? c.zh : c.en);
      if (!c.input && !c.transducer) {
        // Without a result there is no unit, so the brackets in the headers are empty and the
        // table has no rows.
        EXPECT_EQ(headers(), zh ? QStringList({"频率 (Hz)", "参考值 ()", "灵敏度 ()"})
                                : QStringList({"Frequency (Hz)", "Reference ()", "Sensitivity ()"}));
        EXPECT_EQ(table()->rowCount(), 0);
      }
    }
    ui->screenshot(QString("result-empty-%1").arg(language));
  }
}

TEST_F(ResultPageTest, TextsInBothLanguages) {
  struct Texts {
    const char* language;
    QString title;
    QStringList labels;
    QString question, questionTitle, ok, cancel;
  };
  const Texts sets[] = {
      {"en",
       "Calibration Result",
       {"Name", "Manufacture", "Model & SN", "Channel/Label", "Calibration Date"},
       "Delete this calibration result?",
       "Notification",
       "OK",
       "Cancel"},
      {"zh",
       "校准结果",
       {"名称", "制造商", "型号和序列号", "通道/标签", "校准日期"},
       "确认删除当前校准数据?",
       "注意",
       "确定",
       "取消"},
  };
  SensorSource source = twoInputAccelerometer();
  source.inputs[0].sensitivity.digitalInput.calibrate =
      testing::result("dB", 50, "mV", "Pa", {{1000, 94, 94}, {250, 94.5, 94}});
  for (const Texts& t : sets) {
    SCOPED_TRACE(t.language);
    AppLocalizations::setActive(t.language);
    open(&source, &source.inputs[0].sensitivity.digitalInput, nullptr);
    auto* title = ui->find(TitleBar::kTitle);
    // The name finds the label inside the title bar, so its parent is the bar that holds the
    // title.
    EXPECT_EQ(static_cast<TitleBar*>(title->parentWidget())->title(), t.title);
    QStringList labels;
    for (const char* f : {"result.name", "result.manufacture", "result.modelSN", "result.channel", "result.date"}) {
      labels << rowLabel(*ui, f);
      // Comparing strings would pass even if the font could not draw the characters, so the glyphs
      // are checked separately. This matters most for the Chinese texts.
      testing::expectGlyphs(ui->find(f), labels.back());
    }
    EXPECT_EQ(labels, t.labels);
    for (const QString& h : headers()) testing::expectGlyphs(table(), h);
    ui->screenshot(QString("result-%1").arg(t.language));
    ASSERT_TRUE(ui->click("result.delete"));
    QDialog* d = ui->dialog("dialog.confirm");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), t.questionTitle);
    EXPECT_EQ(testing::labelText(d, "dialog.message"), t.question);
    ui->screenshot(QString("result-delete-question-%1").arg(t.language));
    // Cancelling keeps the result and the page, so the next language can open the same data again.
    ASSERT_TRUE(ui->click("dialog.cancel"));
  }
}

TEST_F(ResultPageTest, OnlyAConfirmedDeleteAnswersTrue) {
  SensorSource source = twoInputAccelerometer();
  source.inputs[0].sensitivity.digitalInput.calibrate = testing::result("dB", 50, "mV", "Pa", {{1000, 94, 94}});
  open(&source, &source.inputs[0].sensitivity.digitalInput, nullptr);
  // Cancel, then Escape: the screen stays.
  ASSERT_TRUE(ui->click("result.delete"));
  ASSERT_TRUE(ui->click("dialog.cancel"));
  ASSERT_TRUE(ui->click("result.delete"));
  // Escape must count as a refusal, just like the cancel button.
  ui->pressEscape();
  ui->settle();
  EXPECT_FALSE(ui->dialog());
  EXPECT_EQ(ui->navigator().top(), page);
  EXPECT_FALSE(answered);

  ASSERT_TRUE(ui->click("result.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  ASSERT_TRUE(answered);
  // Checked before the value is read, because the answer may be empty, as it is after going back.
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->toBool());
  EXPECT_TRUE(source.inputs[0].sensitivity.digitalInput.calibrate) << "the opener removes the result, not the screen";

  // Going back answers nothing.
  answered = false;
  // Builds a new page, since the first one left after the confirmed delete. The result is still in
  // the source, so there is something to show.
  open(&source, &source.inputs[0].sensitivity.digitalInput, nullptr);
  ui->navigator().back();
  ui->settle();
  // Leaving is reported all the same, but without a value, so an opener can tell it from a
  // confirmed delete.
  EXPECT_TRUE(answered);
  EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace quorvane
