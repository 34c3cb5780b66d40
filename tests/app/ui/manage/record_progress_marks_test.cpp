/*
 * Checks a progress dialog and a list of a record's marks in a test window, with simple recorders
 * standing in for the operation and for the viewer. The dialog is given callbacks to start,
 * cancel, read progress and report the outcome; the tests set the progress, let a poll interval
 * pass and call the stored done() themselves. The marks list is given one callback that only logs
 * the mode and the mark, and the tests compare this log with what the widgets show. The active
 * language is shared state, so the Chinese tests set it before building widgets and return to
 * English at the end.
 */
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/l10n/app_localizations.h"
#include "app/ui/manage/widget_long_time_oper_dialog.h"
#include "app/ui/manage/widget_record_segments.h"
#include "tests/app/ui/manage/records_test_support.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::UiHarness;

// done stays empty when the start callback throws before storing it, so the table test checks it
// before each call. completions keeps every reported outcome, which tells one report from two.
struct FakeOperation {
  std::function<void()> done;
  double progress = 0;
  int cancels = 0;
  std::vector<bool> completions;
};

QString childText(QWidget* w, const char* name) {
  auto* l = w->findChild<QLabel*>(QString::fromLatin1(name));
  return l ? l->text() : QStringLiteral("<none>");
}

TEST(LongTimeOperDialogTest, PercentOutcomeAndCancelOverFakeOperations) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    bool endAtOnce;
    bool raise;
    double progress;
    bool cancel;
    QString percent;
    std::vector<bool> completions;
  };
  // The percent is cut down, not rounded: 0.999 is 99.9 percent and shows "99%". NaN needs a case
  // of its own because converting it to an integer is undefined; it must show "0%".
  const Case cases[] = {
      {"ends before the first tick", true, false, 0.7, false, "0%", {true}},
      {"half", false, false, 0.5, false, "50%", {true}},
      {"just short of all", false, false, 0.999, false, "99%", {true}},
      {"all", false, false, 1.0, false, "100%", {true}},
      {"not a number", false, false, nan, false, "0%", {true}},
      {"cancelled though finished", false, false, 1.0, true, "100%", {false}},
      {"raising operation", false, true, 0.3, false, "0%", {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiHarness ui;
    FakeOperation op;
    op.progress = c.progress;
    auto* dialog = new LongTimeOperDialog(
        ui.scheduler(),
        [&](std::function<void()> done) {
          // Thrown before done is stored, so the dialog itself has to end the run: one completion
          // with true, and the 0.3 is not shown.
          if (c.raise) throw std::runtime_error("disk gone");
          op.done = done;
          // Reports the end from inside the start callback, before a poll, so the percent stays
          // "0%" despite a progress of 0.7.
          if (c.endAtOnce) done();
        },
        [&] { ++op.cancels; }, [&] { return op.progress; }, [&](bool ok) { op.completions.push_back(ok); },
        QStringLiteral("Exporting..."), ui.window());
    dialog->show();
    ui.settle();
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("oper.cancel"));
    ASSERT_TRUE(cancel);
    if (c.cancel) {
      cancel->click();
      EXPECT_EQ(op.cancels, 1);
      EXPECT_FALSE(cancel->isEnabled()) << "a second press is impossible";
      EXPECT_EQ(childText(dialog, "oper.message"), "Cancelling");
    } else if (!c.endAtOnce && !c.raise) {
      EXPECT_EQ(childText(dialog, "oper.message"), "Exporting...");
    }
    // For an operation still running, this poll has to come before done(), as it brings the
    // progress into the label.
    ui.advance(LongTimeOperDialog::kPollInterval);
    EXPECT_EQ(childText(dialog, "oper.percent"), c.percent);
    if (op.done) op.done();
    if (op.done) op.done();  // a second report changes nothing
    // One more poll after the end, so that a completion repeated by a later tick would show as an
    // extra entry.
    ui.advance(LongTimeOperDialog::kPollInterval);
    EXPECT_EQ(op.completions, c.completions);
    EXPECT_FALSE(dialog->running());
    // The callbacks refer to op, which is destroyed before ui, so the dialog goes first.
    delete dialog;
  }
}

TEST(LongTimeOperDialogTest, SameProgressCausesNoRedrawAndChineseTexts) {
  AppLocalizations::setActive("zh");
  UiHarness ui;
  FakeOperation op;
  op.progress = 0.25;
  auto* dialog = new LongTimeOperDialog(
      ui.scheduler(), [&](std::function<void()> done) { op.done = done; }, [] {}, [&] { return op.progress; },
      [](bool) {}, QStringLiteral("正在导出..."), ui.window());
  dialog->show();
  ui.advance(LongTimeOperDialog::kPollInterval);
  EXPECT_EQ(childText(dialog, "oper.percent"), "25%");
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("oper.cancel"))->text(), "取消");
  dialog->findChild<QPushButton*>(QStringLiteral("oper.cancel"))->click();
  EXPECT_EQ(childText(dialog, "oper.message"), "正在取消");
  EXPECT_EQ(childText(dialog, "oper.percent"), "0%") << "polling starts again from 0 after Cancel";
  // Progress is still 0.25, yet the label must climb from "0%" back to "25%": a remembered last
  // value has to be reset by Cancel too, or this poll would look unchanged.
  ui.advance(LongTimeOperDialog::kPollInterval);
  EXPECT_EQ(childText(dialog, "oper.percent"), "25%");
  op.done();
  delete dialog;
  AppLocalizations::setActive("en");
}

// ---- marks list

struct MarksFixture {
  // Row r holds "Seg r+1" at r+1 seconds: row 2 is 3 s, sample 144000 at 48000 Hz.
  MarksFixture() {
    record = std::make_shared<DbRecord>();
    record->freq = 48000;
    for (int s = 1; s <= 3; ++s) {
      record->insertSegment(std::make_shared<DbRecordSegment>("Seg " + std::to_string(s), s, s * 48000));
    }
    list = new WidgetRecordSegments(
        record,
        [this](WidgetSegmentEdit mode, const std::shared_ptr<DbRecord>&, const DbRecord::Segment& mark) {
          calls.emplace_back(mode, mark);
        },
        ui.window());
    list->resize(360, 200);
    list->show();
    ui.settle();
  }
  // Runs while the members still stand; the list's callback writes to calls, which would otherwise
  // be destroyed before the window.
  ~MarksFixture() { delete list; }
  // A failed assertion here leaves only tap(), not the calling test.
  void tap(int row) {
    auto* b = list->findChild<QPushButton*>(QStringLiteral("marks.row%1").arg(row));
    ASSERT_TRUE(b) << row;
    b->click();
    ui.settle();
  }
  // One character per row, "-" where no visible label has text; A on row 0 and B on row 2 give
  // "A-B". Hidden labels of the same name are passed over.
  QString boxes() const {
    QString s;
    for (int i = 0; i < 3; ++i) {
      QLabel* box = nullptr;
      for (auto* l : list->findChildren<QLabel*>(QStringLiteral("marks.ab%1").arg(i))) {
        if (l->isVisibleTo(list)) box = l;
      }
      s += box && !box->text().isEmpty() ? box->text() : QStringLiteral("-");
    }
    return s;
  }
  QAction* action(const QString& name) const {
    for (auto* a : list->findChildren<QAction*>(name)) return a;
    return nullptr;
  }
  UiHarness ui;
  std::shared_ptr<DbRecord> record;
  WidgetRecordSegments* list;
  std::vector<std::pair<WidgetSegmentEdit, DbRecord::Segment>> calls;
};

TEST(WidgetRecordSegmentsTest, TapsChooseAThenBWithAAlwaysTheEarlier) {
  struct Case {
    const char* name;
    std::vector<int> taps;
    QString boxes;
  };
  // In {2, 0} the 3 s mark is tapped first, but 1 s is earlier, so A ends on row 0 and B on row 2.
  // Clearing A in {0, 2, 0} leaves B as B; it does not move up to A.
  const Case cases[] = {
      {"3 s then 1 s", {2, 0}, "A-B"},           {"a third mark changes nothing", {2, 0, 1}, "A-B"},
      {"tapping A clears it", {0, 2, 0}, "--B"}, {"a new A after B is exchanged", {1, 1, 2, 0}, "A-B"},
      {"B cleared leaves A", {0, 2, 2}, "A--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarksFixture f;
    for (int row : c.taps) f.tap(row);
    EXPECT_EQ(f.boxes(), c.boxes);
    ASSERT_EQ(f.calls.size(), c.taps.size()) << "the viewer hears every tap";
    EXPECT_EQ(f.calls.back().first, WidgetSegmentEdit::WidgetSegment_RangeAB);
    // The callback gets the tapped mark even if the choice stays the same: {2, 0, 1} ends with row
    // 1, which is neither A nor B.
    EXPECT_EQ(f.calls.back().second, f.record->segments[static_cast<size_t>(c.taps.back())]);
  }
}

TEST(WidgetRecordSegmentsTest, MenuRenamesAndDeletesOnlyAfterOk) {
  MarksFixture f;
  ASSERT_TRUE(f.action("marks.rename1"));
  EXPECT_EQ(f.action("marks.rename1")->text(), "Rename");
  f.action("marks.rename1")->trigger();
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].first, WidgetSegmentEdit::WidgetSegment_Rename);
  EXPECT_EQ(f.calls[0].second->name, "Seg 2");

  // Cancel goes first: the log still holds just the rename, then OK adds the second entry.
  for (bool ok : {false, true}) {
    f.action("marks.delete0")->trigger();
    f.ui.settle();
    QDialog* d = f.ui.dialog("marks.deleteDialog");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Delete Mark");
    EXPECT_EQ(testing::labelText(f.ui, "dialog.message"), "Delete \"Seg 1\"?");
    ASSERT_TRUE(f.ui.click(ok ? "dialog.ok" : "dialog.cancel"));
    f.ui.settle();
    EXPECT_EQ(f.calls.size(), ok ? 2u : 1u);
  }
  EXPECT_EQ(f.calls.back().first, WidgetSegmentEdit::WidgetSegment_Delete);
  EXPECT_EQ(f.record->segments.size(), 3u) << "the list itself removes nothing";
}

TEST(WidgetRecordSegmentsTest, ChineseMenuAndQuestion) {
  AppLocalizations::setActive("zh");
  {
    MarksFixture f;
    EXPECT_EQ(f.action("marks.rename0")->text(), "重命名");
    EXPECT_EQ(f.action("marks.delete0")->text(), "删除");
    f.action("marks.delete2")->trigger();
    f.ui.settle();
    ASSERT_TRUE(f.ui.dialog("marks.deleteDialog"));
    EXPECT_EQ(f.ui.dialog("marks.deleteDialog")->windowTitle(), "删除标记");
    EXPECT_EQ(testing::labelText(f.ui, "dialog.message"), "删除 \"Seg 3\"?");
    EXPECT_EQ(qobject_cast<QPushButton*>(f.ui.find("dialog.ok"))->text(), "确定");
    EXPECT_EQ(qobject_cast<QPushButton*>(f.ui.find("dialog.cancel"))->text(), "取消");
  }
  AppLocalizations::setActive("en");
}

}  // namespace
}  // namespace quorvane
