/*
 * Lays out a blue bar as one row: the back arrow, then the title, then the action buttons. The
 * constructor places the first two, and each addAction() call appends behind them, so buttons
 * stand in the order of the calls.
 */
#include "app/ui/manage/widget_title_bar.h"

#include <QHBoxLayout>

#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/page.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane {

namespace {
const QColor kBarColor(0x21, 0x96, 0xF3);
}

WidgetTitleBar::WidgetTitleBar(Page* page, const QString& title, const QString& objectPrefix) : QWidget(page) {
  // Without the fill, the Window colour set below would not be painted behind the row.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, kBarColor);
  setPalette(p);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(56);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  auto* back = new QPushButton(this);
  back->setObjectName(objectPrefix + ".back");
  back->setFlat(true);
  back->setIcon(themedIcon(QStringLiteral("back"), Qt::white));
  back->setIconSize(QSize(24, 24));
  // Goes back only while this page is the navigator's top, so a late click cannot take another
  // page away.
  connect(back, &QPushButton::clicked, this, [page] {
    if (Navigator* nav = page->navigator(); nav && nav->top() == page) nav->back();
  });
  layout->addWidget(back);
  title_ = new QLabel(title, this);
  title_->setObjectName(objectPrefix + ".title");
  TextStyle style = TypeScale::of(page).headlineSmall;
  style.color = Qt::white;
  style.applyTo(title_);
  // The stretch of 1 gives the title the spare width and so pushes later buttons to the end.
  layout->addWidget(title_, 1);
}

QPushButton* WidgetTitleBar::addAction(const QString& icon, const QString& tooltip, const QString& objectName) {
  auto* button = new QPushButton(this);
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setIcon(themedIcon(icon, Qt::white));
  button->setIconSize(QSize(24, 24));
  button->setToolTip(tooltip);
  layout()->addWidget(button);
  return button;
}

}  // namespace quorvane
