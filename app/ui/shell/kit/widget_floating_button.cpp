/*
 * Makes a button and keeps it in the lower right corner of its parent page, above the window's
 * notice bar while that is visible. A helper owned by the button watches events of the page and
 * the bar and computes the position anew. The bar is looked up when placing, since the page may
 * not have a navigator yet when the button is made.
 */
#include "app/ui/shell/kit/widget_floating_button.h"

#include <QEvent>
#include <QPointer>
#include <algorithm>

#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

namespace {

constexpr int kInset = 16;

// Watches the button's page and the window's notice bar and moves the button when either
// changes.
class FloatingPlacement : public QObject {
 public:
  // The parent at this moment is the page that is watched, so the button must be created with it.
  explicit FloatingPlacement(QPushButton* button) : QObject(button), button_(button) {
    if (QWidget* page = button->parentWidget()) page->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange: place(); break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The notice bar of the window the page is on; watched from the first time it is found.
  NotificationBar* bar() {
    // The pointer clears itself if the bar is deleted, and the next placement looks again.
    if (!bar_) {
      if (Navigator* nav = Navigator::of(button_->parentWidget())) {
        bar_ = nav->notifications();
        if (bar_) bar_->installEventFilter(this);
      }
    }
    return bar_;
  }

  void place() {
    QWidget* page = button_->parentWidget();
    if (!page) return;
    int bottom = page->height() - kInset;
    NotificationBar* notice = bar();
    QWidget* holder = notice ? notice->parentWidget() : nullptr;
    // Mapping between the two widgets needs the holder to be an ancestor of the page.
    if (notice && notice->isVisible() && holder && holder->isAncestorOf(page)) {
      const int noticeTop = page->mapFrom(holder, notice->geometry().topLeft()).y();
      // On a page 600 high the bottom is 584; a notice at 540 lifts it to 524, so a button 56 high
      // sits at 468.
      bottom = std::min(bottom, noticeTop - kInset);
    }
    button_->move(page->width() - button_->width() - kInset, std::max(0, bottom - button_->height()));
    button_->raise();
  }

  QPushButton* button_;
  QPointer<NotificationBar> bar_;
};

}  // namespace

QPushButton* floatingActionButton(const QString& objectName, const QString& icon, const QString& toolTip,
                                  QWidget* parent, int iconSize) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setToolTip(toolTip);
  button->setIcon(themedIcon(icon, KXTheme::onAccent));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setFixedSize(56, 56);
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: none; border-radius: 16px; }"
                                       " QPushButton:pressed { background-color: %2; }")
                            .arg(KXTheme::css(KXTheme::accent), KXTheme::css(KXTheme::accentPressed)));
  // Not stored, because the button is its parent and deletes it.
  new FloatingPlacement(button);
  return button;
}

}  // namespace quorvane
