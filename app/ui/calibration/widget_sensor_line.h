#pragma once
// The line at the top of the calibration screen: the sensor's name and one tab per calibrated
// input, which selects the input on view.

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QTabBar;

namespace quorvane {

class ElidedLabel;

// The name whole up to 20 characters, else its first 20 characters and "...".
QString shortSensorName(const QString& name);

class WidgetSensorLine : public QWidget {
  Q_OBJECT
 public:
  explicit WidgetSensorLine(QWidget* parent = nullptr);

  // channels: the calibrated inputs, ascending; selected: a position in them.
  void describe(const QString& name, std::vector<int64_t> channels, int selected, std::function<void(int)> onTab);

  QString nameText() const;
  QTabBar* tabs() const { return tabs_; }

 private:
  ElidedLabel* name_;
  QTabBar* tabs_;
  std::function<void(int)> onTab_;
  bool describing_ = false;
};

}  // namespace quorvane
