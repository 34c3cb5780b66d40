// The record viewer's saves failing on a real full disk (a small tmpfs over the data folder) while
// the program's writer thread holds them: a failure heard after the viewer has gone is told on
// the window's notice in the screen's language, the list shows the entry as records.json holds
// it, and a delete under way cannot be asked for again.
#include <sys/mount.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/engine/record/db_record_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_record.h"
#include "app/ui/manage/page_records.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/records_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/ui_harness.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::UiHarness;

// The checks of one run in its own mount namespace, counted: the child's exit code.
struct Checks {
  int failures = 0;
  void check(bool held, const std::string& what) {
    if (held) return;
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    ++failures;
  }
};

void fillTheDisk(const fs::path& folder) {
  std::ofstream filler(folder / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
}

// The record list with one record, "tone", on a full disk; its viewer open over the list and the
// writer held, so the saves asked for next are still waiting (or held later, by hold()).
class FullDiskViewer {
 public:
  explicit FullDiskViewer(const fs::path& folder, bool holdWriter = true,
                          const std::function<void(DbRecord&)>& prepare = {})
      : folder_(folder) {
    Preference::resetInstance();
    db_ = std::make_shared<DbRecordFile>();
    db_->makesureLoaded();
    auto tone = testing::toneRecord("tone.wav");
    if (prepare) prepare(*tone);
    db_->addRecord(tone);
    listBefore = testing::fileContent(Preference::getRecordListFile());
    fillTheDisk(folder_);
    ui = std::make_unique<UiHarness>();
    ui->window()->resize(420, 800);
    writer_ = std::make_unique<FileWriter>(ui->scheduler());
    FileWriter::setCurrent(writer_.get());
    ui->navigator().push(new Page);
    list = new RecordsPage(db_, RecordServices{});
    ui->navigator().push(list);
    ui->settle();
    ui->click("records.card0");
    viewer = qobject_cast<PageRecord*>(ui->navigator().top());
    if (holdWriter) hold();
  }
  ~FullDiskViewer() {
    gate_.open();
    testing::settleWriter(*writer_, ui->scheduler());
    ui.reset();
    FileWriter::setCurrent(nullptr);
    writer_.reset();
  }
  void hold() { gate_.hold(*writer_); }
  // Lets the held saves run and their results come back (or, not settled, lets the writer go on
  // and leaves its results queued).
  void release(bool settled = true) {
    gate_.open();
    if (!settled) return;
    testing::settleWriter(*writer_, ui->scheduler());
    ui->settle();
  }
  bool enabled(const QString& name) const {
    auto* b = qobject_cast<QAbstractButton*>(ui->find(name));
    return b && b->isEnabled();
  }
  void answer(const QString& button, const QString& dialogText = {}) {
    ui->settle();
    if (!dialogText.isNull()) {
      if (auto* field = qobject_cast<QLineEdit*>(ui->find("dialog.text"))) field->setText(dialogText);
    }
    ui->click(button);
    ui->settle();
  }
  QStringList cardNames() const {
    QStringList names;
    for (int i = 0;; ++i) {
      auto* l = qobject_cast<QLabel*>(ui->find(QStringLiteral("records.card%1.name").arg(i)));
      if (!l) return names;
      names << l->text();
    }
  }
  std::string listNow() const { return testing::fileContent(Preference::getRecordListFile()); }
  size_t entries() const { return db_->records.size(); }
  fs::path recordFile(const std::string& name) const { return fs::path(Preference::getRecordDirectory()) / name; }

  std::unique_ptr<UiHarness> ui;
  RecordsPage* list = nullptr;
  PageRecord* viewer = nullptr;
  std::string listBefore;

 private:
  fs::path folder_;
  std::shared_ptr<DbRecordFile> db_;
  std::unique_ptr<FileWriter> writer_;
  testing::WriterGate gate_;
};

class RecordLateFailures : public testing::ManageScreenTest {};

// Each action is left with Back before its save fails: the viewer is gone when the failure comes.
TEST_F(RecordLateFailures, AreToldOnTheWindowAndTheListShowsWhatTheDiskHolds) {
  struct Case {
    const char* what;
    const char* language;
    std::function<void(FullDiskViewer&)> act;
    QString told;   // the notice's beginning
    QString cause;  // and the cause it carries
  };
  auto rename = [](FullDiskViewer& v) {
    v.ui->click("record.rename");
    v.answer("dialog.ok", "Pump 3");
  };
  auto addMark = [](FullDiskViewer& v) {
    v.ui->click("record.addMark");
    v.answer("dialog.ok");
  };
  auto remove = [](FullDiskViewer& v) {
    v.ui->click("record.delete");
    v.answer("dialog.ok");
  };
  const QString full = "No space left on device";
  const QString fullZh = QString::fromUtf8("设备上没有空间");
  const Case cases[] = {
      {"rename", "en", rename, "The record \"tone\" could not be renamed: ", full},
      {"rename", "zh", rename, QString::fromUtf8("无法重命名记录“tone”："), fullZh},
      {"mark", "en", addMark, "The change of the record \"tone\" could not be saved: ", full},
      {"mark", "zh", addMark, QString::fromUtf8("无法保存记录“tone”的更改："), fullZh},
      {"delete", "en", remove, "The record \"tone\" could not be deleted: ", full},
      {"delete", "zh", remove, QString::fromUtf8("无法删除记录“tone”："), fullZh},
  };
  const fs::path folder = dataDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.language);
    const int answer = testing::inMountNamespace([&]() -> int {
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
      AppLocalizations::setActive(c.language);
      Checks run;
      {
        FullDiskViewer v(folder);
        run.check(v.viewer != nullptr, "the viewer opened");
        if (!v.viewer) return 1;
        c.act(v);
        v.ui->click(TitleBar::kBack);
        v.ui->settle();
        run.check(v.ui->navigator().top() == v.list, "back on the list");
        v.release();
        const QStringList notices = v.ui->notices().history();
        const bool told = std::any_of(notices.begin(), notices.end(),
                                      [&](const QString& n) { return n.startsWith(c.told) && n.contains(c.cause); });
        run.check(told, "told on the window: " + notices.join(" | ").toStdString());
        run.check(v.cardNames() == QStringList{"tone"},
                  "the list shows the stored entry: " + v.cardNames().join(", ").toStdString());
        run.check(v.listNow() == v.listBefore, "records.json as it was");
        run.check(fs::exists(v.recordFile("tone.wav")), "the record's file stays");
        run.check(!fs::exists(v.recordFile("Pump 3.wav")), "no file of the new name");
      }
      AppLocalizations::setActive("en");
      return run.failures;
    });
    if (answer == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(answer, 0);
  }
}

// Rename, then the window closed or a quit signal 50 ms later, while the rename's save still
// waits for the writer: the save fails during the quit's last wait, the window still stands, the
// failure is told on it in the user's language, and the quit ends only once it has been shown.
// The same for a failure heard just before the quit began.
TEST_F(RecordLateFailures, AFailureHeardDuringTheQuitIsToldBeforeItEnds) {
  struct Case {
    const char* language;
    bool signal;        // or the window closed
    bool failedBefore;  // the save failed before the quit, its notice still on screen
    QString told;
  };
  const QString en =
      "The record \"tone\" could not be renamed: the record list could not be saved: No space left on device";
  const QString zh = QString::fromUtf8("无法重命名记录“tone”：无法保存记录列表：设备上没有空间");
  const Case cases[] = {{"en", false, false, en},
                        {"en", true, false, en},
                        {"zh", false, false, zh},
                        {"zh", true, false, zh},
                        {"en", false, true, en}};
  const fs::path folder = dataDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.signal ? ", a quit signal" : ", the window closed") +
                 (c.failedBefore ? ", failed before" : ""));
    const int answer = testing::inMountNamespace([&]() -> int {
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
      AppLocalizations::setActive(c.language);
      Checks run;
      {
        FullDiskViewer v(folder);
        run.check(v.viewer != nullptr, "the viewer opened");
        if (!v.viewer) return 1;
        v.ui->click("record.rename");
        v.answer("dialog.ok", "Pump 3");
        if (c.failedBefore) v.release();
        v.ui->advance(std::chrono::milliseconds(50));
        bool ended = false;
        if (c.signal) {
          v.ui->navigator().shutDownAll([&] { ended = true; });
        } else {
          v.ui->navigator().closeAll([&](bool ok) { ended = ok; });
        }
        v.ui->settle();
        run.check(v.ui->navigator().depth() == 0, "the screens are gone");
        if (!c.failedBefore) {
          run.check(!ended, "the quit waits for the rename's save");
          v.release();
        }
        v.ui->advance(Navigator::kQuitPoll);
        run.check(v.ui->notices().current() == c.told,
                  "told on the window: " + v.ui->notices().history().join(" | ").toStdString());
        run.check(!ended, "the quit waits until it has been shown");
        v.ui->advance(NotificationBar::kShowTime + Navigator::kQuitPoll);
        run.check(ended, "the quit ends once it has been shown");
        run.check(v.listNow() == v.listBefore, "records.json as it was");
        run.check(fs::exists(v.recordFile("tone.wav")), "the record's file stays");
        run.check(!fs::exists(v.recordFile("Pump 3.wav")), "no file of the new name");
      }
      AppLocalizations::setActive("en");
      return run.failures;
    });
    if (answer == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(answer, 0);
  }
}

// An A-B extract whose copy reaches the record folder (a disk of its own) while the list's save
// cannot be written, left with Back before that save is heard: the failure is told on the window.
TEST_F(RecordLateFailures, AnExtractLeftBeforeItsEntryIsSavedIsToldOnTheWindow) {
  struct Case {
    const char* language;
    QString told;
  } cases[] = {{"en", "Extract to Pump part failed"}, {"zh", QString::fromUtf8("提取至 Pump part 失败")}};
  const fs::path folder = dataDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const int answer = testing::inMountNamespace([&]() -> int {
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
      const fs::path records = folder / "records";
      fs::create_directories(records);
      if (::mount("tmpfs", records.c_str(), "tmpfs", 0, "size=8m") != 0) return 77;
      AppLocalizations::setActive(c.language);
      Checks run;
      {
        FullDiskViewer v(folder, false, [](DbRecord& r) {
          r.insertSegment(std::make_shared<DbRecordSegment>("Seg 1", 0.0, 0));
          r.insertSegment(std::make_shared<DbRecordSegment>("Seg 2", 1.0, 48000));
        });
        run.check(v.viewer != nullptr, "the viewer opened");
        if (!v.viewer) return 1;
        v.ui->click("marks.row0");
        v.ui->click("marks.row1");
        v.ui->click("record.extract");
        auto* field = qobject_cast<QLineEdit*>(v.ui->find("extract.name"));
        run.check(field != nullptr, "the extract dialog asks for a name");
        if (!field) return 1;
        field->setText("Pump part");
        v.hold();
        v.ui->click("dialog.ok");
        // The copy runs, and its results are taken one by one until its entry is added; its save's
        // answer stays queued. Then Back, with nothing else run first.
        v.release(false);
        const bool added = v.ui->scheduler().pumpEachUntil([&] {
          QCoreApplication::processEvents();
          return v.entries() == 2;
        });
        run.check(added, "the extract's entry is added");
        auto* back = qobject_cast<QAbstractButton*>(v.ui->find(TitleBar::kBack));
        run.check(back != nullptr, "the viewer's Back");
        if (!back) return 1;
        back->click();
        v.release();
        run.check(v.ui->navigator().top() == v.list, "back on the list");
        const QStringList notices = v.ui->notices().history();
        run.check(notices.contains(c.told), "told on the window: " + notices.join(" | ").toStdString());
      }
      AppLocalizations::setActive("en");
      return run.failures;
    });
    if (answer == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(answer, 0);
  }
}

// Delete pressed while the first delete's save is under way: the button is disabled, the viewer
// stays, and the failure is told on it, naming the record; Delete is usable again afterwards.
TEST_F(RecordLateFailures, ADeleteUnderWayCannotBeAskedAgain) {
  struct Case {
    const char* language;
    QString told;
  } cases[] = {{"en", "The record \"tone\" could not be deleted: No space left on device"},
               {"zh", QString::fromUtf8("无法删除记录“tone”：设备上没有空间")}};
  const fs::path folder = dataDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const int answer = testing::inMountNamespace([&]() -> int {
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
      AppLocalizations::setActive(c.language);
      Checks run;
      {
        FullDiskViewer v(folder);
        if (!v.viewer) return 1;
        run.check(v.enabled("record.delete"), "Delete usable at first");
        v.ui->click("record.delete");
        v.answer("dialog.ok");
        run.check(!v.enabled("record.delete"), "Delete disabled while its save is under way");
        v.viewer->deleteRecord();
        v.ui->settle();
        run.check(!v.ui->dialog("dialog.confirm"), "no second question");
        v.release();
        run.check(v.ui->navigator().top() == v.viewer, "the viewer stays: nothing was deleted");
        run.check(v.ui->notices().history() == QStringList{c.told},
                  "told on the viewer: " + v.ui->notices().history().join(" | ").toStdString());
        run.check(v.enabled("record.delete"), "Delete usable again");
        run.check(v.listNow() == v.listBefore, "records.json as it was");
      }
      AppLocalizations::setActive("en");
      return run.failures;
    });
    if (answer == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(answer, 0);
  }
}

}  // namespace
}  // namespace quorvane
