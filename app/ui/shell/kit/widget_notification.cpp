/*
 * Shows queued messages one after another in a label laid along the window's lower edge. enqueue
 * starts the display only when nothing is showing; after that a timer calls showNext until the
 * queue is empty and the label hides. The static show finds the bar through the navigator of the
 * given widget and only logs the text when there is none.
 */
#include "app/ui/shell/kit/widget_notification.h"

#include <QDebug>
#include <QEvent>

#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane {

NotificationBar::NotificationBar(QWidget* window, Scheduler& scheduler) : QLabel(window), scheduler_(scheduler) {
  setObjectName(QStringLiteral("notification"));
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setContentsMargins(16, 12, 16, 12);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, KXTheme::notificationFill);
  p.setColor(QPalette::WindowText, KXTheme::onAccent);
  setPalette(p);
  // The label covers the foot of the page, so mouse presses must pass through to the controls
  // beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  window->installEventFilter(this);
}

void NotificationBar::enqueue(const QString& message) {
  queue_.push_back(message);
  if (!showing_) showNext();
}

void NotificationBar::showNext() {
  if (queue_.empty()) {
    showing_ = false;
    hide();
    return;
  }
  showing_ = true;
  setText(queue_.front());
  queue_.pop_front();
  history_.append(text());
  place();
  show();
  raise();
  timer_ = ScopedTimer(scheduler_, scheduler_.singleShot(kShowTime, [this] { showNext(); }));
}

void NotificationBar::place() {
  QWidget* w = parentWidget();
  if (!w) return;
  int width = w->width();
  int height = heightForWidth(width);
  // heightForWidth gives -1 when the height does not depend on the width.
  if (height < 0) height = sizeHint().height();
  setGeometry(0, w->height() - height, width, height);
}

bool NotificationBar::eventFilter(QObject* watched, QEvent* event) {
  // No work is needed while hidden, since showNext places the label before showing it.
  if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
  return QLabel::eventFilter(watched, event);
}

void WidgetNotification::show(const QWidget* context, const QString& message) {
  Navigator* nav = Navigator::of(context);
  if (!nav) {
    qInfo("notice: %s", qPrintable(message));
    return;
  }
  nav->notifications()->enqueue(message);
}

}  // namespace quorvane
