// The live controller without a running device: rate and format negotiation, the sensitivity
// checks at start, the shown unit of the time signal, the information lines and the lookups the
// screens use.
#include "app/engine/control/sensor_source_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "app/engine/sensor/sensor_source.h"
#include "app/l10n/app_localizations.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "tests/app/engine/control/probe_group.h"
#include "tests/app/engine/control/settings_fixture.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

// A digital sensitivity: count counts stand for value of unit.
inline CalibrationDigitalInput digital(int64_t count, double value, const std::string& unit) {
  CalibrationDigitalInput d;
  d.count = count;
  d.value = value;
  d.unit = unit;
  return d;
}

using testing::probeOf;

// A sensor of two channels in `unit`, on a device that no plug-in serves.
std::shared_ptr<SensorSource> offlineSensor(std::vector<int64_t> freqs, std::vector<int64_t> formats,
                                            const std::string& unit = "m/s^2") {
  auto device = std::make_shared<BrelixDevice>();
  device->id = "no-such-device";
  device->type = DeviceType::Sensor;
  device->freqs = std::move(freqs);
  device->formats = std::move(formats);
  auto source = std::make_shared<SensorSource>();
  source->deviceType = DeviceType::Sensor;
  source->product = "P";
  source->sn = "1";
  for (int i = 0; i < 2; ++i) {
    InputChannel input;
    // 40000 counts for 1.0 unit is a sensitivity that converts, so both channels pass the start
    // check unless a test spoils one of them.
    input.sensitivity.digitalInput = digital(40000, 1.0, unit);
    source->inputs.push_back(std::move(input));
  }
  source->device = device;
  return source;
}

class ControllerTest : public testing::SettingsTest {
 protected:
  // Starts; no plug-in serves the device, so the start is refused.
  std::optional<bool> start(SensorSourceController& controller) {
    // Stays empty until the callback runs, so comparing with an optional false tells a refusal
    // from no answer at all.
    std::optional<bool> answer;
    controller.startSample([&](bool ok) { answer = ok; });
    // Works off the posted tasks before returning, because the callback writes to a local of this
    // function.
    ui.runPending();
    return answer;
  }

  // The scheduler and the factory belong to the fixture, so they outlive the controllers that the
  // tests create as locals.
  testing::ManualScheduler ui;
  testing::ProbeFactory probes;
};

TEST_F(ControllerTest, NegotiatesRateAndFormatWithTheDevice) {
  struct Case {
    const char* name;
    // The preferred pair is what the user asks for, freqs and formats are what the device offers,
    // and the last three fields are the expected outcome. Formats are offered as positions: 0 is
    // PCM8, 1 is PCM16, 2 is PCM24 and 3 is PCM32.
    int64_t preferredRate;
    SampleFormat preferredFormat;
    std::vector<int64_t> freqs, formats;
    int64_t rate;
    SampleFormat format;
    bool adjusted;
  };
  // A preferred value that is offered wins wherever it stands in the list; otherwise the first
  // offered one is taken, so 8000 against {22050, 48000} gives 22050. An empty list falls back to
  // 48000 or PCM16, and so does the unknown position 7 for the format. One changed value is enough
  // to set the adjusted flag.
  const Case cases[] = {
      {"both offered", 48000, SampleFormat::PCM24, {44100, 48000}, {1, 2}, 48000, SampleFormat::PCM24, false},
      {"rate not offered", 44100, SampleFormat::PCM24, {48000}, {2}, 48000, SampleFormat::PCM24, true},
      {"first offered rate", 8000, SampleFormat::PCM24, {22050, 48000}, {2}, 22050, SampleFormat::PCM24, true},
      {"no rates", 44100, SampleFormat::PCM24, {}, {2}, 48000, SampleFormat::PCM24, true},
      {"format not offered", 48000, SampleFormat::PCM24, {48000}, {1}, 48000, SampleFormat::PCM16, true},
      {"first offered format", 48000, SampleFormat::PCM16, {48000}, {3, 2}, 48000, SampleFormat::PCM32, true},
      {"no formats", 48000, SampleFormat::PCM24, {48000}, {}, 48000, SampleFormat::PCM16, true},
      {"unknown format position", 48000, SampleFormat::PCM24, {48000}, {7}, 48000, SampleFormat::PCM16, true},
      {"non-default preference", 22050, SampleFormat::PCM8, {48000, 22050}, {0}, 22050, SampleFormat::PCM8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The preferences are shared by the whole process, so each row sets both before its controller
    // starts.
    Preference::instance().defSampleFreq = c.preferredRate;
    Preference::instance().defSampleFormat = c.preferredFormat;
    SensorSourceController controller(ui, offlineSensor(c.freqs, c.formats), nullptr, probes, nullptr);
    EXPECT_EQ(start(controller), std::optional<bool>(false));
    EXPECT_EQ(controller.sampleFrequency, c.rate);
    EXPECT_EQ(controller.sampleFormat, c.format);
    EXPECT_EQ(controller.sampleParameterAdjusted, c.adjusted);
    EXPECT_FALSE(controller.sampling);
    // The refused start released what it prepared.
    EXPECT_EQ(probeOf(controller.analyzerGroups[0]).stops, 1);
  }
}

TEST_F(ControllerTest, SourceWithoutDeviceStartsNothing) {
  auto source = offlineSensor({48000}, {2});
  source->device.reset();
  SensorSourceController controller(ui, source, nullptr, probes, nullptr);
  EXPECT_EQ(start(controller), std::optional<bool>(false));
  // Without a device the answer is still false, but it comes before any analyzer is started,
  // unlike the refusal of an unserved device, which leaves one stop on the probe.
  EXPECT_EQ(probeOf(controller.analyzerGroups[0]).starts, 0);
}

TEST_F(ControllerTest, RefusesAnEnabledInputWhoseSensitivityCannotConvert) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An empty transducerSensitivity means that no transducer is linked and the digital figures
  // alone decide.
  struct Case {
    const char* name;
    int64_t count;
    double value;
    std::optional<double> transducerSensitivity;
  };
  // The transducer rows keep the good digital pair of 40000 and 1.0, so only the linked entry can
  // cause the refusal.
  const Case cases[] = {
      {"count 0", 0, 1.0, {}},           {"value 0", 40000, 0.0, {}},
      {"value NaN", 40000, nan, {}},     {"value infinite", 40000, inf, {}},
      {"transducer 0", 40000, 1.0, 0.0}, {"transducer NaN", 40000, 1.0, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool enabled : {true, false}) {
      auto source = offlineSensor({48000}, {2});
      // Only the second input is spoiled. The message counts from one, so index 1 must appear as
      // "Input 2".
      auto& input = source->inputs[1];
      input.enabled = enabled;
      input.sensitivity.digitalInput.count = c.count;
      input.sensitivity.digitalInput.value = c.value;
      if (c.transducerSensitivity) {
        auto entry = std::make_shared<Transducer>();
        entry->sensitivity = *c.transducerSensitivity;
        // Both units match the digital input's, which leaves the sensitivity figure as the only
        // thing wrong with the entry.
        entry->input = "m/s^2";
        entry->measure = "m/s^2";
        input.sensitivity.transducer = CalibrationTransducer();
        input.sensitivity.transducer->transducer = entry;
      }
      SensorSourceController controller(ui, source, nullptr, probes, nullptr);
      if (enabled) {
        // A bad sensitivity is reported by an exception and not through the callback. Reaching the
        // line after start means the check let the input through.
        try {
          start(controller);
          ADD_FAILURE() << "started";
        } catch (const SourceStartError& e) {
          EXPECT_NE(std::string(e.what()).find("Input 2 cannot be measured"), std::string::npos) << e.what();
        }
        EXPECT_EQ(probeOf(controller.analyzerGroups[0]).starts, 0) << "nothing prepared";
      } else {
        // The same bad figures pass when the input is off, so the start gets as far as the device
        // and is refused there.
        EXPECT_EQ(start(controller), std::optional<bool>(false)) << "a disabled input is not converted";
      }
    }
  }
}

TEST_F(ControllerTest, TimeSignalTakesTheShownUnitButNeverDecibels) {
  struct Case {
    const char* name;
    std::string unit;
    std::string shownPressure;
    std::string shownAcceleration;
    std::string signalUnit;
    // True when the controller must hold a converter for the channel, which is when the shown unit
    // differs from the sensor's and can be applied to a time signal.
    bool converter;
  };
  // Decibels are a level and not a linear unit, so a pressure signal stays in Pa with no
  // converter. A unit that matches neither preference, such as furlong, passes through unchanged.
  const Case cases[] = {
      {"acceleration in g", "m/s^2", "Pa", "g", "g", true},
      {"already shown", "m/s^2", "Pa", "m/s^2", "m/s^2", false},
      {"pressure in dB stays linear", "Pa", "dB", "g", "Pa", false},
      {"pressure in MPa", "Pa", "MPa", "g", "MPa", true},
      {"unknown unit", "furlong", "Pa", "g", "furlong", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Preference::instance().unitShownPre = c.shownPressure;
    Preference::instance().unitShownAcc = c.shownAcceleration;
    SensorSourceController controller(ui, offlineSensor({48000}, {2}, c.unit), nullptr, probes, nullptr);
    // The answer is ignored: the probe receives its signal description before the device refuses,
    // and that is what the row checks.
    start(controller);
    EXPECT_EQ(probeOf(controller.analyzerGroups[0]).signal.unit, c.signalUnit);
    EXPECT_EQ(probeOf(controller.analyzerGroups[0]).signal.rate, 48000);
    // There is one slot per input, empty where nothing is converted; the size is asserted first
    // because slot 0 is read next.
    ASSERT_EQ(controller.unitConverters.size(), 2u);
    EXPECT_EQ(controller.unitConverters[0].has_value(), c.converter);
  }
}

TEST_F(ControllerTest, EnabledAnalyzersAndChannelIndexOfAnAnalyzer) {
  auto source = offlineSensor({48000}, {2});
  source->inputs[0].enabled = false;
  SensorSourceController controller(ui, source, nullptr, probes, nullptr);
  ASSERT_EQ(controller.analyzerGroups.size(), 2u);
  EXPECT_EQ(controller.enabledAnalyzers(), std::vector<AnalyzerGroup*>{controller.analyzerGroups[1].get()});
  // The index is the input's position and not its place among the enabled ones, so the only
  // enabled channel is still 1.
  EXPECT_EQ(controller.analyzerChannelIndex(&probeOf(controller.analyzerGroups[1])), 1);
  testing::ProbeAnalyzer stranger;
  EXPECT_EQ(controller.analyzerChannelIndex(&stranger), -1);
  // Stored inputs that outnumber the groups: the screens get nothing rather than a wrong pairing.
  source->inputs.emplace_back();
  // The controller shares the source, so the added input is seen at once: three inputs now face
  // two groups.
  EXPECT_TRUE(controller.enabledAnalyzers().empty());
}

TEST_F(ControllerTest, TransducersOnlyForAConditioner) {
  auto source = offlineSensor({48000}, {2});
  auto entry = std::make_shared<Transducer>();
  source->inputs[0].sensitivity.transducer = CalibrationTransducer();
  source->inputs[0].sensitivity.transducer->transducer = entry;
  SensorSourceController controller(ui, source, nullptr, probes, nullptr);
  // The linked entry is ignored as long as the device type is Sensor.
  EXPECT_TRUE(controller.transducers().empty());
  source->deviceType = DeviceType::Conditioner;
  // The type is read again on each call, so the change shows without a new controller. The list
  // keeps one place per input, with null for the one that has no transducer, so positions match
  // the channels.
  EXPECT_EQ(controller.transducers(), (std::vector<std::shared_ptr<Transducer>>{entry, nullptr}));
}

TEST_F(ControllerTest, InformationLines) {
  SensorSourceController controller(ui, offlineSensor({48000}, {2}), nullptr, probes, nullptr);
  const AppLocalizationsEn en;
  // A reference to the controller's own profile, so each edit below shows in the next line that is
  // built.
  auto& profile = controller.analysisProfile;
  profile.lines = 32768;
  profile.fftwin = WindowType::hanning;
  profile.avgMode = AverageMode::Linear;
  profile.avgNum = 10;
  profile.calcu = CalculusType::none;
  // The line count shown is the profile's figure divided by 2.56: 32768 gives 12800. No start has
  // run, so rate and format are those the controller was built with. With no calculus chosen,
  // nothing follows the averaging.
  EXPECT_EQ(controller.getFFTSampleInformation(en), "48000 Hz, 16bits, 12800 lines, Hanning, Linear: 10");
  profile.calcu = CalculusType::integral;
  profile.lines = 1024;  // 400 lines
  controller.sampleFormat = SampleFormat::PCM24;
  controller.sampleFrequency = 44100;
  // Taken from the formatter, so the test checks that the name is appended and does not fix its
  // wording.
  const std::string integral(Formatter::getFFTCalculusName(en, CalculusType::integral));
  EXPECT_EQ(controller.getFFTSampleInformation(en), "44100 Hz, 24bits, 400 lines, Hanning, Linear: 10, " + integral);
  profile.cpbSpec = SpectrumUnit::power;
  profile.cpbWeight = AcousticWeightingMode::A;
  controller.sampleFormat = SampleFormat::PCM32;
  // The acoustic line takes rate and format from the controller but shows spectrum unit and
  // weighting in place of lines, window and averaging.
  EXPECT_EQ(controller.getAcousticInformation(en), "44100 Hz, 32bits, Power, A");
  controller.sampleFormat = SampleFormat::PCM8;
  EXPECT_EQ(controller.sampleFormatBitsName(), "8bits");
}

}  // namespace
}  // namespace quorvane
