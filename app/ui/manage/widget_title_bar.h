#pragma once
// The bar at the top of the management screens: a back arrow that leaves the page as the back
// key does, the screen's title, and room for action buttons at its end.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace quorvane {

class Page;

class WidgetTitleBar : public QWidget {
  Q_OBJECT
 public:
  // objectPrefix names the parts: "<prefix>.back", "<prefix>.title".
  WidgetTitleBar(Page* page, const QString& title, const QString& objectPrefix);

  void setTitle(const QString& title) { title_->setText(title); }
  QString title() const { return title_->text(); }
  // An icon button at the bar's end.
  QPushButton* addAction(const QString& icon, const QString& tooltip, const QString& objectName);

 private:
  QLabel* title_;
};

}  // namespace quorvane
