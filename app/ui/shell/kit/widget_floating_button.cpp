#include "app/ui/shell/kit/widget_floating_button.h"

#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane {

QPushButton* floatingActionButton(const QString& objectName, const QString& icon, const QString& toolTip,
                                  QWidget* parent, int iconSize) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setToolTip(toolTip);
  button->setIcon(themedIcon(icon, KXTheme::onAccent));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setFixedSize(56, 56);
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: none; border-radius: 16px; }"
                                       " QPushButton:pressed { background-color: %2; }")
                            .arg(KXTheme::css(KXTheme::accent), KXTheme::css(KXTheme::accentPressed)));
  return button;
}

}  // namespace quorvane
