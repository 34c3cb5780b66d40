/*
 * Shows a sensor's shortened name beside one tab per input and reports the tab the user clicks.
 * The owner calls describe() with each new state; it relabels the tabs that exist, adds or drops
 * the difference, and replaces the callback, so a click goes to the latest one.
 */
#include "app/ui/calibration/widget_sensor_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>

#include "app/l10n/ui_text.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {

QString shortSensorName(const QString& name) {
  // Characters, not UTF-16 units: a name with signs outside the basic plane is cut between them.
  const QList<uint> chars = name.toUcs4();
  if (chars.size() <= 20) return name;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 20) + QStringLiteral("...");
}

WidgetSensorLine::WidgetSensorLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("calibration.sensorLine"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 4, 16, 4);
  name_ = new ElidedLabel(this);
  name_->setObjectName(QStringLiteral("calibration.sensorName"));
  row->addWidget(name_, 1);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QStringLiteral("calibration.inputs"));
  tabs_->setFixedSize(200, 32);
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  row->addWidget(tabs_);
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
    // Qt reports a click beside the tabs as index -1, which is dropped here.
    if (!describing_ && index >= 0 && onTab_) onTab_(index);
  });
}

void WidgetSensorLine::describe(const QString& name, std::vector<int64_t> channels, int selected,
                                std::function<void(int)> onTab) {
  describing_ = true;
  onTab_ = std::move(onTab);
  name_->setText(shortSensorName(name));
  name_->setToolTip(name);
  while (tabs_->count() > static_cast<int>(channels.size())) tabs_->removeTab(tabs_->count() - 1);
  for (size_t i = 0; i < channels.size(); ++i) {
    // Channels count from 0 but are shown from 1, so channel 0 reads "Input 1".
    const QString label = tr2("Input", "输入") + QLatin1Char(' ') + QString::number(channels[i] + 1);
    if (static_cast<int>(i) < tabs_->count()) {
      tabs_->setTabText(static_cast<int>(i), label);
    } else {
      tabs_->addTab(label);
    }
  }
  // A position outside the tabs, such as -1, leaves the current tab as it is.
  if (selected >= 0 && selected < tabs_->count()) tabs_->setCurrentIndex(selected);
  describing_ = false;
}

QString WidgetSensorLine::nameText() const { return name_->text(); }

}  // namespace quorvane
