#pragma once
// A solid antialiased polyline up to a few device pixels wide, drawn by summing the coverage of
// its segments in a mask of device pixels and blending the mask once. A line that crosses the same
// pixels many times (a tone of many periods to a pixel column) costs the antialiased stroker a
// blend for every pixel of every pass; here a pass costs a few additions per pixel column it
// crosses and the blend is paid once a pixel. A pen at most a device pixel wide covers a pixel
// across its segments' major axis, as the raster engine's cosmetic stroker draws it, and its
// passes over a pixel combine as source-over drawing of one colour does; a wider pen (a one
// pixel pen on a high pixel ratio screen) covers its width across each segment, and the line's
// colour is blended once over the union of its passes, as the engine fills a wide stroke.

#include <QPen>
#include <QPolygonF>

class QPainter;

namespace quorvane::chart {

// Draws the line and returns true; returns false and draws nothing where the painter, the pen or
// the line is not one it draws like the stroker (no antialiasing, a rotation, a shear or a scale
// that differs between the axes, a dash, a pen wider than three device pixels, another
// composition mode, a coordinate that is not finite), or where the line inks too few pixels of
// its box to gain anything.
bool drawCoveragePolyline(QPainter& painter, const QPolygonF& line, const QPen& pen);

}  // namespace quorvane::chart
