/*
 * Drives the options screen through its rows and dialogs and checks both what the rows show and
 * what lands in the settings. The fixture holds one Preference and one AnalysisProfile, and open()
 * builds a window and page over them, so a test sets values, opens the page, acts by row key and
 * then reads the same two objects. Reopening keeps the settings, which is why the tests that loop
 * over cases put their starting values back first. The language is shared by the whole process and
 * is set before the page is built.
 */
#include "app/ui/manage/page_options.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "app/l10n/app_localizations.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::choose;
using testing::dismiss;
using testing::enter;
using testing::markedText;
using testing::offeredTexts;
using testing::rowValue;
using testing::UiHarness;

// The tables and tests use the setting's short key; the page turns it into the object name under
// which the row is found.
QString R(std::string_view key) { return OptionsPage::rowName(key); }

// The label of a row of any kind: a field row's label line, a switch row's text.
QString labelOf(QWidget* row) {
  // A field row is asked directly, because its value line is text too; for other rows the first
  // label found is the text. A missing row gives a marker text, so the comparison fails with a
  // readable message.
  if (auto* f = qobject_cast<FieldRow*>(row)) return f->labelText();
  if (!row) return "<no row>";
  auto* l = row->findChild<QLabel*>();
  return l ? l->text() : QString();
}

// A missing switch reads as off, the same as one that is not checked.
bool switchOn(const UiHarness& ui, const char* row) {
  auto* s = qobject_cast<QAbstractButton*>(ui.find(R(row) + ".switch"));
  return s && s->isChecked();
}

// The names of the list's entries in screen order: its rows, or its group headings.
QStringList namedInOrder(const UiHarness& ui, bool headings) {
  QStringList names;
  QLayout* list = ui.find("options.content")->layout();
  for (int i = 0; i < list->count(); ++i) {
    QWidget* w = list->itemAt(i)->widget();
    // Layout items without a widget, such as spacers, are skipped. The comparison binds tighter
    // than the "and", so with headings false this gathers all the widgets that are not headings,
    // and an unexpected one shows up in the result.
    if (w && w->objectName().startsWith("options.heading.") == headings) names << w->objectName();
  }
  return names;
}

class OptionsPageTest : public testing::DataDirTest {
 protected:
  // The language outlives the test, so it is set back to English for whichever test comes next.
  void TearDown() override {
    AppLocalizations::setActive("en");
    DataDirTest::TearDown();
  }
  // Opens the screen over a bare home page; the objects may be set up before.
  OptionsPage* open() {
    // Each call replaces the window and the page, so widgets found before it must be looked up
    // again. The settings are not touched.
    ui = std::make_unique<UiHarness>();
    ui->navigator().push(new Page);
    page = new OptionsPage(pref, prof);
    ui->navigator().push(page);
    ui->settle();
    return page;
  }
  // The number dialog of this screen has its own names for the field and the OK button, so the
  // defaults of enter do not fit.
  bool enterNumber(const char* row, const QString& text) {
    return enter(*ui, R(row), text, "options.dialog.value", "options.dialog.ok");
  }

  // The page writes to these two objects, and members are destroyed in reverse order, so they are
  // declared before the window that shows them and outlive it.
  Preference pref;
  AnalysisProfile prof;
  std::unique_ptr<UiHarness> ui;
  OptionsPage* page = nullptr;
};

struct RowText {
  const char* row;
  const char* en;
  const char* zh;
};

// The order counts: the keys are compared as one list with the rows on the screen. A new row on
// the page needs its entry here at the same place.
const RowText kRowLabels[] = {
    {"sampleFrequency", "Sample Frequency (Hz)", "采样率 (Hz)"},
    {"span", "Span (Hz)", "频宽 (Hz)"},
    {"sampleFormat", "Sample Format", "数据格式"},
    {"digits", "Effect Digits", "有效数字"},
    {"showChannelsSeparately", "Show Channels Separately", "独立显示各通道"},
    {"wakelock", "Prevent the screen from turning off while analyzing.", "在分析时阻止息屏"},
    {"showValuesSmall", "Show values in brief mode", "以简单模式显示数值"},
    {"scopeLength", "Scope Length (s)", "示波器长度 (s)"},
    {"updateInterval", "Update Interval (s)", "更新时间 (s)"},
    {"fftFrequency", "Sample Frequency (Hz)", "采样率 (Hz)"},
    {"fftLines", "Lines", "线数"},
    {"fftWindow", "Window", "窗函数"},
    {"fftAverageMode", "Average Mode", "平均模式"},
    {"fftAverageNumber", "Average Number", "平均数"},
    {"fftSpectrum", "Spectrum Function", "谱函数"},
    {"fftSpectrumUnit", "Spectrum Unit", "谱单位"},
    {"fftCalculus", "Calculus", "微积分"},
    {"fftHighPass", "High Pass for Integral", "积分高通滤波"},
    {"trigger", "Trigger", "触发"},
    {"fftVibrationLevel", "Vibration Level", "振动级"},
    {"fftRms", "RMS", "有效值"},
    {"fftPeak", "Peak", "波形峰值"},
    {"fftAverage", "Average", "平均值"},
    {"fftMainFrequency", "Main Frequency", "主频率"},
    {"fftMainAmplitude", "Amplitude at main frequency", "频谱峰值"},
    {"valuePeakPeak", "Peak Show", "波形峰值显示"},
    {"cpbMode", "CPB Mode", "CPB倍频程"},
    {"cpbStart", "Start Frequency (Hz)", "起始频率 (Hz)"},
    {"cpbEnd", "End Frequency (Hz)", "终止频率 (Hz)"},
    {"cpbAverageMode", "Average Mode", "平均模式"},
    {"cpbSpectrumUnit", "Spectrum Unit", "谱单位"},
    {"cpbWeighting", "Acoustic Weighting", "声计权"},
    {"cpbSoundLevel", "Overall Level", "声压级"},
    {"calStableTime", "Stable Time (s)", "稳定时间 (s)"},
    {"calStableFrequency", "Frequency Error (Hz)", "频率误差 (Hz)"},
    {"calStableAmplitude", "Amplitude Error (dB)", "幅值误差 (dB)"},
    {"levelRef.acceleration", "Acceleration", "加速度"},
    {"levelRef.velocity", "Velocity", "速度"},
    {"levelRef.displacement", "Displacement", "位移"},
    {"levelRef.pressure", "Pressure", "压力"},
    {"unitShown.acceleration", "Acceleration", "加速度"},
    {"unitShown.velocity", "Velocity", "速度"},
    {"unitShown.displacement", "Displacement", "位移"},
    {"unitShown.force", "Force", "力"},
    {"unitShown.pressure", "Pressure", "压力"},
    {"wavExportFormat", "Record export format", "记录导出格式"},
};

// Kept in screen order for the same reason as the rows. The keys go through headingName and not
// through R.
const RowText kHeadings[] = {
    {"sampleSetup", "Sample Setup", "采集设置"},
    {"general", "General", "通用"},
    {"timeDomain", "Time Domain", "时域分析"},
    {"fft", "FFT", "FFT"},
    {"acoustic", "Acoustic", "声学分析"},
    {"calibration", "Calibration", "传感器校准"},
    {"referenceValues", "Reference Values", "dB参考"},
    {"unitShown", "Unit Shown", "显示单位"},
    {"record", "Record", "记录"},
};

TEST_F(OptionsPageTest, EveryRowAndHeadingInBothLanguagesWithGlyphs) {
  for (const char* code : {"en", "zh"}) {
    SCOPED_TRACE(code);
    const bool zh = std::string(code) == "zh";
    AppLocalizations::setActive(code);
    open();
    auto* title = qobject_cast<QLabel*>(ui->find(TitleBar::kTitle));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), zh ? QString("参数设置") : QString("Options"));
    for (const RowText& r : kRowLabels) {
      const QString want = QString::fromUtf8(zh ? r.zh : r.en);
      EXPECT_EQ(labelOf(ui->find(R(r.row))), want) << "row " << r.row;
      // Equal text does not prove that it can be read, so the label's own font is asked for each
      // character. Going through UCS-4 makes a character outside the basic plane count as one and
      // not as two halves.
      const QFontMetrics metrics(ui->find(R(r.row))->findChild<QLabel*>()->font());
      for (char32_t c : want.toUcs4()) EXPECT_TRUE(metrics.inFontUcs4(c)) << "row " << r.row << " lacks a glyph";
    }
    for (const RowText& h : kHeadings) {
      auto* label = qobject_cast<QLabel*>(ui->find(OptionsPage::headingName(h.row)));
      ASSERT_TRUE(label) << "heading " << h.row;
      EXPECT_EQ(label->text(), QString::fromUtf8(zh ? h.zh : h.en));
    }
    // The tables hold every row and heading of the list, in screen order.
    QStringList rows, headings;
    for (const RowText& r : kRowLabels) rows << R(r.row);
    for (const RowText& h : kHeadings) headings << OptionsPage::headingName(h.row);
    // Comparing whole lists also finds a row that the page shows but the table lacks, which the
    // loop over the table cannot notice.
    EXPECT_EQ(namedInOrder(*ui, false), rows) << "no row past the last";
    EXPECT_EQ(namedInOrder(*ui, true), headings);
    ui->screenshot(QString("options-top-%1").arg(code));
    // Scrolls far enough down to bring the lower rows into the picture.
    page->findChild<QScrollArea*>("options.list")->ensureWidgetVisible(ui->find(R("levelRef.pressure")), 0, 0);
    ui->settle();
    ui->screenshot(QString("options-calibration-reference-%1").arg(code));
    // The three dialogs are opened for their pictures only, and each is dismissed before the next
    // row is pressed.
    ui->click(R("fftWindow"));
    ui->settle();
    ui->screenshot(QString("options-selection-dialog-%1").arg(code));
    dismiss(*ui);
    ui->click(R("levelRef.acceleration"));
    ui->settle();
    ui->screenshot(QString("options-reference-dialog-%1").arg(code));
    dismiss(*ui);
    ui->click(R("scopeLength"));
    ui->settle();
    ui->screenshot(QString("options-number-dialog-%1").arg(code));
    dismiss(*ui);
  }
}

// Both lists are compared in order, so moving an option in the dialog fails the test as much as
// renaming it.
struct Offer {
  const char* row;
  QStringList en;
  QStringList zh;
};

// What each selection row offers with the default settings, by its display texts.
TEST_F(OptionsPageTest, OfferedValuesAndTheirTextsInBothLanguages) {
  // The spans below are these rates divided by 2.56, in the same order: 48000 / 2.56 = 18750 and
  // 44100 / 2.56 = 17226.5625.
  const QStringList rates{"48000", "44100", "32000", "22050", "16000", "11025", "8000"};
  const QStringList spectrumUnits{"Power", "RMS", "Amplitude", "PSD", "RMSSD", "ESD"};
  const QStringList spectrumUnitsZh{"均方值", "均方根值", "峰值", "功率谱密度", "均方根谱密度", "能量谱密度"};
  // Some lists depend on other settings. The analysis rates here belong to the default 48000 Hz
  // and halve down to 750, the calculus row has no integrals while the analysis rate is Auto, and
  // the trigger row has just the built-in entry as no trigger was added. The lines halve from
  // 524288 to 1024.
  const std::vector<Offer> offers{
      {"sampleFrequency", rates, rates},
      {"span",
       {"18750.0", "17226.5625", "12500.0", "8613.28125", "6250.0", "4306.640625", "3125.0"},
       {"18750.0", "17226.5625", "12500.0", "8613.28125", "6250.0", "4306.640625", "3125.0"}},
      {"sampleFormat", {"16 bits", "24 bits", "32 bits"}, {"16 bits", "24 bits", "32 bits"}},
      {"updateInterval", {"0.25", "0.5", "1.0"}, {"0.25", "0.5", "1.0"}},
      {"fftFrequency",
       {"Auto", "48000", "24000", "12000", "6000", "3000", "1500", "750"},
       {"自动", "48000", "24000", "12000", "6000", "3000", "1500", "750"}},
      {"fftLines",
       {"524288", "262144", "131072", "65536", "32768", "16384", "8192", "4096", "2048", "1024"},
       {"524288", "262144", "131072", "65536", "32768", "16384", "8192", "4096", "2048", "1024"}},
      {"fftWindow",
       {"Rectangle", "Hanning", "KaiserBessel", "BlackmanHassis", "FlatTop"},
       {"矩形窗", "汉宁窗", "凯瑟窗", "哈里斯窗", "平顶窗"}},
      {"fftAverageMode", {"Linear", "Exp", "PeakHold"}, {"线性平均", "指数平均", "峰值保持"}},
      {"fftSpectrum", {"Fourier Spectrum", "Auto-Spectrum"}, {"傅里叶频谱函数", "自功率谱密度函数"}},
      {"fftSpectrumUnit", spectrumUnits, spectrumUnitsZh},
      {"fftCalculus", {"None", "Double Differential", "Differential"}, {"无", "二次微分", "一次微分"}},
      {"fftHighPass", {"5.3 Hz", "10 Hz", "20 Hz", "50 Hz"}, {"5.3 Hz", "10 Hz", "20 Hz", "50 Hz"}},
      {"trigger", {"Free Run"}, {"自由运行"}},
      {"valuePeakPeak", {"Peak", "Peak-Peak"}, {"波形峰值", "波形峰峰值"}},
      {"cpbMode", {"1/1", "1/3"}, {"1/1", "1/3"}},
      {"cpbAverageMode", {"Fast", "Slow"}, {"快", "慢"}},
      {"cpbSpectrumUnit", spectrumUnits.mid(0, 3), spectrumUnitsZh.mid(0, 3)},
      {"cpbWeighting", {"Z", "A", "B", "C", "D"}, {"Z", "A", "B", "C", "D"}},
      {"unitShown.acceleration", {"g", "m/s^2"}, {"g", "m/s^2"}},
      {"unitShown.velocity", {"m/s", "mm/s", "km/h", "g*s"}, {"m/s", "mm/s", "km/h", "g*s"}},
      {"unitShown.displacement", {"km", "m", "mm", "um", "g*s^2"}, {"km", "m", "mm", "um", "g*s^2"}},
      {"unitShown.force", {"N", "Lbf", "kgf"}, {"N", "Lbf", "kgf"}},
      {"unitShown.pressure", {"MPa", "Pa", "uPa", "dB"}, {"MPa", "Pa", "uPa", "dB"}},
      {"wavExportFormat", {"csv", "uff"}, {"csv", "uff"}},
  };
  for (const char* code : {"en", "zh"}) {
    SCOPED_TRACE(code);
    const bool zh = std::string(code) == "zh";
    AppLocalizations::setActive(code);
    open();
    for (const Offer& o : offers) EXPECT_EQ(offeredTexts(*ui, R(o.row)), zh ? o.zh : o.en) << "row " << o.row;
  }
  // The band labels of the default 1/3 mode, from "8" on.
  const QStringList bands = offeredTexts(*ui, R("cpbStart"));
  // Third-octave bands lie at powers of ten in steps of a tenth: 10^0.9 is about 8 and 10^4.3
  // about 20k, so steps 9 to 43 give 35 bands. The count is asserted first because front() and
  // back() need a list that is not empty.
  ASSERT_EQ(bands.size(), 35);
  EXPECT_EQ(bands.front(), "8");
  EXPECT_EQ(bands.back(), "20k");
  // Both ends offer the full range, so a start above the end can be picked; the test of the band
  // range shows what happens then.
  EXPECT_EQ(offeredTexts(*ui, R("cpbEnd")), bands);
}

TEST_F(OptionsPageTest, CurrentValuesShownAndMarked) {
  // The triggers are put in place before the page is opened. The first added one keeps the name
  // createTrigger gave it, which the row offers as "Trigger 1", and the second is renamed.
  prof.trigger = prof.triggers.builtIns.front();
  auto named = prof.triggers.createTrigger();
  prof.triggers.addTrigger(named);
  auto unnamed = prof.triggers.createTrigger();
  unnamed->name = "Knock";
  prof.triggers.addTrigger(unnamed);
  open();
  // Fractional settings keep a decimal even when whole, as in "1.0", while counts such as "10" do
  // not. Small reference values are written out down to 0.000001 and take an exponent at 1e-9.
  const std::vector<std::pair<const char*, QString>> shown{
      {"sampleFrequency", "48000"},
      {"span", "18750.0"},
      {"sampleFormat", "24 bits"},
      {"digits", "4"},
      {"scopeLength", "1.0"},
      {"updateInterval", "0.5"},
      {"fftFrequency", "Auto"},
      {"fftLines", "32768"},
      {"fftWindow", "Hanning"},
      {"fftAverageMode", "Exp"},
      {"fftAverageNumber", "10"},
      {"fftSpectrum", "Fourier Spectrum"},
      {"fftSpectrumUnit", "Amplitude"},
      {"fftCalculus", "None"},
      {"fftHighPass", "10 Hz"},
      {"trigger", "Free Run"},
      {"valuePeakPeak", "Peak"},
      {"cpbMode", "1/3"},
      {"cpbStart", "20"},
      {"cpbEnd", "20k"},
      {"cpbAverageMode", "Fast"},
      {"cpbSpectrumUnit", "Power"},
      {"cpbWeighting", "Z"},
      {"calStableTime", "6.0"},
      {"calStableFrequency", "20.0"},
      {"calStableAmplitude", "-40.0"},
      {"levelRef.acceleration", "0.000001 m/s^2"},
      {"levelRef.velocity", "1e-9 m/s"},
      {"levelRef.displacement", "1e-12 m"},
      {"levelRef.pressure", "0.00002 Pa"},
      {"unitShown.acceleration", "g"},
      {"unitShown.velocity", "mm/s"},
      {"unitShown.displacement", "mm"},
      {"unitShown.force", "N"},
      {"unitShown.pressure", "Pa"},
      {"wavExportFormat", "csv"},
  };
  for (const auto& [row, text] : shown) EXPECT_EQ(rowValue(*ui, R(row)), text) << "row " << row;
  EXPECT_EQ(markedText(*ui, R("fftWindow")), "Hanning");
  EXPECT_EQ(markedText(*ui, R("fftFrequency")), "Auto");
  // The built-in trigger comes first and the added ones follow in the order they were added.
  EXPECT_EQ(offeredTexts(*ui, R("trigger")), (QStringList{"Free Run", "Trigger 1", "Knock"}));

  // Triggers are equal only as the same object: a listed one chosen becomes the selection.
  ASSERT_TRUE(choose(*ui, R("trigger"), "Knock"));
  EXPECT_EQ(prof.trigger, unnamed);
  EXPECT_EQ(rowValue(*ui, R("trigger")), "Knock");
  EXPECT_EQ(markedText(*ui, R("trigger")), "Knock");
}

TEST_F(OptionsPageTest, ValuesNotOfferedShowTheirPlainText) {
  // Each of these values is absent from its row's dialog, as settings from a file might be. The
  // page must open with them and show them rather than replace them.
  pref.defSampleFormat = SampleFormat::PCM8;
  pref.defSampleFreq = 96000;
  prof.lines = 100;
  prof.calLen = 2.0;
  pref.wavExportFormat = "wav";
  open();
  // An enum value without an option text is shown as its type and name. No option is marked then,
  // so markedText gives an empty string.
  EXPECT_EQ(rowValue(*ui, R("sampleFormat")), "SampleFormat.PCM8");
  EXPECT_EQ(markedText(*ui, R("sampleFormat")), "");
  EXPECT_EQ(rowValue(*ui, R("sampleFrequency")), "96000");
  // The span is worked out from the rate even when the rate is not offered: 96000 / 2.56 = 37500.
  EXPECT_EQ(rowValue(*ui, R("span")), "37500.0");
  EXPECT_EQ(page->sampleFrequecyLimitation(), "Doesn't support resample and integral.");
  EXPECT_EQ(rowValue(*ui, R("fftLines")), "100");
  EXPECT_EQ(rowValue(*ui, R("updateInterval")), "2.0");
  EXPECT_EQ(rowValue(*ui, R("wavExportFormat")), "wav");
}

TEST_F(OptionsPageTest, RedNoteBesideARateWithoutIntegration) {
  pref.defSampleFreq = 12345;
  open();
  EXPECT_EQ(page->sampleFrequecyLimitation(), "Doesn't support resample and integral.");
  // The note is part of the row's label, so the value line still holds the plain rate.
  EXPECT_TRUE(testing::rowLabel(*ui, R("sampleFrequency")).contains("Doesn't support resample and integral."));
  // The page stays open while the language and then the rate change: the note is worked out at
  // each call from what is current, and it is empty for a rate without the limitation.
  AppLocalizations::setActive("zh");
  EXPECT_EQ(page->sampleFrequecyLimitation(), "不支持变采样率和积分");
  pref.defSampleFreq = 44100;
  EXPECT_EQ(page->sampleFrequecyLimitation(), "");
}

// Number rows: what a typed text does to the setting and to the row.
struct NumberCase {
  const char* row;
  const char* typed;
  const char* shown;
  std::function<bool(const Preference&, const AnalysisProfile&)> holds;
};

TEST_F(OptionsPageTest, NumberEntriesAreParsedAndClamped) {
  // Two kinds of bad input part ways here. A number out of range moves to the nearest limit, so 9
  // digits become 8, while a text that is no usable number leaves the setting alone. Whole-number
  // rows refuse "4.5" and "1e3", though a fractional row takes "2.5e1" as 25.0. NaN, infinity and
  // 1e999, which overflows a double, are refused and not clamped: the frequency error stays 20.0
  // instead of going to 100.0.
  const std::vector<NumberCase> cases{
      {"digits", "9", "8", [](auto& p, auto&) { return p.digits == 8 && p.numberFormat == "%.8G"; }},
      {"digits", "0", "3", [](auto& p, auto&) { return p.digits == 3 && p.numberFormat == "%.3G"; }},
      {"digits", "5", "5", [](auto& p, auto&) { return p.digits == 5 && p.numberFormat == "%.5G"; }},
      {"digits", "4.5", "4", [](auto& p, auto&) { return p.digits == 4 && p.numberFormat == "%.4G"; }},
      {"digits", "", "4", [](auto& p, auto&) { return p.digits == 4; }},
      {"scopeLength", "100", "64.0", [](auto&, auto& a) { return a.scopeLen == 64.0; }},
      {"scopeLength", "0.1", "0.25", [](auto&, auto& a) { return a.scopeLen == 0.25; }},
      {"scopeLength", "NaN", "1.0", [](auto&, auto& a) { return a.scopeLen == 1.0; }},
      {"scopeLength", "inf", "1.0", [](auto&, auto& a) { return a.scopeLen == 1.0; }},
      {"scopeLength", "2.5e1", "25.0", [](auto&, auto& a) { return a.scopeLen == 25.0; }},
      {"fftAverageNumber", "1e3", "10", [](auto&, auto& a) { return a.avgNum == 10; }},
      {"fftAverageNumber", "0", "1", [](auto&, auto& a) { return a.avgNum == 1; }},
      {"fftAverageNumber", "200000", "100000", [](auto&, auto& a) { return a.avgNum == 100000; }},
      {"calStableTime", "nan", "6.0", [](auto&, auto& a) { return a.calStableTime == 6.0; }},
      {"calStableTime", "1", "2.0", [](auto&, auto& a) { return a.calStableTime == 2.0; }},
      {"calStableFrequency", "0", "0.0001", [](auto&, auto& a) { return a.calStableFreq == 0.0001; }},
      {"calStableFrequency", "1e999", "20.0", [](auto&, auto& a) { return a.calStableFreq == 20.0; }},
      {"calStableAmplitude", "5", "0.0", [](auto&, auto& a) { return a.calStableAmp == 0.0; }},
      {"calStableAmplitude", "-300", "-200.0", [](auto&, auto& a) { return a.calStableAmp == -200.0; }},
      {"calStableAmplitude", "-12.5", "-12.5", [](auto&, auto& a) { return a.calStableAmp == -12.5; }},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " <- " + c.typed);
    // The settings carry over from case to case, so they are put back before the page is built.
    // Without this the digits case "4.5" would find the 5 left by the case before it and not the 4
    // it expects to keep.
    pref.setEffectDigitals(4);
    prof.scopeLen = 1.0;
    prof.avgNum = 10;
    prof.calStableTime = 6.0;
    prof.calStableFreq = 20.0;
    prof.calStableAmp = -40.0;
    open();
    ASSERT_TRUE(enterNumber(c.row, c.typed));
    EXPECT_EQ(rowValue(*ui, R(c.row)), c.shown);
    EXPECT_TRUE(c.holds(pref, prof));
  }
}

TEST_F(OptionsPageTest, EntryDialogsShowTheRangeAndTheValue) {
  // The ranges are the same limits that the clamping cases run into, such as 0.25 and 64.0 for the
  // scope length.
  const std::vector<std::tuple<const char*, QString, QString>> cases{
      {"digits", "(3 ~ 8)", "4"},
      {"fftAverageNumber", "(1 ~ 100000)", "10"},
      {"scopeLength", "(0.25 ~ 64.0)", "1.0"},
      {"calStableTime", "(2.0 ~ 1000.0)", "6.0"},
      {"calStableFrequency", "(0.0001 ~ 100.0)", "20.0"},
      {"calStableAmplitude", "(-200.0 ~ 0.0)", "-40.0"},
  };
  open();
  for (const auto& [row, range, prefilled] : cases) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(ui->click(R(row)));
    ui->settle();
    QDialog* d = ui->dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->findChild<QLabel*>("options.dialog.range")->text(), range);
    EXPECT_EQ(d->findChild<QLineEdit*>("options.dialog.value")->text(), prefilled);
    // The dialog takes its title from the row that opened it, so the two texts have to agree.
    EXPECT_EQ(d->findChild<QLabel*>("options.dialog.title")->text(), labelOf(ui->find(R(row))));
    dismiss(*ui);
    EXPECT_EQ(rowValue(*ui, R(row)), prefilled) << "dismissing changes nothing";
  }
  EXPECT_EQ(prof.calStableTime, 6.0);
}

TEST_F(OptionsPageTest, SampleRateChoicesMoveTheAnalysisRate) {
  open();
  // Span and sample rate are two views of one setting: 17226.5625 * 2.56 = 44100, so picking the
  // span changes the rate row as well.
  ASSERT_TRUE(choose(*ui, R("span"), "17226.5625"));
  EXPECT_EQ(pref.defSampleFreq, 44100);
  EXPECT_EQ(rowValue(*ui, R("sampleFrequency")), "44100");
  EXPECT_EQ(rowValue(*ui, R("fftFrequency")), "44100") << "any rate choice leaves Auto";
  // The choices follow the sample rate. For 44100 they are not plain halves: after 11025 come
  // 7350, 3675, 1575 and 525, which are 44100 divided by 6, 12, 28 and 84.
  EXPECT_EQ(offeredTexts(*ui, R("fftFrequency")),
            (QStringList{"Auto", "44100", "22050", "11025", "7350", "3675", "1575", "525"}));

  ASSERT_TRUE(choose(*ui, R("fftFrequency"), "Auto"));
  ASSERT_TRUE(choose(*ui, R("sampleFrequency"), "48000"));
  EXPECT_EQ(rowValue(*ui, R("fftFrequency")), "48000");
  // Auto is set again to show that picking the rate already in force still runs the handler and
  // moves the analysis rate off Auto.
  ASSERT_TRUE(choose(*ui, R("fftFrequency"), "Auto"));
  ASSERT_TRUE(choose(*ui, R("sampleFrequency"), "48000")) << "the current rate again";
  EXPECT_EQ(rowValue(*ui, R("fftFrequency")), "48000");
  // With a fixed analysis rate of 48000 the two integrals are offered, which they are not under
  // Auto.
  EXPECT_EQ(offeredTexts(*ui, R("fftCalculus")),
            (QStringList{"None", "Double Differential", "Differential", "Integral", "Double Integral"}));

  // A chosen analysis rate survives a new sample rate if it still fits. 11025 is half of 22050 and
  // stays; 48000 does not offer it, so the analysis rate moves to 48000 itself.
  ASSERT_TRUE(choose(*ui, R("sampleFrequency"), "44100"));
  ASSERT_TRUE(choose(*ui, R("fftFrequency"), "11025"));
  ASSERT_TRUE(choose(*ui, R("sampleFrequency"), "22050"));
  EXPECT_EQ(prof.freq, 11025);
  EXPECT_EQ(rowValue(*ui, R("fftFrequency")), "11025");
  ASSERT_TRUE(choose(*ui, R("sampleFrequency"), "48000"));
  EXPECT_EQ(prof.freq, 48000);
  EXPECT_EQ(rowValue(*ui, R("span")), "18750.0");
}

TEST_F(OptionsPageTest, IntegralStaysWhenTheAnalysisRateGoesToAuto) {
  // The rate is fixed before the page is opened because the integrals are not offered under Auto,
  // and the first choice below would fail.
  prof.freq = 48000;
  open();
  ASSERT_TRUE(choose(*ui, R("fftCalculus"), "Integral"));
  ASSERT_TRUE(choose(*ui, R("fftFrequency"), "Auto"));
  // Going to Auto takes Integral out of the dialog but not out of the setting. The row then falls
  // back to the enum's plain name and no option is marked.
  EXPECT_EQ(prof.calcu, CalculusType::integral);
  EXPECT_EQ(rowValue(*ui, R("fftCalculus")), "CalculusType.integral");
  EXPECT_EQ(offeredTexts(*ui, R("fftCalculus")), (QStringList{"None", "Double Differential", "Differential"}));
  EXPECT_EQ(markedText(*ui, R("fftCalculus")), "");
}

TEST_F(OptionsPageTest, BandRangeFollowsTheModeAndStaysOrdered) {
  open();
  // The defaults 20 and 20k are third-octave bands that the 1/1 mode lacks, so the range moves to
  // the ends of the new list, 8 and 16k.
  ASSERT_TRUE(choose(*ui, R("cpbMode"), "1/1"));
  EXPECT_EQ(rowValue(*ui, R("cpbStart")), "8");
  EXPECT_EQ(rowValue(*ui, R("cpbEnd")), "16k");
  EXPECT_EQ(offeredTexts(*ui, R("cpbStart")),
            (QStringList{"8", "16", "31.5", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"}));
  // Going back does not bring the old range back: 8 and 16k exist in the finer list too, so they
  // stay.
  ASSERT_TRUE(choose(*ui, R("cpbMode"), "1/3"));
  EXPECT_EQ(rowValue(*ui, R("cpbStart")), "8");
  EXPECT_EQ(rowValue(*ui, R("cpbEnd")), "16k");

  // A choice that would put the start above the end swaps the two. With 500 to 1k, picking 2k as
  // start gives 1k to 2k; picking 200 as end then gives 200 to 1k.
  ASSERT_TRUE(choose(*ui, R("cpbStart"), "500"));
  ASSERT_TRUE(choose(*ui, R("cpbEnd"), "1k"));
  ASSERT_TRUE(choose(*ui, R("cpbStart"), "2k"));
  EXPECT_EQ(prof.cpbStart, "1k");
  EXPECT_EQ(prof.cpbEnd, "2k");
  EXPECT_EQ(rowValue(*ui, R("cpbStart")), "1k");
  EXPECT_EQ(rowValue(*ui, R("cpbEnd")), "2k");
  ASSERT_TRUE(choose(*ui, R("cpbEnd"), "200"));
  EXPECT_EQ(rowValue(*ui, R("cpbStart")), "200");
  EXPECT_EQ(rowValue(*ui, R("cpbEnd")), "1k");
}

TEST_F(OptionsPageTest, SwitchesShowAndFlipTheirSettings) {
  open();
  // Shown values: with the defaults the level and the amplitude at the main frequency are off.
  const std::vector<std::pair<const char*, bool>> defaults{{"showChannelsSeparately", true},
                                                           {"wakelock", true},
                                                           {"showValuesSmall", true},
                                                           {"fftVibrationLevel", false},
                                                           {"fftRms", true},
                                                           {"fftPeak", true},
                                                           {"fftAverage", true},
                                                           {"fftMainFrequency", true},
                                                           {"fftMainAmplitude", false},
                                                           {"cpbSoundLevel", true}};
  // This runs before any press, as the presses below flip the same switches.
  for (const auto& [row, on] : defaults) EXPECT_EQ(switchOn(*ui, row), on) << "row " << row;

  // A press on the row and a press on its switch must both flip the setting once. If both reacted
  // to one press, the setting would end where it began.
  ASSERT_TRUE(ui->click(R("fftRms")));  // the row itself
  ui->settle();
  EXPECT_FALSE(prof.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::RMS));
  EXPECT_FALSE(switchOn(*ui, "fftRms"));
  ASSERT_TRUE(ui->click(R("fftVibrationLevel") + ".switch"));  // the switch
  ui->settle();
  EXPECT_TRUE(prof.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::VibrationLevel));
  ASSERT_TRUE(ui->click(R("cpbSoundLevel")));
  ui->settle();
  EXPECT_FALSE(prof.isValueEnabled(AnalyzerGroupType::CPB, AnalysisValueType::SoundLevel));
  // The shown values are stored per analyzer group, so turning the sound level off for CPB must
  // leave the same value type on for FFT.
  EXPECT_TRUE(prof.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::SoundLevel)) << "the other group";
  ASSERT_TRUE(ui->click(R("wakelock")));
  ui->settle();
  EXPECT_FALSE(pref.wakelock);
  ASSERT_TRUE(ui->click(R("showChannelsSeparately") + ".switch"));
  ui->settle();
  EXPECT_FALSE(pref.showChsSeparately);
  ASSERT_TRUE(ui->click(R("showValuesSmall")));
  ui->settle();
  EXPECT_FALSE(pref.showValuesSmall);
  // Looked at again after two more switches were flipped, to show that those presses did not bring
  // this one back.
  EXPECT_TRUE(pref.wakelock == false && switchOn(*ui, "wakelock") == false);
}

TEST_F(OptionsPageTest, OtherSelectionsWriteTheirSettings) {
  // The choices are made one after another on a single page, so each press also works on a list
  // that earlier choices have already changed.
  open();
  ASSERT_TRUE(choose(*ui, R("sampleFormat"), "32 bits"));
  EXPECT_EQ(pref.defSampleFormat, SampleFormat::PCM32);
  ASSERT_TRUE(choose(*ui, R("updateInterval"), "0.25"));
  EXPECT_EQ(prof.calLen, 0.25);
  ASSERT_TRUE(choose(*ui, R("fftLines"), "1024"));
  EXPECT_EQ(prof.lines, 1024);
  ASSERT_TRUE(choose(*ui, R("fftWindow"), "FlatTop"));
  EXPECT_EQ(prof.fftwin, WindowType::flatTop);
  ASSERT_TRUE(choose(*ui, R("fftAverageMode"), "PeakHold"));
  EXPECT_EQ(prof.avgMode, AverageMode::PeakHold);
  ASSERT_TRUE(choose(*ui, R("fftSpectrum"), "Auto-Spectrum"));
  EXPECT_EQ(prof.fftSpec, SpectrumType::autoSpectrum);
  ASSERT_TRUE(choose(*ui, R("fftSpectrumUnit"), "PSD"));
  EXPECT_EQ(prof.fftSpecUnit, SpectrumUnit::psd);
  ASSERT_TRUE(choose(*ui, R("fftHighPass"), "50 Hz"));
  EXPECT_EQ(prof.fftCalHp, HighPassFilter::fiftyHz);
  ASSERT_TRUE(choose(*ui, R("valuePeakPeak"), "Peak-Peak"));
  // The setting is a plain bool shown as two named options; "Peak-Peak" stands for true.
  EXPECT_TRUE(prof.valuePeakPeak);
  ASSERT_TRUE(choose(*ui, R("cpbAverageMode"), "Slow"));
  EXPECT_EQ(prof.cpbAvg, CPBAverageMode::Slow);
  ASSERT_TRUE(choose(*ui, R("cpbSpectrumUnit"), "RMS"));
  EXPECT_EQ(prof.cpbSpec, SpectrumUnit::rms);
  ASSERT_TRUE(choose(*ui, R("cpbWeighting"), "A"));
  EXPECT_EQ(prof.cpbWeight, AcousticWeightingMode::A);
  // Units are stored as the very text of the option and not as an enum, so these strings are also
  // what the settings hold.
  ASSERT_TRUE(choose(*ui, R("unitShown.acceleration"), "m/s^2"));
  ASSERT_TRUE(choose(*ui, R("unitShown.velocity"), "g*s"));
  ASSERT_TRUE(choose(*ui, R("unitShown.displacement"), "um"));
  ASSERT_TRUE(choose(*ui, R("unitShown.force"), "kgf"));
  ASSERT_TRUE(choose(*ui, R("unitShown.pressure"), "dB"));
  EXPECT_EQ(pref.unitShownAcc, "m/s^2");
  EXPECT_EQ(pref.unitShownVel, "g*s");
  EXPECT_EQ(pref.unitShownDis, "um");
  EXPECT_EQ(pref.unitShownForce, "kgf");
  EXPECT_EQ(pref.unitShownPre, "dB");
  EXPECT_EQ(rowValue(*ui, R("unitShown.pressure")), "dB");
  ASSERT_TRUE(choose(*ui, R("wavExportFormat"), "uff"));
  EXPECT_EQ(pref.wavExportFormat, "uff");

  // Choosing the value already current still goes to the handler (and changes nothing).
  ASSERT_TRUE(choose(*ui, R("wavExportFormat"), "uff"));
  // The second choice must not toggle the value or clear it.
  EXPECT_EQ(pref.wavExportFormat, "uff");
  // A dismissed selection changes nothing.
  ASSERT_TRUE(ui->click(R("fftWindow")));
  ui->settle();
  dismiss(*ui);
  EXPECT_EQ(prof.fftwin, WindowType::flatTop);
}

// The reference-value dialog: the value and unit pending until OK.
struct ReferenceCase {
  const char* name;
  // Gets the dialog's text field and unit box to act on; the test then closes the dialog by OK or
  // by rejecting it, as pressOk says.
  std::function<void(QLineEdit*, QComboBox*)> edit;
  bool pressOk;
  PhysicalQuantity expected;
};

TEST_F(OptionsPageTest, ReferenceValueDialog) {
  // Returns the action as a function, so a case can name the unit first and get the box later. The
  // cast relies on the dialog's unit box being a WidgetDropdown, though it is looked up as a
  // QComboBox.
  auto chooseUnit = [](const char* unit) {
    return [unit](QComboBox* box) {
      auto* dropdown = static_cast<WidgetDropdown*>(box);
      dropdown->choose(dropdown->findText(unit));
    };
  };
  // The number and the unit are taken separately. "abc" with MPa keeps 2e-5 but takes the new
  // unit, and the number is not converted. Zero and negative numbers are refused. Of "1e-6"
  // followed by "1e-6x", the first is used, since it was the last text that parsed. The final case
  // is the starting pressure in another unit: 20 uPa = 2e-5 Pa.
  const std::vector<ReferenceCase> cases{
      {"unit chosen, then dismissed",
       [&](QLineEdit* e, QComboBox* b) {
         e->setText("3");
         chooseUnit("uPa")(b);
       },
       false,
       {2e-5, "Pa"}},
      {"a text that never parses, then OK",
       [&](QLineEdit* e, QComboBox* b) {
         e->setText("abc");
         chooseUnit("MPa")(b);
       },
       true,
       {2e-5, "MPa"}},
      {"zero is no reference", [](QLineEdit* e, QComboBox*) { e->setText("0"); }, true, {2e-5, "Pa"}},
      {"nor is a negative one", [](QLineEdit* e, QComboBox*) { e->setText("-1"); }, true, {2e-5, "Pa"}},
      {"the last text that parsed counts",
       [](QLineEdit* e, QComboBox*) {
         e->setText("1e-6");
         e->setText("1e-6x");
       },
       true,
       {1e-6, "Pa"}},
      {"value and unit",
       [&](QLineEdit* e, QComboBox* b) {
         e->setText("20");
         chooseUnit("uPa")(b);
       },
       true,
       {20, "uPa"}},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for each case, since the accepted cases before it have changed the value and the
    // dialog is checked for 0.00002 Pa when it opens.
    pref.levelRefPre = {2e-5, "Pa"};
    open();
    ASSERT_TRUE(ui->click(R("levelRef.pressure")));
    ui->settle();
    QDialog* d = ui->dialog();
    ASSERT_TRUE(d);
    auto* edit = d->findChild<QLineEdit*>("options.dialog.value");
    auto* units = d->findChild<QComboBox*>("options.dialog.unit");
    // The cases write through both pointers, so the test stops here if either is missing.
    ASSERT_TRUE(edit && units);
    EXPECT_EQ(edit->text(), "0.00002");
    EXPECT_EQ(units->currentText(), "Pa");
    EXPECT_EQ(units->count(), 4) << "MPa, Pa, uPa, dB";
    EXPECT_EQ(units->itemText(3), "dB");
    c.edit(edit, units);
    if (c.pressOk) {
      d->findChild<QAbstractButton*>("options.dialog.ok")->click();
    } else {
      // Rejecting must drop the pending number and unit together; the first case changes both to
      // show it.
      d->reject();
    }
    ui->settle();
    EXPECT_EQ(pref.levelRefPre, c.expected);
    // The row has to follow the setting after a dismissal as well, where both keep the old value.
    EXPECT_EQ(rowValue(*ui, R("levelRef.pressure")), QString::fromStdString(c.expected.toString()));
  }
}

TEST_F(OptionsPageTest, ReferenceDialogTextsInChinese) {
  AppLocalizations::setActive("zh");
  open();
  ASSERT_TRUE(ui->click(R("levelRef.acceleration")));
  ui->settle();
  QDialog* d = ui->dialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->findChild<QLabel*>("options.dialog.title")->text(), "加速度");
  EXPECT_EQ(d->findChild<QAbstractButton*>("options.dialog.ok")->text(), "确定");
  QStringList captions;
  // Gathers the texts of all labels in the dialog, because the two captions are looked for by text
  // and not by object name.
  for (QLabel* l : d->findChildren<QLabel*>()) captions << l->text();
  // These two captions are in English in the Chinese dialog too, unlike the title and the OK
  // button.
  EXPECT_TRUE(captions.contains("Value"));
  EXPECT_TRUE(captions.contains("Unit"));
  auto* units = d->findChild<QComboBox*>("options.dialog.unit");
  // The unit list depends on the quantity: acceleration starts with g, while pressure has MPa
  // first.
  EXPECT_EQ(units->itemText(0), "g");
  EXPECT_EQ(units->itemText(1), "m/s^2");
  dismiss(*ui);
}

// A choice far down the list leaves the list where it was.
TEST_F(OptionsPageTest, RebuildKeepsTheScrollPosition) {
  open();
  // The same scroll area is read again after the choice, so the page has to keep it and renew only
  // what is inside.
  auto* list = page->findChild<QScrollArea*>("options.list");
  list->ensureWidgetVisible(ui->find(R("unitShown.pressure")), 0, 0);
  ui->settle();
  const int position = list->verticalScrollBar()->value();
  // At position 0 the comparison below would hold even if the list jumped to its top, so the test
  // needs a list that has really scrolled.
  ASSERT_GT(position, 0);
  ASSERT_TRUE(choose(*ui, R("unitShown.pressure"), "uPa"));
  EXPECT_EQ(list->verticalScrollBar()->value(), position);
  // The row is looked up anew by name, as the one found before the choice may have been replaced.
  EXPECT_EQ(rowValue(*ui, R("unitShown.pressure")), "uPa");
}

}  // namespace
}  // namespace quorvane
