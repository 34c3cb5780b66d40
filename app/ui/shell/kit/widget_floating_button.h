#pragma once
// The round blue button that floats over a list's lower right corner (add, import): one look and
// one place for every list screen. It keeps itself 16 pixels inside its page's corner as the page
// is resized, and above the window's notice bar while a notice shows, so a notice never hides it.

#include <QPushButton>
#include <QString>

namespace quorvane {

QPushButton* floatingActionButton(const QString& objectName, const QString& icon, const QString& toolTip,
                                  QWidget* parent, int iconSize = 28);

}  // namespace quorvane
