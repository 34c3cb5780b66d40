#pragma once
// The scroll area a page's form sits in, and how pages that rebuild their form replace its content.

class QScrollArea;

namespace quorvane {

// Sets the area up as every page's is: its content as wide as the page, no frame, and no
// horizontal scroll bar.
void setUpPageScroll(QScrollArea* scroll);

// Takes the scroll area's content out and hides it; it is deleted once control is back in the
// event loop, because the pressed row, button or dialog of that content may be what rebuilds.
void discardScrollContent(QScrollArea* scroll);

}  // namespace quorvane
