// A name never sizes the program's window: a record renamed in the viewer to a very long name,
// or imported from a file with one, leaves the window as wide as it opened, in the viewer and
// back on the list, with every control on it; the name is cut with "…" and shown whole in a
// tooltip. The user's own resize still works.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_record.h"
#include "app/ui/manage/page_records.h"
#include "app/ui/manage/widget_record_list.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "app/ui/shell/main_window.h"
#include "tests/app/ui/manage/records_test_support.h"
#include "tests/app/ui/shell/shell_fixture.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Words, one unbroken run, and Chinese, each 300 characters.
QString longName(const QString& piece) {
  // The last piece is cut where the 300th character falls. An empty piece would keep the loop from
  // ending.
  QString name;
  while (name.size() < 300) name += piece;
  return name.left(300);
}

// Opens the main window with the records list on top and keeps the width it settled at, which the
// later checks compare against. The tests reach controls by object name through find and click.
class LongNames : public testing::SettingsShellTest {
 protected:
  void SetUp() override {
    SettingsShellTest::SetUp();
    db = std::make_shared<DbRecordFile>();
    db->makesureLoaded();
    window = std::make_unique<MainWindow>(scheduler);
    records = new RecordsPage(db, RecordServices{});
    window->navigator()->push(records);
    window->show();
    settle();
    // Read only after settling, when the first layout is done.
    opened = window->width();
  }
  void TearDown() override {
    // The window goes first, while the scheduler it was built with and the base fixture's set-up
    // still stand.
    window.reset();
    SettingsShellTest::TearDown();
  }
  // Takes turns between Qt's events and the manual scheduler's due work, because each can bring on
  // more of the other. It ends when the scheduler had nothing to run, and after 50 rounds at the
  // latest, so work that keeps rescheduling itself cannot hang the test.
  void settle() {
    for (int i = 0; i < 50; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (scheduler.runPending() == 0) break;
    }
  }
  // Searches the main window first, then the other visible top-level windows, where dialogs may
  // be. Hidden widgets are passed over, because a covered page can hold one of the same name, such
  // as the title. Gives null when nothing visible matches.
  QWidget* find(const QString& name) const {
    for (auto* w : window->findChildren<QWidget*>(name)) {
      if (w->isVisible()) return w;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top == window.get() || !top->isVisible()) continue;
      // findChildren leaves out the widget it is called on, so the top-level window's own name is
      // checked separately.
      if (top->objectName() == name) return top;
      for (auto* w : top->findChildren<QWidget*>(name)) {
        if (w->isVisible()) return w;
      }
    }
    return nullptr;
  }
  // False when the name is not found, is not a button or is disabled, so a test can assert the
  // press itself. After a press it settles, so the caller sees the finished result.
  bool click(const QString& name) {
    auto* b = qobject_cast<QAbstractButton*>(find(name));
    if (!b || !b->isEnabled()) return false;
    b->click();
    settle();
    return true;
  }
  // The window kept its width, asks for no more, and every named control lies wholly in it.
  void expectWindowKept(const QStringList& controls, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(window->width(), opened);
    // Checked besides the width, since a larger minimum could still widen the window at a later
    // layout.
    EXPECT_LE(window->minimumSizeHint().width(), opened) << "a text raised the window's minimum";
    const QRect inside = window->rect();
    for (const QString& name : controls) {
      QWidget* w = find(name);
      // A failed assertion leaves only this helper; the calling test goes on.
      ASSERT_TRUE(w) << name.toStdString();
      // Mapped to the window's coordinates, the same ones rect() uses, so contains() holds only
      // when the whole control lies inside.
      const QRect at(w->mapTo(window.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(inside.contains(at)) << name.toStdString() << " at x " << at.x() << ", " << at.width()
                                       << " wide, in a window " << inside.width() << " wide";
    }
  }
  void expectCut(const ElidedLabel* label, const QString& name) {
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), name);
    EXPECT_TRUE(label->elided());
    // Joined first, so the check looks at the end of the text however many lines the label shows.
    EXPECT_TRUE(label->shownLines().join(QString()).endsWith(QStringLiteral("…")));
    EXPECT_EQ(label->shownToolTip(), name) << "the whole name in a tooltip";
    EXPECT_LE(label->width(), window->width());
  }
  void shot(const QString& name) {
    settle();
    const QString dir = testing::UiHarness::screenshotDir() + "/long-names";
    QDir().mkpath(dir);
    window->grab().save(dir + "/" + name + ".png");
  }

  // Declared before the window and so destroyed after it, even if TearDown had not reset the
  // window.
  testing::ManualScheduler scheduler;
  std::shared_ptr<DbRecordFile> db;
  std::unique_ptr<MainWindow> window;
  // Handed to the navigator in SetUp; the fixture itself does not delete it.
  RecordsPage* records = nullptr;
  int opened = 0;
};

const QStringList kViewerControls = {"record.export",   "record.rename",  "record.detail", "record.addMark",
                                     "record.analysis", "record.extract", "record.share",  "record.delete"};
const QStringList kListControls = {"records.import", "records.card0.length", "records.search"};

TEST_F(LongNames, RenamedInTheViewerTheWindowKeepsItsWidth) {
  // The opening width is kWidth, or the window's height where that is smaller, so the test also
  // holds on a low screen.
  ASSERT_EQ(opened, std::min(MainWindow::kWidth, window->height()));
  const struct {
    const char* language;
    const char* key;
    QString name;
  } cases[] = {
      {"en", "words", longName(QStringLiteral("Pump 3 bearing DE axial, after rebalance, run 01 "))},
      {"en", "run", longName(QStringLiteral("x"))},
      {"zh", "chinese", longName(QStringLiteral("泵三号轴承驱动端轴向平衡后第一次运行"))},
  };
  // Written to the record folder under the name that dataFile gives below, so the viewer finds the
  // sound.
  ASSERT_TRUE(testing::makeTone(fs::path(Preference::getRecordDirectory()) / "tone.wav"));
  auto record = std::make_shared<DbRecord>();
  record->name = "tone";
  record->dataFile = "tone.wav";
  record->freq = 48000;
  record->chs = 1;
  // A fixed moment instead of the current time, so the record's date does not change between runs.
  record->start = LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point{} + std::chrono::hours(400000));
  record->stop = offsetTime(record->start, 2000);
  ASSERT_TRUE(db->addRecord(record));
  // The record went straight into the database, so an empty search makes the list pick it up.
  records->list()->search(QString());
  settle();
  // Each round renames the same record, so from the second round on the viewer opens with a name
  // that is already long.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Set before the viewer opens, so its controls are built in this language.
    AppLocalizations::setActive(c.language);
    records->list()->openRecord(0);
    settle();
    ASSERT_TRUE(qobject_cast<PageRecord*>(window->navigator()->top()));
    ASSERT_TRUE(click("record.rename"));
    auto* field = qobject_cast<QLineEdit*>(find("dialog.text"));
    ASSERT_TRUE(field);
    field->setText(c.name);
    ASSERT_TRUE(click("dialog.ok"));
    // The record held here is the one the viewer edits, so the new name shows without reading the
    // database again.
    ASSERT_EQ(record->name, c.name.toStdString()) << "renamed";
    expectWindowKept(kViewerControls, "in the viewer");
    expectCut(qobject_cast<ElidedLabel*>(find(TitleBar::kTitle)), c.name);
    shot(QStringLiteral("viewer-%1-%2").arg(c.language, c.key));

    window->navigator()->back();
    settle();
    ASSERT_EQ(window->navigator()->top(), records);
    expectWindowKept(kListControls, "back on the list");
    expectCut(qobject_cast<ElidedLabel*>(find("records.card0.name")), c.name);
    shot(QStringLiteral("list-%1-%2").arg(c.language, c.key));
  }

  // The user's own resize still works, wider and narrower.
  for (int width : {opened + 200, opened - 100}) {
    // The list still shows the last long name here, so growing and then shrinking to 100 below the
    // opening width shows that the name sets no lower limit either.
    window->resize(width, window->height());
    settle();
    EXPECT_EQ(window->width(), width);
  }
}

TEST_F(LongNames, AnImportedFileNamesTheRecordWithoutWideningTheWindow) {
  // A file name as long as the system takes (255 bytes with ".wav").
  const QString stem = longName(QStringLiteral("Long import file name ")).left(251);
  const fs::path source = fs::path(dataDir()) / "outside" / (stem.toStdString() + ".wav");
  ASSERT_TRUE(testing::makeTone(source));
  // Passes the path on as a file picker's answer, without opening a picker.
  records->onFilePicked({QString::fromStdString(source.string())});
  settle();
  scheduler.advance(std::chrono::seconds(2));  // the import dialog closes a second after it ends
  settle();
  ASSERT_EQ(records->list()->records().size(), 1u);
  // The record is named after the file without its extension.
  EXPECT_EQ(records->list()->records()[0]->name, stem.toStdString());
  expectWindowKept(kListControls, "on the list");
  expectCut(qobject_cast<ElidedLabel*>(find("records.card0.name")), stem);
  shot("list-en-imported");
  records->list()->openRecord(0);
  settle();
  expectWindowKept(kViewerControls, "in the viewer");
  expectCut(qobject_cast<ElidedLabel*>(find(TitleBar::kTitle)), stem);
  shot("viewer-en-imported");
}

}  // namespace
}  // namespace quorvane
