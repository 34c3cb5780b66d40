/*
 * Configures a page's scroll area and removes its old form.
 */
#include "app/ui/shell/kit/scroll_content.h"

#include <QScrollArea>

namespace quorvane {

void setUpPageScroll(QScrollArea* scroll) {
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void discardScrollContent(QScrollArea* scroll) {
  // takeWidget gives up ownership, so the old content must be deleted here.
  if (QWidget* old = scroll->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
}

}  // namespace quorvane
