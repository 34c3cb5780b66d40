#pragma once
// The program's own pictures (assets/images/*.svg), drawn at the screen's pixel ratio in one
// colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "app/ui/shell/kit/theme.h"

namespace quorvane {

// name without ".svg" ("back", "e-mail"); size in device-independent pixels. A null pixmap for
// an unknown name.
QPixmap renderIcon(const QString& name, const QColor& color, int size, qreal devicePixelRatio);
// An icon that renders name tinted in color at whatever size and ratio it is drawn.
QIcon themedIcon(const QString& name, const QColor& color = KXTheme::icon);

}  // namespace quorvane
