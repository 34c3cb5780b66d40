/*
 * Builds the shared text styles from a widget's font and palette, or from the application's when
 * there is no widget, and sets the application's look. KXTheme starts from the type scale and
 * changes weight or colour per use.
 */
#include "app/ui/shell/kit/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace quorvane {

namespace {

TextStyle style(const QWidget* context, double points, int weight) {
  QFont font = context ? context->font() : QApplication::font();
  font.setPointSizeF(points);
  font.setWeight(static_cast<QFont::Weight>(weight));
  QColor color =
      context ? context->palette().color(QPalette::WindowText) : QApplication::palette().color(QPalette::WindowText);
  return {font, color};
}

}  // namespace

void TextStyle::applyTo(QWidget* widget) const {
  widget->setFont(font);
  QPalette p = widget->palette();
  // Labels, text fields and buttons read different palette roles, so the colour goes into all
  // three.
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::ButtonText, color);
  widget->setPalette(p);
}

// Point sizes follow the standard type scale (headline small 24, title small 14, body 16/14/12,
// label 14/12) at the screen's base size of 10.5 points for 14.
TypeScale TypeScale::of(const QWidget* c) {
  // 14 * 0.75 gives the base 10.5 points, and 24 * 0.75 gives 18.
  const double k = 0.75;
  return {style(c, 24 * k, 400), style(c, 14 * k, 500), style(c, 16 * k, 400), style(c, 14 * k, 400),
          style(c, 12 * k, 400), style(c, 14 * k, 500), style(c, 12 * k, 500)};
}

KXTheme::KXTheme(const QWidget* context) {
  TypeScale t = TypeScale::of(context);
  optionLabelTheme = t.labelLarge;
  optionLabelTheme.font.setWeight(QFont::Normal);
  // Copied after the weight is lowered from 500 to normal, so the value text gets that weight too.
  optionContentTheme = optionLabelTheme;
  optionContentTheme.color = optionValue;
  optionGroupLabelTheme = t.labelMedium;
  optionGroupLabelTheme.color = groupLabel;
  warningTextStyle = t.labelLarge;
  warningTextStyle.color = warningText;
  valueContentTextStyle = t.headlineSmall;
}

QString KXTheme::css(const QColor& colour) {
  // Opaque accent gives #2196f3, while scrim, with alpha 0x66, gives rgba(0, 0, 0, 102).
  if (colour.alpha() == 255) return colour.name();
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

void KXTheme::installClassicStyle() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Read after setStyle, so the changes below start from Fusion's own palette.
  QPalette p = QApplication::style()->standardPalette();
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, onAccent);
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::Button, buttonFace);
  QApplication::setPalette(p);
}

}  // namespace quorvane
