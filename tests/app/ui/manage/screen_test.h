#pragma once
// The fixture of the management screens' tests: a fresh data folder, and a window the test opens.
// After the test the window goes first, then the language and the shared settings are put back.

#include <memory>

#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane::testing {

class ManageScreenTest : public DataDirTest {
 protected:
  void TearDown() override {
    ui.reset();
    AppLocalizations::setActive("en");
    Preference::resetInstance();
    DataDirTest::TearDown();
  }

  std::unique_ptr<UiHarness> ui;
};

}  // namespace quorvane::testing
