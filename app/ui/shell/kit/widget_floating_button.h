#pragma once
// The round blue button that floats over a list's lower right corner (add, import): one look for
// every list screen. The screen places it in its resize handler.

#include <QPushButton>
#include <QString>

namespace quorvane {

QPushButton* floatingActionButton(const QString& objectName, const QString& icon, const QString& toolTip,
                                  QWidget* parent, int iconSize = 28);

}  // namespace quorvane
