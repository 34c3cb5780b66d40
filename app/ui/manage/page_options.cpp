/*
 * Shows the settings of a Preference and an AnalysisProfile as one scrolling list of rows and
 * writes each edit straight into those two objects. A click on a row opens a dialog or flips a
 * switch, and the answer goes through change(), which applies it and then has rebuild() create the
 * whole list again. Rows therefore keep the value they were built with, and settings that depend
 * on each other are brought up to date by the next rebuild. The group functions append to rows_,
 * so they may run only after rebuild() has set it, and their order is the order on screen.
 */
#include "app/ui/manage/page_options.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "app/engine/analysis/record_condition_names.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/bx_frequency_corrections.h"
#include "app/model/enum_info.h"
#include "app/model/formatter.h"
#include "app/model/number_text.h"
#include "app/model/unit_manager.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// The plain text of a value that no row offers or that a row shows as it is.
QString plainText(int64_t x) { return QString::number(x); }
QString plainText(double x) { return QString::fromStdString(plainNumber(x)); }
QString plainText(const std::string& x) { return QString::fromStdString(x); }
QString plainText(bool x) { return x ? QStringLiteral("true") : QStringLiteral("false"); }
// A null trigger is a valid state and reads "--"; otherwise the name comes from the active
// language.
QString plainText(const std::shared_ptr<AnalysisTrigger>& t) {
  return t ? QString::fromStdString(getTriggerName(AppLocalizations::active(), *t)) : QStringLiteral("--");
}
// The constraint keeps this template out of overload choice for anything but enums. It is what
// selectionRow() falls back on when a stored enum value is not among the choices a row offers.
template <typename E>
requires std::is_enum_v<E> QString plainText(E x) { return QString::fromStdString(enumText(x)); }

// An on/off switch drawn as a track with a knob.
class SwitchButton : public QAbstractButton {
 public:
  explicit SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override { return {44, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 44 by 24 the track is 40 wide and 16 high with round ends of radius 8. The
    // knob is 22 across and starts at x = 1 when off and at 44 - 22 - 1 = 21 when on, so it stands
    // out above and below the track.
    const QRectF track(2, 4, width() - 4, height() - 8);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? KXTheme::switchTrackOn : KXTheme::switchTrackOff);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = height() - 2;
    const qreal x = isChecked() ? width() - d - 1 : 1;
    p.setBrush(isChecked() ? KXTheme::accent : KXTheme::switchThumbOff);
    p.setPen(QPen(KXTheme::switchThumbEdge, 1));
    p.drawEllipse(QRectF(x, 1, d, d));
  }
};

// The text style is looked up from context, the page, and not from the new dialog. The enlargement
// needs a font sized in points, because pointSizeF() gives -1 for a font sized in pixels.
QLabel* dialogHeading(const QString& title, QDialog* dialog, const QWidget* context) {
  auto* heading = new QLabel(title, dialog);
  heading->setObjectName(QStringLiteral("options.dialog.title"));
  heading->setWordWrap(true);
  TextStyle style = TypeScale::of(context).bodyLarge;
  style.font.setPointSizeF(style.font.pointSizeF() * 1.25);
  style.applyTo(heading);
  return heading;
}

QLineEdit* filledField(const QString& text, QDialog* dialog) {
  auto* edit = new QLineEdit(text, dialog);
  edit->setObjectName(QStringLiteral("options.dialog.value"));
  edit->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; border: none; border-bottom: 1px solid %2; padding: 8px; }")
          .arg(KXTheme::css(KXTheme::fieldFill), KXTheme::css(KXTheme::fieldUnderline)));
  // This only suggests a keyboard to the input method and rejects nothing. The text is interpreted
  // later, by the code that takes the dialog's answer.
  edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  return edit;
}

QPushButton* okButton(QDialog* dialog) {
  auto* ok = new QPushButton(tr2("OK", "确定"), dialog);
  ok->setObjectName(QStringLiteral("options.dialog.ok"));
  // As the dialog's default button it is also pressed by Enter in the text field.
  ok->setDefault(true);
  return ok;
}

// A category without units gives an empty list. A row built from that list still shows its stored
// unit, but has nothing to choose from.
std::vector<std::string> unitNames(const std::string& category) {
  std::vector<std::string> names;
  if (auto units = UnitManager::instance().getAllUnit(category)) {
    for (const Unit* u : *units) names.push_back(u->name());
  }
  return names;
}

// The plain text of any value, for rows that show their values as they are.
constexpr auto plain = [](const auto& v) { return plainText(v); };

// Casts the numbers from 0 up to enumCount<E>() - 1, so the enumerators must be numbered from 0
// without gaps. The choices appear in that numeric order.
template <typename E>
std::vector<E> allOf() {
  std::vector<E> v;
  for (std::size_t i = 0; i < enumCount<E>(); ++i) v.push_back(static_cast<E>(i));
  return v;
}

}  // namespace

// The page keeps references, so both settings objects must outlive it. rebuild() comes last
// because it needs scroll_ to exist.
OptionsPage::OptionsPage(Preference& preference, AnalysisProfile& profile, QWidget* parent)
    : Page(parent), preference_(preference), profile_(profile) {
  setObjectName(QStringLiteral("options"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  titleBar_ = new TitleBar(tr2("Options", "参数设置"), TitleBar::Leading::back, this);
  layout->addWidget(titleBar_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("options.list"));
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);
  rebuild();
}

// An empty result means there is no restriction, and _buildSelectionField() then leaves the label
// plain. The answer depends on the stored sample rate, so it is asked for again on each rebuild.
QString OptionsPage::sampleFrequecyLimitation() const {
  if (BXFrequencyCorrections::isCalculusHighPassAvailable(preference_.defSampleFreq)) return {};
  return tr2("Doesn't support resample and integral.", "不支持变采样率和积分");
}

QString OptionsPage::rowName(std::string_view key) { return QStringLiteral("options.") + qs(key); }

QString OptionsPage::headingName(std::string_view group) { return QStringLiteral("options.heading.") + qs(group); }

// The name is given here, after the row is complete. _buildSwitchField() relies on this: its inner
// switch takes its own name from the row's name change. Adding the row to the layout also makes it
// a child of the list content.
void OptionsPage::addRow(std::string_view key, QWidget* row) {
  row->setObjectName(rowName(key));
  rows_->addWidget(row);
}

void OptionsPage::addHeading(std::string_view group, QWidget* heading) {
  heading->setObjectName(headingName(group));
  rows_->addWidget(heading);
}

// The edit has to come first, because rebuild() reads the settings anew. It runs before this
// function returns, which is why callers may capture their locals by reference in it. A switch row
// gets here from within its own click signal, so that row is still on the call stack while the
// list that holds it is being replaced.
void OptionsPage::change(const std::function<void()>& edit) {
  edit();
  rebuild();
}

// Turns typed values into texts and maps the chosen position back to a value. The function show
// runs only while the row is built, so it may hold short-lived references; apply is stored in the
// row and must hold only what outlives it. The comparison with current is an exact ==, and of
// several equal values only the first is marked.
template <typename T, typename Show, typename Apply>
QWidget* OptionsPage::selectionRow(const QString& label, const T& current, const std::vector<T>& values, Show show,
                                   Apply apply, const QString& note) {
  std::vector<Choice> choices;
  QString shown;
  bool found = false;
  for (const T& v : values) {
    Choice c{show(v), !found && v == current};
    if (c.current) {
      found = true;
      shown = c.text;
    }
    choices.push_back(std::move(c));
  }
  // A stored value that is not offered stays visible as plain text with no choice marked. It is
  // not corrected here and remains stored until the user picks another.
  if (!found) shown = plainText(current);
  // The row takes its own copy of the values, so a position from the dialog refers to the very
  // list its texts were made from.
  return _buildSelectionField(
      label, shown, choices, [values, apply](int index) { apply(values[static_cast<std::size_t>(index)]); }, note);
}

void OptionsPage::rebuild() {
  // The position is read before the old content goes, so that an edit far down the list does not
  // throw the user back to the top.
  const int position = scroll_->verticalScrollBar()->value();
  discardScrollContent(scroll_);
  // Created without a parent because setWidget() below takes ownership. The rows are first made as
  // children of the page, but adding them to this widget's layout moves them under it, so they go
  // away together with it.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("options.content"));
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);

  // Each group reads the current settings. A new sample rate thus also renews the span, the rate
  // note and the FFT rates, without any row knowing about another.
  addSampleSetup();
  addGeneral();
  addTimeDomain();
  addFft();
  addAcoustic();
  addCalibration();
  addReferenceValues();
  addUnitsShown();
  addRecord();

  // Leaves 96 pixels free below the last row. The stretch takes up surplus height when the list is
  // shorter than the view, so the rows stay together at the top.
  rows_->addSpacing(96);
  rows_->addStretch(1);
  scroll_->setWidget(content);
  // Lays the rows out now, without waiting for the event loop. setValue() clamps to the scroll
  // bar's current range, so the old position can be restored only once the content has its height.
  content->layout()->activate();
  scroll_->verticalScrollBar()->setValue(position);
}

void OptionsPage::addSampleSetup() {
  Preference& pref = preference_;
  AnalysisProfile& prof = profile_;
  // Shared by the two rows below, since rate and span are two views of one setting. The rate is
  // stored before the profile is told. Since pref and prof are themselves references, capturing
  // them by reference binds to the page's settings objects and stays valid after this function has
  // returned.
  auto sampleRateChanged = [&pref, &prof](int64_t rate) {
    pref.defSampleFreq = rate;
    prof.onSampleFrequencyChanged(rate);
  };
  addHeading("sampleSetup", _buildGroupTitle(tr2("Sample Setup", "采集设置")));
  addRow("sampleFrequency", selectionRow(tr2("Sample Frequency (Hz)", "采样率 (Hz)"), pref.defSampleFreq,
                                         BXFrequencyCorrections::defaultSampleFrequencys(), plain, sampleRateChanged,
                                         sampleFrequecyLimitation()));
  // The span is not stored but derived as rate / 2.56, so a rate of 51200 shows as 20000. A rate
  // whose span is not in the list appears as its plain quotient, with no choice marked.
  addRow("span",
         selectionRow(tr2("Span (Hz)", "频宽 (Hz)"), static_cast<double>(pref.defSampleFreq) / 2.56,
                      BXFrequencyCorrections::getSampleSpansAvailable(), plain, [sampleRateChanged](double span) {
                        sampleRateChanged(BXFrequencyCorrections::getSampleFrequencyBySpan(span));
                      }));
  addRow("sampleFormat", selectionRow(
                             tr2("Sample Format", "数据格式"), pref.defSampleFormat,
                             std::vector<SampleFormat>{SampleFormat::PCM16, SampleFormat::PCM24, SampleFormat::PCM32},
                             [](SampleFormat f) {
                               // Only the three formats offered above reach this function, so the
                               // last branch stands for PCM32. Any other stored format gets its
                               // text from plainText() in selectionRow().
                               return f == SampleFormat::PCM16   ? QStringLiteral("16 bits")
                                      : f == SampleFormat::PCM24 ? QStringLiteral("24 bits")
                                                                 : QStringLiteral("32 bits");
                             },
                             [&pref](SampleFormat f) { pref.defSampleFormat = f; }));
}

void OptionsPage::addGeneral() {
  Preference& pref = preference_;
  addHeading("general", _buildGroupTitle(tr2("General", "通用")));
  // The limits are passed as maximum, then minimum. The edit goes through the setter here, where
  // most number rows assign to the field directly.
  addRow("digits", _buildTextField(
                       tr2("Effect Digits", "有效数字"), plainText(pref.digits),
                       [&pref](const QVariant& v) { pref.setEffectDigitals(v.toLongLong()); },
                       static_cast<double>(Preference::kMaxDigits), static_cast<double>(Preference::kMinDigits), true));
  addRow("showChannelsSeparately",
         _buildSwitchField(tr2("Show Channels Separately", "独立显示各通道"), pref.showChsSeparately,
                           [&pref](bool on) { pref.showChsSeparately = on; }));
  addRow("wakelock", _buildSwitchField(tr2("Prevent the screen from turning off while analyzing.", "在分析时阻止息屏"),
                                       pref.wakelock, [&pref](bool on) { pref.wakelock = on; }));
  addRow("showValuesSmall", _buildSwitchField(tr2("Show values in brief mode", "以简单模式显示数值"),
                                              pref.showValuesSmall, [&pref](bool on) { pref.showValuesSmall = on; }));
}

void OptionsPage::addTimeDomain() {
  AnalysisProfile& prof = profile_;
  addHeading("timeDomain", _buildGroupTitle(tr2("Time Domain", "时域分析")));
  addRow("scopeLength", _buildTextField(
                            tr2("Scope Length (s)", "示波器长度 (s)"), plainText(prof.scopeLen),
                            [&prof](const QVariant& v) { prof.scopeLen = v.toDouble(); }, 64.0, 0.25, false));
  // 0.25, 0.5 and 1.0 are exact in binary, so the == in selectionRow() finds a stored interval
  // reliably. A new choice such as 0.1 would match only if the stored value was made in the same
  // way.
  addRow("updateInterval",
         selectionRow(tr2("Update Interval (s)", "更新时间 (s)"), prof.calLen, std::vector<double>{0.25, 0.5, 1.0},
                      plain, [&prof](double s) { prof.calLen = s; }));
}

void OptionsPage::addFft() {
  addHeading("fft", _buildGroupTitle(QStringLiteral("FFT")));
  addFftSampling();
  addFftSpectrum();
  addFftValues();
}

void OptionsPage::addFftSampling() {
  const Preference& pref = preference_;
  AnalysisProfile& prof = profile_;
  const AppLocalizations& l10n = AppLocalizations::active();
  // 0 is the stored value for automatic choice and heads the list, so it is available at any
  // sample rate. The other rates depend on the sample rate; one chosen earlier that no longer
  // belongs to it is shown as a plain number and stays in force until changed.
  std::vector<int64_t> fftRates{0};
  for (int64_t r : BXFrequencyCorrections::getFFTFrequencyForSampleFrequency(pref.defSampleFreq)) fftRates.push_back(r);
  addRow("fftFrequency", selectionRow(
                             tr2("Sample Frequency (Hz)", "采样率 (Hz)"), prof.freq, fftRates,
                             [](int64_t r) { return r == 0 ? tr2("Auto", "自动") : plainText(r); },
                             [&prof](int64_t r) { prof.freq = r; }));
  // Powers of two from 2^19 down to 2^10, the largest first.
  addRow("fftLines",
         selectionRow(tr2("Lines", "线数"), prof.lines,
                      std::vector<int64_t>{524288, 262144, 131072, 65536, 32768, 16384, 8192, 4096, 2048, 1024}, plain,
                      [&prof](int64_t n) { prof.lines = n; }));
  // l10n is used only by the function that makes the texts, which is done by the time the row
  // exists. Only the second function, with the profile, is kept in the row.
  addRow("fftWindow", selectionRow(
                          tr2("Window", "窗函数"), prof.fftwin, allOf<WindowType>(),
                          [&l10n](WindowType w) { return qs(Formatter::getFFTWindowName(l10n, w)); },
                          [&prof](WindowType w) { prof.fftwin = w; }));
  addRow("fftAverageMode", selectionRow(
                               tr2("Average Mode", "平均模式"), prof.avgMode, allOf<AverageMode>(),
                               [&l10n](AverageMode m) { return qs(Formatter::getFFTAverageModeName(l10n, m)); },
                               [&prof](AverageMode m) { prof.avgMode = m; }));
  addRow("fftAverageNumber", _buildTextField(
                                 tr2("Average Number", "平均数"), plainText(prof.avgNum),
                                 [&prof](const QVariant& v) { prof.avgNum = v.toLongLong(); }, 100000.0, 1.0, true));
}

void OptionsPage::addFftSpectrum() {
  AnalysisProfile& prof = profile_;
  const AppLocalizations& l10n = AppLocalizations::active();
  // Any value other than fourier gets the second text, so an enumerator added to SpectrumType
  // needs a text of its own here.
  addRow("fftSpectrum", selectionRow(
                            tr2("Spectrum Function", "谱函数"), prof.fftSpec, allOf<SpectrumType>(),
                            [](SpectrumType t) {
                              return t == SpectrumType::fourier ? tr2("Fourier Spectrum", "傅里叶频谱函数")
                                                                : tr2("Auto-Spectrum", "自功率谱密度函数");
                            },
                            [&prof](SpectrumType t) { prof.fftSpec = t; }));
  addRow("fftSpectrumUnit", selectionRow(
                                tr2("Spectrum Unit", "谱单位"), prof.fftSpecUnit, allOf<SpectrumUnit>(),
                                [&l10n](SpectrumUnit u) { return qs(Formatter::getSpectrumUnitName(l10n, u)); },
                                [&prof](SpectrumUnit u) { prof.fftSpecUnit = u; }));
  // Differentiation is offered at any rate, the two integrals only if the FFT rate allows their
  // high pass. A stored integral is not reset when the rate rules it out: the row then shows its
  // enum text with no choice marked.
  std::vector<CalculusType> calculus{CalculusType::none, CalculusType::doubleDiff, CalculusType::diff};
  if (BXFrequencyCorrections::isCalculusHighPassAvailable(prof.freq)) {
    calculus.push_back(CalculusType::integral);
    calculus.push_back(CalculusType::doubleintegral);
  }
  addRow("fftCalculus", selectionRow(
                            tr2("Calculus", "微积分"), prof.calcu, calculus,
                            [&l10n](CalculusType c) { return qs(Formatter::getFFTCalculusName(l10n, c)); },
                            [&prof](CalculusType c) { prof.calcu = c; }));
  addRow("fftHighPass", selectionRow(
                            tr2("High Pass for Integral", "积分高通滤波"), prof.fftCalHp,
                            std::vector<HighPassFilter>{HighPassFilter::fiveDot3Hz, HighPassFilter::tenHz,
                                                        HighPassFilter::twentyHz, HighPassFilter::fiftyHz},
                            [](HighPassFilter f) {
                              switch (f) {
                                case HighPassFilter::fiveDot3Hz: return QStringLiteral("5.3 Hz");
                                case HighPassFilter::tenHz: return QStringLiteral("10 Hz");
                                case HighPassFilter::twentyHz: return QStringLiteral("20 Hz");
                                // Stands for fiftyHz, the only offered filter without a case of
                                // its own. A filter added to the list needs a case here, or it
                                // would read "50 Hz" too.
                                default: return QStringLiteral("50 Hz");
                              }
                            },
                            [&prof](HighPassFilter f) { prof.fftCalHp = f; }));
}

void OptionsPage::addFftValues() {
  AnalysisProfile& prof = profile_;
  // A copy of the list of pointers, so appending leaves the profile's built-in triggers alone.
  // Triggers are compared as pointers, not by content: the current one is marked only if it is the
  // same object as a list entry. Otherwise its name is shown, or "--" for null, and no entry is
  // marked.
  std::vector<std::shared_ptr<AnalysisTrigger>> triggers = prof.triggers.builtIns;
  for (const auto& t : prof.triggers.triggers) triggers.push_back(t);
  addRow("trigger", selectionRow(tr2("Trigger", "触发"), prof.trigger, triggers, plain,
                                 [&prof](const std::shared_ptr<AnalysisTrigger>& t) { prof.trigger = t; }));
  // Each pair gives a row's key and the value it switches. The key becomes part of the row's
  // object name, and the order here is the order on screen.
  const std::pair<const char*, AnalysisValueType> values[] = {
      {"fftVibrationLevel", AnalysisValueType::VibrationLevel},
      {"fftRms", AnalysisValueType::RMS},
      {"fftPeak", AnalysisValueType::Peak},
      {"fftAverage", AnalysisValueType::Average},
      {"fftMainFrequency", AnalysisValueType::MainFrequency},
      {"fftMainAmplitude", AnalysisValueType::MainAmplitude},
  };
  for (const auto& [key, v] : values) addRow(key, _buildAnalysisValueField(AnalyzerGroupType::FFT, v));
  // A true/false setting shown as two named choices instead of a switch: position 0 stores false,
  // position 1 stores true.
  addRow("valuePeakPeak",
         selectionRow(
             tr2("Peak Show", "波形峰值显示"), prof.valuePeakPeak, std::vector<bool>{false, true},
             [](bool peakPeak) { return peakPeak ? tr2("Peak-Peak", "波形峰峰值") : tr2("Peak", "波形峰值"); },
             [&prof](bool peakPeak) { prof.valuePeakPeak = peakPeak; }));
}

void OptionsPage::addAcoustic() {
  AnalysisProfile& prof = profile_;
  const AppLocalizations& l10n = AppLocalizations::active();
  addHeading("acoustic", _buildGroupTitle(tr2("Acoustic", "声学分析")));
  addRow("cpbMode", selectionRow(
                        tr2("CPB Mode", "CPB倍频程"), prof.cpbMode, allOf<CPBMode>(),
                        [](CPBMode m) { return m == CPBMode::cpb11 ? QStringLiteral("1/1") : QStringLiteral("1/3"); },
                        [&prof](CPBMode m) {
                          // The new mode must be stored before the two calls that let the profile
                          // react to it. The rebuild that follows then reads the list of bands
                          // again for the start and end rows.
                          prof.cpbMode = m;
                          prof.onCpbModeChanged();
                          prof.updateCpbFreqs();
                        }));
  // Both band rows offer this one list. Bands are texts, not numbers, so the stored start or end
  // is marked only if it is spelled exactly as in the list.
  const std::vector<std::string> bands = prof.cpbFreqsAvailable();
  addRow("cpbStart", selectionRow(tr2("Start Frequency (Hz)", "起始频率 (Hz)"), prof.cpbStart, bands, plain,
                                  [&prof](const std::string& b) {
                                    prof.cpbStart = b;
                                    prof.updateCpbFreqs();
                                  }));
  addRow("cpbEnd", selectionRow(tr2("End Frequency (Hz)", "终止频率 (Hz)"), prof.cpbEnd, bands, plain,
                                [&prof](const std::string& b) {
                                  prof.cpbEnd = b;
                                  prof.updateCpbFreqs();
                                }));
  addRow("cpbAverageMode",
         selectionRow(
             tr2("Average Mode", "平均模式"), prof.cpbAvg, allOf<CPBAverageMode>(),
             [](CPBAverageMode m) { return m == CPBAverageMode::Fast ? tr2("Fast", "快") : tr2("Slow", "慢"); },
             [&prof](CPBAverageMode m) { prof.cpbAvg = m; }));
  // Offers three units by name, where the FFT row offers every SpectrumUnit. A stored unit outside
  // these three is shown by its enum text.
  addRow("cpbSpectrumUnit",
         selectionRow(
             tr2("Spectrum Unit", "谱单位"), prof.cpbSpec,
             std::vector<SpectrumUnit>{SpectrumUnit::power, SpectrumUnit::rms, SpectrumUnit::amplitude},
             [&l10n](SpectrumUnit u) { return qs(Formatter::getSpectrumUnitName(l10n, u)); },
             [&prof](SpectrumUnit u) { prof.cpbSpec = u; }));
  addRow("cpbWeighting", selectionRow(
                             tr2("Acoustic Weighting", "声计权"), prof.cpbWeight, allOf<AcousticWeightingMode>(),
                             [](AcousticWeightingMode m) {
                               // N is shown as "Z". Any other mode shows the first letter of its
                               // enumerator's name, so renaming an enumerator can change what the
                               // user reads.
                               return m == AcousticWeightingMode::N ? QStringLiteral("Z")
                                                                    : QString::fromLatin1(enumName(m).data(), 1);
                             },
                             [&prof](AcousticWeightingMode m) { prof.cpbWeight = m; }));
  addRow("cpbSoundLevel", _buildAnalysisValueField(AnalyzerGroupType::CPB, AnalysisValueType::SoundLevel));
}

void OptionsPage::addCalibration() {
  AnalysisProfile& prof = profile_;
  addHeading("calibration", _buildGroupTitle(tr2("Calibration", "传感器校准")));
  addRow("calStableTime", _buildTextField(
                              tr2("Stable Time (s)", "稳定时间 (s)"), plainText(prof.calStableTime),
                              [&prof](const QVariant& v) { prof.calStableTime = v.toDouble(); }, 1000.0, 2.0, false));
  // The lower limit of 0.0001 keeps zero out of the stated range.
  addRow("calStableFrequency",
         _buildTextField(
             tr2("Frequency Error (Hz)", "频率误差 (Hz)"), plainText(prof.calStableFreq),
             [&prof](const QVariant& v) { prof.calStableFreq = v.toDouble(); }, 100.0, 0.0001, false));
  // A limit in dB with a range from -200 to 0. Zero is the maximum and so comes first.
  addRow("calStableAmplitude",
         _buildTextField(
             tr2("Amplitude Error (dB)", "幅值误差 (dB)"), plainText(prof.calStableAmp),
             [&prof](const QVariant& v) { prof.calStableAmp = v.toDouble(); }, 0.0, -200.0, false));
}

void OptionsPage::addReferenceValues() {
  Preference& pref = preference_;
  addHeading("referenceValues", _buildGroupTitle(tr2("Reference Values", "dB参考")));
  // The category text selects the units the dialog offers, while the last argument is the field to
  // be edited. The row keeps that field's address, so it must belong to an object that outlives
  // the row, as the page's preference does.
  addRow("levelRef.acceleration",
         _buildPhysicQuantityField(tr2("Acceleration", "加速度"), "acceleration", pref.levelRefAcc));
  addRow("levelRef.velocity", _buildPhysicQuantityField(tr2("Velocity", "速度"), "velocity", pref.levelRefVel));
  addRow("levelRef.displacement",
         _buildPhysicQuantityField(tr2("Displacement", "位移"), "displacement", pref.levelRefDis));
  addRow("levelRef.pressure", _buildPhysicQuantityField(tr2("Pressure", "压力"), "pressure", pref.levelRefPre));
}

void OptionsPage::addUnitsShown() {
  Preference& pref = preference_;
  addHeading("unitShown", _buildGroupTitle(tr2("Unit Shown", "显示单位")));
  // These rows choose the unit alone. The stored text is the unit's name, and the choices come
  // from the same categories as the reference values, with force in addition.
  addRow("unitShown.acceleration",
         _buildUnitSelectionField(tr2("Acceleration", "加速度"), "acceleration", pref.unitShownAcc));
  addRow("unitShown.velocity", _buildUnitSelectionField(tr2("Velocity", "速度"), "velocity", pref.unitShownVel));
  addRow("unitShown.displacement",
         _buildUnitSelectionField(tr2("Displacement", "位移"), "displacement", pref.unitShownDis));
  addRow("unitShown.force", _buildUnitSelectionField(tr2("Force", "力"), "force", pref.unitShownForce));
  addRow("unitShown.pressure", _buildUnitSelectionField(tr2("Pressure", "压力"), "pressure", pref.unitShownPre));
}

void OptionsPage::addRecord() {
  Preference& pref = preference_;
  addHeading("record", _buildGroupTitle(tr2("Record", "记录")));
  // The stored text and the choice are the same string, so a stored format is marked only if it
  // matches in letter case too.
  addRow("wavExportFormat", selectionRow(tr2("Record export format", "记录导出格式"), pref.wavExportFormat,
                                         std::vector<std::string>{"csv", "uff"}, plain,
                                         [&pref](const std::string& f) { pref.wavExportFormat = f; }));
}

// The label has no parent until addHeading() puts it in the list, so the theme is looked up from
// the page.
QWidget* OptionsPage::_buildGroupTitle(const QString& title) {
  auto* label = new QLabel(title);
  label->setContentsMargins(32, 16, 32, 4);
  KXTheme(this).optionGroupLabelTheme.applyTo(label);
  return label;
}

QWidget* OptionsPage::_buildSelectionField(const QString& label, const QString& shown,
                                           const std::vector<Choice>& choices, std::function<void(int)> onChosen,
                                           const QString& note) {
  auto* row = new FieldRow(label, shown, this);
  if (!note.isEmpty()) {
    // A note turns the label into rich text so that the note alone can be coloured. Both texts are
    // escaped first, or a "<" in them would be read as markup. The single arg() call with three
    // values fills all places in one pass, so a "%2" inside the label would stay as it is.
    row->labelWidget()->setTextFormat(Qt::RichText);
    row->labelWidget()->setText(QStringLiteral("%1&nbsp;&nbsp;<span style=\"color:%2\">%3</span>")
                                    .arg(label.toHtmlEscaped(), KXTheme::css(KXTheme::error), note.toHtmlEscaped()));
  }
  QStringList texts;
  // Stays -1 if no choice is current, and the dialog then opens with nothing marked.
  int currentIndex = -1;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    texts << choices[i].text;
    if (choices[i].current && currentIndex < 0) currentIndex = static_cast<int>(i);
  }
  // The handler keeps copies of the texts and the marked position from the time the row was built.
  // They cannot go stale, because an edit made on this page replaces the row. An empty answer
  // changes nothing and causes no rebuild; a given one is applied without comparing it with the
  // current choice.
  connect(row, &QPushButton::clicked, this, [this, label, texts, currentIndex, onChosen] {
    _showSelectionDialog(label, currentIndex, texts, guard([this, onChosen](std::optional<int> index) {
                           if (index) change([&] { onChosen(*index); });
                         }));
  });
  return row;
}

QDialog* OptionsPage::_showSelectionDialog(const QString& title, int currentIndex, const QStringList& texts,
                                           std::function<void(std::optional<int>)> onDone) {
  // The positions 0, 1, 2 and so on serve as the dialog's values and the texts only as their
  // labels. The answer is therefore a position, and two choices with the same text stay distinct.
  QVariantList positions;
  for (int i = 0; i < texts.size(); ++i) positions << i;
  QDialog* dialog = WidgetEditableFields::showSelectionDialog(
      this, title, currentIndex >= 0 ? QVariant(currentIndex) : QVariant(), positions, std::move(onDone), {}, texts);
  dialog->setObjectName(QStringLiteral("options.dialog.selection"));
  return dialog;
}

// The maximum comes before the minimum; both are doubles, so the compiler does not notice a swap.
// onEdited receives an interpreted value and picks the conversion that suits its field.
QWidget* OptionsPage::_buildTextField(const QString& label, const QString& value,
                                      std::function<void(const QVariant&)> onEdited, double rangeMax, double rangeMin,
                                      bool intOnly) {
  auto* row = new FieldRow(label, value, this);
  TextFieldOptions options;
  options.intOnly = intOnly;
  // Exactly one of the two modes is set: whole numbers, or numbers with decimals.
  options.numberOnly = !intOnly;
  options.rangeMax = rangeMax;
  options.rangeMin = rangeMin;
  connect(row, &QPushButton::clicked, this, [this, label, value, options, onEdited] {
    _showTextFieldDialog(label, value, options, guard([this, options, onEdited](std::optional<QString> text) {
                           if (!text) return;
                           // A text that does not parse, or is not a finite number, changes nothing.
                           std::optional<QVariant> answer = interpretTextAnswer(*text, options);
                           if (answer) change([&] { onEdited(*answer); });
                         }));
  });
  return row;
}

// Hands the typed text on as it is; turning it into a number is left to the caller's onDone. An
// empty optional tells the caller that the dialog was closed without OK.
QDialog* OptionsPage::_showTextFieldDialog(const QString& title, const QString& text, const TextFieldOptions& options,
                                           std::function<void(std::optional<QString>)> onDone) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("options.dialog.text"));
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(dialogHeading(title, dialog, this));
  const QString range = textFieldRangeLabel(options);
  auto* rangeLabel = new QLabel(range, dialog);
  rangeLabel->setObjectName(QStringLiteral("options.dialog.range"));
  rangeLabel->setVisible(!range.isEmpty());
  layout->addWidget(rangeLabel);
  QLineEdit* edit = filledField(text, dialog);
  layout->addWidget(edit);
  layout->addSpacing(16);
  QPushButton* ok = okButton(dialog);
  layout->addWidget(ok);
  // Shared by the OK handler, which fills it, and the closing callback, which reads it. It starts
  // empty and only OK fills it, so the callback can ignore the dialog's result code.
  auto answer = std::make_shared<std::optional<QString>>();
  connect(ok, &QPushButton::clicked, dialog, [dialog, edit, answer] {
    *answer = edit->text();
    dialog->accept();
  });
  openDialog(dialog, [answer, onDone = std::move(onDone)](int) {
    if (onDone) onDone(*answer);
  });
  edit->setFocus();
  return dialog;
}

// The whole row is a button with a label and a switch laid out inside it, so a click on any part
// of it flips the setting.
QWidget* OptionsPage::_buildSwitchField(const QString& label, bool value, std::function<void(bool)> onChanged) {
  auto* row = new QPushButton(this);
  row->setFlat(true);
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(32, 8, 24, 8);
  auto* text = new QLabel(label, row);
  text->setWordWrap(true);
  // Lets clicks on the text through to the row button below it.
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  KXTheme(this).optionLabelTheme.applyTo(text);
  layout->addWidget(text, 1);
  auto* toggle = new SwitchButton(row);
  toggle->setChecked(value);
  layout->addWidget(toggle);
  // A push button works out its height from its own text and icon, not from a layout inside it.
  // Without this minimum a wrapped label could be cut off.
  row->setMinimumHeight(layout->sizeHint().height());
  // Row and switch are connected to the same handler, and a click reaches just one of them, so the
  // setting flips once. The new state is the opposite of the value captured at build time, not the
  // switch's own checked state, which has changed only if the switch itself was clicked. The
  // rebuild then supplies a row with the new value.
  auto flip = [this, value, onChanged] { change([&] { onChanged(!value); }); };
  connect(row, &QPushButton::clicked, this, flip);
  connect(toggle, &QAbstractButton::clicked, this, flip);
  // Named once the row has its own name.
  connect(row, &QObject::objectNameChanged, toggle,
          [toggle](const QString& name) { toggle->setObjectName(name + QStringLiteral(".switch")); });
  return row;
}

// Whether a value is enabled is kept per analyzer group, so group must be the same in the reading
// and the writing call. The label depends on the value alone.
QWidget* OptionsPage::_buildAnalysisValueField(AnalyzerGroupType group, AnalysisValueType value) {
  AnalysisProfile& prof = profile_;
  return _buildSwitchField(qs(Formatter::getAnalysisValueName(AppLocalizations::active(), value)),
                           prof.isValueEnabled(group, value),
                           [&prof, group, value](bool on) { prof.setValueEnabled(group, value, on); });
}

QWidget* OptionsPage::_buildPhysicQuantityField(const QString& label, const std::string& category,
                                                PhysicalQuantity& quantity) {
  auto* row = new FieldRow(label, QString::fromStdString(quantity.toString()), this);
  // The handlers keep a pointer, so the quantity is read when the row is clicked and written when
  // the dialog is answered. It must stay at the same address until then.
  PhysicalQuantity* target = &quantity;
  connect(row, &QPushButton::clicked, this, [this, label, category, target] {
    _showPhysicalQuantityDialog(label, category, *target, guard([this, target](std::optional<PhysicalQuantity> chosen) {
                                  if (chosen) change([&] { *target = *chosen; });
                                }));
  });
  return row;
}

QDialog* OptionsPage::_showPhysicalQuantityDialog(const QString& title, const std::string& category,
                                                  const PhysicalQuantity& current,
                                                  std::function<void(std::optional<PhysicalQuantity>)> onDone) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("options.dialog.reference"));
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(dialogHeading(title, dialog, this));
  // Number and unit are edited in this copy. The stored reference remains untouched until OK, and
  // closing the dialog in another way drops the copy.
  auto pending = std::make_shared<PhysicalQuantity>(current);
  layout->addWidget(new QLabel(QStringLiteral("Value"), dialog));
  QLineEdit* edit = filledField(QString::fromStdString(plainNumber(current.v)), dialog);
  layout->addWidget(edit);
  // The last text that reads as a usable reference counts; a level needs a reference above 0.
  connect(edit, &QLineEdit::textChanged, dialog, [pending](const QString& text) {
    // If the user clears a 2 and types 0, neither the empty text nor "0" is usable, so pending
    // keeps 2 and OK returns 2. The field was filled before this connection was made, so opening
    // the dialog does not alter the number.
    std::optional<double> v = parseNumber(text.trimmed().toStdString());
    if (v && std::isfinite(*v) && *v > 0) pending->v = *v;
  });
  layout->addSpacing(8);
  layout->addWidget(new QLabel(QStringLiteral("Unit"), dialog));
  QVariantList units;
  for (const std::string& name : unitNames(category)) units << QString::fromStdString(name);
  auto* chooser = new WidgetDropdown(
      units, QString::fromStdString(current.u),
      [pending](const QVariant& item, std::function<void(bool)> reply) {
        // Changes the unit only. The number is not converted, so 1 in the old unit becomes 1 in
        // the new one.
        pending->u = item.toString().toStdString();
        reply(true);
      },
      dialog);
  chooser->setObjectName(QStringLiteral("options.dialog.unit"));
  layout->addWidget(chooser);
  layout->addSpacing(16);
  QPushButton* ok = okButton(dialog);
  layout->addWidget(ok);
  // Empty unless OK is pressed. OK copies number and unit together, so the caller gets either a
  // complete quantity or none.
  auto answer = std::make_shared<std::optional<PhysicalQuantity>>();
  connect(ok, &QPushButton::clicked, dialog, [dialog, pending, answer] {
    *answer = *pending;
    dialog->accept();
  });
  openDialog(dialog, [answer, onDone = std::move(onDone)](int) {
    if (onDone) onDone(*answer);
  });
  edit->setFocus();
  return dialog;
}

QWidget* OptionsPage::_buildUnitSelectionField(const QString& label, const std::string& category, std::string& unit) {
  // The stored handler writes through this pointer after the function has returned, so unit must
  // be a lasting field and not a temporary. A stored unit that the category does not list is still
  // shown, with no choice marked.
  std::string* target = &unit;
  return selectionRow(
      label, unit, unitNames(category), [](const std::string& u) { return plainText(u); },
      [target](const std::string& u) { *target = u; });
}

}  // namespace quorvane
