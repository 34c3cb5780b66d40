/*
 * Exercises a stack of pages through a fake window: pages are pushed, left, finished or closed,
 * and the tests check who is told, in what order and how many times. ProbePage stands in for a
 * real page and can hold back its leave guard, so a test decides when and how the guard answers.
 * Recorded catches the result that the opener receives. Most tests push a home page first, because
 * the bottom page does not leave on back and a child needs something to return to. The last test
 * covers queued notices, driven by the harness's clock.
 */
#include "app/ui/shell/kit/navigator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/view_timer.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::UiHarness;

// A page that counts its life events and may hold its leave guard's answer for later.
class ProbePage : public Page {
 public:
  // The name doubles as the object name, which the closing test reads to log the order of
  // shutdown.
  explicit ProbePage(QString name) {
    setObjectName(name);
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(name, this));
  }
  int shown = 0;
  int removedCount = 0;
  bool holdGuard = false;
  // Filled only while holdGuard is set. A test calls it to let the page go (true) or keep it
  // (false); an empty function means the guard has not been asked.
  std::function<void(bool)> pendingAnswer;

  // Answers either before returning or whenever the test calls pendingAnswer, so both immediate
  // and delayed guards can be tried.
  void canLeave(std::function<void(bool)> answer) override {
    if (holdGuard) {
      pendingAnswer = std::move(answer);
      return;
    }
    answer(true);
  }

 protected:
  void onFirstShown() override { ++shown; }
  void onRemoved() override { ++removedCount; }
};

// The handler captures this, so a Recorded must stay alive and in place until the page it was
// given for has answered. Calls are counted so that a missing answer can be told from an empty
// one: both leave last without a value.
struct Recorded {
  int calls = 0;
  PageResult last;
  Navigator::ResultHandler handler() {
    return [this](PageResult r) {
      ++calls;
      last = std::move(r);
    };
  }
};

TEST(Navigator, PushedPageShowsOnceAndAnswersItsOpener) {
  UiHarness ui;
  auto* home = new ProbePage("home");
  ui.navigator().push(home);
  Recorded rec;
  auto* page = new ProbePage("child");
  ui.navigator().push(page, rec.handler());
  EXPECT_EQ(ui.navigator().top(), page);
  EXPECT_EQ(page->shown, 1);
  EXPECT_EQ(home->shown, 1);

  page->finish(QVariant(42));
  ui.settle();
  EXPECT_EQ(rec.calls, 1);
  // Asserted rather than expected, since the next line dereferences the result.
  ASSERT_TRUE(rec.last.has_value());
  EXPECT_EQ(rec.last->toInt(), 42);
  EXPECT_EQ(ui.navigator().top(), home);
  EXPECT_EQ(home->shown, 1) << "the opener is not shown a second first time";
}

// Every way of leaving without a choice answers nothing.
TEST(Navigator, DismissalAnswersNothing) {
  enum class Way { back, escape, mouseBack };
  for (Way way : {Way::back, Way::escape, Way::mouseBack}) {
    UiHarness ui;
    ui.navigator().push(new ProbePage("home"));
    Recorded rec;
    ui.navigator().push(new ProbePage("child"), rec.handler());
    switch (way) {
      case Way::back: ui.navigator().back(); break;
      case Way::escape: ui.pressEscape(); break;
      case Way::mouseBack: {
        // The event is sent straight to the window and handled before sendEvent returns, so it can
        // live on the stack.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::BackButton, Qt::BackButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(ui.window(), &press);
        break;
      }
    }
    ui.settle();
    EXPECT_EQ(rec.calls, 1) << static_cast<int>(way);
    EXPECT_FALSE(rec.last.has_value()) << static_cast<int>(way);
    EXPECT_EQ(ui.navigator().depth(), 1);
  }
}

TEST(Navigator, BottomPageStaysOnBack) {
  UiHarness ui;
  auto* home = new ProbePage("home");
  ui.navigator().push(home);
  ui.pressEscape();
  EXPECT_EQ(ui.navigator().top(), home);
  EXPECT_EQ(home->removedCount, 0);
}

TEST(Navigator, RefusedGuardKeepsThePageAndAskingAgainWorks) {
  UiHarness ui;
  ui.navigator().push(new ProbePage("home"));
  Recorded rec;
  auto* page = new ProbePage("child");
  page->holdGuard = true;
  ui.navigator().push(page, rec.handler());

  ui.navigator().back();
  ASSERT_TRUE(page->pendingAnswer);
  // Taking the answer out of the page means that a second ask would show up as a newly filled
  // pendingAnswer.
  auto first = std::move(page->pendingAnswer);
  ui.navigator().back();  // a second back while the first is deciding is ignored
  EXPECT_FALSE(page->pendingAnswer);
  first(false);
  ui.settle();
  EXPECT_EQ(ui.navigator().top(), page);
  EXPECT_EQ(rec.calls, 0);
  EXPECT_EQ(page->removedCount, 0);

  // The refusal must also end the deciding state; otherwise this back would be ignored like the
  // second one above and the guard would not be asked again.
  ui.navigator().back();
  ASSERT_TRUE(page->pendingAnswer);
  page->pendingAnswer(true);
  ui.settle();
  EXPECT_EQ(ui.navigator().depth(), 1);
  EXPECT_EQ(rec.calls, 1);
}

TEST(Navigator, RemovedPageIsToldOnceAndDeleted) {
  UiHarness ui;
  ui.navigator().push(new ProbePage("home"));
  auto* page = new ProbePage("child");
  ui.navigator().push(page);
  // QPointer turns null when the page is destroyed, so deletion can be checked without touching a
  // dangling pointer. The page is still alive right after back(), which is why removedCount can be
  // read there.
  QPointer<ProbePage> watch(page);
  ui.navigator().back();
  EXPECT_EQ(page->removedCount, 1);
  ui.advance(std::chrono::milliseconds(1000));
  EXPECT_TRUE(watch.isNull()) << "the page is deleted once removed";
}

TEST(Navigator, LateContinuationsChangeNothing) {
  UiHarness ui;
  ui.navigator().push(new ProbePage("home"));
  auto* page = new ProbePage("child");
  ui.navigator().push(page);
  int ran = 0;
  // The wrapped callable runs normally while the page is on the stack. After the page leaves, the
  // same call is a no-op: ran stays at 1 instead of reaching 2.
  auto late = page->guard([&ran](int n) { ran += n; });
  late(1);
  EXPECT_EQ(ran, 1);

  // A dialog answered after its page left: the page's guarded completion does nothing.
  int answers = 0;
  // Held weakly because the dialog may go away with its page; the test passes whether it is
  // already gone or is accepted late.
  QPointer<QDialog> dialog =
      showConfirmDialog(page, "Notification", "Sure?", "OK", "Cancel", page->guard([&answers](bool) { ++answers; }));
  ui.navigator().back();
  late(1);
  EXPECT_EQ(ran, 1);
  if (dialog) dialog->accept();
  ui.settle();
  EXPECT_EQ(answers, 0);
}

TEST(Navigator, FinishBelowTopRemovesThePagesAbove) {
  UiHarness ui;
  ui.navigator().push(new ProbePage("home"));
  Recorded mid, top;
  auto* a = new ProbePage("a");
  auto* b = new ProbePage("b");
  ui.navigator().push(a, mid.handler());
  ui.navigator().push(b, top.handler());
  // Finishing a takes the depth from 3 to 1. Page b leaves without having chosen, so its opener
  // gets an empty result, while a's own opener gets true. Both answers arrive before finish
  // returns, hence no settle.
  a->finish(QVariant(true));
  EXPECT_EQ(ui.navigator().depth(), 1);
  EXPECT_EQ(top.calls, 1);
  EXPECT_FALSE(top.last.has_value());
  ASSERT_TRUE(mid.last.has_value());
  EXPECT_TRUE(mid.last->toBool());
}

TEST(Navigator, ExceptionInAResultHandlerStaysInside) {
  UiHarness ui;
  ui.navigator().push(new ProbePage("home"));
  ui.navigator().push(new ProbePage("child"), [](PageResult) { throw std::runtime_error("boom"); });
  // The handler throws while back() is running; the depth of 1 shows that the page was still taken
  // off the stack.
  EXPECT_NO_THROW(ui.navigator().back());
  EXPECT_EQ(ui.navigator().depth(), 1);
}

// Closing: the top guard decides, then every page shuts down, top first.
TEST(Navigator, CloseAllAsksTheTopGuardThenShutsDownEveryPage) {
  UiHarness ui;
  std::vector<QString> order;
  class StopPage : public ProbePage {
   public:
    StopPage(QString n, std::vector<QString>& o) : ProbePage(n), order(o) {}
    std::vector<QString>& order;
    std::function<void()> pendingDone;
    // Keeps done instead of calling it, so the test controls when each page has finished stopping.
    void shutdown(std::function<void()> done) override {
      order.push_back(objectName());
      pendingDone = std::move(done);
    }
  };
  auto* home = new StopPage("home", order);
  auto* child = new StopPage("child", order);
  ui.navigator().push(home);
  ui.navigator().push(child);
  child->holdGuard = true;

  std::optional<bool> closed;
  ui.navigator().closeAll([&](bool ok) { closed = ok; });
  child->pendingAnswer(false);
  // An empty optional does not equal false, so this also proves that the callback ran.
  EXPECT_EQ(closed, false);
  EXPECT_TRUE(order.empty());

  closed.reset();
  ui.navigator().closeAll([&](bool ok) { closed = ok; });
  child->pendingAnswer(true);
  EXPECT_EQ(order, std::vector<QString>{"child"});
  // Tests that the optional is empty, meaning no answer yet, not that the answer was false.
  EXPECT_FALSE(closed) << "waits for the top page's stop";
  child->pendingDone();
  EXPECT_EQ(order, (std::vector<QString>{"child", "home"}));
  home->pendingDone();
  EXPECT_EQ(closed, true);
  EXPECT_EQ(child->removedCount, 1);
  EXPECT_EQ(home->removedCount, 1);
}

// What a page changed in place is saved by its opener on every way out, a quit's too; what the
// opener does with the answer for a screen that goes on is not done at a quit.
TEST(Navigator, EditsAreSavedOnEveryLeaveTheAnswerOnlyWhereTheOpenerGoesOn) {
  enum class Way { back, finish, finishBelow, closeAll, shutDownAll };
  struct Case {
    const char* what;
    Way way;
    bool answered;
  };
  const Case cases[] = {{"back", Way::back, true},
                        {"finish", Way::finish, true},
                        {"a page below finished", Way::finishBelow, true},
                        {"window closed", Way::closeAll, false},
                        {"quit without asking", Way::shutDownAll, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiHarness ui;
    std::vector<std::string> log;
    // The second argument is the result handler, absent here, and the third is the save callback.
    // Home's entry appears in the log only when home itself leaves, which happens in the two
    // closing cases.
    ui.navigator().push(new ProbePage("home"), nullptr, [&] { log.push_back("home saved"); });
    auto* opener = new ProbePage("opener");
    ui.navigator().push(opener);
    auto* settings = new ProbePage("settings");
    // Records whether the opener was still on the stack at the time of saving. Even when the
    // opener is the page that finishes, settings must leave first, so the save can still reach it.
    ui.navigator().push(
        settings, [&](PageResult) { log.push_back("answer"); },
        [&] { log.push_back(std::string("saved, opener ") + (opener->removed() ? "gone" : "there")); });
    switch (c.way) {
      case Way::back: ui.navigator().back(); break;
      case Way::finish: settings->finish(); break;
      case Way::finishBelow: opener->finish(); break;
      case Way::closeAll: ui.navigator().closeAll([&](bool) { log.push_back("closed"); }); break;
      case Way::shutDownAll: ui.navigator().shutDownAll([&] { log.push_back("closed"); }); break;
    }
    ui.settle();
    // Saving comes before answering: back gives "saved, opener there", "answer". Closing the
    // window gives "saved, opener there", "home saved", "closed", with the final callback after
    // the last save.
    std::vector<std::string> expected{"saved, opener there"};
    if (c.answered) {
      expected.push_back("answer");
    } else {
      expected.insert(expected.end(), {"home saved", "closed"});
    }
    EXPECT_EQ(log, expected);
  }
}

TEST(WidgetNotification, SecondNoticeWaitsForTheFirst) {
  UiHarness ui;
  auto* page = new ProbePage("home");
  ui.navigator().push(page);
  WidgetNotification::show(page, "Sensor lost");
  WidgetNotification::show(page, "Sensor connected");
  ui.settle();
  EXPECT_EQ(ui.notices().current(), "Sensor lost");
  // The notice on display is not counted as waiting.
  EXPECT_EQ(ui.notices().waiting(), 1);
  ui.screenshot("notice-first");
  // Pins the display time to the millisecond: the first notice is still up at 2999 and gives way
  // at 3000. The second then gets its own full 3000, and history keeps both after the display is
  // empty.
  ui.advance(std::chrono::milliseconds(2999));
  EXPECT_EQ(ui.notices().current(), "Sensor lost");
  ui.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ui.notices().current(), "Sensor connected");
  ui.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(ui.notices().current(), "");
  EXPECT_EQ(ui.notices().history(), (QStringList{"Sensor lost", "Sensor connected"}));
}

}  // namespace
}  // namespace quorvane
