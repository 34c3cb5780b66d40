#include "app/model/analysis_enums.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(AnalysisEnums, PositionsAreTheWireCodes) {
  EXPECT_EQ(enumPosition(SampleFormat::PCM24), 2);
  EXPECT_EQ(enumPosition(InputType::Usb), 2);
  EXPECT_EQ(enumPosition(DeviceType::Conditioner), 3);
  EXPECT_EQ(enumPosition(SpectrumType::autoSpectrum), 1);
  EXPECT_EQ(enumPosition(SpectrumUnit::esd), 5);
  EXPECT_EQ(enumPosition(CalculusType::doubleintegral), 4);
  EXPECT_EQ(enumPosition(WindowType::flatTop), 4);
  EXPECT_EQ(enumPosition(AverageMode::PeakHold), 2);
  EXPECT_EQ(enumPosition(CPBAverageMode::Slow), 1);
  EXPECT_EQ(enumPosition(AcousticWeightingMode::D), 4);
  EXPECT_EQ(enumPosition(HighPassFilter::fiftyHz), 4);
  EXPECT_EQ(enumPosition(CPBMode::cpb13), 1);
  EXPECT_EQ(enumPosition(AnalysisValueType::MainAmplitude), 6);
}

TEST(AnalysisEnums, NamesCoverEveryMember) {
  EXPECT_EQ(enumCount<SampleFormat>(), 4u);
  EXPECT_EQ(enumCount<HighPassFilter>(), 5u);
  EXPECT_EQ(enumName(HighPassFilter::fiveDot3Hz), "fiveDot3Hz");
  EXPECT_EQ(enumName(static_cast<CPBMode>(1)), "cpb13");
}

TEST(AnalysisEnums, TextFormIsTypeDotMember) {
  EXPECT_EQ(enumText(SampleFormat::PCM24), "SampleFormat.PCM24");
  EXPECT_EQ(enumText(InputType::Mic), "InputType.Mic");
  EXPECT_EQ(enumText(DeviceType::Sensor), "DeviceType.Sensor");
  EXPECT_EQ(enumText(SpectrumType::fourier), "SpectrumType.fourier");
  EXPECT_EQ(enumText(WindowType::KaiserBessel), "WindowType.KaiserBessel");
}

TEST(AnalysisEnums, FromPositionRefusesOutsideTheList) {
  EXPECT_EQ(enumFromPosition<SampleFormat>(3), SampleFormat::PCM32);
  EXPECT_FALSE(enumFromPosition<SampleFormat>(4).has_value());
  EXPECT_FALSE(enumFromPosition<SampleFormat>(-1).has_value());
  EXPECT_EQ(enumFromPosition<InputType>(1), InputType::DigitalInput);
  EXPECT_FALSE(enumFromPosition<InputType>(3).has_value());
}

}  // namespace
}  // namespace quorvane
