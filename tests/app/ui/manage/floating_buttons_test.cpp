// The floating buttons of the list screens (the records' import, the triggers' "+") stay whole on
// the screen above the notice bar while a notice shows, however many lines it takes, and go back
// to their corner when it has gone.
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/engine/analysis/analysis_trigger.h"
#include "app/engine/record/db_record_file.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/ui/manage/page_records.h"
#include "app/ui/manage/page_triggers.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "tests/app/ui/manage/screen_test.h"

namespace quorvane {
namespace {

class FloatingButtons : public testing::ManageScreenTest {
 protected:
  QRect inWindow(const QWidget* w) const { return {w->mapTo(ui->window(), QPoint(0, 0)), w->size()}; }
  // A notice as long as a store's kept-aside one, in the language of the screen.
  static QString longNotice() {
    return tr2(
        "/home/user/Documents/quorvane/transducers.json could not be used (the file is not JSON: syntax "
        "error at line 3, column 7); it was kept aside in the same folder as "
        "transducers.json.bad-20260311-101530",
        "/home/user/Documents/quorvane/transducers.json 无法使用（该文件不是 JSON：第 3 行第 7 列语法错误），"
        "已在同一文件夹中另存为 transducers.json.bad-20260311-101530");
  }
};

TEST_F(FloatingButtons, StayAboveTheNoticeBar) {
  AnalysisTriggers triggers;
  const struct {
    const char* screen;
    const char* button;
  } screens[] = {{"records", "records.import"}, {"triggers", "triggers.add"}};
  for (const char* language : {"en", "zh"}) {
    for (const auto& s : screens) {
      SCOPED_TRACE(std::string(s.screen) + " " + language);
      AppLocalizations::setActive(language);
      ui = std::make_unique<testing::UiHarness>();
      auto db = std::make_shared<DbRecordFile>();
      Page* page = std::string(s.screen) == "records" ? static_cast<Page*>(new RecordsPage(db, RecordServices{}))
                                                      : new TriggersPage(triggers);
      ui->navigator().push(page);
      ui->settle();
      auto* button = qobject_cast<QPushButton*>(ui->find(s.button));
      ASSERT_TRUE(button);
      const QRect corner = inWindow(button);
      EXPECT_EQ(corner.right(), ui->window()->width() - 17);
      EXPECT_EQ(corner.bottom(), ui->window()->height() - 17);

      WidgetNotification::show(page, longNotice());
      ui->settle();
      const QRect bar = ui->notices().geometry();
      ASSERT_TRUE(ui->notices().isVisible());
      EXPECT_GE(bar.height(), 2 * ui->notices().fontMetrics().height()) << "a notice of two lines or more";
      EXPECT_FALSE(inWindow(button).intersects(bar)) << "the notice covers the button";
      EXPECT_LE(inWindow(button).bottom(), bar.top() - 16);
      EXPECT_TRUE(ui->window()->rect().contains(inWindow(button)));
      EXPECT_TRUE(button->isVisible());
      ui->screenshot(QStringLiteral("floating-%1-notice-%2").arg(s.screen, language));

      // A narrower window wraps the notice on more lines; the button follows.
      ui->window()->resize(400, ui->window()->height());
      ui->settle();
      EXPECT_FALSE(inWindow(button).intersects(ui->notices().geometry()));
      EXPECT_EQ(inWindow(button).right(), 400 - 17);

      ui->advance(NotificationBar::kShowTime);
      EXPECT_FALSE(ui->notices().isVisible());
      EXPECT_EQ(inWindow(button).bottom(), ui->window()->height() - 17) << "back in its corner";
      ui->window()->resize(540, ui->window()->height());
      ui->screenshot(QStringLiteral("floating-%1-after-%2").arg(s.screen, language));
      ui.reset();
    }
  }
}

}  // namespace
}  // namespace quorvane
