// The home screen's Records button opens the record list over the program's record database.
#include <gtest/gtest.h>

#include "app/engine/record/db_record_file.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_records.h"
#include "app/ui/manage/widget_record_list.h"
#include "app/ui/shell/page_home.h"
#include "tests/app/ui/shell/shell_fixture.h"

namespace quorvane {
namespace {

class RecordsRouteTest : public testing::ShellTest {
 protected:
  // The screens go first, before the preferences are reset and the base fixture is torn down; left
  // to the destructor, ui would outlive both steps.
  void TearDown() override {
    ui.reset();
    Preference::resetInstance();
    ShellTest::TearDown();
  }
  std::unique_ptr<testing::UiHarness> ui;
};

TEST_F(RecordsRouteTest, RecordsButtonOpensTheRecordList) {
  // Drops an instance that an earlier test in this process may have left.
  Preference::resetInstance();
  ui = std::make_unique<testing::UiHarness>();
  ui->navigator().push(new HomePage(ui->scheduler(), platform));
  ui->settle();
  ASSERT_TRUE(ui->click(HomePage::kRecords));
  ui->settle();
  // Null when another page is on top, so the assertion ends the test before the list is read.
  auto* records = qobject_cast<RecordsPage*>(ui->navigator().top());
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->list()->records().empty());
  EXPECT_TRUE(ui->find("records.import"));
}

}  // namespace
}  // namespace quorvane
