// The label for the user's names: it never asks for the width of its text, cuts what does not fit
// with "…" and shows the whole text as a tooltip (its row's, when the mouse passes through it).
#include "app/ui/shell/kit/widget_elided_label.h"

#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

// Gives exactly length characters, cutting the last piece where needed: "bearing " at 60 is seven
// whole pieces and "bear". The piece must not be empty, or the loop would not end.
QString repeated(const QString& piece, int length) {
  QString s;
  while (s.size() < length) s += piece;
  return s.left(length);
}

// The lowest row of a white image with anything drawn in it, or -1.
int lowestInkRow(const QImage& image) {
  // Goes from the bottom up, so the first pixel that is not white lies on the lowest inked row.
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return y;
    }
  }
  return -1;
}

TEST(ElidedLabel, CutsWhatDoesNotFitAndTellsTheWholeText) {
  const struct {
    const char* key;
    QString text;
    int maxLines;
    bool elided;
  } cases[] = {
      {"short", QStringLiteral("run 01"), 1, false},
      {"long words", repeated(QStringLiteral("Pump 3 bearing DE axial "), 300), 1, true},
      {"one run", repeated(QStringLiteral("x"), 300), 1, true},
      {"chinese", repeated(QStringLiteral("泵三号轴承驱动端"), 300), 1, true},
      {"wraps in three", repeated(QStringLiteral("bearing "), 60), 3, false},
      {"run in three", repeated(QStringLiteral("x"), 300), 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ElidedLabel label(c.text, nullptr, c.maxLines);
    // Uses the height the label asks for at a width of 300, or 30 when it gives no such height.
    label.resize(300, label.heightForWidth(300) > 0 ? label.heightForWidth(300) : 30);
    const QFontMetrics metrics(label.font());
    EXPECT_EQ(label.text(), c.text);
    EXPECT_EQ(label.elided(), c.elided);
    EXPECT_EQ(label.shownToolTip(), c.elided ? c.text : QString());
    EXPECT_EQ(label.toolTip(), label.shownToolTip());
    const QStringList lines = label.shownLines();
    EXPECT_LE(lines.size(), c.maxLines);
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 300) << line.toStdString();
    if (c.elided) {
      EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
    } else {
      // A wrapped line loses the space at its break, so the lines are joined with one, and
      // simplified() evens out the spaces at the ends of both texts.
      EXPECT_EQ(lines.join(c.maxLines > 1 ? QStringLiteral(" ") : QString()).simplified(), c.text.simplified());
    }
    EXPECT_LE(label.minimumSizeHint().width(), metrics.horizontalAdvance(QStringLiteral("…")) + 2)
        << "never asks for its text's width";
    // Every line it shows at this width is drawn within the height it asks for: drawn at the top of
    // a taller label, no ink falls below heightForWidth(300).
    const int asked = label.heightForWidth(300);
    // With the text at the top, its rows count from the label's upper edge and can be compared
    // with the asked height directly. The three spare line heights let ink that runs over be drawn
    // and found instead of clipped.
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(300, asked + 3 * metrics.lineSpacing());
    EXPECT_EQ(label.shownLines(), lines) << "the same lines in the taller label";
    QImage drawn(label.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    // DrawChildren without DrawWindowBackground leaves out the label's background, so whatever is
    // not white in the image is text.
    label.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const int lowest = lowestInkRow(drawn);
    EXPECT_GE(lowest, 0) << "nothing drawn";
    EXPECT_LT(lowest, asked) << lines.size() << " lines";
  }
}

// Two button rows hold a label each: the first has no tooltip and takes over the cut name, the
// second has its own and must keep it.
TEST(ElidedLabel, ALongTextLeavesItsWindowsMinimumAlone) {
  testing::UiHarness ui;
  auto* page = new Page;
  auto* column = new QVBoxLayout(page);
  auto* row = new QPushButton(page);
  row->setToolTip(QString());
  auto* inRow = new QVBoxLayout(row);
  auto* name = new ElidedLabel(QStringLiteral("run"), row);
  // The mouse goes through the label to the button, so a tooltip on the label would not appear;
  // the row has to carry it.
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  inRow->addWidget(name);
  column->addWidget(row);
  auto* own = new QPushButton(page);
  own->setToolTip(QStringLiteral("Rename"));
  auto* ownRow = new QVBoxLayout(own);
  auto* second = new ElidedLabel(QStringLiteral("run"), own);
  second->setAttribute(Qt::WA_TransparentForMouseEvents);
  ownRow->addWidget(second);
  column->addWidget(own);
  ui.navigator().push(page);
  ui.settle();
  // Measured while both names are short, to be compared once they have 300 characters.
  const int minimum = ui.window()->minimumSizeHint().width();
  const QString longName = repeated(QStringLiteral("Pump 3 bearing DE axial, after rebalance "), 300);
  name->setText(longName);
  second->setText(longName);
  ui.settle();
  EXPECT_EQ(ui.window()->minimumSizeHint().width(), minimum);
  EXPECT_EQ(ui.window()->width(), 540);
  EXPECT_EQ(row->toolTip(), longName) << "the row the pointer is over tells the whole name";
  EXPECT_TRUE(name->toolTip().isEmpty());
  EXPECT_EQ(own->toolTip(), QStringLiteral("Rename")) << "a row's own tooltip stays";
  // The row's tooltip came from the label, so the label must also take it away once the name fits
  // again.
  name->setText(QStringLiteral("run 2"));
  ui.settle();
  EXPECT_TRUE(row->toolTip().isEmpty()) << "a name that fits needs no tooltip";
}

}  // namespace
}  // namespace quorvane
