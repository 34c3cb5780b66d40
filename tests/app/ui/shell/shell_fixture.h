#pragma once
// What the shell's screen tests share: the desktop platform over fake permissions and a fake wake
// lock with its links recorded, screens that stand in for the ones the home screen opens, and a fresh data folder.

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/ui/shell/kit/page.h"
#include "app/ui/shell/page_routes.h"
#include "app/ui/shell/shell_platform.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/fake_permissions.h"
#include "tests/support/ui_harness.h"

namespace quorvane::testing {

// A display wake lock that only counts.
class FakeWakeLock : public WakeLockService {
 public:
  bool acquire() override {
    ++acquired;
    return true;
  }
  void release() override { ++released; }
  int acquired = 0;
  int released = 0;
};

class FakeShellPlatform : public DesktopShellPlatform {
 public:
  FakeShellPlatform(FakePermissions& permissions, FakeWakeLock& wakeLock)
      : DesktopShellPlatform(permissions, &wakeLock) {}
  void openLink(const QString& url) override { links << url; }
  DeviceInfo deviceInfo() override { return info; }

  QStringList links;
  DeviceInfo info{"bench-pc", "", "tester", "", "", "", "", "Debian GNU/Linux 12", "12", "0123abcd"};
};

// A screen the home screen opened: what it was given, and a way to close it with an answer.
class StandInPage : public Page {
 public:
  StandInPage(Route route, RouteArgs args) : route(route), args(std::move(args)) {
    setObjectName(QStringLiteral("standIn"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("stand-in"), this));
  }
  Route route;
  RouteArgs args;
};

class ShellTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    AppLocalizations::setActive("en");
  }
  void TearDown() override {
    AppLocalizations::setActive("en");
    DataDirTest::TearDown();
  }

  // Factories for these routes that make stand-ins and remember them, newest last.
  PageFactories standIns(std::initializer_list<Route> routes) {
    PageFactories f;
    for (Route r : routes) {
      f[r] = [this, r](const RouteArgs& args) -> Page* {
        auto* page = new StandInPage(r, args);
        opened.push_back(page);
        return page;
      };
    }
    return f;
  }
  StandInPage* lastOpened() const { return opened.empty() ? nullptr : opened.back(); }

  FakePermissions permissions;
  FakeWakeLock wakeLock;
  FakeShellPlatform platform{permissions, wakeLock};
  std::vector<StandInPage*> opened;
};

// Screens over the shared settings and analysis profile: both read fresh from the test's data
// folder, and dropped again once the test's window is gone.
class SettingsShellTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    resetSettings();
  }
  void TearDown() override {
    ui.reset();
    resetSettings();
    ShellTest::TearDown();
  }

  std::unique_ptr<UiHarness> ui;

 private:
  static void resetSettings() {
    Preference::resetInstance();
    AnalysisProfile::resetInstance();
  }
};

}  // namespace quorvane::testing
