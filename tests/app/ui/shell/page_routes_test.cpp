// The screens the page table makes for a measurement keep the display awake with the program's
// wake lock while they are shown, and give it back when they close.
#include "app/ui/shell/page_routes.h"

#include <gtest/gtest.h>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/preference.h"
#include "app/ui/calibration/page_calibration.h"
#include "app/ui/calibration/page_calibration_config.h"
#include "tests/app/ui/shell/shell_fixture.h"

namespace quorvane {
namespace {

class PageRoutesTest : public testing::SettingsShellTest {};

// A sensor that is not plugged in: the screens open, and nothing is sampled.
std::shared_ptr<SensorSource> unpluggedSensor() {
  auto s = std::make_shared<SensorSource>();
  s->product = "QA-100";
  s->sn = "QV1001";
  s->deviceType = DeviceType::Sensor;
  for (int i = 0; i < 2; ++i) s->inputs.push_back(InputChannel{});
  for (auto& input : s->inputs) input.enabled = true;
  return s;
}

// The home screen opens whatever its button names without asking first whether it exists.
TEST_F(PageRoutesTest, EveryRouteHasAScreen) {
  for (int r = 0; r <= static_cast<int>(Route::acousticOffline); ++r) {
    auto it = standardPageFactories().find(static_cast<Route>(r));
    EXPECT_TRUE(it != standardPageFactories().end() && it->second) << "route " << r;
  }
}

TEST_F(PageRoutesTest, MeasuringScreensHoldTheWakeLockWhileShown) {
  ui = std::make_unique<testing::UiHarness>();
  ui->navigator().push(new Page);  // the bottom page, which stays
  auto schedule = std::make_shared<CalibrationSchedule>(
      CalibrationSchedule::fromList("Vib", "g", 1, SpectrumUnit::amplitude, {159.2, 1.0}));
  RouteArgs args;
  args.dbRecords = std::make_shared<DbRecordFile>();
  args.source = unpluggedSensor();
  args.scheduler = &ui->scheduler();
  args.permissions = &permissions;
  args.wakeLock = &wakeLock;
  args.calibrationChoice = {{"schedule", QVariant::fromValue(CalibrationScheduleRef(schedule))},
                            {"inputs", QVariantList{true, false}}};
  const std::pair<Route, const char*> routes[] = {
      {Route::vibration, "vibration"}, {Route::acoustic, "acoustic"}, {Route::calibration, "calibration"}};
  for (auto [route, name] : routes) {
    SCOPED_TRACE(name);
    wakeLock.acquired = wakeLock.released = 0;
    Page* page = standardPageFactories().at(route)(args);
    ASSERT_NE(page, nullptr);
    ui->navigator().push(page);
    ui->settle();
    EXPECT_EQ(wakeLock.acquired, 1);
    EXPECT_EQ(wakeLock.released, 0);
    ui->navigator().back();
    ui->settle();
    EXPECT_EQ(ui->navigator().depth(), 1);
    EXPECT_EQ(wakeLock.released, 1);
  }
}

}  // namespace
}  // namespace quorvane
