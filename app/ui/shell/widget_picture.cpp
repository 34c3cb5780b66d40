/*
 * Paints its image scaled afresh at each paint, so a resize needs no extra work.
 */
#include "app/ui/shell/widget_picture.h"

#include <QPainter>

namespace quorvane {

Picture::Picture(const QString& path, Mode mode, QWidget* parent) : QWidget(parent), image_(path), mode_(mode) {}

void Picture::paintEvent(QPaintEvent*) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF area = size();
  if (mode_ == Mode::stretch) {
    p.drawImage(rect(), image_);
    return;
  }
  QSizeF scaled =
      QSizeF(image_.size()).scaled(area, mode_ == Mode::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  // Centres the scaled image. A 100x100 image covering 200x100 scales to 200x200 with top -50,
  // cutting 50 at top and bottom; fitted, it stays 100x100 with left 50.
  QRectF target((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2, scaled.width(),
                scaled.height());
  p.drawImage(target, image_);
}

}  // namespace quorvane
