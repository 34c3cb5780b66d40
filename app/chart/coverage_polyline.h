#pragma once
// A solid antialiased polyline one device pixel wide, drawn by summing the coverage of its
// segments in a mask of device pixels and blending the mask once. A line that crosses the same
// pixels many times (a tone of many periods to a pixel column) costs the antialiased stroker a
// blend for every pixel of every pass; here a pass costs one addition and the blend is paid once
// a pixel. Each segment covers a pen one pixel wide across its major axis, as the raster
// engine's cosmetic stroker draws it, and the passes over a pixel combine as source-over
// drawing of one colour does.

#include <QPen>
#include <QPolygonF>

class QPainter;

namespace quorvane::chart {

// Draws the line and returns true; returns false and draws nothing where the painter, the pen or
// the line is not one it draws like the stroker (no antialiasing, a transform beyond a
// translation, a dash, a pen wider than a pixel, another composition mode, a coordinate that
// is not finite), or where the line inks too few pixels of its box to gain anything.
bool drawCoveragePolyline(QPainter& painter, const QPolygonF& line, const QPen& pen);

}  // namespace quorvane::chart
