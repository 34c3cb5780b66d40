/*
 * Drives the trigger list and the slope trigger editor through clicks and typed text, then
 * compares the labels on screen with the AnalysisTriggers model behind them. A test prepares the
 * fixture's model, calls open() to get a new window with the list on top, and enters the editor
 * through the add button or a list row. The page is built on that same model, so results can be
 * read from it directly as well as from the widgets. The active language is shared beyond one
 * window, so tests that change it do so before open(), and the teardown puts English back.
 */
#include "app/ui/manage/page_triggers.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "app/l10n/app_localizations.h"
#include "app/ui/manage/page_slope_trigger.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::choose;
using testing::dismiss;
using testing::enter;
using testing::rowValue;
using testing::UiHarness;

// A widget that is missing or is not a QLabel gives a text such as "<no triggers.hint>", so the
// failed comparison names what was sought instead of dereferencing null.
QString triggerLabelText(const UiHarness& ui, const QString& name) {
  auto* l = qobject_cast<QLabel*>(ui.find(name));
  return l ? l->text() : QString("<no %1>").arg(name);
}

class TriggersPageTest : public testing::DataDirTest {
 protected:
  void TearDown() override {
    // The window goes before the language and the data directory change beneath it. The language
    // is set through a static call and outlives the fixture, so a test that ended in Chinese would
    // otherwise pass that on to the next one.
    ui.reset();
    AppLocalizations::setActive("en");
    DataDirTest::TearDown();
  }
  TriggersPage* open() {
    // A second call in the same test replaces the window: the new harness is built first, then the
    // assignment destroys the old one. Pointers to earlier widgets are invalid after that.
    ui = std::make_unique<UiHarness>();
    // A plain page goes underneath, so the list is not the bottom page of the navigator.
    ui->navigator().push(new Page);
    list = new TriggersPage(triggers);
    ui->navigator().push(list);
    ui->settle();
    return list;
  }
  // Null when the top page is not a slope editor, so ASSERT_TRUE(editor()) also checks that the
  // editor is showing. Needs open() first, because ui is dereferenced.
  SlopeTriggerPage* editor() const { return qobject_cast<SlopeTriggerPage*>(ui->navigator().top()); }
  void back() {
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on
    // with its next statement.
    ASSERT_TRUE(ui->click(TitleBar::kBack));
    ui->settle();
  }
  // Delete in the editor, answered with OK or Cancel.
  void deleteAnswered(bool ok) {
    ASSERT_TRUE(ui->click("trigger.delete"));
    ui->settle();
    ASSERT_TRUE(ui->dialog("dialog.confirm"));
    ASSERT_TRUE(ui->click(ok ? "dialog.ok" : "dialog.cancel"));
    ui->settle();
  }

  // Declared before ui, so it is destroyed after the window whose page was built on it.
  AnalysisTriggers triggers;
  std::unique_ptr<UiHarness> ui;
  // Set by open() and not deleted here; tests compare it with the navigator's top page to see that
  // the editor has closed.
  TriggersPage* list = nullptr;
};

TEST_F(TriggersPageTest, AddedTriggerJoinsTheListWhenTheEditorIsLeft) {
  open();
  EXPECT_EQ(triggerLabelText(*ui, "triggers.hint"),
            "No triggers created rightnow, please click \"+\" button add new trigger");
  EXPECT_FALSE(ui->find(TriggersPage::rowName(0)));
  ui->screenshot("triggers-empty-en");

  ASSERT_TRUE(ui->click("triggers.add"));
  ui->settle();
  ASSERT_TRUE(editor());
  EXPECT_EQ(triggerLabelText(*ui, TitleBar::kTitle), "Trigger 1");
  EXPECT_TRUE(triggers.triggers.empty()) << "a new trigger lives only in the editor until it returns";
  back();
  ASSERT_EQ(triggers.triggers.size(), 1u);
  // The id is used up only once the trigger has joined the list: nextId moves from 1 to 2, which
  // is why the next new trigger opens as "Trigger 2".
  EXPECT_EQ(triggers.nextId, 2);
  EXPECT_FALSE(ui->find("triggers.hint"));
  EXPECT_EQ(triggerLabelText(*ui, "triggers.row0.title"), "Trigger 1");
  // These are the defaults of a new trigger. The parsing test below leans on them when it expects
  // rejected text to leave 0.5, 0.2 or 0 in place.
  EXPECT_EQ(triggerLabelText(*ui, "triggers.row0.description"),
            "Positive Slope, Threshold: 0.5, Hysteresis: 0.2, Delay: 0 ms, Holding: 1000 ms");

  ASSERT_TRUE(ui->click("triggers.add"));
  ui->settle();
  EXPECT_EQ(triggerLabelText(*ui, TitleBar::kTitle), "Trigger 2");
  back();
  EXPECT_EQ(triggerLabelText(*ui, "triggers.row1.title"), "Trigger 2");
  ui->screenshot("triggers-list-en");
}

TEST_F(TriggersPageTest, ConfirmedDeleteOfANewTriggerAddsNothingAndKeepsTheId) {
  open();
  ASSERT_TRUE(ui->click("triggers.add"));
  ui->settle();
  deleteAnswered(true);
  EXPECT_EQ(ui->navigator().top(), list);
  EXPECT_TRUE(triggers.triggers.empty());
  // The discarded trigger was shown as number 1 but never joined the list, so the counter has not
  // moved and the next new one gets id 1 again.
  EXPECT_EQ(triggers.nextId, 1);
  EXPECT_TRUE(ui->find("triggers.hint"));
  ASSERT_TRUE(ui->click("triggers.add"));
  ui->settle();
  EXPECT_EQ(editor()->trigger()->id, 1);
}

TEST_F(TriggersPageTest, DeletingAListedTriggerRemovesOnlyItsRowAndNoIdComesBack) {
  // Gives ids 1, 2 and 3 and leaves nextId at 4. Each trigger is added before the next is created,
  // since creating alone does not advance the counter.
  for (int i = 0; i < 3; ++i) triggers.addTrigger(triggers.createTrigger());
  auto second = triggers.triggers[1];
  open();
  ASSERT_TRUE(ui->click(TriggersPage::rowName(1)));
  ui->settle();
  // Compares the pointers, not the contents: the editor works on the listed trigger itself.
  ASSERT_EQ(editor()->trigger(), second);

  deleteAnswered(false);  // Cancel: editor and trigger as they were
  ASSERT_TRUE(editor());
  EXPECT_EQ(triggers.triggers.size(), 3u);
  deleteAnswered(true);
  EXPECT_EQ(ui->navigator().top(), list);
  ASSERT_EQ(triggers.triggers.size(), 2u);
  EXPECT_EQ(triggerLabelText(*ui, "triggers.row0.title"), "Trigger 1");
  // Rows are numbered by position and titles by id, so with id 2 gone the second row shows
  // "Trigger 3".
  EXPECT_EQ(triggerLabelText(*ui, "triggers.row1.title"), "Trigger 3");
  EXPECT_FALSE(ui->find(TriggersPage::rowName(2)));
  // Unlike a discarded new trigger, a listed one has spent its id: the counter stays at 4 and
  // number 2 is not handed out again.
  EXPECT_EQ(triggers.nextId, 4);
  EXPECT_EQ(triggers.createTrigger()->id, 4);
}

// Entries in the editor: what a typed text does to the trigger.
struct EditCase {
  const char* field;
  const char* typed;
  // The text the row shows after the entry. It can differ from what is stored: an empty name is
  // displayed as "Trigger 1".
  const char* shown;
  // Checks the stored value separately from the shown text.
  std::function<bool(const AnalysisSlopeTrigger&)> holds;
};

// Whole numbers are clamped to their range, so a delay of -5000 becomes -4000, while text that is
// no whole number, such as "1.5", leaves the default 0. Reals have no limits, even a negative
// hysteresis is kept, but "nan" and "x" are refused and the defaults 0.5 and 0.2 remain.
TEST_F(TriggersPageTest, EditorEntriesAreParsedAndClamped) {
  const std::vector<EditCase> cases{
      {"trigger.delay", "-5000", "-4000", [](auto& t) { return t.delay == -4000; }},
      {"trigger.delay", "40000", "30000", [](auto& t) { return t.delay == 30000; }},
      {"trigger.delay", "1.5", "0", [](auto& t) { return t.delay == 0; }},
      {"trigger.delay", "-250", "-250", [](auto& t) { return t.delay == -250; }},
      {"trigger.holding", "-1", "0", [](auto& t) { return t.holding == 0; }},
      {"trigger.holding", "99999", "30000", [](auto& t) { return t.holding == 30000; }},
      {"trigger.threshold", "-12.5", "-12.5", [](auto& t) { return t.threshold == -12.5; }},
      {"trigger.threshold", "1e12", "1000000000000.0", [](auto& t) { return t.threshold == 1e12; }},
      {"trigger.threshold", "nan", "0.5", [](auto& t) { return t.threshold == 0.5; }},
      {"trigger.hysteresis", "-3", "-3.0", [](auto& t) { return t.hysteresis == -3.0; }},
      {"trigger.hysteresis", "x", "0.2", [](auto& t) { return t.hysteresis == 0.2; }},
      {"trigger.name", "Impact", "Impact", [](auto& t) { return t.name == "Impact"; }},
      {"trigger.name", "", "Trigger 1", [](auto& t) { return t.name.empty(); }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
    // Starts each case from id 1 and default values; the expected fallbacks depend on both.
    triggers = AnalysisTriggers();
    triggers.addTrigger(triggers.createTrigger());
    open();
    ASSERT_TRUE(ui->click(TriggersPage::rowName(0)));
    ui->settle();
    ASSERT_TRUE(enter(*ui, c.field, c.typed));
    EXPECT_EQ(rowValue(*ui, c.field), c.shown);
    const auto& t = *triggers.triggers.front();
    // The cast is unchecked and relies on createTrigger() making slope triggers.
    EXPECT_TRUE(c.holds(static_cast<const AnalysisSlopeTrigger&>(t)));
  }
}

TEST_F(TriggersPageTest, RangesOfTheWholeNumberFields) {
  triggers.addTrigger(triggers.createTrigger());
  open();
  ASSERT_TRUE(ui->click(TriggersPage::rowName(0)));
  ui->settle();
  for (const auto& [field, range] :
       {std::pair{"trigger.delay", "(-4000 ~ 30000)"}, {"trigger.holding", "(0 ~ 30000)"}}) {
    ASSERT_TRUE(ui->click(field));
    ui->settle();
    EXPECT_EQ(ui->dialog()->findChild<QLabel*>("dialog.range")->text(), range);
    dismiss(*ui);
  }
  ASSERT_TRUE(ui->click("trigger.threshold"));
  ui->settle();
  // The range label exists in this dialog too, as the dereference requires; only its visibility
  // differs.
  EXPECT_FALSE(ui->dialog()->findChild<QLabel*>("dialog.range")->isVisible()) << "reals take any number";
  dismiss(*ui);
}

TEST_F(TriggersPageTest, EmptyNameShowsTheIdAndAnUnchangedNameDialogStoresIt) {
  triggers.addTrigger(triggers.createTrigger());
  auto& t = static_cast<AnalysisSlopeTrigger&>(*triggers.triggers[0]);
  // Set directly in the model before the pages are built, so the editor opens with it as its
  // title.
  t.name = "Old";
  open();
  ASSERT_TRUE(ui->click(TriggersPage::rowName(0)));
  ui->settle();
  EXPECT_EQ(triggerLabelText(*ui, TitleBar::kTitle), "Old");
  ASSERT_TRUE(enter(*ui, "trigger.name", ""));
  EXPECT_EQ(triggerLabelText(*ui, TitleBar::kTitle), "Trigger 1");
  // OK without typing hands the shown text back: it becomes the name.
  ASSERT_TRUE(ui->click("trigger.name"));
  ui->settle();
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  // The title reads "Trigger 1" both before and after the confirmation, so only the model shows
  // that the empty name has become a real one.
  EXPECT_EQ(t.name, "Trigger 1");
  back();
  EXPECT_EQ(triggerLabelText(*ui, "triggers.row0.title"), "Trigger 1");
}

TEST_F(TriggersPageTest, SlopeChangesHeadingPictureAndDescription) {
  struct Language {
    const char* code;
    QString positive, negative, description;
  };
  const Language languages[] = {
      {"en", "Positive Slope", "Negative Slope",
       "Negative Slope, Threshold: 0.5, Hysteresis: 0.2, Delay: 0 ms, Holding: 1000 ms"},
      {"zh", "上升沿", "下降沿", "下降沿, 阈值: 0.5, 迟滞: 0.2, 延迟: 0 ms, 保持: 1000 ms"},
  };
  for (const Language& lang : languages) {
    SCOPED_TRACE(lang.code);
    const bool zh = std::string(lang.code) == "zh";
    AppLocalizations::setActive(lang.code);
    triggers = AnalysisTriggers();
    triggers.addTrigger(triggers.createTrigger());
    open();
    ASSERT_TRUE(ui->click(TriggersPage::rowName(0)));
    ui->settle();
    EXPECT_EQ(triggerLabelText(*ui, "trigger.heading"), lang.positive);
    // The pictures contain label texts, so each slope has a separate Chinese file with the suffix
    // "_zh".
    EXPECT_EQ(editor()->pictureName(), zh ? "slope_positive_zh" : "slope_positive");
    EXPECT_EQ(ui->find("trigger.preview")->property("source").toString(),
              QString(":/assets/images/%1.svg").arg(editor()->pictureName()));
    // A correct path is not enough: the resource must also be present in the test binary.
    EXPECT_TRUE(QFile::exists(ui->find("trigger.preview")->property("source").toString()));
    EXPECT_EQ(ui->find("trigger.preview")->height() * 2, ui->find("trigger.preview")->width()) << "2 : 1";
    ui->screenshot(QString("trigger-editor-positive-%1").arg(lang.code));
    // The choice is made by its displayed text, so the translated name is needed here.
    ASSERT_TRUE(choose(*ui, "trigger.slope", lang.negative));
    EXPECT_EQ(triggerLabelText(*ui, "trigger.heading"), lang.negative);
    EXPECT_EQ(editor()->pictureName(), zh ? "slope_negative_zh" : "slope_negative");
    EXPECT_TRUE(QFile::exists(ui->find("trigger.preview")->property("source").toString()));
    EXPECT_EQ(rowValue(*ui, "trigger.slope"), lang.negative);
    ui->screenshot(QString("trigger-editor-negative-%1").arg(lang.code));
    ASSERT_TRUE(ui->click("trigger.delete"));
    ui->settle();
    ui->screenshot(QString("trigger-delete-%1").arg(lang.code));
    // The question was opened for the screenshot; dismissing it keeps the trigger, whose
    // description is read from the list below.
    dismiss(*ui);
    back();
    EXPECT_EQ(triggerLabelText(*ui, "triggers.row0.description"), lang.description);
  }
}

// The ids of the texts of an SVG file, in order; a text without id gives "".
QStringList textIds(const QString& path) {
  QFile file(path);
  // An unreadable file gives an empty list, which the caller's check for five ids turns into a
  // failure.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QXmlStreamReader xml(&file);
  QStringList ids;
  // atEnd() also becomes true after a parse error, so a malformed file ends the loop with the ids
  // found so far.
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text")) {
      ids << xml.attributes().value("id").toString();
    }
  }
  return ids;
}

// Every label of the preview picture (threshold, hysteresis, armed, trigger, time) stands apart
// from the others, with a pixel to spare, at every editor width, for both slopes and languages.
TEST_F(TriggersPageTest, PreviewLabelsStandApartAtEveryWidth) {
  for (const char* code : {"en", "zh"}) {
    AppLocalizations::setActive(code);
    for (const char* slope : {"Positive Slope", "Negative Slope"}) {
      triggers = AnalysisTriggers();
      auto trigger = triggers.createTrigger();
      // Converted to std::string because comparing the two const char pointers would compare
      // addresses.
      trigger->slope = std::string(slope) == "Positive Slope" ? SlopeType::Positive : SlopeType::Negative;
      triggers.addTrigger(trigger);
      open();
      ASSERT_TRUE(ui->click(TriggersPage::rowName(0)));
      ui->settle();
      // Taken from the open editor, so the file measured is the one it really shows for this
      // language and slope.
      const QString source = ui->find("trigger.preview")->property("source").toString();
      SCOPED_TRACE(source.toStdString());
      const QStringList ids = textIds(source);
      ASSERT_EQ(ids.size(), 5);
      QSvgRenderer svg(source);
      ASSERT_TRUE(svg.isValid());
      for (int windowWidth : {300, 420, 720, 1280}) {
        SCOPED_TRACE(windowWidth);
        ui->window()->resize(windowWidth, 900);
        ui->settle();
        QWidget* preview = ui->find("trigger.preview");
        const QRectF drawn(0, 0, preview->width(), preview->height());
        // One factor from the width serves both axes, and the view box origin is not subtracted,
        // so the picture must have the widget's proportions and start at 0,0. With a view box 400
        // wide and a preview of 300, the factor is 0.75 and x = 100 lands at 75.
        const double scale = drawn.width() / svg.viewBoxF().width();
        std::vector<QRectF> boxes;
        for (const QString& id : ids) {
          ASSERT_FALSE(id.isEmpty()) << "every label has an id";
          const QRectF box = svg.boundsOnElement(id);
          ASSERT_FALSE(box.isEmpty()) << id.toStdString();
          // Each box grows by a pixel on every side. A label ending at 50 and one starting at 51.5
          // become 51 and 50.5 and count as touching; a label must also stay a pixel inside the
          // picture's edge.
          boxes.push_back(QRectF(box.topLeft() * scale, box.size() * scale).adjusted(-1, -1, 1, 1));
          EXPECT_TRUE(drawn.contains(boxes.back())) << id.toStdString() << " leaves the picture";
        }
        for (size_t i = 0; i < boxes.size(); ++i) {
          // Starting at i + 1 tests each pair once and no box against itself: ten pairs for five
          // labels.
          for (size_t j = i + 1; j < boxes.size(); ++j) {
            EXPECT_FALSE(boxes[i].intersects(boxes[j]))
                << ids[static_cast<int>(i)].toStdString() << " runs into " << ids[static_cast<int>(j)].toStdString();
          }
        }
        // One width is enough for the screenshots. The two sections cut
        // ":/assets/images/slope_positive_zh.svg" down to "slope_positive_zh".
        if (windowWidth == 420)
          ui->screenshot(QString("trigger-preview-%1-%2").arg(source.section('/', -1).section('.', 0, 0), code));
      }
    }
  }
}

TEST_F(TriggersPageTest, TextsInBothLanguages) {
  struct Texts {
    const char* code;
    QString title, hint, add, fields, del, question, ok, cancel, notice;
  };
  const Texts sets[] = {
      {"en", "Triggers", "No triggers created rightnow, please click \"+\" button add new trigger", "Add a trigger",
       "Name|Slope|Threshold|Hysteresis|Delay(Backward:-, Forward:+) (ms)|Holding (ms)", "Delete",
       "Delete this trigger?", "OK", "Cancel", "Notification"},
      {"zh", "触发管理", "当前未建立任何触发，请点击\"+\"，创建触发", "添加一个触发",
       "名称|触发沿|阈值|迟滞|延迟(向左:-, 向右:+) (ms)|保持 (ms)", "删除", "删除当前触发?", "确定", "取消", "注意"},
  };
  for (const Texts& t : sets) {
    SCOPED_TRACE(t.code);
    AppLocalizations::setActive(t.code);
    // Drops the trigger that the previous language's round added, so the empty-list hint is shown
    // again.
    triggers = AnalysisTriggers();
    open();
    EXPECT_EQ(triggerLabelText(*ui, TitleBar::kTitle), t.title);
    EXPECT_EQ(triggerLabelText(*ui, "triggers.hint"), t.hint);
    const QFontMetrics metrics(ui->find("triggers.hint")->font());
    // Equal text can still be drawn as placeholder boxes, so the label's font is asked for a glyph
    // for every character. Going through UCS-4 keeps a surrogate pair together as one character.
    for (char32_t c : t.hint.toUcs4()) EXPECT_TRUE(metrics.inFontUcs4(c));
    EXPECT_EQ(ui->find("triggers.add")->toolTip(), t.add);
    ui->screenshot(QString("triggers-empty-%1").arg(t.code));
    ASSERT_TRUE(ui->click("triggers.add"));
    ui->settle();
    QStringList labels;
    for (const char* f : {"trigger.name", "trigger.slope", "trigger.threshold", "trigger.hysteresis", "trigger.delay",
                          "trigger.holding"}) {
      labels << testing::rowLabel(*ui, f);
    }
    // Joined into one string, so a single comparison covers all six labels and a failure prints
    // them together.
    EXPECT_EQ(labels.join('|'), t.fields);
    EXPECT_EQ(ui->find("trigger.delete")->toolTip(), t.del);
    ASSERT_TRUE(ui->click("trigger.delete"));
    ui->settle();
    QDialog* d = ui->dialog("dialog.confirm");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), t.notice);
    EXPECT_EQ(d->findChild<QLabel*>("dialog.message")->text(), t.question);
    EXPECT_EQ(d->findChild<QAbstractButton*>("dialog.ok")->text(), t.ok);
    EXPECT_EQ(d->findChild<QAbstractButton*>("dialog.cancel")->text(), t.cancel);
    dismiss(*ui);
    EXPECT_TRUE(editor()) << "a dismissed question keeps the editor";
    // Leaving the editor adds the new trigger, so this screenshot shows a list with one row.
    back();
    ui->screenshot(QString("triggers-list-%1").arg(t.code));
  }
}

}  // namespace
}  // namespace quorvane
