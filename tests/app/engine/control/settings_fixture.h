#pragma once
// Tests of the controllers read the shared settings and analysis profile: each test gets them
// fresh from its own empty data folder, and drops them again before the folder goes, so no test
// sees what another one set.

#include "app/engine/analysis/analysis_profile.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

namespace quorvane::testing {

class SettingsTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    resetSettings();
  }
  void TearDown() override {
    resetSettings();
    DataDirTest::TearDown();
  }

 private:
  static void resetSettings() {
    Preference::resetInstance();
    AnalysisProfile::resetInstance();
  }
};

}  // namespace quorvane::testing
