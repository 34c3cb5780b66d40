#pragma once
// A fresh data folder with the settings and the text set at their defaults, before and after.

#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

namespace quorvane::testing {

class FreshSettingsTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
  }
  void TearDown() override {
    AppLocalizations::setActive("en");
    Preference::resetInstance();
    DataDirTest::TearDown();
  }
};

}  // namespace quorvane::testing
