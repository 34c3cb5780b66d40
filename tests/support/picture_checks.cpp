/*
 * Counts pixels of a colour in a grabbed image and checks with GoogleTest that widget texts fit.
 * The two counting functions share one colour match and the same clipping to the image. The text
 * check collects root and its descendants and sends each label or button with a text to a fitting
 * check, which also looks for missing glyphs. These checks are EXPECTs, which do not stop the run,
 * so one call can report several cut texts.
 */
#include "tests/support/picture_checks.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane::testing {

namespace {

// Each channel is compared by itself and alpha is ignored: with tolerance 24, a wanted red of 200
// accepts 176 to 224.
bool near(const QColor& c, const QColor& colour, int tolerance) {
  return std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
         std::abs(c.blue() - colour.blue()) <= tolerance;
}

}  // namespace

int pixelsOfColour(const QImage& image, const QColor& colour, const QRect& region, int tolerance) {
  // A region wholly outside the image leaves an empty area, so the loops do not run and the answer
  // is 0.
  const QRect area = region.isEmpty() ? image.rect() : region.intersected(image.rect());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += near(image.pixelColor(x, y), colour, tolerance);
  }
  return count;
}

int columnsWithColour(const QImage& image, const QColor& colour, const QRect& region, int tolerance) {
  const QRect area = region.isEmpty() ? image.rect() : region.intersected(image.rect());
  int columns = 0;
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (near(image.pixelColor(x, y), colour, tolerance)) {
        ++columns;
        // One match settles the column: a vertical stroke 50 pixels high adds 1, not 50.
        break;
      }
    }
  }
  return columns;
}

namespace {

QString describe(const QWidget* w, const QString& text) {
  return QStringLiteral("%1 \"%2\"")
      .arg(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName(), text);
}

void expectGlyphs(const QWidget* w, const QString& text) {
  const QFontMetrics metrics(w->font());
  // Going by code points keeps a surrogate pair together as one character.
  for (char32_t c : text.toUcs4()) {
    if (c == u'\n' || c == u' ' || c == 0x200B) continue;
    EXPECT_TRUE(metrics.inFontUcs4(c)) << "no glyph for U+" << std::hex << static_cast<uint32_t>(c) << " in "
                                       << describe(w, text).toStdString();
  }
}

void expectLabelFits(const QLabel* label) {
  const QString text = label->text();
  const QRect room = label->contentsRect();
  if (Qt::mightBeRichText(text) || label->textFormat() == Qt::RichText) {
    QTextDocument laidOut;
    laidOut.setDefaultFont(label->font());
    // The document's default margin would add to the measured size.
    laidOut.setDocumentMargin(0);
    laidOut.setHtml(text);
    // With a text width set, idealWidth below is that of the widest wrapped line; without it, of
    // the unwrapped text.
    if (label->wordWrap()) laidOut.setTextWidth(room.width());
    EXPECT_LE(laidOut.idealWidth(), room.width() + 1) << describe(label, text).toStdString() << " is cut";
    if (label->wordWrap()) {
      EXPECT_LE(laidOut.size().height(), room.height() + 1) << describe(label, text).toStdString() << " is cut";
    }
    expectGlyphs(label, laidOut.toPlainText());
    return;
  }
  expectGlyphs(label, text);
  const QFontMetrics metrics(label->font());
  if (label->wordWrap()) {
    EXPECT_LE(label->heightForWidth(label->width()), label->height())
        << describe(label, text).toStdString() << " is cut at the bottom";
  } else {
    // The huge box never limits the text, so only its own line breaks split it.
    const QRect needed = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
    EXPECT_LE(needed.width(), room.width()) << describe(label, text).toStdString() << " is cut at the side";
    EXPECT_LE(needed.height(), room.height()) << describe(label, text).toStdString() << " is cut at the bottom";
  }
}

void expectButtonFits(const QAbstractButton* button) {
  const QString text = button->text();
  expectGlyphs(button, text);
  const QFontMetrics metrics(button->font());
  const int needed = metrics.horizontalAdvance(QString(text).remove(QLatin1Char('&')));
  EXPECT_LE(needed, button->width()) << describe(button, text).toStdString() << " is cut";
}

}  // namespace

void expectTextsDrawnWhole(const QWidget* root) {
  QList<const QWidget*> widgets{root};
  for (const QWidget* w : root->findChildren<QWidget*>()) widgets << w;
  for (const QWidget* w : widgets) {
    // isVisibleTo asks whether w would show if root did, so root itself need not be on the screen.
    if (!w->isVisibleTo(root) && w != root) continue;
    if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty()) {
      expectLabelFits(label);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty()) {
      expectButtonFits(button);
    }
  }
}

}  // namespace quorvane::testing
