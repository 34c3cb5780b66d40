/*
 * Exercises the records screen end to end: importing WAV files, searching, opening a record,
 * deleting it, and the notices shown after a load. A test prepares files under a temporary data
 * directory, seeds the shared DbRecordFile where it needs entries, then builds a window around a
 * new page and drives it by widget names. Time and import steps move when the test runs the
 * harness's scheduler, so the state between two steps can be inspected without real waiting.
 * Crashes, full disks and denied permissions are produced in separate processes or under resource
 * limits, after which a fresh DbRecordFile plays the next program start. Texts are checked in
 * English and Chinese, and screenshots are taken along the way.
 */
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/l10n/app_localizations.h"
#include "app/model/data_folder_lock.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_record.h"
#include "app/ui/manage/page_records.h"
#include "app/ui/manage/record_load_notices.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/manage/widget_record_card.h"
#include "app/ui/manage/widget_record_list.h"
#include "app/ui/manage/widget_wavs_loader.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/records_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/latin_words.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/qt_print.h"
#include "tests/support/small_disk.h"
#include "tests/support/ui_harness.h"
#include "tests/support/unprivileged.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::labelText;
using testing::UiHarness;

// The database outlives the window: open() may be called several times in one test, and the page
// it builds then works on whatever db points to at that moment. Entries meant to be there from the
// start are therefore added before open(), and a reload from disk is forced by assigning a new
// DbRecordFile first.
class RecordsPageTest : public testing::ManageScreenTest {
 protected:
  void SetUp() override {
    // The data directory has to exist before anything asks Preference for a path. Resetting the
    // instance right after keeps a Preference from an earlier test out of this one, and the
    // database is made last.
    DataDirTest::SetUp();
    Preference::resetInstance();
    // Lies beneath the temporary data directory yet apart from the record folder, so files made
    // here are not records until they are imported.
    source = dataDir() / "outside";
    fs::create_directories(source);
    db = std::make_shared<DbRecordFile>();
  }
  // Replacing ui destroys the previous window with its pages, so pointers to widgets from an
  // earlier open() must not be used afterwards. The page is rebuilt over the same db, and settling
  // at the end leaves its list filled when the caller looks at it.
  void open() {
    ui = std::make_unique<UiHarness>();
    ui->window()->resize(420, 700);
    ui->navigator().push(new Page);
    RecordServices services;
    services.folderOpener = &opener;
    // Stands in for the file dialog and answers inside the call. The click on import therefore
    // returns with the choice already made, and the loader dialog can be looked up straight away.
    services.pickWavFiles = [this](QWidget*, std::function<void(QStringList)> done) {
      ++pickerOpened;
      done(picked);
    };
    page = new RecordsPage(db, services);
    ui->navigator().push(page);
    ui->settle();
  }
  // Presses import with these files chosen; the import dialog stays open, its work not yet run.
  WavsLoaderWidget* startImport(const QStringList& files) {
    // Must be set before the click, since the picker hands over picked while the click is being
    // handled.
    picked = files;
    auto* b = qobject_cast<QAbstractButton*>(ui->find("records.import"));
    if (!b) return nullptr;
    b->click();
    // Null when no loader came up, because qobject_cast passes a null pointer through; callers
    // assert on the result.
    return qobject_cast<WavsLoaderWidget*>(ui->find("loader"));
  }
  // Runs a whole import up to the closed dialog. A failed assertion in here returns from this
  // helper alone, and the calling test continues with its next line.
  void importAll(const QStringList& files) {
    ASSERT_TRUE(startImport(files));
    ui->settle();
    // The dialog closes by a timer after the import has ended. Settling does not reach that
    // moment, so the clock is moved by the full delay.
    ui->advance(WavsLoaderWidget::kCloseDelay);
    ASSERT_FALSE(ui->dialog("loader.dialog"));
  }
  // Reads the labels by position from card 0 up to the first one that is missing. The list keeps
  // cards just for the rows near the screen, so this gives the whole list only when it is short
  // and not scrolled away from the top.
  QStringList cardNames() const {
    QStringList names;
    for (int i = 0;; ++i) {
      auto* l = qobject_cast<QLabel*>(ui->find(QStringLiteral("records.card%1.name").arg(i)));
      if (!l) return names;
      names << l->text();
    }
  }
  void searchFor(const QString& text) {
    auto* field = qobject_cast<QLineEdit*>(ui->find("records.search"));
    ASSERT_TRUE(field);
    field->setText(text);
    // The Return key is what applies the search; setting the text alone leaves the list as it was.
    QTest::keyClick(field, Qt::Key_Return);
    ui->settle();
  }
  QString tone(const char* name, double seconds = 2.0) {
    const fs::path path = source / name;
    // EXPECT is used because the function returns a value, which a gtest ASSERT does not allow.
    // The default length of two seconds gives 192000 sample bytes at 48000 Hz, one channel and two
    // bytes a sample.
    EXPECT_TRUE(testing::makeTone(path, seconds));
    return QString::fromStdString(path.string());
  }

  // Folder for the files offered to the import.
  fs::path source;
  std::shared_ptr<DbRecordFile> db;
  RecordsPage* page = nullptr;
  // The page's services hold a pointer to this member, so it has to live as long as the page does.
  testing::RecordingFolderOpener opener;
  QStringList picked;
  // Counts the picker's calls, which tells a choice of nothing apart from a button that did
  // nothing.
  int pickerOpened = 0;
};

TEST_F(RecordsPageTest, ImportIntoAFreshDataFolderMakesTheFolderAndARecord) {
  open();
  EXPECT_TRUE(cardNames().isEmpty());
  ui->screenshot("records_list_empty_en");
  const QString path = tone("tone.wav");
  const fs::path folder = Preference::getRecordDirectory();
  // Guards the point of the test: the record folder must not be there yet, so that the import is
  // what creates it.
  ASSERT_FALSE(fs::exists(folder));
  WavsLoaderWidget* loader = startImport({path});
  ASSERT_TRUE(loader);
  EXPECT_EQ(ui->dialog("loader.dialog")->windowTitle(), "Import Wav");
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Loading...");
  ui->screenshot("records_import_loading_en");
  ui->settle();
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Finished");
  EXPECT_FALSE(ui->find("loader.cancel")->isEnabled());
  ui->screenshot("records_import_finished_en");
  // One millisecond short of the delay the dialog must still be open, and the last millisecond
  // must close it. Together the two steps pin the delay exactly rather than as an upper bound.
  ui->advance(WavsLoaderWidget::kCloseDelay - std::chrono::milliseconds(1));
  EXPECT_TRUE(ui->dialog("loader.dialog")) << "closes a second after the end";
  ui->advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(ui->dialog("loader.dialog"));

  EXPECT_EQ(fileBytes(folder / "tone.wav"), fileBytes(path.toStdString()));
  EXPECT_EQ(cardNames(), QStringList{"tone"});
  EXPECT_EQ(labelText(*ui, "records.card0.length"), "00:00:02");
  // The saved list is read by Python's own JSON and date parsing instead of the C++ reader, so an
  // error shared by writer and reader cannot hide. Stop minus start of the two second tone must
  // come to 2000 milliseconds, with no segments and the next segment number at 1.
  const std::string stored = testing::python(R"(
import json, sys, datetime
r = json.load(open(sys.argv[1]))['records'][0]
t = lambda s: datetime.datetime.fromisoformat(s)
ms = (t(r['stop']) - t(r['start'])) / datetime.timedelta(milliseconds=1)
print(r['name'], r['dataFile'], r['freq'], r['chs'], r['format'], int(ms), len(r['segments']), r['nextSeg'])
)",
                                             "'" + Preference::getRecordListFile() + "'");
  EXPECT_EQ(stored, "tone tone.wav 48000 1 1 2000 0 1\n");

  // The same file imported again gets a free file name, tone-2.wav and then tone-3.wav, while the
  // record keeps the plain name. Nothing is overwritten and both entries stay listed.
  importAll({path});
  EXPECT_TRUE(fs::exists(folder / "tone-2.wav"));
  EXPECT_EQ(cardNames(), (QStringList{"tone", "tone"}));
  EXPECT_EQ(db->queryAllRecords().size(), 2u);
  EXPECT_EQ(page->list()->records()[0]->dataFile, "tone-2.wav") << "the newest entry is listed first";
  importAll({path});
  EXPECT_TRUE(fs::exists(folder / "tone-3.wav"));
  ui->screenshot("records_list_en");
}

TEST_F(RecordsPageTest, FilesThatAreNoRecordsCountAndAddNothing) {
  const fs::path text = source / "notes.wav";
  std::ofstream(text) << "not a wav file";
  const QString good = tone("good.wav", 0.5);
  // A header whose block align contradicts its channels and sample size.
  const fs::path lying = source / "lying.wav";
  {
    std::string bytes = fileBytes(good.toStdString());
    // Offset 32 is the low byte of the block align in a plain WAV header. One channel of 16 bits
    // gives 2, so 7 cannot be right, while the rest of the file stays valid.
    bytes[32] = 7;
    std::ofstream(lying, std::ios::binary) << bytes;
  }
  open();
  WavsLoaderWidget* loader =
      startImport({QString::fromStdString(text.string()), good, QString::fromStdString(lying.string()),
                   QString::fromStdString((source / "missing.wav").string())});
  ASSERT_TRUE(loader);
  while (loader->processed() < 1) ASSERT_TRUE(ui->scheduler().runOne());
  // The first file is the text file, so the count of 1 shows that a refused file moves the
  // progress on just as an imported one does.
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Loading... 1/4");
  ui->settle();
  EXPECT_EQ(loader->processed(), 4);
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Finished");
  ui->advance(WavsLoaderWidget::kCloseDelay);
  EXPECT_EQ(cardNames(), QStringList{"good"});
  // Counts every entry of the record folder, so a temporary or partly copied file left by one of
  // the refusals would show here too.
  EXPECT_EQ(std::distance(fs::directory_iterator(Preference::getRecordDirectory()), fs::directory_iterator()), 1);
}

TEST_F(RecordsPageTest, RefusedFilesAreNamedAfterTheFinalStatus) {
  // sox writes a 24-bit file with the extensible format chunk, which the reader does not read.
  const fs::path extensible = source / "wide.wav";
  ASSERT_TRUE(testing::commandOutput("sox -n -r 48000 -b 24 -c 1 '" + extensible.string() + "' synth 0.2 sine 1000"));
  WavReader probe;
  // The reader itself is asked why it refuses the file. The expected notice is put together from
  // that answer, so this test checks how the notice is built and does not repeat the reason's
  // wording.
  ASSERT_FALSE(probe.open(extensible.string()));
  const QString extensibleReason = QString::fromStdString(probe.reason().en);
  const QString extensibleReasonZh = QString::fromStdString(probe.reason().zh);
  ASSERT_FALSE(extensibleReason.isEmpty());
  const fs::path text = source / "notes.wav";
  std::ofstream(text) << "not a wav file";
  const QString good = tone("good.wav", 0.5);
  const QString missing = QString::fromStdString((source / "missing.wav").string());
  struct Case {
    const char* lang;
    QStringList files;
    const char* finished;
    QString notice;  // the whole notice; empty: none
  };
  const QString wide = QString::fromStdString(extensible.string());
  const QString notes = QString::fromStdString(text.string());
  const Case cases[] = {
      {"en", {good}, "Finished", {}},
      {"en", {wide, good}, "Finished", "Not imported: wide.wav (" + extensibleReason + ")"},
      {"zh",
       {wide, good},
       "已完成",
       QString::fromUtf8("未导入：wide.wav（") + extensibleReasonZh + QString::fromUtf8("）")},
      // Three are named; the rest counted.
      {"en", {notes, wide, good, missing, wide}, "Finished", {}},
      {"zh", {notes, wide, good, missing, wide}, "已完成", {}},
  };
  // The window is new in each round while the database goes on, so good.wav is imported again
  // under further names. The notice history starts empty with the window, which is what lets the
  // count below be exact.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.files.size()));
    AppLocalizations::setActive(c.lang);
    open();
    WavsLoaderWidget* loader = startImport(c.files);
    ASSERT_TRUE(loader);
    ui->settle();
    EXPECT_EQ(labelText(*ui, "loader.progress"), QString::fromUtf8(c.finished));
    // The circle ends in its done look even when files were refused; the refusals are told by the
    // notice alone.
    EXPECT_EQ(loader->findChild<BusyCircle*>()->look(), BusyCircle::Look::done);
    const QStringList told = ui->notices().history();
    // For the five-file cases this is 5 - 1 = 4: notes, wide, missing, and wide a second time.
    // They still share a single notice.
    const qsizetype refused = c.files.size() - c.files.count(good);
    ASSERT_EQ(told.size(), refused > 0 ? 1 : 0);
    if (refused == 0) continue;
    // The five-file cases leave the text empty although a notice is told; its parts are checked
    // one by one below.
    if (!c.notice.isEmpty()) {
      EXPECT_EQ(told.front(), c.notice);
    }
    if (c.files.size() == 5) {
      const QString prefix =
          QString::fromUtf8(c.lang == std::string("en") ? "Not imported: notes.wav (" : "未导入：notes.wav（");
      EXPECT_TRUE(told.front().startsWith(prefix)) << told.front().toStdString();
      EXPECT_NE(
          told.front().indexOf(QString::fromUtf8(c.lang == std::string("en") ? "; missing.wav (" : "；missing.wav（")),
          -1)
          << told.front().toStdString();
      // Of the four refusals the first three are named and the repeated wide.wav is left over,
      // hence one more. The repeat counts as a refusal of its own and is not merged with the
      // first.
      const QString more = QString::fromUtf8(c.lang == std::string("en") ? "; and 1 more" : "；另有 1 个");
      EXPECT_TRUE(told.front().endsWith(more)) << told.front().toStdString();
      if (c.lang == std::string("zh")) {
        // The words allowed to stay in Latin letters are the format names and the three file
        // names. Any other Latin word in the notice would be an untranslated piece of a reason.
        std::vector<std::string> names = testing::kFormatNames;
        names.insert(names.end(), {"notes.wav", "wide.wav", "missing.wav"});
        EXPECT_EQ(testing::strayLatinWords(told.front().toStdString(), names), std::vector<std::string>{})
            << told.front().toStdString();
      }
    }
    ui->screenshot(QStringLiteral("records_import_refused_%1_%2").arg(c.lang).arg(c.files.size()));
    ui->advance(WavsLoaderWidget::kCloseDelay);
    EXPECT_FALSE(ui->dialog("loader.dialog"));
  }
}

// Every reason a file is not imported for, told in the user's language: the file named once by
// its name (never its whole path, never again inside the reason), the Chinese notice without an
// untranslated word.
TEST_F(RecordsPageTest, RefusalsAreToldInTheUsersLanguageNamingTheFileOnce) {
  const std::string good = fileBytes(tone("good.wav", 0.1).toStdString());
  // Returns a copy of the good file with some bytes overwritten from an offset on. The original
  // stays untouched, so each case spoils exactly one thing.
  auto with = [&](size_t at, std::initializer_list<int> bytes) {
    std::string s = good;
    for (int v : bytes) s[at++] = static_cast<char>(v);
    return s;
  };
  // A 24-bit file made by sox supplies the longer format chunk that one of the cases expects to be
  // refused.
  const fs::path extensible = source / "wide.wav";
  ASSERT_TRUE(testing::commandOutput("sox -n -r 48000 -b 24 -c 1 '" + extensible.string() + "' synth 0.2 sine 1000"));
  fs::create_directory(source / "folder.wav");
  struct Case {
    const char* file;
    std::optional<std::string> bytes;  // none: made above, or nothing at the path
    const char* en;                    // part of the English notice
    const char* zh;                    // part of the Chinese notice
  };
  // The offsets are those of a plain WAV header, with numbers stored lowest byte first: the RIFF
  // size at 4, the channels at 22, the sample rate at 24. FF FF 00 00 thus reads as 65535, far
  // more than this file of roughly 9600 bytes holds, and four FF bytes read as 4294967295.
  const Case cases[] = {
      {"cut.wav", good.substr(0, 30), "too short for a WAV file (30 bytes)", "太短"},
      {"long.wav", with(4, {0xFF, 0xFF, 0x00, 0x00}), "the RIFF size 65535 is larger than the file", "RIFF 大小 65535"},
      {"notes.wav", std::string("not a wav file, just some words in it: 44 bytes or more of them"),
       "not a RIFF/WAVE file", "不是 RIFF/WAVE 文件"},
      {"wide.wav", std::nullopt, "a format chunk of 40 bytes", "格式块长 40 字节"},
      {"none.wav", with(22, {0, 0}), "no channels", "没有通道"},
      {"fast.wav", with(24, {0xFF, 0xFF, 0xFF, 0xFF}), "a sample rate of 4294967295 Hz", "采样率为 4294967295 Hz"},
      {"empty.wav", std::string(), "too short for a WAV file (0 bytes)", "（0 字节）"},
      {"folder.wav", std::nullopt, "a folder, not a file", "是文件夹"},
      {"gone.wav", std::nullopt, "cannot be opened: No such file or directory", "无法打开：没有那个文件或目录"},
  };
  for (const Case& c : cases) {
    // Cases without bytes are skipped: wide.wav and folder.wav were made above, and gone.wav must
    // not exist at all. An empty string is different, as it does write a file, of zero bytes.
    if (c.bytes) std::ofstream(source / c.file, std::ios::binary) << *c.bytes;
  }
  const std::string folder = source.string();
  for (const char* lang : {"en", "zh"}) {
    AppLocalizations::setActive(lang);
    const bool zh = lang == std::string("zh");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + " " + c.file);
      // A new window for each file and language, so that the history holds exactly the one notice
      // of this import.
      open();
      importAll({QString::fromStdString((source / c.file).string())});
      const QStringList told = ui->notices().history();
      ASSERT_EQ(told.size(), 1);
      const std::string notice = told.front().toStdString();
      const std::string start = std::string(zh ? "未导入：" : "Not imported: ") + c.file + (zh ? "（" : " (");
      // Searching backwards from position 0 can match nowhere but at the start, so this is a test
      // for the prefix.
      EXPECT_EQ(notice.rfind(start, 0), 0u) << notice;
      EXPECT_NE(notice.find(zh ? c.zh : c.en), std::string::npos) << notice;
      // The search starts behind the prefix, which already holds the name once. A system message
      // that repeats the path or the name inside the reason would be found here.
      EXPECT_EQ(notice.find(c.file, start.size()), std::string::npos) << "named once: " << notice;
      EXPECT_EQ(notice.find(folder), std::string::npos) << notice;
      if (zh) {
        std::vector<std::string> kept = testing::kFormatNames;
        kept.insert(kept.end(), {c.file, "Hz"});
        EXPECT_EQ(testing::strayLatinWords(notice, kept), std::vector<std::string>{}) << notice;
      } else {
        // The range covers the common Chinese characters, so no translated text may slip into the
        // English notice.
        EXPECT_FALSE(told.front().contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")))) << notice;
      }
      if (c.file == std::string("long.wav")) ui->screenshot(QStringLiteral("records_import_refused_one_%1").arg(lang));
    }
  }
  // Checked after all cases in both languages: none of the refused files may have left an entry.
  EXPECT_TRUE(db->queryAllRecords().empty());
}

// A file the user may not read is told so, in either language.
TEST_F(RecordsPageTest, AFileTheUserMayNotReadIsToldSo) {
  const QString locked = tone("locked.wav", 0.1);
  // Permission bits do not hold back a superuser, so the body needs a process without that
  // privilege. It answers with a text that collects what went wrong, and an empty text means that
  // all went as expected.
  const std::string failed = testing::runUnprivileged(dataDir(), [&]() -> std::string {
    fs::permissions(locked.toStdString(), fs::perms::none);
    std::string why;
    for (const char* lang : {"en", "zh"}) {
      AppLocalizations::setActive(lang);
      open();
      importAll({locked});
      const QStringList told = ui->notices().history();
      const QString expected = lang == std::string("en")
                                   ? QStringLiteral("Not imported: locked.wav (cannot be opened: Permission denied)")
                                   : QString::fromUtf8("未导入：locked.wav（无法打开：权限不够）");
      // The whole history is compared with a list of one, so a missing notice, a second one and a
      // wrong wording all end up in the report.
      if (told != QStringList{expected}) why += std::string(lang) + ": " + told.join("|").toStdString() + "; ";
    }
    if (!db->queryAllRecords().empty()) why += "a record was added; ";
    return why;
  });
  EXPECT_EQ(failed, "");
}

TEST_F(RecordsPageTest, CancelDuringTheThirdOfFiveFinishesItAndPassesOverTheRest) {
  QStringList files;
  for (int i = 1; i <= 5; ++i) files << tone(("f" + std::to_string(i) + ".wav").c_str(), 0.5);
  open();
  WavsLoaderWidget* loader = startImport(files);
  ASSERT_TRUE(loader);
  // Half a second of sound is 48000 bytes of samples, about twelve chunks of 4096. That leaves
  // room to stop inside a copy, where a larger chunk might finish the file in a single step.
  loader->setChunkBytes(4096);  // the copy of each file takes several steps
  while (loader->processed() < 2) ASSERT_TRUE(ui->scheduler().runOne());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui->scheduler().runOne());  // into the third copy
  // Two files are done and the third is only partly copied, so the count must not have moved to 3
  // yet.
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Loading... 2/5");
  auto* cancel = qobject_cast<QAbstractButton*>(ui->find("loader.cancel"));
  ASSERT_TRUE(cancel && cancel->isEnabled());
  // The click merely asks for the stop. The label and the button change at once, while the copy
  // under way is still completed by the steps that settle() runs.
  cancel->click();
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Cancelling");
  EXPECT_FALSE(cancel->isEnabled());
  ui->settle();
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Cancelled");
  // The file under way when the cancel came counts as processed; the fourth and fifth are passed
  // over and do not count.
  EXPECT_EQ(loader->processed(), 3);
  ui->screenshot("records_import_cancelled_en");
  ui->advance(WavsLoaderWidget::kCloseDelay);
  EXPECT_FALSE(ui->dialog("loader.dialog"));
  EXPECT_EQ(cardNames(), (QStringList{"f3", "f2", "f1"}));
  // Compares every byte with the chosen file, since a cancel that broke off the copy could still
  // leave a record listed.
  EXPECT_EQ(fileBytes(fs::path(Preference::getRecordDirectory()) / "f3.wav"), fileBytes(files[2].toStdString()));
}

// The manual scheduler's timers, with posted tasks held until the test releases them one by one:
// the import's steps and the circle's turns can then be told apart.
class HeldPosts : public Scheduler {
 public:
  // Keeps a reference, so the manual scheduler must outlive this object.
  explicit HeldPosts(testing::ManualScheduler& timers) : timers_(timers) {}
  // Posted tasks stay here and are never handed to the manual scheduler. Settling the window
  // therefore does not advance the import.
  void post(Task task) override { held_.push_back(std::move(task)); }
  // Timers are passed straight through, so the ids come from the manual scheduler and cancel() can
  // hand them back to it unchanged.
  TimerId singleShot(Duration delay, Task task) override { return timers_.singleShot(delay, std::move(task)); }
  TimerId periodic(Duration interval, Task task) override { return timers_.periodic(interval, std::move(task)); }
  void cancel(TimerId id) override { timers_.cancel(id); }
  std::chrono::steady_clock::time_point steadyNow() const override { return timers_.steadyNow(); }
  std::chrono::system_clock::time_point wallNow() const override { return timers_.wallNow(); }
  // Runs the oldest held task; false when none is held.
  bool release() {
    if (held_.empty()) return false;
    // The task is taken out of the queue before it runs, because a step of the import may post its
    // successor into the same queue while running.
    Task task = std::move(held_.front());
    held_.pop_front();
    task();
    return true;
  }

 private:
  testing::ManualScheduler& timers_;
  // Tasks in the order they were posted; release() takes from the front.
  std::deque<Task> held_;
};

// The circle turns on its own timer while the files are read and copied, whatever a single step
// takes, and rests ticked once the import has finished.
TEST_F(RecordsPageTest, ImportCircleTurnsWhileLoadingAndRestsWhenDone) {
  // Each language does a full import on its own. The clean-up at the end of the round restores the
  // starting state that the second round relies on.
  for (const char* code : {"en", "zh"}) {
    SCOPED_TRACE(code);
    AppLocalizations::setActive(code);
    const QString path = tone("turning.wav", 1.0);
    open();
    // Declared before the guard below, so that on leaving the scope, also by a failed assertion,
    // the guard runs first and this scheduler is still alive while the window is taken down.
    HeldPosts held(ui->scheduler());
    // The window goes first: the loader's timers live on the held scheduler.
    std::shared_ptr<void> closeFirst(nullptr, [this](void*) { ui.reset(); });
    bool closed = false;
    // The dialog is opened directly instead of through the import button, so that the loader can
    // be given the held scheduler.
    WavsLoaderDialog::showAsDialog(page, held, {path}, *db, [&] { closed = true; });
    ui->settle();
    auto* loader = qobject_cast<WavsLoaderWidget*>(ui->find("loader"));
    auto* circle = qobject_cast<BusyCircle*>(ui->find("loader.circle"));
    ASSERT_TRUE(loader && circle);
    // One second of sound is 96000 bytes of samples, which makes six chunks of 16384. The four
    // steps released in the loop below therefore cannot finish the import, and the status has to
    // stay at loading.
    loader->setChunkBytes(16384);  // several copy steps
    ASSERT_EQ(circle->look(), BusyCircle::Look::busy);
    // Starts with the resting angle before any turn; four turns to new places then make five
    // different angles.
    std::set<int> angles{circle->angle()};
    for (int round = 0; round < 4; ++round) {
      const int before = circle->angle();
      // Only the clock moves here while no import step is released, so the change of angle must
      // come from the circle's own timer.
      ui->advance(WavsLoaderWidget::kTurnInterval);
      EXPECT_NE(circle->angle(), before) << "round " << round;
      angles.insert(circle->angle());
      if (round == 1) ui->screenshot(QStringLiteral("records_import_turning_a_%1").arg(code), ui->dialog());
      if (round == 2) ui->screenshot(QStringLiteral("records_import_turning_b_%1").arg(code), ui->dialog());
      ASSERT_TRUE(held.release());  // one step of the import
      ASSERT_EQ(loader->status(), WavsLoadStatus::loading);
    }
    EXPECT_EQ(angles.size(), 5u) << "a new place at every turn";
    // Runs the steps until nothing is held; a step that posts another keeps the loop going until
    // the import has ended.
    while (held.release()) {
    }
    ASSERT_EQ(loader->status(), WavsLoadStatus::finished);
    EXPECT_EQ(circle->look(), BusyCircle::Look::done);
    const int rest = circle->angle();
    ui->advance(WavsLoaderWidget::kTurnInterval * 3);
    EXPECT_EQ(circle->angle(), rest) << "no turning once finished";
    ui->advance(WavsLoaderWidget::kCloseDelay);
    EXPECT_TRUE(closed);
    EXPECT_EQ(db->queryAllRecords().size(), 1u);
    // Files and list are removed and the database is replaced, so that the next language again
    // finds no record and expects exactly one.
    fs::remove_all(Preference::getRecordDirectory());
    fs::remove(Preference::getRecordListFile());
    db = std::make_shared<DbRecordFile>();
  }
}

// A copy cut short (here a disk that fills) would leave a file named as the chosen one whose
// header declares the whole length: it is removed, no record is added, and the next file is
// imported as usual.
TEST_F(RecordsPageTest, ImportCopyCutShortLeavesNoPartAndGoesOn) {
  const QString big = tone("big.wav", 2.0);      // 192 kB of samples
  const QString small = tone("small.wav", 0.2);  // 19 kB
  open();
  {
    // The limit of 100000 bytes lies between the two files: the 192 kB copy fails partway, and the
    // 19 kB copy fits. The block ends the limit before the checks, so that it touches nothing but
    // the import.
    testing::FileSizeLimit limit(100000);
    if (!limit.active()) GTEST_SKIP() << "no file size limit can be set";
    ASSERT_TRUE(startImport({big, small}));
    ui->settle();
  }
  EXPECT_EQ(labelText(*ui, "loader.progress"), "Finished");
  ui->advance(WavsLoaderWidget::kCloseDelay);
  const fs::path folder = Preference::getRecordDirectory();
  // The name must be free again: a cut file here would look like a complete recording by its
  // header.
  EXPECT_FALSE(fs::exists(folder / "big.wav"));
  EXPECT_EQ(fileBytes(folder / "small.wav"), fileBytes(small.toStdString()));
  EXPECT_EQ(cardNames(), QStringList{"small"});
}

// A copy cut by a kill stays under its temporary name, never under the chosen file's; the next
// start's load removes it and says what it freed, and the file imported again takes its own name.
TEST_F(RecordsPageTest, AnImportCutByAKillIsFreedAtTheNextStartAndTakesItsNameAgain) {
  const QString chosen = tone("long1h_plain.wav", 10.0);  // 960 kB of samples
  const fs::path folder = Preference::getRecordDirectory();
  fs::create_directories(folder);
  // Lists every file of the record folder with its size. The child uses it to time its own death,
  // and the parent to see what was left behind.
  auto copied = [&] {
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      files.emplace_back(entry.path().filename().string(), fs::file_size(entry.path()));
    }
    return files;
  };
  // The child makes its own scheduler, database and loader and opens no window. What the parent
  // learns comes from the files on disk and from the way the child ended.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    testing::ManualScheduler scheduler;
    DbRecordFile childDb;
    WavsLoaderWidget loader(scheduler, {chosen}, childDb);
    loader.setChunkBytes(64 * 1024);
    loader.startLoading();
    // The wait runs until at least 300000 bytes are on disk. Four chunks of 65536 make 262144 and
    // five make 327680, so the kill comes after five chunks or later, still well short of the 960
    // kB.
    const bool far = scheduler.pumpEachUntil([&] {
      const auto files = copied();
      return !files.empty() && files.front().second >= 300000;
    });
    // Leaves at once, without the exit handlers and destructors inherited from the test program.
    // The code 2 tells the parent that the copy never got far enough, and the SIGKILL that follows
    // otherwise cannot be caught, so no clean-up of the loader runs.
    if (!far) ::_exit(2);
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " (2: the copy did not get far enough)";
  const auto left = copied();
  ASSERT_EQ(left.size(), 1u);
  // The part carries the chosen name behind a leading dot, followed by a marker and six further
  // characters. A cut copy can thus be told from a finished one by its name alone.
  EXPECT_TRUE(left[0].first.starts_with(".long1h_plain.wav.part-")) << left[0].first;
  EXPECT_EQ(left[0].first.size(), std::string(".long1h_plain.wav.part-XXXXXX").size());
  const uintmax_t bytes = left[0].second;
  // The two bounds prove that the file really was cut: past the point the child waited for, and
  // shorter than the samples of the whole tone.
  ASSERT_GE(bytes, 300000u);
  ASSERT_LT(bytes, 960000u);

  // The next start takes its data folder, then the list loads.
  DataFolderLock folderLock;
  ASSERT_EQ(folderLock.lock(dataDir().string()), DataFolderLock::Outcome::locked);
  open();
  EXPECT_TRUE(cardNames().isEmpty());
  EXPECT_TRUE(copied().empty());
  // Rounds to the nearest thousand as the notice does. A remainder of 327680 bytes gives (327680 +
  // 500) / 1000 = 328, so "328 kB".
  const QString kilobytes = QString::number((bytes + 500) / 1000) + QStringLiteral(" kB");
  ASSERT_EQ(ui->notices().history().size(), 1);
  EXPECT_EQ(ui->notices().history().back(),
            QStringLiteral("Removed 1 half-written file that a crash left behind (%1 freed)").arg(kilobytes));
  ui->screenshot(QStringLiteral("records_freed_leftovers_en"));
  ui->advance(NotificationBar::kShowTime);
  AppLocalizations::setActive("zh");
  // The findings stay with the database after they have been told, so the same load can be put
  // into words again in another language.
  const QStringList chinese = recordLoadNotices(db->loadFindings());
  EXPECT_EQ(chinese,
            QStringList{QStringLiteral("已删除 1 个因程序意外退出而未写完的文件（释放了 %1）").arg(kilobytes)});
  // Put up by hand for the picture, as the page has already told this load in English.
  WidgetNotification::show(page, chinese.value(0));
  ui->screenshot(QStringLiteral("records_freed_leftovers_zh"));
  AppLocalizations::setActive("en");

  ui->advance(NotificationBar::kShowTime);
  importAll({chosen});
  ASSERT_EQ(db->records.size(), 1u);
  EXPECT_EQ(db->records[0]->dataFile, "long1h_plain.wav");
  EXPECT_EQ(fileBytes(folder / "long1h_plain.wav"), fileBytes(chosen.toStdString()));
  // Counts all files of the folder, so both the removed part and a leftover of the new import
  // would break it.
  EXPECT_EQ(copied().size(), 1u) << "no temporary file stays";
}

// The files of the record folder whose name holds the text.
std::vector<std::string> namesHolding(const fs::path& folder, const std::string& text) {
  std::vector<std::string> names;
  // With an error code the iterator does not throw: a folder that does not exist yields an empty
  // answer. The import's wait relies on that, as it polls possibly before the folder has been
  // made.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(text) != std::string::npos) names.push_back(name);
  }
  return names;
}

// Imports until the copy is whole, then runs beforeNaming, lets the import end and runs after.
// False, with after not run, when a wait ran out. Meant for a child process
// (testing::inChildProcess, testing::onSmallDisk).
bool importThen(const QString& chosen, const std::function<void()>& beforeNaming,
                const std::function<void(WavsLoaderWidget&, DbRecordFile&)>& after) {
  // Works without a window or a page, on a scheduler and database of its own, which keeps it
  // usable in a child process.
  testing::ManualScheduler scheduler;
  DbRecordFile childDb;
  WavsLoaderWidget loader(scheduler, {chosen}, childDb);
  loader.setChunkBytes(64 * 1024);
  loader.startLoading();
  const fs::path records = Preference::getRecordDirectory();
  // Measured before the import starts, as the size that tells when the temporary copy is complete.
  const auto whole = static_cast<uintmax_t>(fs::file_size(chosen.toStdString()));
  // Tests the folder between the scheduler's steps, to stop at the moment when all bytes are
  // copied but the file still has its temporary name.
  const bool copyWhole = scheduler.pumpEachUntil([&] {
    std::error_code ec;
    for (const std::string& name : namesHolding(records, ".part-")) {
      // If the size cannot be read, the call returns the largest possible value instead of
      // throwing. That equals no real file's size, so the wait simply goes on.
      if (fs::file_size(records / name, ec) == whole) return true;
    }
    return false;
  });
  if (!copyWhole) return false;
  beforeNaming();
  if (!scheduler.pumpEachUntil([&] { return loader.status() == WavsLoadStatus::finished; })) return false;
  // The loader and the database are still alive here, so after can ask both about how the import
  // ended.
  after(loader, childDb);
  return true;
}

// A full disk at the list's save: the copy is kept and listed for the run, told as the recorder
// tells a list it could not save, and the next start with room lists it.
TEST_F(RecordsPageTest, AnImportWhoseListSaveFailsIsToldAndListedAtTheNextStart) {
  // The chosen file lies outside the data folder, which the child mounts over.
  const fs::path outside = testing::makeTempDir("quorvane-import-");
  ASSERT_TRUE(testing::makeTone(outside / "field.wav", 2.0));
  const QString chosen = QString::fromStdString((outside / "field.wav").string());
  const fs::path data = dataDir();
  // A disk of one megabyte easily takes the 192 kB copy, so it is the filler, not the copy, that
  // uses up the room. The checks run in the child and reach this test as a single answer.
  const int answer = testing::onSmallDisk(data.string(), "1m", [&](testing::ChildChecks& check) {
    const bool ended = importThen(
        chosen,
        // The rest of the disk is taken before the copy is named and listed.
        [&] { check(testing::fillToLastBlock((data / "filler").string()), "the rest of the disk is taken"); },
        [&](WavsLoaderWidget& loader, DbRecordFile& childDb) {
          const fs::path records = Preference::getRecordDirectory();
          check(loader.progress() == QStringLiteral("Finished"), "status " + loader.progress().toStdString());
          check(loader.refused().empty(), "nothing refused");
          // The notice is worded when it is asked for: the same loader gives the English text here
          // and the Chinese one after the language is switched below.
          check(loader.listSaveNotice() ==
                    QStringLiteral("The record is kept, but the record list could not be saved: No space left on "
                                   "device. It will be listed again at the next start."),
                "told: " + loader.listSaveNotice().toStdString());
          AppLocalizations::setActive("zh");
          check(loader.listSaveNotice() ==
                    QStringLiteral("记录已保留，但无法保存记录列表：设备上没有空间。下次启动时将重新列出该记录。"),
                "told: " + loader.listSaveNotice().toStdString());
          AppLocalizations::setActive("en");
          check(childDb.records.size() == 1 && childDb.records[0]->dataFile == "field.wav", "listed for the run");
          check(fileBytes(records / "field.wav") == fileBytes(chosen.toStdString()), "the copy is whole");
          // The marked file has to survive a failed save, since it is what lets the next load
          // recognise field.wav as an import that is missing from the list.
          check(namesHolding(records, ".part-").size() == 1, "its mark stays");
          // The next start, with room.
          fs::remove(data / "filler");
          DataFolderLock folderLock;
          check(folderLock.lock(data.string()) == DataFolderLock::Outcome::locked, "the data folder");
          // A new DbRecordFile reads everything from disk again and so stands for the next start.
          // The entry held in memory by childDb has no part in it.
          DbRecordFile next;
          next.makesureLoaded();
          check(next.records.size() == 1 && next.records[0]->dataFile == "field.wav", "listed at the next start");
          check(next.loadFindings().imported == std::vector<std::string>{"field"}, "told as imported");
          // The mark is removed without being counted as freed space, so the user is not told of a
          // half-written file when nothing was lost.
          check(next.loadFindings().freed == FreedLeftovers{}, "nothing freed: the mark held no bytes of its own");
          check(namesHolding(records, ".part-").empty(), "the mark is gone");
          // A third load shows that the second one saved the list: the record is there although
          // its mark is gone, and it is not reported as imported once more.
          DbRecordFile again;
          again.makesureLoaded();
          check(again.records.size() == 1 && again.loadFindings().imported.empty(), "listed once");
        });
    check(ended, "the import ended");
  });
  // This folder lies outside the test's data directory, so it is removed by hand, and before a
  // possible skip.
  fs::remove_all(outside);
  if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

// A kill after the copy took its name and before the list was saved: the next start lists it
// and says so, in both languages.
TEST_F(RecordsPageTest, AnImportKilledBeforeItsEntryWasSavedIsListedAtTheNextStart) {
  const QString chosen = tone("field.wav", 2.0);
  const int answer = testing::inChildProcess([&]() -> int {
    const bool ended = importThen(
        chosen,
        [] {
          // The list's save dies at its first byte: the write raises SIGXFSZ, whose handler is a kill.
          ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
          // The present limits are read first, so that just the soft limit changes and the hard
          // one is set back to the same value.
          rlimit limit{};
          ::getrlimit(RLIMIT_FSIZE, &limit);
          // One byte can still be written, and going beyond it raises the signal. The limit is set
          // only now because the copy, which must be whole for this test, would have died from it
          // as well.
          limit.rlim_cur = 1;
          ::setrlimit(RLIMIT_FSIZE, &limit);
        },
        [](WavsLoaderWidget&, DbRecordFile&) {});
    // Reaching this line means that the kill did not happen: 1 if the import ran to its end, 2 if
    // one of its waits ran out.
    return ended ? 1 : 2;
  });
  // A child ended by a signal is reported as 128 plus the signal's number, which neither of the
  // two ordinary codes can be mistaken for.
  ASSERT_EQ(answer, 128 + SIGKILL) << "the child was not killed (2: a wait of the import ran out)";
  const fs::path records = Preference::getRecordDirectory();
  ASSERT_EQ(fileBytes(records / "field.wav"), fileBytes(chosen.toStdString())) << "named, whole";
  ASSERT_EQ(namesHolding(records, ".part-").size(), 1u) << "its mark";
  // The interrupted save must not have produced a list under the real name, so the next start has
  // only the copy and its mark to go by.
  EXPECT_FALSE(fs::exists(Preference::getRecordListFile()));

  DataFolderLock folderLock;
  ASSERT_EQ(folderLock.lock(dataDir().string()), DataFolderLock::Outcome::locked);
  open();
  EXPECT_EQ(cardNames(), QStringList{"field"});
  // The kill also left the first byte of the list's save.
  EXPECT_EQ(recordLoadNotices(db->loadFindings()),
            (QStringList{QStringLiteral("Removed 1 half-written file that a crash left behind (1 byte freed)"),
                         QStringLiteral("Imported files whose entry had not been saved are listed: field")}));
  // Notices are shown one after the other, so the second one enters the history when the first has
  // had its time.
  ui->advance(NotificationBar::kShowTime);
  EXPECT_EQ(ui->notices().history().back(),
            QStringLiteral("Imported files whose entry had not been saved are listed: field"));
  ui->screenshot(QStringLiteral("records_import_listed_after_kill_en"));
  AppLocalizations::setActive("zh");
  const QStringList chinese = recordLoadNotices(db->loadFindings());
  EXPECT_EQ(chinese, (QStringList{QStringLiteral("已删除 1 个因程序意外退出而未写完的文件（释放了 1 字节）"),
                                  QStringLiteral("已列出条目未能保存的导入文件：field")}));
  ui->advance(NotificationBar::kShowTime);
  WidgetNotification::show(page, chinese.value(1));
  ui->screenshot(QStringLiteral("records_import_listed_after_kill_zh"));
  AppLocalizations::setActive("en");
  EXPECT_TRUE(namesHolding(records, ".part-").empty());
  // Loading and listing the file must not have altered it.
  EXPECT_EQ(fileBytes(records / "field.wav"), fileBytes(chosen.toStdString()));
}

// What was freed, in both languages, with the size in the unit it reads best in.
TEST_F(RecordsPageTest, FreedLeftoversAreToldWithTheirCountAndSize) {
  struct Case {
    int64_t files;
    uint64_t bytes;
    const char* en;
    const char* zh;
  };
  // Units step by thousands and show one decimal below ten: 1912291456 bytes become 1.9 GB and
  // 6291456 become 6.3 MB, while 12345 become 12 kB. The case of 999960 guards the step between
  // units, where rounding must give 1.0 MB and not 1000 kB. The first two cases cover singular and
  // plural for files and bytes.
  const Case cases[] = {
      {1, 1, "Removed 1 half-written file that a crash left behind (1 byte freed)",
       "已删除 1 个因程序意外退出而未写完的文件（释放了 1 字节）"},
      {2, 999, "Removed 2 half-written files that a crash left behind (999 bytes freed)",
       "已删除 2 个因程序意外退出而未写完的文件（释放了 999 字节）"},
      {1, 546000000, "Removed 1 half-written file that a crash left behind (546 MB freed)",
       "已删除 1 个因程序意外退出而未写完的文件（释放了 546 MB）"},
      {3, 1900000000 + 6291456 + 6000000, "Removed 3 half-written files that a crash left behind (1.9 GB freed)",
       "已删除 3 个因程序意外退出而未写完的文件（释放了 1.9 GB）"},
      {1, 6291456, "Removed 1 half-written file that a crash left behind (6.3 MB freed)",
       "已删除 1 个因程序意外退出而未写完的文件（释放了 6.3 MB）"},
      {1, 999960, "Removed 1 half-written file that a crash left behind (1.0 MB freed)",
       "已删除 1 个因程序意外退出而未写完的文件（释放了 1.0 MB）"},
      {12, 12345, "Removed 12 half-written files that a crash left behind (12 kB freed)",
       "已删除 12 个因程序意外退出而未写完的文件（释放了 12 kB）"},
  };
  for (const Case& c : cases) {
    DbRecordFile::LoadFindings findings;
    findings.freed = {c.files, c.bytes};
    AppLocalizations::setActive("en");
    EXPECT_EQ(recordLoadNotices(findings), QStringList{QString::fromUtf8(c.en)});
    AppLocalizations::setActive("zh");
    EXPECT_EQ(recordLoadNotices(findings), QStringList{QString::fromUtf8(c.zh)});
  }
  EXPECT_TRUE(recordLoadNotices(DbRecordFile::LoadFindings{}).isEmpty()) << "nothing freed, nothing told";
}

TEST_F(RecordsPageTest, ImportOfAPipeNamedLikeARecordEndsAtOnceWithoutIt) {
  open();
  const fs::path pipe = source / "x.wav";
  // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
  // here, so the import has to recognise the pipe without such a wait.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // An open that waited for the pipe's writer would never come back from here.
  importAll({QString::fromStdString(pipe.string()), tone("tone.wav")});
  // The ordinary file that follows in the same choice must still be imported.
  ASSERT_EQ(db->records.size(), 1u);
  EXPECT_EQ(db->records[0]->dataFile, "tone.wav");
  EXPECT_FALSE(fs::exists(fs::path(Preference::getRecordDirectory()) / "x.wav"));
}

TEST_F(RecordsPageTest, SearchAppliesOnEnterOrTheIconOnly) {
  for (const char* name : {"tone.wav", "xABy.wav", "other.wav"}) {
    auto r = testing::toneRecord(name, 0.5);
    db->addRecord(r);
  }
  open();
  EXPECT_EQ(cardNames().size(), 3);
  auto* field = qobject_cast<QLineEdit*>(ui->find("records.search"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->placeholderText(), "Search");
  field->setText("ON");
  ui->settle();
  EXPECT_EQ(cardNames().size(), 3) << "typing alone does not filter";
  // The search ignores case and looks inside the names: "ON" finds tone, and "ab" finds xABy.
  searchFor("ON");
  EXPECT_EQ(cardNames(), QStringList{"tone"});
  searchFor("ab");
  EXPECT_EQ(cardNames(), QStringList{"xABy"});
  // Blanks alone count as no search, so all three records come back.
  searchFor("  ");
  EXPECT_EQ(cardNames().size(), 3);
  field->setText("oth");
  QAction* icon = nullptr;
  for (auto* a : field->findChildren<QAction*>("records.searchIcon")) icon = a;
  ASSERT_TRUE(icon);
  // The icon applies the text that has been waiting in the field since setText, without a key
  // press.
  icon->trigger();
  ui->settle();
  EXPECT_EQ(cardNames(), QStringList{"other"});
}

TEST_F(RecordsPageTest, CardOpensTheViewerAndTheListReloadsOnReturn) {
  auto r = testing::toneRecord("tone.wav");
  db->addRecord(r);
  open();
  EXPECT_EQ(labelText(*ui, "records.card0.start"), "2024-05-01 10:20:30");
  ASSERT_TRUE(ui->click("records.card0"));
  auto* viewer = qobject_cast<PageRecord*>(ui->navigator().top());
  ASSERT_TRUE(viewer);
  // Changed behind the page's back while the viewer is on top. The new name can only appear if the
  // list reads its records again on return.
  r->name = "renamed";
  ASSERT_TRUE(ui->click(TitleBar::kBack));
  ui->settle();
  EXPECT_EQ(cardNames(), QStringList{"renamed"});

  ASSERT_TRUE(ui->click("records.card0"));
  // Deleting asks for confirmation first, and confirming leads back to the list, which must have
  // dropped the card.
  ASSERT_TRUE(ui->click("record.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_EQ(ui->navigator().top(), page);
  EXPECT_TRUE(cardNames().isEmpty());
}

TEST_F(RecordsPageTest, ALongListHasCardsOnlyForTheRowsOnScreen) {
  // Created a second apart after an oldest entry over a real file: listed R3000 ... R1, tone.
  constexpr int kEntries = 3000;
  // The database is loaded before entries are pushed straight into its list in memory, which skips
  // adding and saving three thousand records one at a time.
  db->makesureLoaded();
  auto oldest = testing::toneRecord("tone.wav", 0.5);
  oldest->createAt = testing::recordStart();
  db->records.push_back(oldest);
  for (int i = 1; i <= kEntries; ++i) {
    // Copies of the oldest entry that share its one data file; just the name and the creation time
    // differ.
    auto r = std::make_shared<DbRecord>(*oldest);
    r->name = "R" + std::to_string(i);
    // The offset is in milliseconds, so entry i lies i seconds after the oldest, and no two have
    // the same time.
    r->createAt = offsetTime(testing::recordStart(), 1000 * i);
    db->records.push_back(r);
  }
  open();
  WidgetRecordList* list = page->list();
  ASSERT_EQ(list->records().size(), kEntries + 1u);
  const auto cards = list->findChildren<WidgetRecordCard*>();
  // A loose bound, as the exact number depends on the card's height in a window 700 high. It still
  // tells a handful of cards apart from one per entry.
  EXPECT_LT(cards.size(), 30) << "cards only for the rows on screen";
  EXPECT_EQ(labelText(*ui, "records.card0.name"), "R3000");
  EXPECT_EQ(labelText(*ui, "records.card1.name"), "R2999");
  EXPECT_EQ(ui->find("records.card200"), nullptr);

  // At the end the same cards show the last rows, each under its position's name, on screen.
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(bar->maximum());
  ui->settle();
  // Scrolling to the far end must not change the number of cards: they are given new rows rather
  // than added to.
  EXPECT_EQ(list->findChildren<WidgetRecordCard*>().size(), cards.size());
  EXPECT_EQ(ui->find("records.card0"), nullptr);
  EXPECT_EQ(labelText(*ui, "records.card2999.name"), "R1");
  EXPECT_EQ(labelText(*ui, "records.card3000.name"), "tone");
  QWidget* last = ui->find("records.card3000");
  ASSERT_TRUE(last);
  // Cards and viewport share one coordinate system here, so the geometry can be compared with the
  // viewport's rectangle directly.
  EXPECT_TRUE(list->viewport()->rect().contains(last->geometry())) << "the last card is wholly on screen";
  ui->screenshot("records_list_long_end_en");

  // That card opens the viewer for its own entry; the list comes back where it was.
  ASSERT_TRUE(ui->click("records.card3000"));
  auto* viewer = qobject_cast<PageRecord*>(ui->navigator().top());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(fs::path(viewer->getRecordDataFilePath()).filename(), "tone.wav");
  ASSERT_TRUE(ui->click(TitleBar::kBack));
  ui->settle();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(labelText(*ui, "records.card3000.name"), "tone");

  // A search that keeps one entry leaves no card of the long list behind.
  searchFor("R2999");
  EXPECT_EQ(cardNames(), QStringList{"R2999"});
  // One match needs no scrolling, so the bar's range must shrink to nothing, although it stood at
  // the end of 3001 rows before.
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_EQ(ui->find("records.card1"), nullptr);
  EXPECT_EQ(ui->find("records.card3000"), nullptr);
}

// Newest first by the creation time's own conversion, also across the changes of a zone's offset
// (an hour, and half an hour on Lord Howe Island) and for the wall-clock times such a change skips.
TEST_F(RecordsPageTest, NewestFirstAcrossChangesOfTheClocksOffset) {
  const char* saved = std::getenv("TZ");
  // Copied at once, since later changes of the environment may invalidate the pointer. Afterwards
  // saved serves only to tell an unset variable from an empty one.
  const std::string before = saved ? saved : "";
  db->makesureLoaded();
  auto first = testing::toneRecord("tone.wav", 0.5);
  // Every seven minutes over a day around each change, stored in a scrambled order. The times a
  // change back repeats are left out: which of the two moments they name is the C library's guess.
  struct Day {
    // Midnight of the day of a change; the loop below sets the time within that day.
    LocalDateTime date;
    int repeatedFrom, repeatedTo;  // minutes of the day
  } changes[] = {{{2024, 3, 31, 0, 0, 0, 0}, 0, 0},
                 {{2024, 10, 27, 0, 0, 0, 0}, 120, 180},
                 {{2024, 4, 7, 0, 0, 0, 0}, 90, 120},
                 {{2024, 10, 6, 0, 0, 0, 0}, 0, 0}};
  int n = 0;
  for (const auto& [day, repeatedFrom, repeatedTo] : changes) {
    for (int minutes = 0; minutes < 24 * 60; minutes += 7, ++n) {
      // Skips the repeated wall-clock times, such as minutes 120 to 179 of the October day. The
      // counter n still advances in the loop's header, so names have gaps but no duplicates.
      if (minutes >= repeatedFrom && minutes < repeatedTo) continue;
      auto r = std::make_shared<DbRecord>(*first);
      r->name = "R" + std::to_string(n);
      r->createAt = day;
      r->createAt.hour = minutes / 60;
      r->createAt.minute = minutes % 60;
      // Seconds and microseconds vary with n, so the order is also tested on the finer parts of
      // the time.
      r->createAt.second = n % 60;
      r->createAt.microsecond = 1000 * (n % 7);
      db->records.push_back(r);
    }
  }
  // A fixed scramble by a multiplier, without random numbers, so a failure can be repeated with
  // the same order.
  for (size_t i = 0; i < db->records.size(); ++i)
    std::swap(db->records[i], db->records[(i * 7919) % db->records.size()]);
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    // The expected order comes from converting each time in the current zone, paired with its
    // place in the database. The stable sort leaves equal moments in stored order, so the list has
    // to do the same with wall-clock times that fall on one moment.
    std::vector<std::pair<std::chrono::system_clock::time_point, size_t>> expected;
    for (size_t i = 0; i < db->records.size(); ++i) expected.emplace_back(db->records[i]->createAt.toTimePoint(), i);
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Opened anew after the zone has changed, so that the list is sorted under the new rules; the
    // stored entries are the same for both zones.
    open();
    const auto& shown = page->list()->records();
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      ASSERT_EQ(shown[i]->name, db->records[expected[i].second]->name) << "at " << i;
    }
  }
  // The zone belongs to the whole process, so it is put back for the tests that follow, and
  // removed again if it was not set before.
  if (saved) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// A new search shows its newest match first, wherever the list was scrolled to; the viewer's
// return keeps the place.
TEST_F(RecordsPageTest, ANewSearchStartsAtTheTopTheViewerKeepsThePlace) {
  // 5000 entries a second apart, newest last: every third a bench run, the rest field tests.
  constexpr int kEntries = 5000;
  db->makesureLoaded();
  auto first = testing::toneRecord("tone.wav", 0.5);
  for (int i = 1; i <= kEntries; ++i) {
    auto r = std::make_shared<DbRecord>(*first);
    // Every third entry is a bench run, 5000 / 3 = 1666 of them. The newest is number 4998 = 3 *
    // 1666, while the newest of all, 5000, is a field test, so the top row tells which list is
    // showing.
    r->name = (i % 3 == 0 ? "Bench run " : "Field test ") + std::to_string(i);
    r->createAt = offsetTime(testing::recordStart(), 1000 * i);
    db->records.push_back(r);
  }
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    AppLocalizations::setActive(lang);
    open();
    WidgetRecordList* list = page->list();
    QScrollBar* bar = list->verticalScrollBar();
    // Finds the visible card that covers a point just inside the top left corner and reads its
    // name label, which is named after the card's position. This shows what the user sees at the
    // top, independent of the scroll bar's value.
    auto topName = [&] {
      // The card at the top edge of the list.
      for (auto* card : list->findChildren<WidgetRecordCard*>()) {
        if (card->isVisible() && card->geometry().contains(QPoint(20, 10))) {
          return card->findChild<QLabel*>(QStringLiteral("records.card%1.name").arg(card->position()))->text();
        }
      }
      return QStringLiteral("<none>");
    };
    ASSERT_EQ(topName(), "Field test 5000");

    // Scrolled to the end first, so that a search keeping the old place would be noticed.
    bar->setValue(bar->maximum());
    ui->settle();
    searchFor("bench");
    ASSERT_EQ(list->records().size(), kEntries / 3u);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(topName(), "Bench run 4998") << "the newest match first";
    EXPECT_EQ(labelText(*ui, "records.card0.name"), "Bench run 4998");
    ui->screenshot(QStringLiteral("records_search_after_scroll_%1").arg(lang));

    // Partway down the matches, the viewer and back: the same rows.
    bar->setValue(bar->maximum() / 2);
    ui->settle();
    const QString middle = topName();
    // Makes sure that the list really moved; otherwise finding the same row after the viewer would
    // prove nothing.
    ASSERT_NE(middle, "Bench run 4998");
    const int at = bar->value();
    WidgetRecordCard* shown = nullptr;
    for (auto* card : list->findChildren<WidgetRecordCard*>()) {
      if (card->isVisible() && card->geometry().contains(QPoint(20, 10))) shown = card;
    }
    ASSERT_TRUE(shown);
    // The click goes to the card at the top edge by its position, so the viewer is opened from the
    // middle of the matches.
    ASSERT_TRUE(ui->click(QStringLiteral("records.card%1").arg(shown->position())));
    ASSERT_TRUE(qobject_cast<PageRecord*>(ui->navigator().top()));
    ASSERT_TRUE(ui->click(TitleBar::kBack));
    ui->settle();
    EXPECT_EQ(bar->value(), at);
    EXPECT_EQ(topName(), middle);

    // The same text searched again is a new search too.
    searchFor("bench");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(topName(), "Bench run 4998");

    // Back to every record, from the end of the matches.
    bar->setValue(bar->maximum());
    ui->settle();
    searchFor("");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(topName(), "Field test 5000");
  }
}

TEST_F(RecordsPageTest, WhatTheLoadFoundIsToldOnce) {
  struct Case {
    const char* lang;
    const char* keptAside;
    const char* recovered;
    const char* unreadable;
  };
  const Case cases[] = {
      {"en", "The record list could not be read (it is not valid JSON); it was kept aside as ",
       "Recovered from unfinished recordings: ",
       "Unfinished recordings that could not be read stay in the record folder: "},
      {"zh", "无法读取记录列表（它不是有效的 JSON），已另存为 ", "已从未完成的记录中恢复：",
       "无法读取的未完成记录留在记录文件夹中："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    // A list that is no JSON, a recording a crash cut short, and one that holds no WAV data.
    for (const auto& entry : fs::directory_iterator(dataDir())) fs::remove_all(entry.path());
    const fs::path folder = Preference::getRecordDirectory();
    fs::create_directories(folder);
    std::ofstream(Preference::getRecordListFile()) << "{ \"records\": [";
    ASSERT_TRUE(testing::makeTone(folder / "1714558830000-.wav", 1.0));
    std::ofstream(folder / "1714558890000-.wav") << "not a wav file";
    db = std::make_shared<DbRecordFile>();
    open();

    // The readable recording is listed; the one without WAV data gets no card.
    ASSERT_EQ(cardNames().size(), 1);
    const QString recovered = cardNames().front();
    // Three things were found, but one notice is up at a time, so the history holds just the first
    // until its time has passed.
    ASSERT_EQ(ui->notices().history().size(), 1);
    const QString kept = ui->notices().history().back();
    ASSERT_TRUE(kept.startsWith(QString::fromUtf8(c.keptAside))) << kept.toStdString();
    // What follows the fixed text is the path of the set-aside list, taken from the notice itself
    // because the test does not know the name beforehand.
    const fs::path keptPath = kept.mid(QString::fromUtf8(c.keptAside).size()).toStdString();
    EXPECT_TRUE(fs::exists(keptPath)) << keptPath;
    EXPECT_EQ(keptPath.parent_path(), fs::path(Preference::getRecordListFile()).parent_path());
    ui->screenshot(QStringLiteral("records_found_kept_aside_%1").arg(c.lang));
    ui->advance(NotificationBar::kShowTime);
    EXPECT_EQ(ui->notices().history().back(), QString::fromUtf8(c.recovered) + recovered);
    ui->screenshot(QStringLiteral("records_found_recovered_%1").arg(c.lang));
    ui->advance(NotificationBar::kShowTime);
    const QString unreadable = ui->notices().history().back();
    const bool zh = c.lang == std::string("zh");
    // An opening bracket must follow the file name, so a reason is given along with it.
    EXPECT_TRUE(unreadable.startsWith(QString::fromUtf8(c.unreadable) + "1714558890000-.wav" +
                                      QString::fromUtf8(zh ? "（" : " (")))
        << unreadable.toStdString();
    EXPECT_TRUE(unreadable.endsWith(QString::fromUtf8(zh ? "）" : ")")));
    if (zh) {
      // Nothing left in English: only the names of files and records.
      std::vector<std::string> names = testing::kFormatNames;
      names.insert(names.end(), {keptPath.string(), "1714558890000-.wav", recovered.toStdString()});
      for (const QString& notice : ui->notices().history()) {
        EXPECT_EQ(testing::strayLatinWords(notice.toStdString(), names), std::vector<std::string>{})
            << notice.toStdString();
      }
    }
    EXPECT_TRUE(fs::exists(folder / "1714558890000-.wav")) << "left where it is";
    ui->screenshot(QStringLiteral("records_found_unreadable_%1").arg(c.lang));
    ui->advance(NotificationBar::kShowTime);
    EXPECT_EQ(ui->notices().history().size(), 3);

    // Shown again after the same load, the screen says nothing more.
    searchFor("x");
    searchFor("");
    // A second page over the same database. That the findings have been told must therefore be
    // remembered beyond the life of the page that told them.
    auto* again = new RecordsPage(db, RecordServices{});
    ui->navigator().push(again);
    ui->settle();
    ui->advance(NotificationBar::kShowTime);
    EXPECT_EQ(ui->notices().history().size(), 3);
  }
}

// A recovered recording whose list cannot be saved is still listed, and the user hears why the
// list was not saved in the language of the screen.
TEST_F(RecordsPageTest, AListThatCannotBeSavedAfterARecoveryIsToldWhy) {
  const fs::path folder = Preference::getRecordDirectory();
  // Made before the privilege is dropped, as the folder's permissions are tightened inside the
  // body.
  ASSERT_TRUE(testing::makeTone(folder / "1714558830000-.wav", 0.5));
  const std::string failed = testing::runUnprivileged(dataDir(), [&]() -> std::string {
    // The data folder takes no new file; the record folder inside it still does.
    fs::permissions(dataDir(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string why;
    const char* expected[] = {
        "The record list could not be saved (Permission denied); the recovered records are listed again at the "
        "next start",
        "无法保存记录列表（权限不够）；恢复的记录将在下次启动时再次列出"};
    for (int zh = 0; zh < 2; ++zh) {
      AppLocalizations::setActive(zh ? "zh" : "en");
      // A new database repeats the load for each language, and the recovered recording has to turn
      // up both times.
      db = std::make_shared<DbRecordFile>();
      open();
      // The recovery is told as well, so several notices take their turn. Three show times let
      // them all reach the history before it is searched.
      for (int i = 0; i < 3; ++i) ui->advance(NotificationBar::kShowTime);
      if (cardNames().size() != 1) why += "not listed; ";
      if (!ui->notices().history().contains(QString::fromUtf8(expected[zh]))) {
        why += "notices: " + ui->notices().history().join("|").toStdString() + "; ";
      }
      if (zh) ui->screenshot("records_found_list_not_saved_zh");
      // The first load renamed the file; the second finds it again, since the list was not saved.
    }
    return why;
  });
  EXPECT_EQ(failed, "");
}

TEST_F(RecordsPageTest, NoChoiceDoesNothing) {
  open();
  // A list with one empty name, not an empty list: the picker was opened and answered, but no file
  // was chosen.
  picked = {QString()};
  ASSERT_TRUE(ui->click("records.import"));
  EXPECT_EQ(pickerOpened, 1);
  EXPECT_FALSE(ui->dialog("loader.dialog"));
}

TEST_F(RecordsPageTest, TextsInChinese) {
  AppLocalizations::setActive("zh");
  QStringList files;
  for (int i = 1; i <= 2; ++i) files << tone(("z" + std::to_string(i) + ".wav").c_str(), 0.5);
  open();
  EXPECT_EQ(labelText(*ui, TitleBar::kTitle), "记录的数据");
  // The placeholder stays "Search" in Chinese as well, unlike the title and the tooltip around it.
  EXPECT_EQ(qobject_cast<QLineEdit*>(ui->find("records.search"))->placeholderText(), "Search");
  EXPECT_EQ(ui->find("records.import")->toolTip(), "导入wav记录文件");
  WavsLoaderWidget* loader = startImport(files);
  ASSERT_TRUE(loader);
  EXPECT_EQ(ui->dialog("loader.dialog")->windowTitle(), "导入记录");
  EXPECT_EQ(qobject_cast<QAbstractButton*>(ui->find("loader.cancel"))->text(), "取消");
  EXPECT_EQ(labelText(*ui, "loader.progress"), "正在导入...");
  while (loader->processed() < 1) ASSERT_TRUE(ui->scheduler().runOne());
  EXPECT_EQ(labelText(*ui, "loader.progress"), "正在导入... 1/2");
  ui->screenshot("records_import_loading_zh");
  // Cancels through the loader's own method rather than the button; the label must change before
  // any further step runs.
  loader->onCancel();
  EXPECT_EQ(labelText(*ui, "loader.progress"), "正在取消");
  ui->settle();
  EXPECT_EQ(labelText(*ui, "loader.progress"), "已取消");
  ui->screenshot("records_import_cancelled_zh");
  ui->advance(WavsLoaderWidget::kCloseDelay);
  importAll({files[1]});
  ui->screenshot("records_list_zh");
  // Started by hand instead of with importAll(), which would close the dialog before its final
  // Chinese text can be read.
  auto* again = startImport({files[1]});
  ASSERT_TRUE(again);
  ui->settle();
  EXPECT_EQ(labelText(*ui, "loader.progress"), "已完成");
  ui->screenshot("records_import_finished_zh");
}

}  // namespace
}  // namespace quorvane
