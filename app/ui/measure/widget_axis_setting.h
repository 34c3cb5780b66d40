#pragma once
// The form for one graph axis (scale, automatic or manual range, the manual maximum and minimum)
// and the dialog that edits a copy of an axis with it. The form keeps the range well formed: the
// minimum stays below the maximum and, on a logarithmic axis, both stay positive.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/model/axis_setting.h"

namespace quorvane::ui {

class AxisSettingWidget : public QWidget {
  Q_OBJECT
 public:
  // Edits `setting` in place; it must outlive the form. Without `logAllowed` the Mode row is not
  // shown and the mode stays as it is (its rules still apply).
  AxisSettingWidget(AxisSetting& setting, bool logAllowed, QWidget* parent = nullptr);

  // A typed maximum or minimum, through the range rules of the setting's current mode.
  static void applyMax(AxisSetting& setting, double v);
  static void applyMin(AxisSetting& setting, double v);

 private:
  void rebuild();

  AxisSetting& setting_;
  bool logAllowed_;
  QWidget* rows_ = nullptr;
};

class AxisSettingDialog {
 public:
  // Shows the form over a copy of `setting`; `done` gets the edited copy on OK and nothing on
  // Cancel or any other close. The caller's setting is never changed.
  static QDialog* showAxisSettingDialog(QWidget* context, const QString& title, const AxisSetting& setting,
                                        bool logAllowed, std::function<void(std::optional<AxisSetting>)> done);
};

}  // namespace quorvane::ui
