// The calibration set-up: the input marks taken from the source, the notice and OK, the warning
// by device type and transducer links, and the answer through the page stack.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

#include "app/model/transducer.h"
#include "app/ui/calibration/page_calibration_config.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/app/ui/measure/view_fixture.h"

namespace quorvane {
namespace {

using testing::ActiveLanguage;

// Checks how the calibration set-up page turns a source and the user's choices into an answer, a
// warning or nothing. sourceOf() builds a source with one input for each Link, and open() pushes a
// page for it and catches its result in answer. That has three states: unset while the page is
// open, set but empty after going back, and filled with the schedule and the input flags after an
// accepted OK. Tests reach widgets by object name and settle the ui after an action, before they
// read its effect.
enum class Link { none, unlinked, linked };

// The enabled list may be shorter than links: inputs beyond its end count as enabled, so {}
// enables them all. Product and serial number are joined on the page as "VT-2-0042".
std::shared_ptr<SensorSource> sourceOf(DeviceType type, std::vector<Link> links, std::vector<bool> enabled = {}) {
  auto source = std::make_shared<SensorSource>();
  source->deviceType = type;
  source->product = "VT-2";
  source->sn = "0042";
  for (size_t i = 0; i < links.size(); ++i) {
    InputChannel input;
    input.enabled = i < enabled.size() ? enabled[i] : true;
    // A linked input passes through both conditions: the calibration transducer must exist before
    // an entry can be hung on it. Unlinked stops after this one, which leaves a transducer without
    // an entry.
    if (links[i] != Link::none) input.sensitivity.transducer = CalibrationTransducer();
    if (links[i] == Link::linked) {
      auto entry = std::make_shared<Transducer>();
      // Names count from 1 as the page's input labels do: index 2 becomes "Acc 3" and is shown as
      // "Input 3 (Acc 3 (10.2 mV/g))".
      entry->setName("Acc " + std::to_string(i + 1));
      entry->sensitivity = 10.2;
      entry->input = "mV";
      entry->measure = "g";
      input.sensitivity.transducer->transducer = entry;
    }
    source->inputs.push_back(std::move(input));
  }
  return source;
}

class ConfigPageTest : public testing::ViewTest {
 protected:
  CalibrationConfigPage* open(std::shared_ptr<SensorSource> source) {
    // The depth is 0 only on a fresh harness, so repeated calls in one test share a single bottom
    // page.
    if (ui->navigator().depth() == 0) ui->navigator().push(new Page);  // the bottom page never leaves
    page = new CalibrationConfigPage(std::move(source));
    // Cleared before the push, so that the answer of an earlier case cannot pass for this one's.
    answer.reset();
    ui->navigator().push(page, [this](PageResult r) { answer = std::move(r); });
    ui->settle();
    return page;
  }
  QString notice() { return qobject_cast<QLabel*>(ui->find("config.notice"))->text(); }
  bool okEnabled() { return ui->find("config.ok")->isEnabled(); }
  // Boxes count from 0 while their labels count from 1: box(0) is "Input 1". The result is null
  // when there is no such input.
  QCheckBox* box(int i) { return ui->find("config.inputs")->findChild<QCheckBox*>(QStringLiteral("check.%1").arg(i)); }
  // Tells only whether the click went through; whether the page answered or opened the warning
  // shows after the settling.
  bool pressOk() {
    const bool pressed = ui->click("config.ok");
    ui->settle();
    return pressed;
  }

  CalibrationConfigPage* page = nullptr;
  std::optional<PageResult> answer;  // set once the page left
};

TEST_F(ConfigPageTest, MarksFromTheSourceNoticeAndOk) {
  open(sourceOf(DeviceType::Mic, {Link::none, Link::none}, {false, true}));
  EXPECT_EQ(testing::rowValue(*ui, "config.device"), "VT-2-0042");
  ASSERT_TRUE(box(0) && box(1));
  EXPECT_FALSE(box(0)->isChecked());
  EXPECT_TRUE(box(1)->isChecked());
  EXPECT_EQ(testing::rowValue(*ui, "config.schedule"), "--");
  // No schedule is chosen yet, though input 2 is ticked, so this notice is about the schedule
  // alone.
  EXPECT_EQ(notice(), "Please select calibrate schedule");
  EXPECT_FALSE(okEnabled());

  EXPECT_EQ(testing::offeredTexts(*ui, "config.schedule"),
            QStringList(
                {"Vibration 1g @ 159.2Hz", "Acoustic 114dB @ 250Hz", "Acoustic 94dB @ 1kHz", "Acoustic 114dB @ 1kHz"}));
  ASSERT_TRUE(testing::choose(*ui, "config.schedule", "Acoustic 94dB @ 1kHz"));
  EXPECT_EQ(notice(), "");
  EXPECT_TRUE(okEnabled());
  // Unticks the only marked input. The schedule stays chosen, so the notice now has to be about
  // the inputs.
  box(1)->click();
  ui->settle();
  EXPECT_EQ(notice(), "Please select one input at least.");
  EXPECT_FALSE(okEnabled());
  box(0)->click();
  ui->settle();
  EXPECT_TRUE(okEnabled());
  // Box 0 is ticked by now, yet the source still says false: the page keeps the choice to itself
  // and hands it over only in its answer.
  EXPECT_FALSE(page->source()->inputs[0].enabled) << "the source's flags stay";

  // A microphone answers at once, with a flag for every input.
  ASSERT_TRUE(pressOk());
  ASSERT_TRUE(answer && *answer);
  const QVariantMap choice = (*answer)->toMap();
  auto schedule = choice.value("schedule").value<CalibrationScheduleRef>();
  ASSERT_TRUE(schedule);
  EXPECT_EQ(schedule->name, "Acoustic 94dB @ 1kHz");
  // One flag per input, in input order. The source began with {false, true}, so an answer copied
  // from the source would fail here.
  EXPECT_EQ(choice.value("inputs").toList(), QVariantList({true, false}));
}

TEST_F(ConfigPageTest, WarningByDeviceAndTransducerLinks) {
  struct Case {
    DeviceType type;
    std::vector<Link> links;
    std::vector<bool> enabled;
    bool warns;
  };
  // A sensor warns whatever its links are. A conditioner warns when an enabled input has no linked
  // transducer: {linked, none} warns with both inputs enabled but not with {true, false}. The
  // other types here never warn, not even with an unlinked transducer.
  const Case cases[] = {
      {DeviceType::Sensor, {Link::linked, Link::linked}, {}, true},  // always
      {DeviceType::Conditioner, {Link::linked, Link::linked}, {}, false},
      {DeviceType::Conditioner, {Link::linked, Link::none}, {}, true},
      {DeviceType::Conditioner, {Link::linked, Link::unlinked}, {}, true},
      {DeviceType::Conditioner, {Link::linked, Link::none}, {true, false}, false},  // untouched input
      {DeviceType::Mic, {Link::none}, {}, false},
      {DeviceType::None, {Link::unlinked}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.links.size()));
    // Every case ends with its page answered and gone, so the next one opens on the bottom page
    // again.
    open(sourceOf(c.type, c.links, c.enabled));
    ASSERT_TRUE(testing::choose(*ui, "config.schedule", "Vibration 1g @ 159.2Hz"));
    ASSERT_TRUE(pressOk());
    if (!c.warns) {
      EXPECT_TRUE(answer && *answer) << "answered at once";
      continue;
    }
    ASSERT_TRUE(ui->dialog("config.warning"));
    EXPECT_FALSE(answer);
    // Go Back, then a dismissal: the screen stays with its choices.
    ASSERT_TRUE(ui->click("dialog.cancel"));
    ui->settle();
    // OK must bring the warning up afresh after Go Back; without it there would be nothing for the
    // next line to dismiss.
    ASSERT_TRUE(pressOk());
    testing::dismiss(*ui);
    ui->settle();
    EXPECT_FALSE(answer);
    EXPECT_EQ(testing::rowValue(*ui, "config.schedule"), "Vibration 1g @ 159.2Hz");
    ASSERT_TRUE(pressOk());
    ASSERT_TRUE(ui->click("dialog.ok"));  // Continue
    ui->settle();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->toMap().value("inputs").toList().size(), static_cast<int>(c.links.size()));
  }
}

TEST_F(ConfigPageTest, BackAnswersNothing) {
  open(sourceOf(DeviceType::Mic, {Link::none}));
  ASSERT_TRUE(testing::choose(*ui, "config.schedule", "Vibration 1g @ 159.2Hz"));
  ui->navigator().back();
  ui->settle();
  ASSERT_TRUE(answer);
  // The page did leave, but with an empty result: the schedule chosen before is not passed on.
  EXPECT_FALSE(*answer);
}

TEST_F(ConfigPageTest, TextsInBothLanguages) {
  struct Case {
    const char* code;
    const char *title, *device, *inputs, *schedule, *notice, *line0, *line1, *line2, *warning;
  };
  const Case cases[] = {
      {"en", "Calibration", "Velumet/Conditioner", "Calibrate Inputs", "Calibrate Schedule",
       "Please select calibrate schedule", "Input 1", "Input 2 (--)", "Input 3 (Acc 3 (10.2 mV/g))", "Warning"},
      {"zh", "传感器校准", "设备", "校准通道", "校准方案", "请选择校准方案", "输入 1", "输入 2 (--)",
       "输入 3 (Acc 3 (10.2 mV/g))", "警告"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Set before the harness and the page are built, so that their texts are created in this
    // language; it lasts until the end of the iteration.
    ActiveLanguage language(c.code);
    // The new harness has an empty page stack, so open() pushes a new bottom page as well.
    ui = std::make_unique<testing::UiHarness>();
    ui->window()->resize(720, 640);
    // One input of each Link kind gives the three label forms: no brackets, "(--)" and the entry's
    // name with its sensitivity. The sensor type makes sure that OK leads to the warning.
    open(sourceOf(DeviceType::Sensor, {Link::none, Link::unlinked, Link::linked}));
    EXPECT_EQ(qobject_cast<QLabel*>(ui->find("titleBar.title"))->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(testing::rowLabel(*ui, "config.device"), QString::fromUtf8(c.device));
    EXPECT_EQ(testing::rowLabel(*ui, "config.schedule"), QString::fromUtf8(c.schedule));
    EXPECT_EQ(notice(), QString::fromUtf8(c.notice));
    EXPECT_EQ(box(0)->text(), QString::fromUtf8(c.line0));
    EXPECT_EQ(box(1)->text(), QString::fromUtf8(c.line1));
    EXPECT_EQ(box(2)->text(), QString::fromUtf8(c.line2));
    EXPECT_TRUE(ui->find("config.inputs")->findChildren<QLabel*>().size() > 0);
    bool labelled = false;
    // The heading is looked up by its text among all labels of the panel, so its place in the
    // layout does not matter.
    for (QLabel* l : ui->find("config.inputs")->findChildren<QLabel*>())
      labelled |= l->text() == QString::fromUtf8(c.inputs);
    EXPECT_TRUE(labelled);
    ASSERT_TRUE(testing::choose(*ui, "config.schedule", "Vibration 1g @ 159.2Hz"));
    ASSERT_TRUE(pressOk());
    ASSERT_TRUE(ui->dialog("config.warning"));
    EXPECT_EQ(ui->dialog()->windowTitle(), QString::fromUtf8(c.warning));
    ui->screenshot(QStringLiteral("calibration_config_warning_%1").arg(c.code));
    testing::dismiss(*ui);
    ui->settle();
  }
}

}  // namespace
}  // namespace quorvane
