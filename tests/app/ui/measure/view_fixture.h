#pragma once
// A controller over groups that the test feeds itself, a preference in a private data folder and
// a window to show the views in.

#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/source_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane::testing {

class FakeController : public SourceController {
 public:
  template <typename Group>
  static std::unique_ptr<FakeController> of(int channels) {
    auto c = std::make_unique<FakeController>();
    for (int i = 0; i < channels; ++i) c->analyzerGroups.push_back(std::make_unique<Group>());
    return c;
  }
  void startSample(StartCallback done) override { done(true); }
  FileWriteResult stopSample() override { return {}; }
  std::vector<AnalyzerGroup*> enabledAnalyzers() const override {
    std::vector<AnalyzerGroup*> groups;
    for (std::size_t i = 0; i < analyzerGroups.size(); ++i) {
      if (i >= enabled.size() || enabled[i]) groups.push_back(analyzerGroups[i].get());
    }
    return groups;
  }
  std::string getFFTSampleInformation(const AppLocalizations&) const override { return {}; }
  std::string getAcousticInformation(const AppLocalizations&) const override { return {}; }
  std::vector<bool> enabled;  // missing entries count as enabled
};

// Switches the text set for one scope.
struct ActiveLanguage {
  explicit ActiveLanguage(const char* code) { AppLocalizations::setActive(code); }
  ~ActiveLanguage() { AppLocalizations::setActive("en"); }
};

class ViewTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    AnalysisProfile::resetInstance();
    ui = std::make_unique<UiHarness>();
  }
  void TearDown() override {
    ui.reset();
    Preference::resetInstance();
    AnalysisProfile::resetInstance();
    DataDirTest::TearDown();
  }
  // Shows the view in the window at the given size.
  template <typename View>
  View* show(View* view, int width = 720, int height = 400) {
    view->setParent(ui->window());
    view->setGeometry(0, 0, width, height);
    view->show();
    ui->settle();
    return view;
  }
  std::unique_ptr<UiHarness> ui;
};

}  // namespace quorvane::testing
