#pragma once
// The options screen: one scrolling list of the program settings and the analysis settings,
// edited in place. Every confirmed choice is written at once and the list is built again from
// the two objects, so rows that depend on each other always agree. Nothing is saved here: the
// opener saves both objects after the screen has closed.
//
// Object names: each row "options.<key>" after the setting it edits (rowName: "options.fftWindow",
// "options.levelRef.pressure"), each group heading "options.heading.<group>" (headingName), a
// switch "options.<key>.switch"; a new row renames no other. In the entry dialogs
// "options.dialog.value" (the text field) and "options.dialog.ok"; in the reference-value dialog
// also "options.dialog.unit" (the unit chooser).

#include <QDialog>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/model/physical_quantity.h"
#include "app/model/preference.h"
#include "app/ui/shell/kit/page.h"
#include "app/ui/shell/kit/widget_editable_fields.h"

class QVBoxLayout;

namespace quorvane {

class TitleBar;

class OptionsPage : public Page {
  Q_OBJECT
 public:
  OptionsPage(Preference& preference, AnalysisProfile& profile, QWidget* parent = nullptr);

  static QString rowName(std::string_view key);
  static QString headingName(std::string_view group);

  // The red note beside the sample rate: empty when integration is available at that rate.
  QString sampleFrequecyLimitation() const;
  // Builds every row again from the two objects, keeping the scroll position.
  void rebuild();

  Preference& preference() const { return preference_; }
  AnalysisProfile& profile() const { return profile_; }

 private:
  // The dialogs: each answers through onDone, with nothing when it was dismissed.
  QDialog* _showTextFieldDialog(const QString& title, const QString& text, const TextFieldOptions& options,
                                std::function<void(std::optional<QString>)> onDone);
  QDialog* _showSelectionDialog(const QString& title, int currentIndex, const QStringList& texts,
                                std::function<void(std::optional<int>)> onDone);
  QDialog* _showPhysicalQuantityDialog(const QString& title, const std::string& category,
                                       const PhysicalQuantity& current,
                                       std::function<void(std::optional<PhysicalQuantity>)> onDone);

  // One offered value of a selection row: its display text and whether it equals the current
  // value.
  struct Choice {
    QString text;
    bool current = false;
  };

  QWidget* _buildGroupTitle(const QString& title);
  QWidget* _buildSelectionField(const QString& label, const QString& shown, const std::vector<Choice>& choices,
                                std::function<void(int index)> onChosen, const QString& note = {});
  QWidget* _buildTextField(const QString& label, const QString& value, std::function<void(const QVariant&)> onEdited,
                           double rangeMax, double rangeMin, bool intOnly);
  QWidget* _buildSwitchField(const QString& label, bool value, std::function<void(bool)> onChanged);
  QWidget* _buildAnalysisValueField(AnalyzerGroupType group, AnalysisValueType value);
  QWidget* _buildPhysicQuantityField(const QString& label, const std::string& category, PhysicalQuantity& quantity);
  QWidget* _buildUnitSelectionField(const QString& label, const std::string& category, std::string& unit);

  // A selection row over values of one type: display texts by value (or none: the plain text),
  // the current value's text when no offered value equals it.
  template <typename T, typename Show, typename Apply>
  QWidget* selectionRow(const QString& label, const T& current, const std::vector<T>& values, Show show, Apply apply,
                        const QString& note = {});

  // The sections of the list, in screen order; each adds its heading and its rows.
  void addSampleSetup();
  void addGeneral();
  void addTimeDomain();
  void addFft();
  void addFftSampling();
  void addFftSpectrum();
  void addFftValues();
  void addAcoustic();
  void addCalibration();
  void addReferenceValues();
  void addUnitsShown();
  void addRecord();

  void addRow(std::string_view key, QWidget* row);
  void addHeading(std::string_view group, QWidget* heading);
  // Runs the edit and builds the list again.
  void change(const std::function<void()>& edit);

  Preference& preference_;
  AnalysisProfile& profile_;
  TitleBar* titleBar_;
  QScrollArea* scroll_;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace quorvane
