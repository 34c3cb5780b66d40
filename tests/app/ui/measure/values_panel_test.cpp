#include "app/ui/measure/widget_values.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include <gtest/gtest.h>

#include "app/ui/shell/kit/theme.h"
#include "tests/app/ui/measure/view_fixture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/qt_print.h"

namespace quorvane::ui {
namespace {

using testing::ActiveLanguage;
using testing::FakeController;

class ValuesPanelTest : public testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    controller = FakeController::of<AnalyzerGroupVibration>(3);
  }
  // An item whose value names the group's channel and counts the reads.
  std::shared_ptr<ValueItem> item(const std::string& name, bool cursor = false) {
    auto it = std::make_shared<ValueItem>();
    it->name = name;
    it->valueReader = [this](const AnalyzerGroup& g) {
      ++reads;
      for (std::size_t k = 0; k < controller->analyzerGroups.size(); ++k) {
        if (controller->analyzerGroups[k].get() == &g) return FormatedValue{"v" + std::to_string(k), "g"};
      }
      return FormatedValue{"?", "g"};
    };
    if (cursor) {
      it->removeAction = [this](ValueItem& i) { removedNames.push_back(i.name); };
    }
    return it;
  }
  QString text(const QString& name) {
    auto* label = qobject_cast<QLabel*>(ui->find(name));
    return label ? label->text() : QStringLiteral("<none>");
  }
  void tap(const QString& name) {
    QWidget* w = ui->find(name);
    ASSERT_TRUE(w) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
    ui->settle();
  }
  std::unique_ptr<FakeController> controller;
  int reads = 0;
  std::vector<std::string> removedNames;
};

TEST_F(ValuesPanelTest, RowsCellsAndChannels) {
  struct Case {
    int items, columns, shown;
    int rows;
    std::vector<int64_t> channels;  // of every item's values
  };
  const Case cases[] = {
      {0, 3, -1, 0, {}},     {0, 0, -1, 0, {}}, {5, 2, -1, 3, {0, 2}},  // channel 1 disabled
      {3, 0, -1, 3, {0, 2}},                                            // 0 columns count as 1
      {2, 2, 7, 1, {0, 2}},                                             // beyond the groups: every enabled channel
      {2, 2, 1, 1, {1}},                                                // a single channel, enabled or not
  };
  controller->enabled = {true, false, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.items << " items, " << c.columns << " columns, shown " << c.shown);
    auto* panel = show(new WidgetValues(ui->scheduler()));
    ValueItems items;
    for (int i = 0; i < c.items; ++i) items.push_back(item("Item" + std::to_string(i)));
    panel->setConfiguration(controller.get(), c.columns, items, c.shown);
    ui->settle();
    EXPECT_EQ(panel->rowCount(), c.rows);
    for (const auto& it : items) {
      std::vector<int64_t> got;
      for (const auto& v : it->values) got.push_back(v.channel);
      EXPECT_EQ(got, c.channels);
    }
    if (c.items == 5) {
      QWidget* last = ui->find("values.cell4");
      QWidget* empty = ui->find("values.empty5");
      ASSERT_TRUE(last && empty);
      EXPECT_EQ(last->width(), empty->width());
      EXPECT_EQ(ui->find("values.cell0")->width(), last->width());
      EXPECT_EQ(items[0]->title(), "Item0 (g, g)");
    }
    delete panel;
  }
}

TEST_F(ValuesPanelTest, CompactLineAndItsRemoveQuestion) {
  Preference::instance().showValuesSmall = false;  // not read before the first tick
  auto* panel = show(new WidgetValues(ui->scheduler()));
  controller->enabled = {true, true, false};
  panel->setConfiguration(controller.get(), 2, {item("RMS"), item("@99.61 Hz", true)}, -1);
  ui->settle();
  EXPECT_TRUE(panel->compact());
  const QString blue = KXTheme::chColors[0].name(), orange = KXTheme::chColors[1].name();
  EXPECT_EQ(text("values.cell0"), QStringLiteral("RMS (g, g): <span style=\"color:%1\">v0</span>,\u200B"
                                                 "<span style=\"color:%2\">v1</span>")
                                      .arg(blue, orange));
  auto* line = qobject_cast<QLabel*>(ui->find("values.cell0"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->heightForWidth(line->width()), line->heightForWidth(100000)) << "one line where it fits";
  tap("values.cell0");  // not a cursor: no question
  EXPECT_EQ(ui->dialog(), nullptr);
  tap("values.cell1");
  ASSERT_TRUE(ui->dialog());
  EXPECT_EQ(text("dialog.message"), QStringLiteral("Remove this cursor: @99.61 Hz?"));
  ASSERT_TRUE(ui->click("dialog.cancel"));
  EXPECT_TRUE(removedNames.empty());
  tap("values.cell1");
  ASSERT_TRUE(ui->click("dialog.ok"));
  EXPECT_EQ(removedNames, std::vector<std::string>{"@99.61 Hz"});
  ui->screenshot("values-compact-en", panel);
}

// A tick sets the new values into the labels the cells already have; a change of the cells'
// shape (a channel fewer, another unit in the title) builds them anew. Both forms.
TEST_F(ValuesPanelTest, TicksSetNewValuesIntoTheCellsTheyHave) {
  for (const bool compactForm : {true, false}) {
    SCOPED_TRACE(compactForm ? "compact" : "boxed");
    Preference::instance().showValuesSmall = compactForm;
    controller->enabled = {true, true, false};
    auto* panel = show(new WidgetValues(ui->scheduler()));
    std::string reading = "1.5", unit = "g";
    auto rms = item("RMS");
    rms->valueReader = [&](const AnalyzerGroup&) { return FormatedValue{reading, unit}; };
    panel->setConfiguration(controller.get(), 2, {rms, item("Peak")}, -1);
    ui->advance(WidgetValues::kPeriod);
    const QString name = compactForm ? QStringLiteral("values.cell0") : QStringLiteral("values.cell0.value1");
    QPointer<QLabel> label = qobject_cast<QLabel*>(ui->find(name));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().contains(QStringLiteral("1.5")));

    reading = "2.25";
    ui->advance(WidgetValues::kPeriod);
    EXPECT_EQ(ui->find(name), label.data()) << "the cell was built again for new values";
    EXPECT_TRUE(label->text().contains(QStringLiteral("2.25"))) << label->text().toStdString();
    EXPECT_FALSE(label->text().contains(QStringLiteral("1.5")));

    controller->enabled = {true, false, false};
    unit = "m/s^2";
    ui->advance(WidgetValues::kPeriod);
    EXPECT_TRUE(label.isNull()) << "the old cells stayed";
    if (compactForm) {
      EXPECT_TRUE(text("values.cell0").startsWith(QStringLiteral("RMS (m/s^2): ")))
          << text("values.cell0").toStdString();
    } else {
      EXPECT_EQ(ui->find("values.cell0.value1"), nullptr);
      EXPECT_EQ(text("values.cell0.value0"), QStringLiteral("2.25"));
      EXPECT_EQ(text("values.cell0.title"), QStringLiteral("RMS (m/s^2)"));
    }
    delete panel;
    ui->settle();
  }
}

TEST_F(ValuesPanelTest, CompactLineTooWideForItsCellWrapsInsteadOfCuttingAValue) {
  // Two channels together in a narrow cell, above a part that takes the rest of the height (as
  // the graph does on a screen). Kept on one line, the line would run past the cell and cut the
  // second value off; it breaks after a value's comma instead, never inside a value, and its
  // cell grows to hold the second line.
  Preference::instance().showValuesSmall = true;
  controller->enabled = {true, true, false};
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  auto* panel = new WidgetValues(ui->scheduler());
  column->addWidget(panel);
  column->addStretch(1);
  show(box, 300, 400);
  auto wide = item("Main Frequency");
  wide->valueReader = [](const AnalyzerGroup&) { return FormatedValue{"1.086E+04", "Hz"}; };
  panel->setConfiguration(controller.get(), 2, {item("RMS"), wide}, -1);
  ui->advance(WidgetValues::kPeriod);
  auto* line = qobject_cast<QLabel*>(ui->find("values.cell1"));
  ASSERT_TRUE(line);
  QTextDocument laidOut;
  laidOut.setDefaultFont(line->font());
  laidOut.setDocumentMargin(0);
  laidOut.setHtml(line->text());
  laidOut.setTextWidth(line->contentsRect().width());
  EXPECT_LE(laidOut.idealWidth(), line->contentsRect().width());                     // no value wider than the cell
  EXPECT_GT(line->heightForWidth(line->width()), line->fontMetrics().height() * 2);  // it wraps
  EXPECT_GE(line->height(), line->heightForWidth(line->width()));                    // and its cell holds it
  ui->screenshot("values-compact-narrow-en", box);
}

TEST_F(ValuesPanelTest, BoxedMarkRemovesAtOnceAndOnlyOnce) {
  Preference::instance().showValuesSmall = false;
  auto* panel = show(new WidgetValues(ui->scheduler()));
  panel->setConfiguration(controller.get(), 2, {item("RMS"), item("@99.61 Hz", true), item("Peak")}, -1);
  const int readsBefore = reads;
  ui->advance(WidgetValues::kPeriod);
  EXPECT_GT(reads, readsBefore);  // every tick reads again
  EXPECT_FALSE(panel->compact());
  EXPECT_EQ(text("values.cell1.title"), QStringLiteral("@99.61 Hz (g, g, g)"));
  EXPECT_EQ(text("values.cell1.value2"), QStringLiteral("v2"));
  EXPECT_EQ(ui->find("values.remove0"), nullptr);  // invisible without a remove action
  ASSERT_TRUE(ui->click("values.remove1"));
  EXPECT_EQ(ui->dialog(), nullptr);
  EXPECT_EQ(removedNames.size(), 1u);
  ui->screenshot("values-boxed-en", panel);
  // Pressed again before the screen rebuilt its items: nothing more is removed.
  ASSERT_TRUE(ui->click("values.remove1"));
  EXPECT_EQ(removedNames.size(), 1u);
  // The mark of an item without an action does nothing even when pressed.
  auto* hidden = panel->findChild<QPushButton*>("values.remove0");
  ASSERT_TRUE(hidden);
  hidden->click();
  EXPECT_EQ(removedNames.size(), 1u);
}

TEST_F(ValuesPanelTest, ChineseRemoveQuestion) {
  ActiveLanguage zh("zh");
  auto* panel = show(new WidgetValues(ui->scheduler()));
  panel->setConfiguration(controller.get(), 1, {item("@99.61 Hz", true)}, 0);
  ui->settle();
  tap("values.cell0");
  ASSERT_TRUE(ui->dialog());
  EXPECT_EQ(ui->dialog()->windowTitle(), QStringLiteral("移除光标"));
  EXPECT_EQ(text("dialog.message"), QStringLiteral("移除这个光标: @99.61 Hz?"));
  ui->screenshot("values-remove-zh");
  ASSERT_TRUE(ui->click("dialog.cancel"));
  EXPECT_TRUE(removedNames.empty());
}

// Both forms with Chinese names: every title and value drawn whole in a font with its glyphs,
// and the values in their channels' colours.
TEST_F(ValuesPanelTest, ChineseFormsDrawEveryTextWholeInTheChannelColours) {
  ActiveLanguage zh("zh");
  for (bool small : {true, false}) {
    Preference::instance().showValuesSmall = small;
    auto* panel = show(new WidgetValues(ui->scheduler()));
    panel->setConfiguration(controller.get(), 2, {item("有效值"), item("@99.61 Hz", true), item("波形峰值")}, -1);
    ui->advance(WidgetValues::kPeriod);
    EXPECT_EQ(panel->compact(), small);
    testing::expectTextsDrawnWhole(panel);
    const QImage picture = panel->grab().toImage();
    for (const QColor& value : KXTheme::chColors) {
      EXPECT_GT(testing::pixelsOfColour(picture, value, {}, 60), 10) << value.name().toStdString();
    }
    ui->screenshot(small ? "values-compact-zh" : "values-boxed-zh", panel);
    delete panel;
  }
}

}  // namespace
}  // namespace quorvane::ui
