/*
 * Works out how a label's text breaks into lines and where it is cut, and uses that one result for
 * drawing, height and tooltip. linesFor() decides: paintEvent() draws its lines, heightForWidth()
 * counts them, and updateToolTip() asks through elided() whether anything was cut. The full text
 * stays in QLabel. The tooltip is stored, so each change of text, width or font has to refresh it.
 */
#include "app/ui/shell/kit/widget_elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>

namespace quorvane {

namespace {

// A label's natural width is at most this many average characters: a dialog that shows a long
// name opens at a sensible width and cuts the name, not the other way round.
constexpr int kNaturalCharacters = 40;

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, int maxLines)
    : QLabel(text, parent), maxLines_(std::max(1, maxLines)) {
  // With several lines, Minimum keeps a layout from making the label lower than its hint, which
  // would clip wrapped lines.
  setSizePolicy(QSizePolicy::Preferred, maxLines_ > 1 ? QSizePolicy::Minimum : QSizePolicy::Preferred);
  if (maxLines_ > 1) {
    setWordWrap(true);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  updateToolTip();
}

// QLabel's setText() is not virtual: a call through a QLabel pointer skips this one and leaves the
// old tooltip. An equal text returns early, without a new layout or repaint.
void ElidedLabel::setText(const QString& text) {
  if (text == QLabel::text()) return;
  QLabel::setText(text);
  updateGeometry();
  updateToolTip();
  update();
}

// Must give the same width as the box in paintEvent(), or the counted lines differ from the drawn
// ones. With side margins of 4 and margin() 2, a width of 100 leaves 88.
int ElidedLabel::textWidthFor(int width) const {
  const QMargins m = contentsMargins();
  return std::max(0, width - m.left() - m.right() - 2 * margin());
}

int ElidedLabel::lineHeight() const {
  // As a plain label measures its line: the drawn text may reach a pixel below the font's height.
  const QFontMetrics metrics(font());
  // Newlines become spaces so that one line is measured, and an empty text is measured as "X" so
  // that an empty label keeps its height.
  QString sample = text();
  sample.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (sample.isEmpty()) sample = QStringLiteral("X");
  return std::max(metrics.height(),
                  metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, sample).height());
}

int ElidedLabel::extraHeight() const {
  const QMargins m = contentsMargins();
  return m.top() + m.bottom() + 2 * margin();
}

ElidedLabel::Lines ElidedLabel::linesFor(int textWidth) const {
  const QFontMetrics metrics(font());
  const QString all = text();
  Lines out;
  if (maxLines_ == 1) {
    const QString shown = metrics.elidedText(all, Qt::ElideRight, textWidth);
    out.lines << shown;
    out.elided = shown != all;
    return out;
  }
  QTextLayout layout(all, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(textWidth);
    // The last allowed line takes all the remaining text and is cut to the width: with maxLines 3,
    // two lines wrap and the third holds the rest.
    if (out.lines.size() == maxLines_ - 1) {
      const QString rest = all.mid(line.textStart());
      const QString shown = metrics.elidedText(rest, Qt::ElideRight, textWidth);
      out.lines << shown;
      out.elided = shown != rest;
      break;
    }
    out.lines << all.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // Keeps at least one line, since the height calculations use the count minus one.
  if (out.lines.isEmpty()) out.lines << QString();
  return out;
}

QStringList ElidedLabel::shownLines() const { return linesFor(textWidthFor(width())).lines; }

bool ElidedLabel::elided() const { return linesFor(textWidthFor(width())).elided; }

int ElidedLabel::heightForWidth(int width) const {
  const int lines = static_cast<int>(linesFor(textWidthFor(width)).lines.size());
  // The first line takes the measured height and each further one the font's spacing: 3 lines at
  // height 17, spacing 16 and extra 4 need 17 + 32 + 4 = 53.
  return lineHeight() + (lines - 1) * QFontMetrics(font()).lineSpacing() + extraHeight();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins m = contentsMargins();
  const int natural = metrics.horizontalAdvance(text()) + 1;
  // At an average character of 7 pixels the cap is 280, so a text 500 wide asks for 280 plus
  // margins; a wrapping label takes its height from that capped width.
  const int width =
      std::min(natural, metrics.averageCharWidth() * kNaturalCharacters) + m.left() + m.right() + 2 * margin();
  const int height = maxLines_ > 1 ? heightForWidth(width) : lineHeight() + extraHeight();
  return {width, height};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins m = contentsMargins();
  return {metrics.horizontalAdvance(QStringLiteral("…")) + m.left() + m.right() + 2 * margin(),
          lineHeight() + extraHeight()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  // Calls QFrame, not QLabel, which would draw the uncut text as well.
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QStringList lines = linesFor(box.width()).lines;
  const QFontMetrics metrics(font());
  const int height = lineHeight();
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  const int used = height + (static_cast<int>(lines.size()) - 1) * metrics.lineSpacing();
  int top = box.top();
  // Centres the block of lines: a box 60 high with 50 used starts 5 lower. Without a centre or
  // bottom flag it stays at the top.
  if (align & Qt::AlignVCenter) top += (box.height() - used) / 2;
  if (align & Qt::AlignBottom) top += box.height() - used;
  const Qt::Alignment across = (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
  for (const QString& line : lines) {
    style()->drawItemText(&painter, QRect(box.left(), top, box.width(), height), static_cast<int>(across), palette(),
                          isEnabled(), line, foregroundRole());
    top += metrics.lineSpacing();
  }
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateToolTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // Both events change what fits without a resize or a new text.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
    updateGeometry();
    updateToolTip();
  }
}

void ElidedLabel::updateToolTip() {
  // A label that lets the mouse through to its row (a card, a field row) hands the tooltip to
  // that row, which is what the pointer is over. A tooltip set by someone else stays.
  const QString tip = elided() ? text() : QString();
  const bool passesThrough = testAttribute(Qt::WA_TransparentForMouseEvents) && parentWidget();
  // Clears a tip the label took for itself before it began letting the mouse through.
  if (toolTip().isEmpty() || toolTip() == shownTip_) setToolTip(passesThrough ? QString() : tip);
  if (passesThrough) {
    QWidget* row = parentWidget();
    // If two labels in a row are cut, the row keeps the tip that was set first, as it differs from
    // the other label's own.
    if (row->toolTip().isEmpty() || row->toolTip() == shownTip_) row->setToolTip(tip);
  }
  // Stored last, because the comparisons above need the previous tip to recognise it.
  shownTip_ = tip;
}

}  // namespace quorvane
