/*
 * Checks the reflection helpers for the analysis enums: member count, name, position, and the way
 * back from a position to a member. One template walks a full list of members for each enum and
 * treats the order of that list as the expected numbering. The shorter tests below it spell out
 * single values, the text form and the limits. Since positions are sent and stored, inserting or
 * moving a member changes the meaning of existing data, and these lists are where that shows.
 */
#include "app/model/analysis_enums.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Every member by name and the position it is sent and stored under, so a reordered member or
// a name list out of step with the declaration fails.
template <typename E>
void expectMembers(std::initializer_list<std::pair<E, std::string_view>> members) {
  const std::string_view type = EnumInfo<E>::typeName;
  // Catches a member that was added to the enum's name list but not to the list here, which the
  // loop alone would pass over.
  EXPECT_EQ(enumCount<E>(), members.size()) << type;
  // Counts along with the list, so the order in which the caller writes the members is itself the
  // expectation. For SampleFormat, PCM8 must be 0 and PCM32 must be 3.
  int64_t position = 0;
  for (const auto& [member, name] : members) {
    EXPECT_EQ(enumPosition(member), position) << type << "." << name;
    EXPECT_EQ(enumName(member), name) << type << " at " << position;
    // The result is an optional, and comparing it with a member also fails when it is empty.
    EXPECT_EQ(enumFromPosition<E>(position), member) << type << " at " << position;
    ++position;
  }
  // After the loop position equals the number of members, one past the last valid one. That and -1
  // are the nearest values outside the range on either side.
  EXPECT_FALSE(enumFromPosition<E>(position).has_value()) << type;
  EXPECT_FALSE(enumFromPosition<E>(-1).has_value()) << type;
}

TEST(AnalysisEnums, PositionsAreTheWireCodes) {
  using S = SampleFormat;
  // The enum is named explicitly because the compiler cannot deduce E from nested braces.
  expectMembers<S>({{S::PCM8, "PCM8"}, {S::PCM16, "PCM16"}, {S::PCM24, "PCM24"}, {S::PCM32, "PCM32"}});
  using I = InputType;
  expectMembers<I>({{I::Mic, "Mic"}, {I::DigitalInput, "DigitalInput"}, {I::Usb, "Usb"}});
  using D = DeviceType;
  expectMembers<D>({{D::None, "None"}, {D::Mic, "Mic"}, {D::Sensor, "Sensor"}, {D::Conditioner, "Conditioner"}});
  using ST = SpectrumType;
  expectMembers<ST>({{ST::fourier, "fourier"}, {ST::autoSpectrum, "autoSpectrum"}});
  using SU = SpectrumUnit;
  expectMembers<SU>({{SU::power, "power"},
                     {SU::rms, "rms"},
                     {SU::amplitude, "amplitude"},
                     {SU::psd, "psd"},
                     {SU::rmssd, "rmssd"},
                     {SU::esd, "esd"}});
  using C = CalculusType;
  // Names are compared letter by letter, case included: doubleDiff has a capital in the middle,
  // doubleintegral has none. Changing a member's spelling changes what enumName returns.
  expectMembers<C>({{C::none, "none"},
                    {C::doubleDiff, "doubleDiff"},
                    {C::diff, "diff"},
                    {C::integral, "integral"},
                    {C::doubleintegral, "doubleintegral"}});
  using W = WindowType;
  expectMembers<W>({{W::rectangle, "rectangle"},
                    {W::hanning, "hanning"},
                    {W::KaiserBessel, "KaiserBessel"},
                    {W::blackmanHassis, "blackmanHassis"},
                    {W::flatTop, "flatTop"}});
  using A = AverageMode;
  expectMembers<A>({{A::Linear, "Linear"}, {A::Exp, "Exp"}, {A::PeakHold, "PeakHold"}});
  using CA = CPBAverageMode;
  expectMembers<CA>({{CA::Fast, "Fast"}, {CA::Slow, "Slow"}});
  using AW = AcousticWeightingMode;
  expectMembers<AW>({{AW::N, "N"}, {AW::A, "A"}, {AW::B, "B"}, {AW::C, "C"}, {AW::D, "D"}});
  using H = HighPassFilter;
  // Member names cannot hold a decimal point or start with a digit, so the cut-off frequencies are
  // written out as words and the position says nothing about the value in hertz.
  expectMembers<H>({{H::none, "none"},
                    {H::fiveDot3Hz, "fiveDot3Hz"},
                    {H::tenHz, "tenHz"},
                    {H::twentyHz, "twentyHz"},
                    {H::fiftyHz, "fiftyHz"}});
  using CM = CPBMode;
  expectMembers<CM>({{CM::cpb11, "cpb11"}, {CM::cpb13, "cpb13"}});
  using V = AnalysisValueType;
  expectMembers<V>({{V::VibrationLevel, "VibrationLevel"},
                    {V::Peak, "Peak"},
                    {V::RMS, "RMS"},
                    {V::Average, "Average"},
                    {V::SoundLevel, "SoundLevel"},
                    {V::MainFrequency, "MainFrequency"},
                    {V::MainAmplitude, "MainAmplitude"}});
  using RS = RecordStartConditionType;
  expectMembers<RS>({{RS::startByUser, "startByUser"},
                     {RS::startByTrigger, "startByTrigger"},
                     {RS::startAfterSeconds, "startAfterSeconds"}});
  using RT = RecordStopConditionType;
  expectMembers<RT>(
      {{RT::stopByUser, "stopByUser"}, {RT::fixedLength, "fixedLength"}, {RT::stopByTrigger, "stopByTrigger"}});
}

TEST(AnalysisEnums, NamesCoverEveryMember) {
  EXPECT_EQ(enumCount<SampleFormat>(), 4u);
  EXPECT_EQ(enumCount<HighPassFilter>(), 5u);
  EXPECT_EQ(enumName(HighPassFilter::fiveDot3Hz), "fiveDot3Hz");
  // Casting the number 1 gives the second member, so the position and the underlying value are the
  // same thing here. Giving a member an explicit value would break that.
  EXPECT_EQ(enumName(static_cast<CPBMode>(1)), "cpb13");
}

TEST(AnalysisEnums, TextFormIsTypeDotMember) {
  // The type name and the member name joined by a dot, without a namespace.
  EXPECT_EQ(enumText(SampleFormat::PCM24), "SampleFormat.PCM24");
  EXPECT_EQ(enumText(InputType::Mic), "InputType.Mic");
  EXPECT_EQ(enumText(DeviceType::Sensor), "DeviceType.Sensor");
  EXPECT_EQ(enumText(SpectrumType::fourier), "SpectrumType.fourier");
  EXPECT_EQ(enumText(WindowType::KaiserBessel), "WindowType.KaiserBessel");
}

TEST(AnalysisEnums, FromPositionRefusesOutsideTheList) {
  // Four members make 0 to 3 valid, so 3 is the last accepted position and 4 the first refused. A
  // refusal is an empty optional, which lets a caller reject a bad stored or received number
  // without ever holding an invalid member.
  EXPECT_EQ(enumFromPosition<SampleFormat>(3), SampleFormat::PCM32);
  EXPECT_FALSE(enumFromPosition<SampleFormat>(4).has_value());
  EXPECT_FALSE(enumFromPosition<SampleFormat>(-1).has_value());
  EXPECT_EQ(enumFromPosition<InputType>(1), InputType::DigitalInput);
  EXPECT_FALSE(enumFromPosition<InputType>(3).has_value());
}

}  // namespace
}  // namespace quorvane
