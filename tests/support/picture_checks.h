#pragma once
// What a screen's picture must show, checked on the widgets and the grabbed image: every text
// drawn whole (a glyph for each character, nothing cut at the widget's edge) and colours where
// the drawing should have put them.

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

namespace quorvane::testing {

// Pixels of the image (inside region, the whole image when it is empty) within tolerance of the
// colour in each of red, green and blue.
int pixelsOfColour(const QImage& image, const QColor& colour, const QRect& region = {}, int tolerance = 24);

// Columns of the image (inside region) holding at least one such pixel: how far along the x axis
// a line in that colour was drawn.
int columnsWithColour(const QImage& image, const QColor& colour, const QRect& region = {}, int tolerance = 24);

// Every visible label and button with a text inside root (root included): each character has a
// glyph in the widget's font, and the text fits the widget: on one line in its width, or, when
// the label wraps, in its height. Failures name the widget and its text.
void expectTextsDrawnWhole(const QWidget* root);

}  // namespace quorvane::testing
