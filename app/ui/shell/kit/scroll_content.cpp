#include "app/ui/shell/kit/scroll_content.h"

#include <QScrollArea>

namespace quorvane {

void discardScrollContent(QScrollArea* scroll) {
  if (QWidget* old = scroll->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
}

}  // namespace quorvane
