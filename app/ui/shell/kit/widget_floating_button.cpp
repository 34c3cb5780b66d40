#include "app/ui/shell/kit/widget_floating_button.h"

#include "app/ui/shell/kit/icons.h"

namespace quorvane {

QPushButton* floatingActionButton(const QString& objectName, const QString& icon, const QString& toolTip,
                                  QWidget* parent, int iconSize) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setToolTip(toolTip);
  button->setIcon(themedIcon(icon, Qt::white));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setFixedSize(56, 56);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: #2196F3; border: none; border-radius: 16px; }"
                     " QPushButton:pressed { background-color: #1976D2; }"));
  return button;
}

}  // namespace quorvane
