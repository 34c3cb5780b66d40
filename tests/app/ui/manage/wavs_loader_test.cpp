// The import dialog around its copies: a dialog closed while a copy is being named touches no
// list, and a copy kept without a mark is told so in both languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "app/ui/manage/widget_wavs_loader.h"
#include "tests/app/engine/record/exfat_mount.h"
#include "tests/app/ui/manage/records_test_support.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;

class WavsLoaderTest : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    outside_ = testing::makeTempDir("quorvane-chosen-");
  }
  void TearDown() override {
    FileWriter::setCurrent(nullptr);
    AppLocalizations::setActive("en");
    std::error_code ec;
    fs::remove_all(outside_, ec);
    DataDirTest::TearDown();
  }
  static fs::path records() { return Preference::getRecordDirectory(); }
  QString tone(const char* name) {
    const fs::path path = outside_ / name;
    EXPECT_TRUE(testing::makeTone(path, 1.0));
    return QString::fromStdString(path.string());
  }
  // The size of the import's temporary in the record folder, -1 while there is none.
  static int64_t temporarySize() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(records(), ec)) {
      if (entry.path().filename().string().find(".part-") != std::string::npos)
        return static_cast<int64_t>(fs::file_size(entry.path(), ec));
    }
    return -1;
  }

  testing::ManualScheduler scheduler;
  fs::path outside_;
};

TEST_F(WavsLoaderTest, ADialogClosedWhileItsCopyIsNamedTouchesNoList) {
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  const QString chosen = tone("field.wav");
  DbRecordFile db;
  db.makesureLoaded();
  auto loader = std::make_unique<WavsLoaderWidget>(scheduler, QStringList{chosen}, db);
  loader->startLoading();
  // Each answer heard asks for the next work; the naming's answer is left unheard.
  while (!fs::exists(records() / "field.wav")) {
    ASSERT_GT(scheduler.runPending(), 0) << "the import stopped before its naming";
    writer.waitIdle();
  }
  loader.reset();
  testing::settleWriter(writer, scheduler);
  FileWriter::setCurrent(nullptr);
  EXPECT_TRUE(db.records.empty());
  EXPECT_FALSE(fs::exists(Preference::getRecordListFile()));

  // The next start lists the copy through its mark.
  DataFolderLock folderLock;
  ASSERT_EQ(folderLock.lock(dataDir().string()), DataFolderLock::Outcome::locked);
  DbRecordFile next;
  next.makesureLoaded();
  ASSERT_EQ(next.records.size(), 1u);
  EXPECT_EQ(next.records[0]->dataFile, "field.wav");
  EXPECT_EQ(fileBytes(records() / "field.wav"), fileBytes(chosen.toStdString()));
}

// exFAT has no hard links: the copy is renamed and has no mark, so the notice promises no
// listing at the next start.
TEST_F(WavsLoaderTest, ACopyWithoutAMarkWhoseListIsNotSavedIsToldSo) {
  testing::ExfatMount stick(records());
  if (!stick.mounted()) GTEST_SKIP() << "no exFAT file system can be mounted here";
  const QString chosen = tone("field.wav");
  DbRecordFile db;
  db.makesureLoaded();
  WavsLoaderWidget loader(scheduler, {chosen}, db);
  loader.setChunkBytes(16 * 1024);
  loader.startLoading();
  const auto whole = static_cast<int64_t>(fs::file_size(chosen.toStdString()));
  ASSERT_TRUE(scheduler.pumpEachUntil([&] { return temporarySize() == whole; }));
  {
    // The list's save meets a full disk.
    testing::FileSizeLimit limit(1);
    ASSERT_TRUE(limit.active());
    scheduler.pumpUntil([&] { return loader.status() == WavsLoadStatus::finished; });
  }
  ASSERT_EQ(loader.status(), WavsLoadStatus::finished);
  EXPECT_TRUE(loader.refused().empty());
  ASSERT_EQ(db.records.size(), 1u);
  EXPECT_EQ(db.records[0]->dataFile, "field.wav");
  EXPECT_EQ(fileBytes(records() / "field.wav"), fileBytes(chosen.toStdString()));
  EXPECT_EQ(loader.listSaveNotice(),
            QStringLiteral("The record is kept, but the record list could not be saved: File too large. It stays "
                           "listed while the program runs; the next save of the list keeps it listed."));
  AppLocalizations::setActive("zh");
  EXPECT_EQ(
      loader.listSaveNotice(),
      QStringLiteral("记录已保留，但无法保存记录列表：文件过大。程序运行期间它仍会列出；列表下次保存后将一直列出。"));
}

}  // namespace
}  // namespace quorvane
