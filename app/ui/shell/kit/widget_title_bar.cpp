/*
 * Builds a row of fixed height with an optional leading button, a title that is cut to fit, and
 * action buttons added later. The constructor fixes the leading part for good: the back button
 * acts on the navigator by itself, while the menu button only emits a signal its owner must
 * connect. Action buttons share the leading button's look through one helper.
 */
#include "app/ui/shell/kit/widget_title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {
namespace {

QToolButton* barButton(QWidget* parent, const QString& icon, const QString& name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(themedIcon(icon, KXTheme::onAccent));
  b->setIconSize(QSize(24, 24));
  b->setAutoRaise(true);
  b->setFixedSize(48, 48);
  // Pressing a bar button leaves the keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  // A radius of 24 is half of the 48 pixel side, so the pressed background is a full circle.
  b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 24px; }"
                                  "QToolButton:pressed { background: %1; }")
                       .arg(KXTheme::css(KXTheme::pressedOnAccent)));
  return b;
}

}  // namespace

TitleBar::TitleBar(const QString& title, Leading leading, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("titleBar"));
  setFixedHeight(kHeight);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, KXTheme::accent);
  p.setColor(QPalette::WindowText, KXTheme::onAccent);
  p.setColor(QPalette::ButtonText, KXTheme::onAccent);
  setPalette(p);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(4, 0, 8, 0);
  row_->setSpacing(8);
  if (leading == Leading::back) {
    auto* back = barButton(this, QStringLiteral("back"), QString::fromLatin1(kBack));
    connect(back, &QToolButton::clicked, this, [this] {
      // The navigator is looked up at the press, because a page builds its bar before it is
      // pushed.
      if (Navigator* nav = Navigator::of(this)) nav->back();
    });
    row_->addWidget(back);
  } else if (leading == Leading::menu) {
    auto* menu = barButton(this, QStringLiteral("menu"), QString::fromLatin1(kMenu));
    connect(menu, &QToolButton::clicked, this, &TitleBar::menuPressed);
    row_->addWidget(menu);
  } else {
    // Takes the place of the missing button, so the title does not start right at the row's edge.
    row_->addSpacing(12);
  }
  title_ = new ElidedLabel(title, this);
  title_->setObjectName(QString::fromLatin1(kTitle));
  QFont f = title_->font();
  f.setPointSizeF(f.pointSizeF() * 1.45);
  title_->setFont(f);
  title_->setPalette(p);
  // The title takes all spare width, which pushes buttons from addAction to the right end.
  row_->addWidget(title_, 1);
}

QString TitleBar::title() const { return title_->text(); }

void TitleBar::setTitle(const QString& title) { title_->setText(title); }

QToolButton* TitleBar::addAction(const QString& icon, const QString& objectName, const QString& tooltip) {
  auto* b = barButton(this, icon, objectName);
  b->setToolTip(tooltip);
  row_->addWidget(b);
  return b;
}

}  // namespace quorvane
