/*
 * Drives the record viewer page through a headless-style UI harness and checks what a user would
 * see and what ends up on disk. The usual path is that a test makes a tone record, open() puts it
 * in the record list and builds a fresh harness with the page on top, and clicks then run the
 * page's work as the test lets the scheduler go. Results are read back from labels, notices and
 * the record, and for files from python, soxi or sha256sum, so that the program's output is judged
 * by other readers. The fixture shares one record list, one folder opener and the current page
 * between the steps of a test, and the active language and preferences are set globally. A test
 * that opens several records in turn drops the harness or lets open() replace it, after which page
 * points at the new screen.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/engine/record/db_record_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_record.h"
#include "app/ui/measure/widget_wave_overview.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "host/program/plugin_library.h"
#include "tests/app/ui/manage/records_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/immutable_folder.h"
#include "tests/support/latin_words.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui_harness.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::labelText;
using testing::UiHarness;

// Holds the state that the helpers and the tests pass between them. page is a plain pointer into
// the current harness, so the tests stop using it once ui is reset and get a new one from open().
class RecordViewerTest : public testing::ManageScreenTest {
 protected:
  // The data folder is set up before the preferences are reset and the list is loaded, because the
  // list is read from that folder. The list is loaded here so that a test can add records to it
  // before it calls open().
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    db = std::make_shared<DbRecordFile>();
    db->makesureLoaded();
  }
  // Shows a record in a new harness and returns once the page has settled. It can be called many
  // times in one test: record, ui and page are replaced, while db, opener, analyses and closedWith
  // keep what earlier calls left in them.
  PageRecord* open(std::shared_ptr<DbRecord> r) {
    record = std::move(r);
    // Shared pointers compare by identity, so a record that a test added itself, or one that came
    // from a reloaded list, is not added a second time. Two separate records with the same name
    // both go in.
    if (std::find(db->records.begin(), db->records.end(), record) == db->records.end()) db->addRecord(record);
    ui = std::make_unique<UiHarness>();
    ui->window()->resize(420, 900);
    // A plain page lies underneath, so that the viewer is not the bottom page and has something to
    // return to when it closes after a delete.
    ui->navigator().push(new Page);
    RecordServices services;
    services.folderOpener = &opener;
    // Stands in for the analysis screens: it notes the arguments and returns null, so there is no
    // page to open and the viewer stays on top.
    services.openAnalysis = [this](OfflineAnalysis mode, std::shared_ptr<DbRecord> rec, int64_t from,
                                   int64_t to) -> Page* {
      analyses.push_back({mode, rec, from, to});
      return nullptr;
    };
    page = new PageRecord(*db, Preference::instance(), record, services);
    // The callback runs when the page closes. Until then closedWith stays empty, which is how a
    // test tells a page that is still open from one that closed.
    ui->navigator().push(page, [this](PageResult result) { closedWith = result; });
    ui->settle();
    return page;
  }
  // Presses a button without letting posted work run.
  bool press(const QString& name) {
    auto* b = qobject_cast<QAbstractButton*>(ui->find(name));
    // A missing widget, a widget that is no button and a disabled button all give false, so
    // ASSERT_TRUE(press(...)) also proves that the button could be used.
    if (!b || !b->isEnabled()) return false;
    // click() runs the connected handlers before it returns. A progress dialog opened by a handler
    // is therefore already up, while the blocks of work it posted still wait, and the test can
    // look at the state in between.
    b->click();
    return true;
  }
  QSlider* slider(const char* name) const { return qobject_cast<QSlider*>(ui->find(QString::fromLatin1(name))); }
  // Adds a mark through the dialog. A null QString keeps the name the dialog proposes, while an
  // empty but non-null one, as from "", clears the field, so the two are not interchangeable. A
  // failed ASSERT ends this helper but not the calling test.
  void addMarkNamed(const QString& name) {
    ASSERT_TRUE(ui->click("record.addMark"));
    ui->settle();
    auto* field = qobject_cast<QLineEdit*>(ui->find("dialog.text"));
    ASSERT_TRUE(field);
    if (!name.isNull()) field->setText(name);
    ASSERT_TRUE(ui->click("dialog.ok"));
    ui->settle();
  }
  // Reads the name the dialog would give the next mark and cancels, so the number is not used up.
  // ASSERT cannot be used in a function that returns a value, so a missing button or field comes
  // back as a marker text that fails the caller's comparison.
  QString proposal() {
    if (!ui->click("record.addMark")) return "<no button>";
    ui->settle();
    auto* field = qobject_cast<QLineEdit*>(ui->find("dialog.text"));
    QString text = field ? field->text() : QString("<no field>");
    ui->click("dialog.cancel");
    ui->settle();
    return text;
  }

  // The arguments of one call to openAnalysis. from and to are frame numbers; the tests expect 0
  // for from without an A mark and -1 for to without a B mark.
  struct Analysis {
    OfflineAnalysis mode;
    std::shared_ptr<DbRecord> record;
    int64_t from, to;
  };
  std::shared_ptr<DbRecordFile> db;
  std::shared_ptr<DbRecord> record;
  PageRecord* page = nullptr;
  // The page gets the address of this one object at each open(), so folders adds up over all cases
  // of a test. A check that it is empty in a later case therefore covers the earlier cases too.
  // Setting answer to false makes the opening fail.
  testing::RecordingFolderOpener opener;
  std::vector<Analysis> analyses;
  // Two levels: the outer optional says whether the page closed, the inner one whether it closed
  // with a value. Tests check both before they read the value.
  std::optional<PageResult> closedWith;
};

// Gives the record one digital input, replacing any it had, and returns the same object rather
// than a copy. The unit shows in the band line: "m/s^2" gives "Input 1 (m/s^2)", whereas a record
// without inputs shows just "Input 1".
std::shared_ptr<DbRecord> withInput(std::shared_ptr<DbRecord> r, const std::string& unit) {
  CalibrationDigitalInput input;
  input.count = 8388607;
  input.value = 1000;
  input.unit = unit;
  r->velumets = {input};
  return r;
}

TEST_F(RecordViewerTest, TextsOfTheScreenInBothLanguages) {
  struct Case {
    const char* language;
    QString band, position, pageLine, addMark;
    QStringList bottom, tooltips;
  };
  const Case cases[] = {
      {"en",
       "Input 1 (m/s^2)",
       "Position: 10:20:30.000 -  10:20:31.000",
       "Page Size: 1.0 s",
       "Add Mark",
       {"Analysis", "Extract", "Share", "Delete"},
       {"Show analysis options", "Extract from A to B", "Share this record", "Delete this record", "Export", "Rename",
        "Show detail"}},
      {"zh",
       "输入 1 (m/s^2)",
       "位置: 10:20:30.000 -  10:20:31.000",
       "显示长度: 1.0 s",
       "添加标记",
       {"分析", "提取", "分享", "删除"},
       {"选择分析功能", "提取A到B之间的数据", "分享当前记录", "删除当前记录", "导出", "重命名", "详细信息"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    AppLocalizations::setActive(c.language);
    open(withInput(testing::toneRecord("tone.wav"), "m/s^2"));
    EXPECT_EQ(labelText(*ui, TitleBar::kTitle), "tone");
    EXPECT_EQ(labelText(*ui, "record.band"), c.band);
    EXPECT_EQ(labelText(*ui, "record.position"), c.position);
    EXPECT_EQ(labelText(*ui, "record.page"), c.pageLine);
    EXPECT_EQ(qobject_cast<QPushButton*>(ui->find("record.addMark"))->text(), c.addMark);
    EXPECT_FALSE(ui->find("record.tabs")) << "one channel shows no tabs";
    // The order must match the tables above: entries 0 to 3 pair with bottom, which holds four
    // texts, and all seven pair with tooltips. The index check below keeps the last three buttons
    // from reading past the end of bottom.
    const char* names[] = {"record.analysis", "record.extract", "record.share", "record.delete",
                           "record.export",   "record.rename",  "record.detail"};
    for (int i = 0; i < 7; ++i) {
      auto* b = qobject_cast<QToolButton*>(ui->find(names[i]));
      ASSERT_TRUE(b) << names[i];
      if (i < 4) {
        EXPECT_EQ(b->text(), c.bottom[i]);
      }
      EXPECT_EQ(b->toolTip(), c.tooltips[i]);
    }
    ASSERT_TRUE(page->windowView() && page->recordView());
    EXPECT_TRUE(page->windowView()->detailed());
    EXPECT_FALSE(page->recordView()->detailed());
    EXPECT_EQ(page->recordView()->cursorEnd(), 1.0) << "the window is marked on the whole record";
    ui->advance(std::chrono::milliseconds(200));
    ui->screenshot(QStringLiteral("record_viewer_%1").arg(c.language));
    // The harness goes first because its page works on *db by reference; the list is emptied only
    // when no screen shows it any more.
    ui.reset();
    db->records.clear();
  }
}

// Both sliders count milliseconds, but they set the window by different rules. The position slider
// gives start plus page size: 9000 with a 3 s page is 9 to 12, past the end of the 10.5 s record.
// The page slider keeps the start and cuts the end at the position slider's maximum: 4000 at start
// 9 gives a page of 4 s but a window of 9 to 10.
TEST_F(RecordViewerTest, WindowFollowsBothSlidersInWholeMilliseconds) {
  struct Move {
    const char* slider;
    int value;
    double start, end, size;
  };
  struct Case {
    const char* name;
    double seconds;
    int positionMax;
    std::vector<Move> moves;
  };
  // The moves of a case run one after another on the same page, so each row depends on those
  // before it. With a maximum of 0, a page of 2000 shrinks the short record's window to 0 to 0.
  // The last row shows that the page slider works in whole seconds, 7999 becoming 7, and that it
  // pulls the end back from 12 to 10.
  const Case cases[] = {
      {"0.6 s record", 0.6, 0, {{"record.pageSlider", 2000, 0, 0, 2}}},
      {"10.5 s record",
       10.5,
       10000,
       {{"record.positionSlider", 9000, 9, 10, 1},
        {"record.pageSlider", 4000, 9, 10, 4},
        {"record.pageSlider", 3000, 9, 10, 3},
        {"record.positionSlider", 8000, 8, 11, 3},
        {"record.positionSlider", 9000, 9, 12, 3},
        {"record.pageSlider", 7999, 9, 10, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(testing::toneRecord("tone.wav", c.seconds));
    EXPECT_EQ(slider("record.positionSlider")->maximum(), c.positionMax);
    EXPECT_EQ(page->windowStart(), 0);
    EXPECT_EQ(page->windowEnd(), 1) << "the first window is a second even past a short record's end";
    for (const Move& m : c.moves) {
      SCOPED_TRACE(std::string(m.slider) + " " + std::to_string(m.value));
      slider(m.slider)->setValue(m.value);
      ui->settle();
      EXPECT_DOUBLE_EQ(page->windowStart(), m.start);
      EXPECT_DOUBLE_EQ(page->windowEnd(), m.end);
      EXPECT_DOUBLE_EQ(page->pageSize(), m.size);
      EXPECT_DOUBLE_EQ(page->windowView()->endTime(), m.end);
      EXPECT_DOUBLE_EQ(page->recordView()->cursorStart(), m.start);
    }
    ui.reset();
    db->records.clear();
    // Clearing the list leaves the file in place, and the next case makes a tone.wav of another
    // length under the same name.
    fs::remove(fs::path(Preference::getRecordDirectory()) / "tone.wav");
  }
}

TEST_F(RecordViewerTest, ChannelTabsSwitchBandAndBothViews) {
  auto r = testing::toneRecord("tone.wav");
  // The tabs follow the channel count in the record's entry, so setting chs is enough to get them.
  // Indexes count from 0 and labels from 1: tab 1 reads "Input 2" and selects channel 1 in both
  // views.
  r->chs = 2;
  open(r);
  auto* tabs = qobject_cast<QTabBar*>(ui->find("record.tabs"));
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), "Input 2");
  tabs->setCurrentIndex(1);
  ui->settle();
  EXPECT_EQ(page->channel(), 1);
  EXPECT_EQ(labelText(*ui, "record.band"), "Input 2") << "no unit without digital inputs";
  EXPECT_EQ(page->windowView()->channel(), 1);
  EXPECT_EQ(page->recordView()->channel(), 1);
}

TEST_F(RecordViewerTest, AddMarkAtTheWindowStartRefusesATakenFrameAndSaves) {
  open(testing::toneRecord("tone.wav", 4.0));
  // A new mark goes to the start of the window, whatever its end: 2.5 s at 48000 Hz is frame
  // 120000.
  page->setDetailRange(2.5, 3.5);
  EXPECT_EQ(proposal(), "Seg 1");
  // The proposal read just before was cancelled, so this mark still gets "Seg 1" and nextSegId
  // moves to 2 only now.
  addMarkNamed(QString());
  ASSERT_EQ(record->segments.size(), 1u);
  EXPECT_EQ(record->segments[0]->index, 120000);
  EXPECT_EQ(record->segments[0]->name, "Seg 1");
  EXPECT_EQ(record->nextSegId, 2);
  // Reads the list from disk with another program, so the mark must have been written when it was
  // added. Checking the record in memory would not show that.
  const std::string stored = testing::python(
      "import json, sys\nd = json.load(open(sys.argv[1]))\ns = d['records'][0]['segments']\n"
      "print(len(s), s[0]['name'], s[0]['index'], s[0]['time'])",
      "'" + Preference::getRecordListFile() + "'");
  EXPECT_EQ(stored, "1 Seg 1 120000 2.5\n");

  // The window has not moved, so this mark would fall on frame 120000 again. The refusal must
  // leave both the list of marks and the numbering alone.
  addMarkNamed(QString());
  EXPECT_EQ(ui->notices().current(), "Position already exist in marks");
  EXPECT_EQ(record->segments.size(), 1u);
  EXPECT_EQ(record->nextSegId, 2) << "a refused mark does not use up its number";

  // A proposal renamed by the user still uses up its number.
  record->nextSegId = 3;
  page->setDetailRange(1, 2);
  // The dialog proposes "Seg 3" and the typed name replaces it, yet the number counts as used and
  // the next proposal is "Seg 4". At 1 s the mark is frame 48000, ahead of the one at 120000, so
  // it becomes segments[0].
  addMarkNamed("start");
  EXPECT_EQ(proposal(), "Seg 4");
  page->setDetailRange(3, 4);
  addMarkNamed("");
  EXPECT_EQ(record->segments.size(), 2u) << "an empty name adds nothing";
  ASSERT_EQ(record->segments[0]->name, "start") << "kept in frame order";
}

// A window start of 1.001 s is frame 48048 at 48000 Hz and reads .001 in the position line,
// whether the slider or a caller set it; an extract between two such marks holds exactly the
// source's frames between them, as python's wave module reads them.
TEST_F(RecordViewerTest, MarksLandOnTheFrameOfTheDecimalStartAndExtractsHoldTheFramesBetween) {
  open(testing::toneRecord("tone.wav", 4.0));
  // 1001 ms is 1.001 s, and 1.001 times 48000 is 48048. The second mark at 2.003 s is frame 96144,
  // so the extract has to hold 96144 - 48048 = 48096 frames.
  slider("record.positionSlider")->setValue(1001);
  ui->settle();
  EXPECT_EQ(labelText(*ui, "record.position"), "Position: 10:20:31.001 -  10:20:32.001");
  addMarkNamed("a");
  page->setDetailRange(2.003, 3.003);
  EXPECT_EQ(labelText(*ui, "record.position"), "Position: 10:20:32.003 -  10:20:33.003");
  addMarkNamed("b");
  ASSERT_EQ(record->segments.size(), 2u);
  EXPECT_EQ(record->segments[0]->index, 48048);
  EXPECT_DOUBLE_EQ(record->segments[0]->time, 1.001);
  EXPECT_EQ(record->segments[1]->index, 96144);

  // Two clicked rows become A and B, which the extract takes as its first frame and the frame it
  // stops before.
  ui->click("marks.row0");
  ui->click("marks.row1");
  ui->settle();
  ASSERT_TRUE(ui->click("record.extract"));
  ui->settle();
  ASSERT_TRUE(press("dialog.ok"));
  ui->settle();
  ASSERT_EQ(db->records.size(), 2u);
  const fs::path folder = Preference::getRecordDirectory();
  // Compares the frames as bytes, so a shift by a single frame at either end fails even where the
  // count is right.
  const std::string compared = testing::python(
      "import sys, wave\n"
      "s = wave.open(sys.argv[1]); s.setpos(48048); want = s.readframes(96144 - 48048)\n"
      "e = wave.open(sys.argv[2]); got = e.readframes(e.getnframes())\n"
      "print(e.getnframes(), got == want)",
      "'" + (folder / "tone.wav").string() + "' '" + (folder / db->records.back()->dataFile).string() + "'");
  EXPECT_EQ(compared, "48096 True\n");
}

TEST_F(RecordViewerTest, MarksListDrivesTheBandAndDeletingAClearsIt) {
  auto r = testing::toneRecord("tone.wav", 4.0);
  for (int s = 1; s <= 3; ++s)
    r->insertSegment(std::make_shared<DbRecordSegment>("Seg " + std::to_string(s), s, s * 48000));
  // The marks were put in directly and not through the page, so the next free number is set by
  // hand to match the three that exist.
  r->nextSegId = 4;
  open(r);
  // The later mark is clicked first on purpose. A and B follow the time and not the order of the
  // clicks: rows 2 and 0 give A at 1 s and B at 3 s.
  ASSERT_TRUE(ui->click("marks.row2"));
  ui->settle();
  ASSERT_TRUE(ui->click("marks.row0"));
  ui->settle();
  EXPECT_EQ(page->aTime(), 1);
  EXPECT_EQ(page->bTime(), 3);
  EXPECT_EQ(page->recordView()->rangeA(), 1);
  EXPECT_EQ(page->recordView()->rangeB(), 3);
  ui->advance(std::chrono::milliseconds(200));
  ui->screenshot("record_viewer_marks_ab");

  // Rename through the row's menu.
  QAction* rename = nullptr;
  // The actions belong to the row's menu, which is not open, so they are fetched by name and
  // triggered directly. The number in the name is the row's index, and the pointer stays null when
  // no such action exists.
  for (auto* a : page->findChildren<QAction*>("marks.rename1")) rename = a;
  ASSERT_TRUE(rename);
  rename->trigger();
  ui->settle();
  ASSERT_TRUE(ui->dialog("record.markDialog"));
  EXPECT_EQ(ui->dialog("record.markDialog")->windowTitle(), "Rename Mark");
  qobject_cast<QLineEdit*>(ui->find("dialog.text"))->setText("middle");
  ui->click("dialog.ok");
  ui->settle();
  EXPECT_EQ(record->segments[1]->name, "middle");

  // Row 0 is the mark that serves as A. Deleting it must clear A in the record and in the
  // whole-record view, where -1 stands for none, and leave B at 3 s. The remaining marks move up,
  // so "middle" is then segments[0].
  QAction* remove = nullptr;
  for (auto* a : page->findChildren<QAction*>("marks.delete0")) remove = a;
  ASSERT_TRUE(remove);
  remove->trigger();
  ui->settle();
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_FALSE(record->rangeA);
  EXPECT_EQ(page->recordView()->rangeA(), -1);
  EXPECT_EQ(page->recordView()->rangeB(), 3);
  ASSERT_EQ(record->segments.size(), 2u);
  EXPECT_EQ(record->segments[0]->name, "middle");
  EXPECT_EQ(record->segments[1]->name, "Seg 3");
}

TEST_F(RecordViewerTest, AFailedSaveOfAMarkIsShownAndTheMarkStays) {
  open(testing::toneRecord("tone.wav"));
  {
    // Blocks the data folder just while the mark is added; it is released at the end of the block,
    // before the checks.
    testing::BlockedDataDir blocked(dataDir());
    addMarkNamed(QString());
  }
  // The comparison stops after the 11 characters of "Save failed", so the rest of the notice does
  // not matter here. The mark stays in memory although it did not reach the disk.
  EXPECT_EQ(ui->notices().current().left(11), "Save failed");
  EXPECT_EQ(record->segments.size(), 1u);
}

// ---- actions

TEST_F(RecordViewerTest, ExportWritesTheCsvNumpyReadsAndOpensItsFolder) {
  open(testing::toneRecord("tone.wav"));
  // Uses press() so that the progress dialog can be seen before the first block runs; the settle()
  // further down then carries the export to its end.
  ASSERT_TRUE(press("record.export"));
  ASSERT_TRUE(ui->dialog("record.exportDialog"));
  EXPECT_EQ(ui->dialog("record.exportDialog")->windowTitle(), "Export");
  EXPECT_EQ(labelText(*ui, "oper.message"), "Exporting...");
  ui->screenshot("record_export_progress_en");
  ui->settle();
  ui->advance(std::chrono::milliseconds(100));
  EXPECT_FALSE(ui->dialog("record.exportDialog"));
  EXPECT_EQ(ui->notices().current(), "Export success");
  const std::string csv = Preference::getRecordDirectory() + "/tone.csv";
  EXPECT_EQ(page->lastExportPath(), csv);
  ASSERT_EQ(opener.folders.size(), 1u);
  EXPECT_EQ(fs::path(opener.folders[0]), fs::path(Preference::getRecordDirectory()));
  // Two seconds at 48000 Hz make 96000 rows. The sample column must equal the 16-bit samples of
  // the wav exactly, while the times may differ by 1e-9 s because they are decimal text. The
  // header's brackets are empty because this record has no input and so no unit, and each line
  // must end in CR LF.
  const std::string checked = testing::python(R"(
import numpy, sys, wave
raw = open(sys.argv[1], 'rb').read()
lines = raw.split(b'\r\n')
problems = []
if lines[0] != b'Time(s),Ch1()': problems.append('header %r' % lines[0])
rows = [l for l in lines[1:] if l]
if len(rows) != 96000: problems.append('rows %d' % len(rows))
if raw.count(b'\n') != raw.count(b'\r\n'): problems.append('bare line feeds')
a = numpy.loadtxt(rows, delimiter=',')
w = wave.open(sys.argv[2])
s = numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float)
if not numpy.allclose(a[:, 0], numpy.arange(96000) / 48000.0, rtol=0, atol=1e-9): problems.append('times')
if not numpy.array_equal(a[:, 1], s): problems.append('samples')
print('ok' if not problems else '; '.join(problems))
)",
                                              "'" + csv + "' '" + Preference::getRecordDirectory() + "/tone.wav'");
  EXPECT_EQ(checked, "ok\n");
}

TEST_F(RecordViewerTest, UffExportReadsInAnIndependentParser) {
  auto& library = host::PluginLibrary::shared();
  // The library object is shared by the whole process, so it is closed before its path changes,
  // and closed again at the end once the harness is gone, leaving nothing loaded for the next
  // test.
  library.closeForTesting();
  library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  Preference::instance().wavExportFormat = "uff";
  open(testing::toneRecord("tone.wav"));
  ASSERT_TRUE(press("record.export"));
  ui->settle();
  ui->advance(std::chrono::milliseconds(100));
  EXPECT_EQ(ui->notices().current(), "Export success");
  const std::string uff = Preference::getRecordDirectory() + "/tone.uff";
  EXPECT_EQ(page->lastExportPath(), uff);
  // The head of a binary type 58 dataset is text, so the data is split at the first 13 line ends
  // only; the samples may contain the same two bytes by chance. Each sample is a 4-byte float:
  // 96000 frames must declare 384000 bytes, and the abscissa step times 48000 must come to 1. The
  // closing separator has to follow directly after the samples.
  const std::string checked = testing::python(R"(
import numpy, sys, wave
data = open(sys.argv[1], 'rb').read()
w = wave.open(sys.argv[2]); n = w.getnframes()
s = numpy.frombuffer(w.readframes(n), dtype='<i2').astype(numpy.float32)
lines = data.split(b'\r\n', 13)
problems = []
if lines[0] != b'    -1': problems.append('separator')
head = lines[1].decode()
if head[0:7] != '    58b': problems.append('head ' + head)
nbytes = int(head[31:43])
if nbytes != 4 * n: problems.append('bytes %d' % nbytes)
r7 = lines[8].decode()
if int(r7[10:20]) != n or abs(float(r7[43:56]) * 48000 - 1) > 1e-5: problems.append('abscissa ' + r7)
body = lines[13]
if not numpy.array_equal(numpy.frombuffer(body[:nbytes], dtype='<f4'), s): problems.append('samples')
if body[nbytes:] != b'    -1\r\n': problems.append('end %r' % body[nbytes:nbytes + 20])
print('ok' if not problems else '; '.join(problems))
)",
                                              "'" + uff + "' '" + Preference::getRecordDirectory() + "/tone.wav'");
  EXPECT_EQ(checked, "ok\n");
  ui.reset();
  library.closeForTesting();
}

// The disk fills during the export: the screen tells why instead of "Export success", in the
// screen's language and with the system's reason in either format, opens no folder and leaves no
// file of the export behind.
TEST_F(RecordViewerTest, ExportOnAFullDiskShowsTheFailure) {
  auto& library = host::PluginLibrary::shared();
  library.closeForTesting();
  library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  struct Case {
    const char* format;
    const char* language;
    const char* told;
  };
  const Case cases[] = {{"csv", "en", "Cannot export tone_csv.csv: File too large"},
                        {"csv", "zh", "无法导出 tone_csv.csv：文件过大"},
                        {"uff", "en", "Cannot export tone_uff.uff: File too large"},
                        {"uff", "zh", "无法导出 tone_uff.uff：文件过大"}};
  for (const Case& c : cases) {
    const std::string format = c.format;
    SCOPED_TRACE(format + " " + c.language);
    AppLocalizations::setActive(c.language);
    Preference::instance().wavExportFormat = format;
    // Each format has a record name of its own, so the file names in the notices differ as well.
    // The two languages of a format use the same name.
    const std::string name = "tone_" + format;
    open(testing::toneRecord(name + ".wav"));
    {
      // The limit starts after the tone file was written and ends with this block, before the
      // screenshot is saved, as both are files the limit would stop.
      testing::FileSizeLimit full(64);
      if (!full.active()) GTEST_SKIP() << "no file size limit can be set";
      ASSERT_TRUE(press("record.export"));
      ui->settle();
      ui->advance(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(ui->dialog("record.exportDialog"));
    // Every case has a new harness and thus an empty history, so exactly one notice means that the
    // failure was told once and no success was told beside it.
    const QStringList notices = ui->notices().history();
    ASSERT_EQ(notices.size(), 1) << notices.join("|").toStdString();
    EXPECT_EQ(notices[0], QString::fromUtf8(c.told));
    EXPECT_TRUE(opener.folders.empty());
    EXPECT_EQ(page->lastExportPath(), "");
    ui->screenshot(QString("record_export_full_disk_") + c.format + "_" + c.language);
    // Only the records' wav files may be left: a partial export or a working file under any other
    // extension fails here.
    for (const auto& entry : fs::directory_iterator(Preference::getRecordDirectory())) {
      EXPECT_EQ(entry.path().extension(), ".wav") << entry.path();
    }
    ui.reset();
    AppLocalizations::setActive("en");
  }
  library.closeForTesting();
}

// The record file is cut after the export's first block (another program, a stick pulled out
// half way): the screen tells it in the user's language, naming the export and the record file,
// and an earlier export stays as it was.
TEST_F(RecordViewerTest, ExportOfARecordFileCutMeanwhileShowsTheFailure) {
  const struct {
    const char* language;
    QString start;
  } cases[] = {
      {"en", "Cannot export tone.csv: the record file tone.wav became shorter while it was read"},
      {"zh", "无法导出 tone.csv：记录文件 tone.wav 在读取期间变短了"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    AppLocalizations::setActive(c.language);
    open(testing::toneRecord("tone.wav"));
    const fs::path records = Preference::getRecordDirectory();
    // Stands for the result of an earlier export. It must survive byte for byte, which shows that
    // a failing export does not write over the target while it works.
    std::ofstream(records / "tone.csv") << "an earlier export\r\n";
    ASSERT_TRUE(press("record.export"));
    ASSERT_TRUE(ui->scheduler().runOne());  // the first block
    ASSERT_TRUE(page->exporter() && page->exporter()->running());
    // Runs between two blocks, while the export is still busy. The file shrinks to a quarter, so
    // the export meets the end of the file long before the frames it counted on.
    fs::resize_file(records / "tone.wav", fs::file_size(records / "tone.wav") / 4);
    ui->settle();
    ui->advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(ui->dialog("record.exportDialog"));
    const QStringList notices = ui->notices().history();
    ASSERT_EQ(notices.size(), 1) << notices.join("|").toStdString();
    EXPECT_TRUE(notices[0].startsWith(c.start)) << notices[0].toStdString();
    if (std::string(c.language) == "zh") {
      // Any Latin word besides the two file names would mean that part of a Chinese notice was
      // left in English.
      EXPECT_EQ(testing::strayLatinWords(notices[0].toStdString(), {"tone.csv", "tone.wav"}),
                std::vector<std::string>{});
    }
    ui->screenshot(QString("record_export_source_cut_") + c.language);
    EXPECT_TRUE(opener.folders.empty());
    EXPECT_EQ(page->lastExportPath(), "");
    EXPECT_EQ(fileBytes(records / "tone.csv"), "an earlier export\r\n");
    for (const auto& entry : fs::directory_iterator(records)) {
      EXPECT_TRUE(entry.path().filename() == "tone.wav" || entry.path().filename() == "tone.csv") << entry.path();
    }
    ui.reset();
    // The cut file must not serve the next language, which needs a whole tone.wav to start from.
    fs::remove(records / "tone.wav");
  }
  AppLocalizations::setActive("en");
}

// The viewer's failures name the user's record and give the system's cause in the screen's
// language: a record file moved away, and a record folder that takes no new file and no rename
// (as after chattr +i). No English text and no file name the user never chose reaches the screen.
TEST_F(RecordViewerTest, FailuresNameTheRecordAndTheCauseInTheScreensLanguage) {
  const fs::path folder = Preference::getRecordDirectory();
  // Returns an empty string when the notice is right and otherwise every reason it is wrong, so
  // that one failed comparison shows both the wrong text and the stray words. The allowed words
  // are the record's name and its export, so a raw wav file name in a Chinese notice is reported.
  auto checked = [](const QString& notice, const char* language, const std::string& expected) -> std::string {
    std::string why;
    if (notice.toStdString() != expected) why += "notice \"" + notice.toStdString() + "\"; ";
    if (std::string(language) == "zh" &&
        !testing::strayLatinWords(notice.toStdString(), {"tone", "tone.csv"}).empty()) {
      why += "Latin words in \"" + notice.toStdString() + "\"; ";
    }
    return why;
  };
  for (const char* language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    AppLocalizations::setActive(language);
    const bool zh = std::string(language) == "zh";
    // The record's file moved away: the waveform views cannot open it.
    auto moved = testing::toneRecord("tone.wav", 2.0);
    // The tone is made first, since making it writes the file; the move then leaves an entry in
    // the list whose file is missing when the page opens.
    fs::rename(folder / "tone.wav", dataDir() / "tone.wav");
    open(moved);
    ui->settle();
    ASSERT_FALSE(ui->notices().history().isEmpty());
    EXPECT_EQ(checked(ui->notices().history().back(), language,
                      zh ? "记录“tone”的文件无法打开：没有那个文件或目录"
                         : "The file of the record \"tone\" cannot be opened: No such file or directory"),
              "");
    // Two turns of the notice bar give a second, queued notice the time to appear. Without the
    // wait a repeated message could go unseen by the count below.
    ui->advance(2 * NotificationBar::kShowTime);
    EXPECT_EQ(ui->notices().history().count(ui->notices().history().back()), 1)
        << "told once, though both waveform views fail";
    ui->screenshot(QStringLiteral("record_file_moved_%1").arg(language));
    ui.reset();
    db->records.clear();
    fs::rename(dataDir() / "tone.wav", folder / "tone.wav");
  }

  // A record folder that refuses every change, as after chattr +i.
  for (const char* language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    AppLocalizations::setActive(language);
    const bool zh = std::string(language) == "zh";
    auto r = testing::toneRecord("tone.wav", 2.0);
    r->insertSegment(std::make_shared<DbRecordSegment>("a", 0.5, 24000));
    r->insertSegment(std::make_shared<DbRecordSegment>("b", 1.0, 48000));
    open(r);
    ui->click("marks.row0");
    ui->click("marks.row1");
    ui->settle();
    // Placed after the tone was written and the page opened, because nothing can be created in the
    // folder from here on. It is undone at the end of each pass, so the next language can write
    // its tone again.
    testing::ImmutableFolder immutable(folder);
    if (!immutable.active()) GTEST_SKIP() << "the file system cannot make a folder immutable here";
    // Opening the record and choosing the marks may already have told something, so the notices of
    // the three actions are counted from here.
    const qsizetype before = ui->notices().history().size();
    // Each notice has its turn on the bar before the next action.
    const auto told = [&](qsizetype n) {
      ui->advance(NotificationBar::kShowTime);
      const QStringList all = ui->notices().history();
      return all.size() > before + n ? all[before + n] : "<told: " + all.join("|") + ">";
    };

    ASSERT_TRUE(press("record.export"));
    ui->settle();
    ui->advance(std::chrono::milliseconds(100));
    EXPECT_EQ(checked(told(0), language,
                      zh ? "无法导出 tone.csv：无法在记录文件夹中创建文件：不允许的操作"
                         : "Cannot export tone.csv: no file can be created in the record folder: Operation not "
                           "permitted"),
              "");

    ASSERT_TRUE(ui->click("record.rename"));
    ui->settle();
    qobject_cast<QLineEdit*>(ui->find("dialog.text"))->setText("run7");
    ASSERT_TRUE(ui->click("dialog.ok"));
    ui->settle();
    EXPECT_EQ(checked(told(1), language,
                      zh ? "无法重命名记录“tone”：不允许的操作"
                         : "The record \"tone\" could not be renamed: Operation not permitted"),
              "");
    // A refused rename must leave the name and the file name as a pair; changing just one would
    // make the entry point at a file that does not exist.
    EXPECT_EQ(record->name, "tone");
    EXPECT_EQ(record->dataFile, "tone.wav");

    // Needs the marks A and B chosen above, as without a mark no extract dialog opens.
    ASSERT_TRUE(ui->click("record.extract"));
    ui->settle();
    ASSERT_TRUE(press("dialog.ok"));
    ui->settle();
    EXPECT_EQ(checked(told(2), language,
                      zh ? "无法提取记录“tone”：不允许的操作"
                         : "The record \"tone\" could not be extracted: Operation not permitted"),
              "");
    ui->screenshot(QStringLiteral("record_folder_immutable_%1").arg(language));
    ui.reset();
    db->records.clear();
  }
}

// Only the last extension of the file name is replaced, in either letter case: a.b.wav becomes
// a.b.csv. The dot in the folder sub.x is no extension, so sub.x/rec gains .csv. A path that
// leaves the record folder, also by way of "..", keeps just its file name.
TEST_F(RecordViewerTest, ExportTargetsReplaceTheExtensionInsideTheRecordFolder) {
  struct Case {
    std::string source;
    bool uff;
    std::string target;
  };
  const std::string d = Preference::getRecordDirectory();
  const Case cases[] = {
      {d + "/rec.wav", false, d + "/rec.csv"},
      {d + "/REC.WAV", false, d + "/REC.csv"},
      {d + "/rec.wav", true, d + "/rec.uff"},
      {d + "/sub.x/rec", false, d + "/sub.x/rec.csv"},
      {d + "/a.b.wav", false, d + "/a.b.csv"},
      // A record kept elsewhere exports into the record folder, never beside itself.
      {"/elsewhere/rec.wav", false, d + "/rec.csv"},
      {d + "/../rec.wav", true, d + "/rec.uff"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageRecord::exportTargetFor(c.source, c.uff), c.target) << c.source;
}

TEST_F(RecordViewerTest, UpperCaseRecordExportsBesideItselfUntouched) {
  auto r = testing::toneRecord("REC.WAV");
  open(r);
  const fs::path wav = fs::path(Preference::getRecordDirectory()) / "REC.WAV";
  // Kept to show that the export wrote REC.csv and did not touch its source, whose extension is in
  // upper case.
  const std::string before = fileBytes(wav);
  ASSERT_TRUE(ui->click("record.export"));
  ui->settle();
  ui->advance(std::chrono::milliseconds(100));
  EXPECT_EQ(ui->notices().current(), "Export success");
  EXPECT_TRUE(fs::exists(fs::path(Preference::getRecordDirectory()) / "REC.csv"));
  EXPECT_EQ(fileBytes(wav), before);
}

TEST_F(RecordViewerTest, CancelledExportLeavesAnEarlierExportWhole) {
  open(testing::toneRecord("tone.wav"));
  const fs::path csv = fs::path(Preference::getRecordDirectory()) / "tone.csv";
  std::ofstream(csv) << "an earlier export\r\n";
  ASSERT_TRUE(press("record.export"));
  ASSERT_TRUE(ui->scheduler().runOne());  // the first block
  ASSERT_TRUE(page->exporter() && page->exporter()->running());
  // The cancel is taken note of at once, but the export stops when its next block would run. Until
  // then the dialog stays open with the message changed and the button disabled, so it cannot be
  // pressed twice.
  ASSERT_TRUE(press("oper.cancel"));
  EXPECT_EQ(labelText(*ui, "oper.message"), "Cancelling");
  EXPECT_FALSE(ui->find("oper.cancel")->isEnabled());
  ui->settle();
  ui->advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(ui->dialog("record.exportDialog"));
  // A cancel is the user's own wish, so neither success nor failure is told and no folder opens.
  EXPECT_TRUE(ui->notices().history().isEmpty()) << ui->notices().history().join("|").toStdString();
  EXPECT_TRUE(opener.folders.empty());
  EXPECT_EQ(fileBytes(csv), "an earlier export\r\n");
  for (const auto& entry : fs::directory_iterator(Preference::getRecordDirectory())) {
    EXPECT_TRUE(entry.path().filename() == "tone.wav" || entry.path().filename() == "tone.csv") << entry.path();
  }
}

// As the program runs it, the export's blocks on the writer thread: the UI thread has run none of
// them when Cancel is pressed, "Cancelling" shows at once, and the dialog closes once the writer
// has stopped before its next block, with nothing told and the earlier export whole.
TEST_F(RecordViewerTest, CancelOfAnExportOnTheWriterThread) {
  const struct {
    const char* language;
    QString cancelling;
  } cases[] = {{"en", "Cancelling"}, {"zh", "正在取消"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    AppLocalizations::setActive(c.language);
    open(testing::toneRecord("tone.wav", 3.0));
    const fs::path csv = fs::path(Preference::getRecordDirectory()) / "tone.csv";
    std::ofstream(csv) << "an earlier export\r\n";
    // Made inside the loop, because it holds on to the scheduler of this pass's harness and must
    // be gone before open() replaces that harness in the next one.
    FileWriter writer(ui->scheduler());
    FileWriter::setCurrent(&writer);
    ASSERT_TRUE(press("record.export"));
    writer.waitIdle();  // the open and the first block
    ASSERT_TRUE(page->exporter() && page->exporter()->running());
    EXPECT_GT(page->exporter()->progress(), 0.0) << "a block was written without the UI thread";
    ASSERT_TRUE(press("oper.cancel"));
    EXPECT_EQ(labelText(*ui, "oper.message"), c.cancelling);
    // Both sides have to run to the end here, the writer thread and the work waiting on the UI
    // scheduler, as the dialog closes only after the writer has stopped.
    testing::settleWriter(writer, ui->scheduler());
    ui->advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(ui->dialog("record.exportDialog"));
    EXPECT_TRUE(ui->notices().history().isEmpty()) << ui->notices().history().join("|").toStdString();
    EXPECT_EQ(fileBytes(csv), "an earlier export\r\n");
    for (const auto& entry : fs::directory_iterator(Preference::getRecordDirectory())) {
      EXPECT_TRUE(entry.path().filename() == "tone.wav" || entry.path().filename() == "tone.csv") << entry.path();
    }
    // The current writer is a local object, so it is withdrawn before it goes out of scope;
    // otherwise later file work would find a pointer to a destroyed writer.
    FileWriter::setCurrent(nullptr);
    fs::remove(csv);
  }
  AppLocalizations::setActive("en");
}

TEST_F(RecordViewerTest, ShareOpensTheRecordFolderOrSaysItCannot) {
  open(testing::toneRecord("tone.wav"));
  ASSERT_TRUE(ui->click("record.share"));
  ASSERT_EQ(opener.folders.size(), 1u);
  EXPECT_EQ(fs::path(opener.folders[0]), fs::path(Preference::getRecordDirectory()));
  // From here on the opener reports failure, and the page must say so instead of staying silent.
  opener.answer = false;
  ASSERT_TRUE(ui->click("record.share"));
  EXPECT_EQ(ui->notices().current(), "Can't share this file on current platform");
}

TEST_F(RecordViewerTest, RenameMovesTheFileAndRefusesBlankNames) {
  auto other = testing::toneRecord("other.wav");
  // Added before tone is opened, so other is entry 0 and tone entry 1 in the stored list. The
  // check of document() further down relies on that order.
  db->addRecord(other);
  open(testing::toneRecord("tone.wav"));
  auto rename = [&](const QString& text) {
    ASSERT_TRUE(ui->click("record.rename"));
    ui->settle();
    ASSERT_TRUE(ui->dialog("record.renameDialog"));
    EXPECT_FALSE(ui->find("dialog.cancel")) << "the rename dialog has OK only";
    qobject_cast<QLineEdit*>(ui->find("dialog.text"))->setText(text);
    ASSERT_TRUE(ui->click("dialog.ok"));
    ui->settle();
  };
  const fs::path folder = Preference::getRecordDirectory();
  // The old name, an empty one and one made of spaces are all accepted by the dialog but change
  // nothing. A file called ".wav" or one of blanks must not come about.
  for (const QString& unchanged : {QString("tone"), QString(""), QString("   ")}) {
    rename(unchanged);
    EXPECT_EQ(record->name, "tone") << unchanged.toStdString();
    EXPECT_EQ(record->dataFile, "tone.wav");
  }
  rename("run1");
  EXPECT_EQ(record->name, "run1");
  EXPECT_EQ(record->dataFile, "run1.wav");
  EXPECT_TRUE(fs::exists(folder / "run1.wav"));
  EXPECT_FALSE(fs::exists(folder / "tone.wav"));
  EXPECT_EQ(labelText(*ui, TitleBar::kTitle), "run1");
  EXPECT_EQ(db->document()["records"][1]["dataFile"], "run1.wav");

  // The second record of that name takes the next free file name.
  ui.reset();
  open(other);
  // run1.wav belongs to the first record by now, so a 2 is added to the name and the file becomes
  // run12.wav. An existing recording must not be replaced by a rename.
  rename("run1");
  EXPECT_EQ(other->dataFile, "run12.wav");
  EXPECT_TRUE(fs::exists(folder / "run12.wav"));
}

TEST_F(RecordViewerTest, DetailDialogLines) {
  auto r = withInput(testing::toneRecord("tone.wav"), "m/s^2");
  open(r);
  ASSERT_TRUE(ui->click("record.detail"));
  ui->settle();
  ASSERT_TRUE(ui->dialog("record.detailDialog"));
  EXPECT_EQ(ui->dialog("record.detailDialog")->windowTitle(), "tone");
  // Pairs each widget with its text. The stop time is the start plus the 2 s of the tone, and the
  // start and stop have a line break between date and time. The sensitivity label has one line per
  // input, each closed by a line break, hence the trailing one.
  const std::pair<const char*, QString> lines[] = {
      {"detail.nameLabel", "Name:"},
      {"detail.name", "tone"},
      {"detail.sensor", "Sensor A"},
      {"detail.start", "2024-05-01\n10:20:30"},
      {"detail.stop", "2024-05-01\n10:20:32"},
      {"detail.length", "00:00:02"},
      {"detail.freq", "48000 Hz"},
      {"detail.freqLabel", "Sample Frequency:"},
      {"detail.sens", QString::fromStdString(r->velumets[0].toString()) + "\n"},
  };
  for (const auto& [name, text] : lines) EXPECT_EQ(labelText(*ui, name), text) << name;
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_FALSE(ui->dialog("record.detailDialog"));
}

TEST_F(RecordViewerTest, AnalysisOpensTheChosenScreenWithTheMarkedFrames) {
  auto r = testing::toneRecord("tone.wav", 4.0);
  for (int s = 1; s <= 3; ++s)
    r->insertSegment(std::make_shared<DbRecordSegment>("Seg " + std::to_string(s), s, s * 48000));
  open(r);
  struct Case {
    const char* choice;
    std::shared_ptr<DbRecordSegment> a, b;
    OfflineAnalysis mode;
    int64_t from, to;
  };
  // The marks become frame numbers. With A on the first mark and B on the third, the range is
  // 48000 to 144000; without A it starts at 0, and without B it is passed as -1. The acoustic and
  // vibration choices must also arrive as the matching mode.
  const Case cases[] = {
      {"analysis.vibration", nullptr, nullptr, OfflineAnalysis::vibration, 0, -1},
      {"analysis.acoustic", r->segments[0], r->segments[2], OfflineAnalysis::acoustic, 48000, 144000},
      {"analysis.vibration", nullptr, r->segments[1], OfflineAnalysis::vibration, 0, 96000},
  };
  for (const Case& c : cases) {
    // Set on the record itself after the page opened, so the page has to read A and B at the
    // moment an analysis is chosen and not keep a copy from opening.
    record->rangeA = c.a;
    record->rangeB = c.b;
    analyses.clear();
    ASSERT_TRUE(ui->click("record.analysis"));
    ui->settle();
    ASSERT_TRUE(ui->dialog("record.analysisDialog"));
    EXPECT_EQ(ui->dialog("record.analysisDialog")->windowTitle(), "Select Analysis Mode");
    ASSERT_TRUE(ui->click(c.choice));
    ui->settle();
    ASSERT_EQ(analyses.size(), 1u);
    EXPECT_EQ(analyses[0].mode, c.mode);
    EXPECT_EQ(analyses[0].record, record);
    EXPECT_EQ(analyses[0].from, c.from);
    EXPECT_EQ(analyses[0].to, c.to);
  }
  analyses.clear();
  ASSERT_TRUE(ui->click("record.analysis"));
  ui->settle();
  ASSERT_TRUE(ui->click("dialog.cancel"));
  ui->settle();
  EXPECT_TRUE(analyses.empty());
  EXPECT_EQ(ui->navigator().top(), page) << "no analysis screen built: nothing opens";
}

TEST_F(RecordViewerTest, ExtractCopiesAToBIntoANewRecordOrNothingWhenCancelled) {
  auto r = testing::toneRecord("tone.wav", 2.0);
  r->insertSegment(std::make_shared<DbRecordSegment>("Seg 1", 0.0, 0));
  r->insertSegment(std::make_shared<DbRecordSegment>("Seg 2", 1.0, 48000));
  open(r);
  ASSERT_TRUE(ui->click("record.extract"));
  ui->settle();
  EXPECT_FALSE(ui->dialog("record.extractDialog")) << "neither A nor B: nothing";
  ui->click("marks.row0");
  ui->click("marks.row1");
  ui->settle();
  const fs::path folder = Preference::getRecordDirectory();
  // Counts every entry of the folder, hidden ones included, so a working file left by either run
  // would also be noticed.
  auto files = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };

  // The cancelled run comes first, so that anything it left behind would show in the counts after
  // the second. A and B stay chosen in between, and both runs offer the same range and name.
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "completed");
    ASSERT_TRUE(ui->click("record.extract"));
    ui->settle();
    ASSERT_TRUE(ui->dialog("record.extractDialog"));
    EXPECT_EQ(labelText(*ui, "extract.from"), "From: Seg 1 (2024-05-01 10:20:30)");
    EXPECT_EQ(labelText(*ui, "extract.to"), "To: Seg 2 (2024-05-01 10:20:31)");
    EXPECT_EQ(qobject_cast<QLineEdit*>(ui->find("extract.name"))->text(), "New Record");
    if (!cancel) ui->screenshot("record_extract_dialog_en");
    ASSERT_TRUE(press("dialog.ok"));
    ASSERT_TRUE(ui->dialog("record.extractProgress"));
    if (cancel) {
      // Pressed before any posted work has run, so no frame has been copied yet and no file may
      // remain. A cancel in the middle of the copying is a different case and keeps its part.
      ASSERT_TRUE(press("extract.cancel"));
    }
    ui->settle();
    EXPECT_FALSE(ui->dialog("record.extractProgress"));
  }
  ASSERT_EQ(db->records.size(), 2u) << "the cancelled extraction added nothing";
  EXPECT_EQ(files(), 2) << "the source and the one extraction";
  EXPECT_EQ(ui->notices().history(), QStringList{"Extract to New Record success"});
  const auto added = db->records.back();
  EXPECT_EQ(added->name, "New Record");
  EXPECT_EQ(fs::path(added->dataFile).filename().string(), added->dataFile) << "stored by its name";
  EXPECT_EQ(added->start, testing::recordStart());
  // The new record's times come from the marks: A at 0 s keeps the original start, and B at 1 s
  // puts the stop exactly one second later, which is also the 48000 frames that soxi counts.
  EXPECT_EQ(added->stop.toTimePoint() - added->start.toTimePoint(), std::chrono::seconds(1));
  EXPECT_EQ(added->freq, 48000);
  const auto frames = testing::commandOutput("soxi -s '" + (folder / added->dataFile).string() + "'");
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, "48000\n");
}

// Enter in the name field confirms the extraction with the typed name, as OK does.
TEST_F(RecordViewerTest, EnterInTheExtractNameFieldMeansOk) {
  auto r = testing::toneRecord("tone.wav", 2.0);
  r->insertSegment(std::make_shared<DbRecordSegment>("Seg 1", 0.5, 24000));
  open(r);
  ui->click("marks.row0");
  ui->settle();
  ASSERT_TRUE(ui->click("record.extract"));
  ui->settle();
  auto* field = qobject_cast<QLineEdit*>(ui->find("extract.name"));
  ASSERT_TRUE(field);
  field->setText("Typed");
  // The key goes to the field and not to the OK button, so the dialog itself must treat it as a
  // confirmation.
  QTest::keyClick(field, Qt::Key_Return);
  ui->settle();
  EXPECT_FALSE(ui->dialog("record.extractDialog"));
  ASSERT_EQ(db->records.size(), 2u) << "Enter extracted";
  EXPECT_EQ(db->records.back()->name, "Typed");
  EXPECT_EQ(ui->notices().history(), QStringList{"Extract to Typed success"});
}

// A long range is copied a block per task: a cancel pressed while it copies stops it at the next
// block, and a disk that fills is told. Either way no record is added, and the first block, copied
// before the stop, stays in the records folder as a file that declares just that block.
TEST_F(RecordViewerTest, ExtractionStoppedMidwayAddsNothingAndKeepsTheFramesCopied) {
  enum class Stop { cancel, fullDisk };
  for (Stop stop : {Stop::cancel, Stop::fullDisk}) {
    SCOPED_TRACE(stop == Stop::cancel ? "cancelled" : "disk full");
    // 4 s at 48000 Hz are 192000 frames. In blocks of 65536 that makes two full blocks and a rest
    // of 60928, so there is work left after the first. The names differ because the files of the
    // first pass stay in the folder.
    auto r = testing::toneRecord(stop == Stop::cancel ? "long_a.wav" : "long_b.wav", 4.0);  // 3 blocks
    r->insertSegment(std::make_shared<DbRecordSegment>("Seg 1", 0.0, 0));
    open(r);
    ui->click("marks.row0");  // A alone: from A to the end
    ui->settle();
    const size_t records = db->records.size();
    const fs::path folder = Preference::getRecordDirectory();
    // The record files: the extract's note beside its target is hidden, and gone once it stops.
    auto files = [&] {
      return std::count_if(fs::directory_iterator(folder), fs::directory_iterator(),
                           [](const fs::directory_entry& e) { return !e.path().filename().string().starts_with('.'); });
    };
    // All counts are taken relative to this point, since the list and the folder still hold what
    // the pass before left there.
    const auto filesBefore = files();
    std::set<fs::path> before;
    for (const auto& entry : fs::directory_iterator(folder)) before.insert(entry.path());
    ASSERT_TRUE(ui->click("record.extract"));
    ui->settle();
    {
      // The samples are 16-bit mono, so a block is 131072 bytes. A limit of 200000 lets the first
      // block through with the file's header and stops the second, which would need over 262144.
      // The cancelled pass runs without a limit.
      testing::FileSizeLimit limit(stop == Stop::fullDisk ? 200000 : RLIM_INFINITY);
      if (!limit.active()) GTEST_SKIP() << "no file size limit can be set";
      ASSERT_TRUE(press("dialog.ok"));
      ASSERT_TRUE(ui->dialog("record.extractProgress"));
      if (stop == Stop::cancel) {
        // Runs single tasks until one block has been copied, as some tasks may come before it. The
        // bound of 20 keeps a broken extraction from looping for ever; the checks after the loop
        // then fail.
        for (int i = 0; i < 20 && !(page->extraction() && page->extraction()->progress() > 0); ++i) {
          ui->scheduler().runOne();
        }
        ASSERT_TRUE(page->extraction());
        EXPECT_TRUE(page->extraction()->running()) << "one block copied, more to come";
        EXPECT_GT(page->extraction()->progress(), 0.0);
        EXPECT_LT(page->extraction()->progress(), 1.0);
        EXPECT_EQ(files(), filesBefore + 1) << "the copy so far";
        ui->screenshot("record_extract_midway_en", ui->dialog("record.extractProgress"));
        ASSERT_TRUE(press("extract.cancel"));
        EXPECT_TRUE(ui->dialog("record.extractProgress")) << "open until the copy has stopped";
      }
      // Has to stay inside the limit's scope, because the second block is written here and must
      // meet the full disk.
      ui->settle();
    }
    EXPECT_FALSE(ui->dialog("record.extractProgress"));
    EXPECT_EQ(db->records.size(), records);
    ASSERT_EQ(files(), filesBefore + 1) << "the part copied stays";
    for (const auto& entry : fs::directory_iterator(folder)) {
      // Skips what was there before, which leaves the one new file. It must declare 65536 frames,
      // the single block it holds, and not the length that was planned.
      if (before.count(entry.path())) continue;
      const auto frames = testing::commandOutput("soxi -s '" + entry.path().string() + "'");
      ASSERT_TRUE(frames) << "sox reads the part copied";
      EXPECT_EQ(*frames, "65536\n");
    }
    const QStringList notices = ui->notices().history();
    if (stop == Stop::cancel) {
      EXPECT_TRUE(notices.isEmpty()) << notices.join("|").toStdString();
    } else {
      ASSERT_EQ(notices.size(), 1) << notices.join("|").toStdString();
      EXPECT_TRUE(notices[0].endsWith(" could not be extracted: File too large")) << notices[0].toStdString();
      ui->screenshot("record_extract_full_disk_en");
    }
    ui.reset();
  }
}

// Two extractions in one millisecond: the second is named after the next millisecond, never with
// the "-2" a finished recording's name may carry, so what a cancel (or a crash) leaves of it is
// never taken for a recording when the list loads again.
TEST_F(RecordViewerTest, AnExtractLeftByACancelIsNeverListedByTheNextLoad) {
  auto r = testing::toneRecord("long_a.wav", 4.0);  // 3 blocks
  r->insertSegment(std::make_shared<DbRecordSegment>("Seg 1", 0.0, 0));
  open(r);
  ui->click("marks.row0");
  ui->settle();
  const size_t records = db->records.size();
  ASSERT_TRUE(ui->click("record.extract"));
  ui->settle();
  ASSERT_TRUE(press("dialog.ok"));
  ui->settle();
  ASSERT_EQ(db->records.size(), records + 1) << "the first one completes";
  const std::string completed = db->records.back()->dataFile;

  ASSERT_TRUE(ui->click("record.extract"));
  ui->settle();
  ASSERT_TRUE(press("dialog.ok"));
  // Lets the second extraction copy its first block, so that the cancel leaves a file behind. A
  // cancel before that would leave nothing for the next load to find.
  for (int i = 0; i < 20 && !(page->extraction() && page->extraction()->progress() > 0); ++i) {
    ui->scheduler().runOne();
  }
  ASSERT_TRUE(press("extract.cancel"));
  ui->settle();
  ASSERT_EQ(db->records.size(), records + 1) << "the second one is cancelled after a block";
  std::vector<std::string> extracts;
  for (const auto& entry : fs::directory_iterator(Preference::getRecordDirectory())) {
    const std::string name = entry.path().filename().string();
    if (name != "long_a.wav") extracts.push_back(name);
  }
  std::sort(extracts.begin(), extracts.end());
  ASSERT_EQ(extracts.size(), 2u);
  EXPECT_EQ(extracts[0], completed);
  // stoll reads the leading digits and stops at ".wav". If the first extract is 5000.wav, the
  // second must be 5001.wav and not 5000-2.wav. Both have the same number of digits, so sorting
  // them as text puts the completed one first.
  const int64_t millis = std::stoll(completed);
  EXPECT_EQ(extracts[1], std::to_string(millis + 1) + ".wav");

  // A second list object reads the folder from scratch, as a new start of the program would. The
  // leftover must be neither recovered as a recording nor reported as unreadable, and the
  // completed extract must still be listed.
  DbRecordFile next;
  next.makesureLoaded();
  EXPECT_TRUE(next.loadFindings().recovered.empty());
  EXPECT_TRUE(next.loadFindings().unreadable.empty());
  EXPECT_EQ(next.records.size(), records + 1);
}

TEST_F(RecordViewerTest, DeleteRemovesFileAndEntryOnlyAfterTheListWasWritten) {
  open(testing::toneRecord("tone.wav"));
  const fs::path wav = fs::path(Preference::getRecordDirectory()) / "tone.wav";
  auto answerDelete = [&] {
    ASSERT_TRUE(ui->click("record.delete"));
    ui->settle();
    ASSERT_TRUE(ui->dialog("dialog.confirm"));
    EXPECT_EQ(labelText(*ui, "dialog.message"), "Delete \"tone\"?");
    ASSERT_TRUE(ui->click("dialog.ok"));
    ui->settle();
  };
  {
    // With the data folder blocked the list cannot be written, so the delete must stop before it
    // touches the wav. In the other order a failed write would leave an entry in the list whose
    // file is already gone.
    testing::BlockedDataDir blocked(dataDir());
    answerDelete();
  }
  EXPECT_TRUE(ui->notices().current().startsWith("The record \"tone\" could not be deleted: "))
      << ui->notices().current().toStdString();
  EXPECT_TRUE(fs::exists(wav));
  EXPECT_EQ(db->records.size(), 1u);
  EXPECT_EQ(ui->navigator().top(), page) << "the viewer stays when nothing was deleted";

  answerDelete();
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_TRUE(db->records.empty());
  // The page closes with a value of true after a real delete, which tells the page below that the
  // record is gone.
  ASSERT_TRUE(closedWith && *closedWith);
  EXPECT_TRUE((*closedWith)->toBool());
}

TEST_F(RecordViewerTest, RecordsItCannotShowOpenOnTheReasonAndTouchNoFile) {
  // This file exists, so the refusal must come from where it lies and not from a failed open.
  const fs::path outside = dataDir() / "x" / "target.wav";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "not ours";
  struct Case {
    const char* language;
    int64_t channels;
    std::string dataFile;
    QString reason;
    int64_t freq = 48000;
  };
  // Each case breaks a single limit and keeps the other values valid, so the reason shown can be
  // tied to it. The rows without a rate use the default of 48000 Hz from the struct.
  const Case cases[] = {
      {"en", 65535, "tone.wav", "This record has 65535 channels; records of more than 64 channels are not shown."},
      {"zh", 65535, "tone.wav", "此记录有 65535 个通道；超过 64 个通道的记录无法显示。"},
      {"en", 1, "../x/target.wav",
       "The file of this record (../x/target.wav) is not inside the record folder; it is not opened."},
      {"zh", 1, "../x/target.wav", "此记录的文件（../x/target.wav）不在记录文件夹内，不予打开。"},
      // Listed before the rate was bounded: opening its analysis would exhaust memory.
      {"en", 2, "tone.wav",
       "This record has a sample rate of 4294967295 Hz; records faster than 192000 Hz are not shown.", 4294967295},
      {"zh", 2, "tone.wav", "此记录的采样率为 4294967295 Hz；超过 192000 Hz 的记录无法显示。", 4294967295},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.toStdString());
    AppLocalizations::setActive(c.language);
    auto r = testing::toneRecord("tone.wav");
    r->chs = c.channels;
    r->dataFile = c.dataFile;
    r->freq = c.freq;
    open(r);
    EXPECT_EQ(labelText(*ui, "record.refused"), c.reason);
    EXPECT_FALSE(page->windowView()) << "nothing of the file is read";
    // A refused record may have no tabs at all, which counts as 0. What must not happen is one tab
    // for each of the 65535 channels.
    auto* tabs = page->findChild<QTabBar*>(QStringLiteral("record.tabs"));
    EXPECT_LE(tabs ? tabs->count() : 0, 64);
    for (const char* hidden : {"record.export", "record.analysis", "record.extract", "record.share"}) {
      EXPECT_FALSE(ui->find(hidden)) << hidden;
    }
    ui->screenshot(QStringLiteral("record_viewer_refused_%1_%2").arg(c.channels).arg(c.language));
    EXPECT_TRUE(fs::exists(outside));
    ui.reset();
    db->records.clear();
  }
}

// An entry whose file the program may not touch would stick in the list for ever: delete removes
// the entry alone, after saying so, and leaves the file as it was.
TEST_F(RecordViewerTest, DeleteOfAnEntryWhoseFileIsRefusedRemovesTheEntryOnly) {
  const fs::path outside = dataDir() / "x" / "target.wav";
  ASSERT_TRUE(testing::makeTone(outside, 0.5));
  const fs::path records = Preference::getRecordDirectory();
  fs::create_directories(records);
  // sub/target.wav looks like a path inside the record folder, but the link leads out of it. The
  // check therefore has to follow links and cannot go by the text of the path.
  fs::create_symlink(outside.parent_path(), records / "sub");  // a folder linked to elsewhere
  // The checksum before the deletes is compared after each case, so a file that was rewritten
  // would be noticed as well as one that was removed.
  const std::string sum = *testing::commandOutput("sha256sum '" + outside.string() + "'");
  struct Case {
    const char* language;
    std::string dataFile;
    QString question;
    QString notice;
  };
  const Case cases[] = {
      {"en", "../x/target.wav",
       "Remove \"tone\" from the list? Its file (../x/target.wav) is not inside the record folder and is not "
       "deleted.",
       "\"tone\" was removed from the list; its file was not touched."},
      {"zh", "sub/target.wav", "从列表中移除“tone”？其文件（sub/target.wav）不在记录文件夹内，不会被删除。",
       "已从列表中移除“tone”；其文件未被改动。"},
      {"en", outside.string(),
       "Remove \"tone\" from the list? Its file (" + QString::fromStdString(outside.string()) +
           ") is not inside the record folder and is not deleted.",
       "\"tone\" was removed from the list; its file was not touched."},
      // An extract of an older version whose data folder moved, its file gone with it.
      {"en", (dataDir() / "gone" / "records" / "1714558000000.wav").string(),
       "Remove \"tone\" from the list? Its file (" +
           QString::fromStdString((dataDir() / "gone" / "records" / "1714558000000.wav").string()) +
           ") is not inside the record folder and is not deleted.",
       "\"tone\" was removed from the list; its file was not touched."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataFile);
    AppLocalizations::setActive(c.language);
    auto r = testing::toneRecord("tone.wav");
    r->dataFile = c.dataFile;
    open(r);
    ASSERT_TRUE(ui->click("record.delete"));
    ui->settle();
    ASSERT_TRUE(ui->dialog("dialog.confirm"));
    EXPECT_EQ(labelText(*ui, "dialog.message"), c.question);
    ASSERT_TRUE(ui->click("dialog.ok"));
    ui->settle();
    // After what the viewer said on opening (a file that is gone cannot be read).
    for (int i = 0; i < 3 && !ui->notices().history().contains(c.notice); ++i) ui->advance(NotificationBar::kShowTime);
    EXPECT_TRUE(ui->notices().history().contains(c.notice)) << ui->notices().history().join("|").toStdString();
    EXPECT_TRUE(db->records.empty());
    ASSERT_TRUE(closedWith && *closedWith);
    // Not back after a restart either, and the file is as it was.
    DbRecordFile again;
    again.makesureLoaded();
    EXPECT_TRUE(again.records.empty());
    EXPECT_EQ(*testing::commandOutput("sha256sum '" + outside.string() + "'"), sum);
    // The tone file that toneRecord wrote no longer belongs to the entry and must be left alone
    // too.
    EXPECT_TRUE(fs::exists(records / "tone.wav"));
    ui.reset();
    // Cleared so that the next case cannot pass its check on the close of this one.
    closedWith.reset();
  }
}

// Moving the data folder keeps every extract: a new one is stored by its name, and an older
// version's absolute path into its record folder is found in the moved one.
TEST_F(RecordViewerTest, ExtractsStillOpenAfterTheDataFolderMoved) {
  const fs::path before = dataDir() / "before";
  ::setenv("QUORVANE_DATA_DIR", before.c_str(), 1);
  // SetUp loaded its list from the first folder, so a new one is made after the variable points to
  // the folder that will be moved.
  db = std::make_shared<DbRecordFile>();
  db->makesureLoaded();
  auto r = testing::toneRecord("tone.wav", 2.0);
  r->insertSegment(std::make_shared<DbRecordSegment>("Seg 1", 0.5, 24000));
  open(r);
  ui->click("marks.row0");
  ui->settle();
  ASSERT_TRUE(ui->click("record.extract"));
  ui->settle();
  ASSERT_TRUE(press("dialog.ok"));
  ui->settle();
  ASSERT_EQ(db->records.size(), 2u);
  const std::string extracted = db->records.back()->dataFile;
  EXPECT_EQ(fs::path(extracted).filename().string(), extracted) << "stored by its name";
  // As an older version stored it.
  const fs::path old = before / "records" / "1714558000000.wav";
  fs::copy_file(fs::path(Preference::getRecordDirectory()) / extracted, old);
  // A copy of the new extract's entry that differs in its name and in its file, given as an
  // absolute path. After the move that path leads nowhere as it stands, so the file can be found
  // only through its place in the record folder.
  auto older = std::make_shared<DbRecord>(*db->records.back());
  older->name = "Older";
  older->dataFile = old.string();
  ASSERT_TRUE(db->addRecord(older));
  // The page is gone before the folder is renamed, so nothing still works on files under the old
  // path.
  ui.reset();

  const fs::path after = dataDir() / "after";
  fs::rename(before, after);
  ::setenv("QUORVANE_DATA_DIR", after.c_str(), 1);
  db = std::make_shared<DbRecordFile>();
  db->makesureLoaded();
  ASSERT_EQ(db->records.size(), 3u);
  // Entry 0 is the original tone; 1 is the extract stored by its name and 2 the one stored by its
  // absolute path. Both must really load their samples, so the points are checked and not just the
  // missing refusal.
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(db->records[i]->dataFile);
    open(db->records[i]);
    EXPECT_FALSE(ui->find("record.refused"));
    ASSERT_TRUE(page->windowView());
    EXPECT_TRUE(page->windowView()->loaded());
    EXPECT_FALSE(page->windowView()->loadFailed());
    EXPECT_FALSE(page->windowView()->points().empty());
    ui.reset();
  }
  // Found there, it is a file of the folder: deleting removes it.
  open(db->records[2]);
  ASSERT_TRUE(ui->click("record.delete"));
  ui->settle();
  // This is the plain question and not the one for files outside the record folder, so the old
  // absolute path counts as a file of the moved folder, and the file goes with the entry.
  EXPECT_EQ(labelText(*ui, "dialog.message"), "Delete \"Older\"?");
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_FALSE(fs::exists(after / "records" / "1714558000000.wav"));
}

TEST_F(RecordViewerTest, ActionDialogsInChinese) {
  AppLocalizations::setActive("zh");
  auto r = testing::toneRecord("tone.wav", 2.0);
  r->insertSegment(std::make_shared<DbRecordSegment>("Seg 1", 0.0, 0));
  // The extract dialog opens only when a mark is chosen, so A is set in advance. The row for the
  // extract relies on it.
  r->rangeA = r->segments[0];
  open(r);
  const struct {
    const char* button;
    const char* dialog;
    QString title;
    const char* label;
    QString text;
  } cases[] = {
      {"record.export", "record.exportDialog", "导出", "oper.message", "正在导出..."},
      {"record.rename", "record.renameDialog", "重命名", "dialog.title", "重命名"},
      {"record.detail", "record.detailDialog", "tone", "detail.freqLabel", "采样率:"},
      {"record.analysis", "record.analysisDialog", "选择分析模式", "dialog.title", "选择分析模式"},
      {"record.extract", "record.extractDialog", "提取记录数据", "extract.nameLabel", "新记录名称"},
      {"record.delete", "dialog.confirm", "确认", "dialog.message", "删除 \"tone\"?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Uses press() for the sake of the export, whose progress dialog would be over if its posted
    // work had run before the title is read.
    ASSERT_TRUE(press(c.button));
    ASSERT_TRUE(ui->dialog(c.dialog));
    EXPECT_EQ(ui->dialog(c.dialog)->windowTitle(), c.title);
    EXPECT_EQ(labelText(*ui, c.label), c.text);
    if (std::string(c.button) == "record.extract") {
      EXPECT_EQ(labelText(*ui, "extract.from"), "从: Seg 1 (2024-05-01 10:20:30)");
      ui->screenshot("record_extract_dialog_zh");
    }
    // The export dialog closes by itself when the work is done, so it is left to finish and the
    // case ends here without the reject() below.
    if (std::string(c.button) == "record.export") {
      ui->screenshot("record_export_progress_zh");
      ui->settle();
      ui->advance(std::chrono::milliseconds(100));
      EXPECT_EQ(ui->notices().current(), "导出成功");
      continue;
    }
    QDialog* d = ui->dialog(c.dialog);
    // Leaves the dialog without confirming, so the record keeps its name, its file and its place
    // in the list for the cases that follow.
    d->reject();
    ui->settle();
  }
}

}  // namespace
}  // namespace quorvane
