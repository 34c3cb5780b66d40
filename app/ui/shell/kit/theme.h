#pragma once
// The text styles and colours the screens share: text styles made from the screen's own font
// and palette, and one named colour per meaning, so that no screen writes a colour of its own.

#include <QColor>
#include <QFont>
#include <QString>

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

  // The accent: title bars, filled buttons, links, the chosen tab, progress, sensor pictures.
  static constexpr QColor accent{0x21, 0x96, 0xF3};
  static constexpr QColor accentPressed{0x19, 0x76, 0xD2};
  // The darker edge under a raised accent button.
  static constexpr QColor accentEdge{0x15, 0x65, 0xC0};
  // A value inside a table that opens an editor when pressed.
  static constexpr QColor pressableValue{0x15, 0x65, 0xC0};
  // A light wash of the accent: an information band, a pressed card.
  static constexpr QColor accentWash{0xE3, 0xF2, 0xFD};
  // Content drawn on the accent, on a dark notification or on a coloured mark.
  static constexpr QColor onAccent{0xFF, 0xFF, 0xFF};
  // A press on the accent (title bar buttons).
  static constexpr QColor pressedOnAccent{0xFF, 0xFF, 0xFF, 60};

  // Surfaces.
  static constexpr QColor surface{0xFF, 0xFF, 0xFF};
  static constexpr QColor buttonFace{0xF5, 0xF5, 0xF5};
  // A chosen entry among several (the graph view being shown) and a pressed drawer entry.
  static constexpr QColor selectedSurface{0xE0, 0xE0, 0xE0};
  // A text field's fill, a pressed list card.
  static constexpr QColor fieldFill{0xEE, 0xEE, 0xEE};
  static constexpr QColor fieldUnderline{0x88, 0x88, 0x88};
  // The round button over a graph: see-through white.
  static constexpr QColor graphButtonFill{0xFF, 0xFF, 0xFF, 100};
  // The shade over a page under an open drawer.
  static constexpr QColor scrim{0, 0, 0, 0x66};
  static constexpr QColor notificationFill{0x32, 0x32, 0x32};
  // The shade of a round button under the mouse and while pressed.
  static constexpr QColor hoverShade{0, 0, 0, 16};
  static constexpr QColor pressedShade{0, 0, 0, 40};

  // Lines and borders.
  static constexpr QColor divider{0xE0, 0xE0, 0xE0};
  static constexpr QColor tableBorder{0x9E, 0x9E, 0x9E};
  // The lines above and below a table's header row.
  static constexpr QColor tableHeaderLine{0x81, 0xD4, 0xFA};
  // A table cell that marks the point being measured.
  static constexpr QColor markedCell{0xB3, 0xE5, 0xFC};
  static constexpr QColor markBorder{0x75, 0x75, 0x75};

  // Text and icons.
  static constexpr QColor icon{0x42, 0x42, 0x42};
  // Icons beside a row's text (the about screen's contact rows).
  static constexpr QColor rowIcon{0x61, 0x61, 0x61};
  // A second line of text, a quiet icon or outline.
  static constexpr QColor secondary{0x75, 0x75, 0x75};
  // What cannot be used now: a disabled icon or button.
  static constexpr QColor disabled{0xA0, 0xA0, 0xA4};
  // An option's current value beside its name.
  static constexpr QColor optionValue{0xA0, 0xA0, 0xA4};
  static constexpr QColor disabledText{0xBD, 0xBD, 0xBD};
  static constexpr QColor tooltipFill{0xFF, 0xFF, 0xFF};
  static constexpr QColor tooltipText{0, 0, 0};

  // States.
  static constexpr QColor warningText{0xFF, 0x00, 0x00};
  static constexpr QColor groupLabel{0xFF, 0x00, 0x00};
  // What removes or deletes.
  static constexpr QColor destructive{0xFF, 0x00, 0x00};
  // The calibration's run and stop symbol.
  static constexpr QColor runSymbol{0xFF, 0x00, 0x00};
  // An error, a note that needs attention, the record button's symbol.
  static constexpr QColor error{0xF4, 0x43, 0x36};
  static constexpr QColor caution{0xFF, 0x98, 0x00};
  static constexpr QColor done{0x43, 0xA0, 0x47};
  static constexpr QColor failed{0xE5, 0x39, 0x35};

  // The on/off switch.
  static constexpr QColor switchTrackOn{0x90, 0xCA, 0xF9};
  static constexpr QColor switchTrackOff{0xBD, 0xBD, 0xBD};
  static constexpr QColor switchThumbOff{0xFA, 0xFA, 0xFA};
  static constexpr QColor switchThumbEdge{0, 0, 0, 40};

  // The record's overview: the wave when drawn in detail and when thinned, the A-B range, the
  // segment marks and the cursor band.
  static constexpr QColor waveDetailed{0, 0, 0};
  static constexpr QColor waveThinned{0xA0, 0xA0, 0xA4};
  static constexpr QColor rangeBand{0xFF, 0xEB, 0x3B, 0xA0};
  static constexpr QColor segmentMark{0x21, 0x96, 0xF3, 0xC0};
  static constexpr QColor cursorBand{0xF4, 0x43, 0x36, 0xC0};

  // The colour as a style sheet writes it: #rrggbb, or rgba(r, g, b, a) when it is see-through.
  static QString css(const QColor& colour);

  static inline const QColor chColors[2] = {QColor::fromRgba(0xFF2196F3u), QColor::fromRgba(0xFFF37F20u)};
  static inline const QColor chColorOther = QColor(Qt::black);
  static QColor getColorForChannel(int channel) {
    return channel == 0 || channel == 1 ? chColors[channel] : chColorOther;
  }

  // The program's look: the Fusion style with a blue primary palette.
  static void installClassicStyle();
};

}  // namespace quorvane
