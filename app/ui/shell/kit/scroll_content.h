#pragma once
// Pages that rebuild their form replace the whole content of their scroll area.

class QScrollArea;

namespace quorvane {

// Takes the scroll area's content out and hides it; it is deleted once control is back in the
// event loop, because the pressed row, button or dialog of that content may be what rebuilds.
void discardScrollContent(QScrollArea* scroll);

}  // namespace quorvane
