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

class RecordsWhileLoading : public testing::ManageScreenTest {
 protected:
  void TearDown() override {
    FileWriter::setCurrent(nullptr);
    testing::ManageScreenTest::TearDown();
  }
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
    const char* recovered;
  };
  const Case cases[] = {
      {"en", "Loading the records…", "Recovered from unfinished recordings: "},
      {"zh", "正在加载记录…", "已从未完成的记录中恢复："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    for (const auto& entry : fs::directory_iterator(dataDir())) fs::remove_all(entry.path());
    const fs::path folder = Preference::getRecordDirectory();
    ASSERT_TRUE(testing::makeTone(folder / "1714558830000-.wav", 1.0));
    std::ofstream(Preference::getRecordListFile()) << R"({"nextId":5,"records":[]})";

    // The load waits behind a held writer, so the screen opens before it is done.
    testing::ManualScheduler writerScheduler;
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
    ui->advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(note->isVisible());
    ASSERT_EQ(cardNames(), QStringList{"Record 5"});
    ASSERT_EQ(ui->notices().history().size(), 1);
    EXPECT_EQ(ui->notices().history().back(), QString::fromUtf8(c.recovered) + "Record 5");
    // The poll is over: nothing more is loaded or told.
    ui->advance(NotificationBar::kShowTime);
    ui->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(ui->notices().history().size(), 1);
    EXPECT_EQ(cardNames(), QStringList{"Record 5"});
    testing::settleWriter(writer, writerScheduler);
    ui.reset();
    FileWriter::setCurrent(nullptr);
  }
}

}  // namespace
}  // namespace quorvane
