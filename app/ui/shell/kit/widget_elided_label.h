#pragma once
// A label for text the user made (record, mark, sensor, transducer, schedule and trigger names):
// however long the text, it never asks for more width than an ellipsis, so a name never widens
// its window. What does not fit ends in "…" and the whole text shows as the label's tooltip.
// One line by default; with maxLines above 1 the text wraps (inside a word when it must) and
// the last line is the one cut.

#include <QLabel>
#include <QString>
#include <QStringList>

namespace quorvane {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr, int maxLines = 1);
  explicit ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

  // Hides QLabel's setText, so the tooltip follows the text.
  void setText(const QString& text);
  void clear() { setText(QString()); }
  // The tooltip shown for this label: its own, or its row's when the label lets the mouse through.
  QString shownToolTip() const { return shownTip_; }
  // The lines as drawn at the label's current width.
  QStringList shownLines() const;
  bool elided() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maxLines_ > 1; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Lines {
    QStringList lines;
    bool elided = false;
  };
  Lines linesFor(int textWidth) const;
  int textWidthFor(int width) const;
  int lineHeight() const;
  int extraHeight() const;
  void updateToolTip();

  int maxLines_;
  QString shownTip_;
};

}  // namespace quorvane
