/*
 * Draws SVG resources as pixmaps in a single colour and wraps them as icons that are drawn afresh
 * for each size and mode. The engine's paint and pixmap methods all go through renderIcon,
 * swapping in the disabled colour when the icon is disabled. An unknown name, an invalid SVG or a
 * size of zero or less gives a null pixmap.
 */
#include "app/ui/shell/kit/icons.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace quorvane {

QPixmap renderIcon(const QString& name, const QColor& color, int size, qreal ratio) {
  const QString path = QStringLiteral(":/assets/images/%1.svg").arg(name);
  if (!QFile::exists(path)) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid() || size <= 0) return {};
  // Written as a negation so that NaN also falls back to 1.
  if (!(ratio > 0)) ratio = 1;
  // Rounded up so a fractional ratio never loses an edge: 15 at 1.25 is 18.75, so 19 pixels.
  int px = static_cast<int>(std::ceil(size * ratio));
  QPixmap pixmap(px, px);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, px, px));
    // SourceIn keeps the alpha already drawn and replaces its colour, so the fill tints the shape
    // and leaves the background transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pixmap.rect(), color);
  }
  // Set after painting, since the drawing above counts in physical pixels.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

namespace {

class TintedSvgEngine : public QIconEngine {
 public:
  TintedSvgEngine(QString name, QColor color) : name_(std::move(name)), color_(color) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The largest square that fits, centred below: a 40 by 24 rectangle gets a 24 square, 8 in
    // from the left.
    int size = qMin(rect.width(), rect.height());
    QPixmap pm = renderIcon(name_, mode == QIcon::Disabled ? KXTheme::disabled : color_, size, ratio);
    painter->drawPixmap(QRect(rect.x() + (rect.width() - size) / 2, rect.y() + (rect.height() - size) / 2, size, size),
                        pm);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    return renderIcon(name_, mode == QIcon::Disabled ? KXTheme::disabled : color_, qMin(size.width(), size.height()),
                      1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    return renderIcon(name_, mode == QIcon::Disabled ? KXTheme::disabled : color_, qMin(size.width(), size.height()),
                      scale);
  }
  QIconEngine* clone() const override { return new TintedSvgEngine(name_, color_); }

 private:
  QString name_;
  QColor color_;
};

}  // namespace

QIcon themedIcon(const QString& name, const QColor& color) { return QIcon(new TintedSvgEngine(name, color)); }

}  // namespace quorvane
