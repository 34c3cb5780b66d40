#pragma once
// The text styles and channel colours several screens share, made from the screen's own font
// and palette.

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;
class QAbstractButton;

namespace quorvane {

struct TextStyle {
  QFont font;
  QColor color;
  void applyTo(QWidget* widget) const;
};

// The standard sizes of the toolkit's type scale, from the screen's base font.
struct TypeScale {
  TextStyle headlineSmall, titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium;
  static TypeScale of(const QWidget* context);
};

class KXTheme {
 public:
  explicit KXTheme(const QWidget* context);

  TextStyle optionLabelTheme;
  TextStyle optionContentTheme;
  TextStyle optionGroupLabelTheme;
  TextStyle warningTextStyle;
  TextStyle valueContentTextStyle;
  QColor graphCursorLineColor{QColor::fromRgba(0xFF20F37Fu)};

  static inline const QColor chColors[2] = {QColor::fromRgba(0xFF2196F3u), QColor::fromRgba(0xFFF37F20u)};
  static inline const QColor chColorOther = QColor(Qt::black);
  static QColor getColorForChannel(int channel) {
    return channel == 0 || channel == 1 ? chColors[channel] : chColorOther;
  }

  // The program's look: the Fusion style with a blue primary palette.
  static void installClassicStyle();
};

}  // namespace quorvane
