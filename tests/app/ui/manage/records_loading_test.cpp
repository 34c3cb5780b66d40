// The Records screen opened while the record list is still being read on its own thread: it says
// so instead of holding the window, then shows the list and tells what the load found, once.
#include <QLabel>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/engine/record/db_record_file.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_records.h"
#include "app/ui/manage/record_load_watch.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/page.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "tests/app/ui/manage/records_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Fixture for tests that hold a load open. The UI harness comes from the base class, while the
// writer, scheduler and gate are locals of each test, so the global writer pointer must be cleared
// before those locals die.
class RecordsWhileLoading : public testing::ManageScreenTest {
 protected:
  // A failed ASSERT returns from the test body before its own clearing line, so the pointer is
  // cleared here too. Otherwise the next test would start with a pointer to a destroyed writer.
  void TearDown() override {
    FileWriter::setCurrent(nullptr);
    testing::ManageScreenTest::TearDown();
  }
  // Reads the shown cards by object name, counting up from records.card0.name and stopping at the
  // first index without a label. No cards gives an empty list, and a card after a gap in the
  // numbering would not be seen.
  QStringList cardNames() const {
    QStringList names;
    for (int i = 0;; ++i) {
      auto* l = qobject_cast<QLabel*>(ui->find(QStringLiteral("records.card%1.name").arg(i)));
      if (!l) return names;
      names << l->text();
    }
  }
};

TEST_F(RecordsWhileLoading, TheScreenSaysItIsLoadingThenShowsTheListAndTellsTheRecoveryOnce) {
  struct Case {
    const char* lang;
    const char* loading;
    // Only the start of the notice; the name of the recovered record is appended when comparing.
    const char* recovered;
  };
  const Case cases[] = {
      {"en", "Loading the records…", "Recovered from unfinished recordings: "},
      {"zh", "正在加载记录…", "已从未完成的记录中恢复："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    // Both languages run in one test on the same data directory, so the files of the first pass
    // must go or the second load would find them.
    for (const auto& entry : fs::directory_iterator(dataDir())) fs::remove_all(entry.path());
    const fs::path folder = Preference::getRecordDirectory();
    // A sound file that the list below does not name, which is what the load has to recover.
    ASSERT_TRUE(testing::makeTone(folder / "1714558830000-.wav", 1.0));
    // The temporary stream closes at the end of this statement, so the list is complete on disk
    // before the load starts.
    std::ofstream(Preference::getRecordListFile()) << R"({"nextId":5,"records":[]})";

    // The load waits behind a held writer, so the screen opens before it is done.
    testing::ManualScheduler writerScheduler;
    // Declared after the scheduler and before the gate: locals are destroyed in reverse, so the
    // gate goes first and the scheduler outlives the writer that refers to it.
    FileWriter writer(writerScheduler);
    FileWriter::setCurrent(&writer);
    testing::WriterGate gate;
    gate.hold(writer);
    auto db = std::make_shared<DbRecordFile>();
    db->startLoading();
    ui = std::make_unique<testing::UiHarness>();
    ui->window()->resize(420, 700);
    ui->navigator().push(new Page);
    ui->navigator().push(new RecordsPage(db, RecordServices{}));
    ui->settle();
    // Guards the checks below: had the load already ended, the loading note would prove nothing.
    ASSERT_TRUE(db->loading());
    auto* note = qobject_cast<QLabel*>(ui->find("records.loading"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QString::fromUtf8(c.loading));
    EXPECT_TRUE(cardNames().isEmpty());
    ui->screenshot(QStringLiteral("records_loading_%1").arg(c.lang));
    EXPECT_TRUE(ui->notices().history().isEmpty());
    ui->screenshot(QStringLiteral("records_loading_%1").arg(c.lang));
    // Still loading: a poll changes nothing.
    ui->advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(note->isVisible());

    gate.open();
    while (db->loading()) std::this_thread::yield();
    // The screen learns of the end by polling, so the note stays until the harness time is moved
    // on.
    ui->advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(note->isVisible());
    // The recovered file has no name in the list, so it takes the list's next number: nextId 5
    // gives "Record 5".
    ASSERT_EQ(cardNames(), QStringList{"Record 5"});
    ASSERT_EQ(ui->notices().history().size(), 1);
    EXPECT_EQ(ui->notices().history().back(), QString::fromUtf8(c.recovered) + "Record 5");
    // The poll is over: nothing more is loaded or told.
    ui->advance(NotificationBar::kShowTime);
    ui->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(ui->notices().history().size(), 1);
    EXPECT_EQ(cardNames(), QStringList{"Record 5"});
    // Settled while the screen and the writer both still exist. The screen is then dropped and the
    // global pointer cleared before the writer leaves scope at the end of this pass.
    testing::settleWriter(writer, writerScheduler);
    ui.reset();
    FileWriter::setCurrent(nullptr);
  }
}

// The load's findings reach the window when the load ends, whatever screen is open, and the
// Records screen opened later does not tell them again.
TEST_F(RecordsWhileLoading, WhatTheLoadMendedIsToldWhenItEndsOnAnyScreen) {
  struct Case {
    const char* lang;
    // A prefix only, since the notice goes on with the name of the file kept aside.
    const char* keptAside;
    const char* relisted;
  };
  const Case cases[] = {
      {"en", "The record list could not be read (it is not valid JSON); it was kept aside as ",
       "1 recording that the damaged list named was listed again from its file"},
      {"zh", "无法读取记录列表（它不是有效的 JSON），已另存为 ", "已根据文件重新列出损坏的列表中记载的 1 个记录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    for (const auto& entry : fs::directory_iterator(dataDir())) fs::remove_all(entry.path());
    ASSERT_TRUE(testing::makeTone(fs::path(Preference::getRecordDirectory()) / "field.wav", 1.0));
    // The text stops after the dataFile value, so the record, the array and the outer object are
    // all left unclosed. That makes it invalid JSON, yet the record's name and file can still be
    // read from it.
    std::ofstream(Preference::getRecordListFile())
        << R"({"nextId":3,"records":[{"name":"Field","dataFile":"field.wav")";

    testing::ManualScheduler writerScheduler;
    FileWriter writer(writerScheduler);
    FileWriter::setCurrent(&writer);
    testing::WriterGate gate;
    gate.hold(writer);
    auto db = std::make_shared<DbRecordFile>();
    db->startLoading();
    ui = std::make_unique<testing::UiHarness>();
    ui->navigator().push(new Page);
    // Only a plain page is open, so any notice that appears has to come from this watch and not
    // from a Records screen.
    new RecordLoadWatch(&ui->navigator(), db);
    ui->advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(ui->notices().history().isEmpty()) << "nothing before the load has ended";

    gate.open();
    while (db->loading()) std::this_thread::yield();
    ui->advance(std::chrono::milliseconds(100));
    ui->screenshot(QStringLiteral("record_load_told_on_home_%1").arg(c.lang));
    ui->advance(NotificationBar::kShowTime);  // the notices show one after the other
    const QStringList told = ui->notices().history();
    ASSERT_EQ(told.size(), 2) << told.join("\n").toStdString();
    EXPECT_TRUE(told[0].startsWith(QString::fromUtf8(c.keptAside))) << told[0].toStdString();
    // The rest of the name is not fixed here, so only its constant part is checked.
    EXPECT_TRUE(told[0].contains("records.json.bad-")) << told[0].toStdString();
    EXPECT_EQ(told[1], QString::fromUtf8(c.relisted));

    ui->navigator().push(new RecordsPage(db, RecordServices{}));
    ui->advance(std::chrono::milliseconds(500));
    // The title was salvaged from the damaged list: a file recovered without one would be called
    // by number, as "Record 5" is in the test above.
    EXPECT_EQ(cardNames(), QStringList{"Field"});
    EXPECT_EQ(ui->notices().history().size(), 2) << "told once";
    testing::settleWriter(writer, writerScheduler);
    ui.reset();
    FileWriter::setCurrent(nullptr);
  }
}

// A quit before the load has ended waits for it, and for its notices to be shown, before the
// window goes.
TEST_F(RecordsWhileLoading, AQuitBeforeTheLoadEndsWaitsForWhatItMendedToBeTold) {
  AppLocalizations::setActive("en");
  ASSERT_TRUE(testing::makeTone(fs::path(Preference::getRecordDirectory()) / "field.wav", 1.0));
  std::ofstream(Preference::getRecordListFile()) << R"({"nextId":3,"records":[{"name":"Field","dataFile":"field.wav")";
  testing::ManualScheduler writerScheduler;
  FileWriter writer(writerScheduler);
  FileWriter::setCurrent(&writer);
  testing::WriterGate gate;
  gate.hold(writer);
  auto db = std::make_shared<DbRecordFile>();
  db->startLoading();
  ui = std::make_unique<testing::UiHarness>();
  ui->navigator().push(new Page);
  new RecordLoadWatch(&ui->navigator(), db);
  bool ended = false;
  // The callback writes to a local by reference, so ended must stay in scope until the quit has
  // finished or the harness is reset.
  ui->navigator().shutDownAll([&ended] { ended = true; });
  ui->advance(std::chrono::milliseconds(300));
  EXPECT_FALSE(ended);

  gate.open();
  while (db->loading()) std::this_thread::yield();
  // Leaves the load's notices as the one thing the quit can still be waiting for, so the next
  // check tests just that.
  testing::settleWriter(writer, writerScheduler);
  // The quit looks again before the watch does: nothing else holds it now.
  ui->advance(2 * Navigator::kQuitPoll);
  // Two quit polls have passed since loading turned false, so a quit that looked only at that flag
  // would have ended by now.
  EXPECT_FALSE(ended) << "the quit waits for the load's notices";
  ui->advance(std::chrono::milliseconds(100));
  ASSERT_FALSE(ui->notices().history().isEmpty());
  EXPECT_TRUE(ui->notices().history()[0].startsWith("The record list could not be read"));
  // Time for both notices to be shown in turn, plus a margin for the quit to poll once more and
  // find nothing left.
  ui->advance(2 * NotificationBar::kShowTime + std::chrono::milliseconds(100));
  EXPECT_TRUE(ended) << "and ends once they were shown";
  EXPECT_EQ(ui->notices().history().size(), 2);
  ui.reset();
  FileWriter::setCurrent(nullptr);
}

}  // namespace
}  // namespace quorvane
