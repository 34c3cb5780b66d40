#pragma once
// The bar at the top of a screen: a leading button (back arrow or menu) and the screen's title,
// white on the program's blue.

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace quorvane {

class ElidedLabel;

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kBack = "titleBar.back";
  static constexpr const char* kMenu = "titleBar.menu";
  static constexpr const char* kTitle = "titleBar.title";
  static constexpr int kHeight = 56;

  enum class Leading { none, back, menu };

  // The back arrow goes back on the window's navigator; the menu button only signals.
  TitleBar(const QString& title, Leading leading, QWidget* parent = nullptr);
  QString title() const;
  void setTitle(const QString& title);
  // A button at the bar's end (icon name of the program's pictures).
  QToolButton* addAction(const QString& icon, const QString& objectName, const QString& tooltip = {});

 signals:
  void menuPressed();

 private:
  ElidedLabel* title_;
  QHBoxLayout* row_;
};

}  // namespace quorvane
