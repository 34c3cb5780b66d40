/*
 * Checks the title bar's leading button on pages in a navigator: the menu button only sends a
 * signal, the back arrow leaves the page. A menu page is pushed first and a child page over it,
 * and the child's result callback records how it ended.
 */
#include "app/ui/shell/kit/widget_title_bar.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

class TitledPage : public Page {
 public:
  TitledPage(const QString& title, TitleBar::Leading leading) {
    auto* l = new QVBoxLayout(this);
    bar = new TitleBar(title, leading, this);
    l->addWidget(bar);
    // Takes up the spare height, so the bar stays at the top.
    l->addStretch();
  }
  TitleBar* bar;
};

TEST(TitleBar, BackArrowLeavesThroughTheGuardAndMenuOnlySignals) {
  testing::UiHarness ui;
  auto* home = new TitledPage("Home", TitleBar::Leading::menu);
  int menus = 0;
  QObject::connect(home->bar, &TitleBar::menuPressed, [&] { ++menus; });
  ui.navigator().push(home);
  EXPECT_FALSE(ui.find(TitleBar::kBack));
  ASSERT_TRUE(ui.click(TitleBar::kMenu));
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(ui.navigator().depth(), 1);

  bool answered = false;
  // Set once the callback has run; the PageResult inside it must then be empty.
  std::optional<PageResult> result;
  ui.navigator().push(new TitledPage("Child", TitleBar::Leading::back), [&](PageResult r) {
    answered = true;
    result = r;
  });
  EXPECT_EQ(qobject_cast<QLabel*>(ui.find(TitleBar::kTitle))->text(), "Child");
  ASSERT_TRUE(ui.click(TitleBar::kBack));
  EXPECT_EQ(ui.navigator().top(), home);
  EXPECT_TRUE(answered);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value()) << "going back answers nothing";
}

}  // namespace
}  // namespace quorvane
