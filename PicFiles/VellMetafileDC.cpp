/*
 * Plays metafile drawing onto a QPainter: TMetafileDC keeps a GDI-style device state (an object
 * table of pens, brushes and fonts, map mode, window and viewport, world transform, clip, current
 * position, text settings) that record handlers change, and draws each figure through it. Every
 * figure is mapped by World, then the page transform, then FDevice into device coordinates, then
 * filled and stroked with the painter's transform set back to the one it had at construction.
 * Between BeginPath and a path-ending call, figures are collected into FPath instead of drawn. The
 * constructor saves the painter's state and the destructor restores it, so the painter is left as
 * found.
 */
#include "PicFiles/VellMetafileDC.h"

#include "PicFiles/VellGlyphOutlines.h"

#include <QPaintEngine>

#include <cmath>

namespace {

constexpr quint32 StockObjectFlag = 0x80000000;
constexpr quint32 PenStyleMask = 0x0F;
constexpr quint32 PenNull = 5;
constexpr quint32 PenUserStyle = 7;
constexpr quint32 PenAlternate = 8;
constexpr quint32 BrushNull = 1;
constexpr quint32 BrushHatched = 2;
constexpr quint32 AlignUpdateCp = 1;
constexpr quint32 AlignHorizontalMask = 6;
constexpr quint32 AlignRight = 2;
constexpr quint32 AlignCenter = 6;
constexpr quint32 AlignVerticalMask = 24;
constexpr quint32 AlignBottom = 8;
constexpr quint32 AlignBaseline = 24;
constexpr double ReferenceFontPixels = 256;
constexpr double DefaultFontPoints = 12;

// The area outside every clip: far beyond any picture.
QPainterPath Universe() {
  QPainterPath path;
  path.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
  return path;
}

// The geometric mean of the transform's x and y scales, used to turn lengths such as pen widths
// into device lengths.
double ScaleOf(const QTransform &transform) {
  return std::sqrt(std::abs(transform.determinant()));
}

Qt::PenStyle DashOf(quint32 style) {
  switch (style & PenStyleMask) {
  case 1:
    return Qt::DashLine;
  case 2:
  // The alternate style is drawn dotted.
  case PenAlternate:
    return Qt::DotLine;
  case 3:
    return Qt::DashDotLine;
  case 4:
    return Qt::DashDotDotLine;
  default:
    return Qt::SolidLine;
  }
}

Qt::PenCapStyle CapOf(quint32 style) {
  switch (style & 0xF00) {
  case 0x100:
    return Qt::SquareCap;
  case 0x200:
    return Qt::FlatCap;
  default:
    return Qt::RoundCap;
  }
}

Qt::PenJoinStyle JoinOf(quint32 style) {
  switch (style & 0xF000) {
  case 0x1000:
    return Qt::BevelJoin;
  case 0x2000:
    return Qt::MiterJoin;
  default:
    return Qt::RoundJoin;
  }
}

Qt::BrushStyle HatchOf(quint32 hatch) {
  static constexpr Qt::BrushStyle styles[] = {Qt::HorPattern,  Qt::VerPattern,   Qt::FDiagPattern,
                                              Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  // Hatch indices past the table give a solid brush.
  return hatch < std::size(styles) ? styles[hatch] : Qt::SolidPattern;
}

// The parametric angle in degrees, as QPainterPath::arcTo counts it, of the
// point where the ray from the box's centre through point meets the ellipse.
double AngleOnEllipse(const QRectF &box, QPointF point) {
  const QPointF c = box.center();
  const double rx = qMax(box.width() / 2, 1e-9);
  const double ry = qMax(box.height() / 2, 1e-9);
  // The y offset is negated because arcTo counts angles counterclockwise with y pointing up;
  // dividing by the radii gives the parametric angle, and the 1e-9 floor keeps a flat box from
  // dividing by zero. Example: box (0,0,100,50) and point (50,0) give atan2(1, 0) = 90 degrees.
  return std::atan2(-(point.y() - c.y()) / ry, (point.x() - c.x()) / rx) * 180 / M_PI;
}

QPainterPath OpenFigure(const QPolygonF &points) {
  QPainterPath path;
  if (points.isEmpty())
    return path;
  path.moveTo(points.first());
  for (qsizetype i = 1; i < points.size(); ++i)
    path.lineTo(points[i]);
  return path;
}

void AppendBeziers(QPainterPath &path, const QPolygonF &points, qsizetype from) {
  // Takes the points in groups of three from from; a group of one or two left at the end is
  // dropped.
  for (qsizetype i = from; i + 2 < points.size(); i += 3)
    path.cubicTo(points[i], points[i + 1], points[i + 2]);
}

} // namespace

TMetafileDC::TMetafileDC(QPainter &painter, const QTransform &device)
    : FPainter(painter), FBase(painter.transform()), FDevice(device) {
  // The painter's clip at construction is kept as the outer clip, so every metafile clip is cut to
  // it and never draws outside it.
  FPainter.save();
  if (FPainter.hasClipping())
    FOuterClip = FPainter.clipPath();
  FPainter.setRenderHint(QPainter::Antialiasing);
}

// Window and viewport are fixed here; SetMapMode, SetViewportOrg and SetViewportExt are then
// ignored, so records cannot move the picture out of viewport.
TMetafileDC::TMetafileDC(QPainter &painter, const QRectF &window, const QRectF &viewport)
    : TMetafileDC(painter, QTransform()) {
  FFixedViewport = true;
  FState.MapMode = MapAnisotropic;
  FState.WindowOrg = window.topLeft();
  FState.WindowExt = window.size();
  FState.ViewportOrg = viewport.topLeft();
  FState.ViewportExt = viewport.size();
}

TMetafileDC::~TMetafileDC() {
  FPainter.restore();
}

void TMetafileDC::SetDeviceResolution(double xPerMm, double yPerMm) {
  if (xPerMm > 0 && yPerMm > 0 && std::isfinite(xPerMm) && std::isfinite(yPerMm))
    FPixelsPerMm = QPointF(xPerMm, yPerMm);
}

void TMetafileDC::CreateObject(quint32 index, TGdiObject object) {
  // An object at an index already in use replaces it.
  FObjects.insert(index, std::move(object));
}

void TMetafileDC::CreateObjectAtFreeIndex(TGdiObject object) {
  // The lowest index not in use. Example: indices 0, 1 and 3 in use give 2.
  quint32 index = 0;
  while (FObjects.contains(index))
    ++index;
  FObjects.insert(index, std::move(object));
}

void TMetafileDC::SelectObject(quint32 index) {
  if (index & StockObjectFlag) {
    SelectStockObject(index & ~StockObjectFlag);
    return;
  }
  const auto found = FObjects.constFind(index);
  // Indices with no object are ignored, as are objects that are neither pen, brush nor font.
  if (found == FObjects.constEnd())
    return;
  if (const auto *pen = std::get_if<TGdiPen>(&*found))
    FState.Pen = *pen;
  else if (const auto *brush = std::get_if<TGdiBrush>(&*found))
    FState.Brush = *brush;
  else if (const auto *font = std::get_if<TGdiFont>(&*found))
    FState.Font = *font;
}

void TMetafileDC::SelectStockObject(quint32 stock) {
  static constexpr int brushGrays[] = {255, 192, 128, 64, 0};
  // Stock indices 0 to 4 select solid brushes from white to black; 5 a null brush; 6 a white pen;
  // 7 and 19 black pens; 8 a null pen; 10 to 17 the default font; 18 the default brush; any other
  // index changes nothing.
  if (stock < std::size(brushGrays)) {
    const int gray = brushGrays[stock];
    FState.Brush = TGdiBrush{0, QColor(gray, gray, gray), 0, {}};
  } else if (stock == 5) {
    FState.Brush = TGdiBrush{BrushNull, Qt::white, 0, {}};
  } else if (stock == 6 || stock == 7 || stock == 19) {
    FState.Pen = TGdiPen{0, 0, stock == 6 ? Qt::white : Qt::black, {}};
  } else if (stock == 8) {
    FState.Pen = TGdiPen{PenNull, 0, Qt::black, {}};
  } else if (stock >= 10 && stock <= 17) {
    FState.Font = TGdiFont{};
  } else if (stock == 18) {
    FState.Brush = TGdiBrush{};
  }
}

void TMetafileDC::DeleteObject(quint32 index) {
  FObjects.remove(index);
}

void TMetafileDC::SetMapMode(quint32 mode) {
  if (!FFixedViewport)
    FState.MapMode = mode;
}

void TMetafileDC::SetWindowOrg(QPointF origin) {
  FState.WindowOrg = origin;
}

void TMetafileDC::SetWindowExt(QSizeF extent) {
  // A zero extent is ignored, which keeps PageTransform from dividing by it.
  if (extent.width() != 0 && extent.height() != 0)
    FState.WindowExt = extent;
}

void TMetafileDC::SetViewportOrg(QPointF origin) {
  if (!FFixedViewport)
    FState.ViewportOrg = origin;
}

void TMetafileDC::SetViewportExt(QSizeF extent) {
  if (!FFixedViewport && extent.width() != 0 && extent.height() != 0)
    FState.ViewportExt = extent;
}

void TMetafileDC::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom != 0 && yDenom != 0)
    SetWindowExt(QSizeF(FState.WindowExt.width() * xNum / xDenom, FState.WindowExt.height() * yNum / yDenom));
}

void TMetafileDC::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom != 0 && yDenom != 0)
    SetViewportExt(
        QSizeF(FState.ViewportExt.width() * xNum / xDenom, FState.ViewportExt.height() * yNum / yDenom));
}

void TMetafileDC::SetWorldTransform(const QTransform &transform) {
  // A transform that cannot be inverted is ignored; TextOut relies on inverting the mapping to
  // move the current position.
  if (transform.isInvertible())
    FState.World = transform;
}

void TMetafileDC::ModifyWorldTransform(const QTransform &transform, quint32 mode) {
  // Mode 1 resets to identity; 2 applies transform before the current world transform and 3 after
  // it (Qt multiplies row vectors, so the left factor acts first); 4 replaces it; other modes are
  // ignored.
  switch (mode) {
  case 1:
    FState.World = QTransform();
    break;
  case 2:
    SetWorldTransform(transform * FState.World);
    break;
  case 3:
    SetWorldTransform(FState.World * transform);
    break;
  case 4:
    SetWorldTransform(transform);
    break;
  default:
    break;
  }
}

bool HasFiniteCoordinates(const QPainterPath &path) {
  // False when any element is infinite or NaN; such figures and clips are skipped by their
  // callers.
  for (int i = 0; i < path.elementCount(); ++i)
    if (!std::isfinite(path.elementAt(i).x) || !std::isfinite(path.elementAt(i).y))
      return false;
  return true;
}

QTransform TMetafileDC::PageTransform() const {
  const double perMmX = FPixelsPerMm.x();
  const double perMmY = FPixelsPerMm.y();
  double sx = 1;
  double sy = 1;
  // The metric modes scale from their unit to pixels via FPixelsPerMm and negate y so that y grows
  // upward. Example: mode 2 at 4 pixels per mm gives sx 0.4 and sy -0.4; twips are 25.4 / 1440 mm
  // each.
  switch (FState.MapMode) {
  case 2: // 0.1 mm
    sx = perMmX * 0.1, sy = -perMmY * 0.1;
    break;
  case 3: // 0.01 mm
    sx = perMmX * 0.01, sy = -perMmY * 0.01;
    break;
  case 4: // 0.01 inch
    sx = perMmX * 0.254, sy = -perMmY * 0.254;
    break;
  case 5: // 0.001 inch
    sx = perMmX * 0.0254, sy = -perMmY * 0.0254;
    break;
  case 6: // twips
    sx = perMmX * 25.4 / 1440, sy = -perMmY * 25.4 / 1440;
    break;
  case MapIsotropic:
  case MapAnisotropic:
    sx = FState.ViewportExt.width() / FState.WindowExt.width();
    sy = FState.ViewportExt.height() / FState.WindowExt.height();
    if (FState.MapMode == MapIsotropic) {
      // Isotropic mapping uses the smaller scale magnitude on both axes and keeps each axis's
      // sign.
      const double scale = qMin(std::abs(sx), std::abs(sy));
      sx = std::copysign(scale, sx);
      sy = std::copysign(scale, sy);
    }
    break;
  // Any other mode maps one logical unit to one pixel.
  default:
    break;
  }
  // The translation maps WindowOrg onto ViewportOrg.
  return QTransform(sx, 0, 0, sy, FState.ViewportOrg.x() - FState.WindowOrg.x() * sx,
                    FState.ViewportOrg.y() - FState.WindowOrg.y() * sy);
}

QTransform TMetafileDC::Mapping() const {
  // The world transform acts first, then the page transform, then the device transform.
  return FState.World * PageTransform() * FDevice;
}

void TMetafileDC::SaveDC() {
  FSaved.append(FState);
}

void TMetafileDC::RestoreDC(qint32 which) {
  // Negative values count back from the latest save (-1 is the latest); positive ones are 1-based
  // from the oldest. The chosen state and every later one are dropped. Example: three saved states
  // and -1 give index 2; 1 gives index 0 and leaves none saved.
  const qint64 index = which < 0 ? FSaved.size() + qint64(which) : qint64(which) - 1;
  if (index < 0 || index >= FSaved.size())
    return;
  FState = FSaved[index];
  FSaved.resize(index);
  // The clip is part of the restored state, so the painter's clip is set again.
  ApplyClip();
}

void TMetafileDC::CombineClip(const QPainterPath &path, quint32 mode) {
  if (!HasFiniteCoordinates(path))
    return; // the clip stays as it was
  const QPainterPath current = FState.Clip.value_or(Universe());
  switch (mode) {
  case ClipAnd:
    FState.Clip = current.intersected(path);
    break;
  case ClipOr:
    // ClipOr without a clip leaves the clip absent, since everything is already visible.
    if (FState.Clip)
      FState.Clip = current.united(path);
    break;
  case ClipXor:
    FState.Clip = current.united(path).subtracted(current.intersected(path));
    break;
  case ClipDiff:
    FState.Clip = current.subtracted(path);
    break;
  case ClipCopy:
    FState.Clip = path;
    break;
  default:
    // An unknown mode changes nothing.
    return;
  }
  ApplyClip();
}

void TMetafileDC::ApplyClip() {
  // Clip paths are in device coordinates, which the painter receives under its construction
  // transform.
  FPainter.setTransform(FBase);
  if (FOuterClip)
    FPainter.setClipPath(*FOuterClip);
  if (FState.Clip)
    FPainter.setClipPath(*FState.Clip, FOuterClip ? Qt::IntersectClip : Qt::ReplaceClip);
  else if (!FOuterClip)
    FPainter.setClipping(false);
}

void TMetafileDC::IntersectClipRect(const QRectF &rect) {
  QPainterPath path;
  path.addRect(rect.normalized());
  // The rectangle is in logical units, so it goes through the full mapping before being combined.
  CombineClip(Mapping().map(path), ClipAnd);
}

void TMetafileDC::ExcludeClipRect(const QRectF &rect) {
  QPainterPath path;
  path.addRect(rect.normalized());
  CombineClip(Mapping().map(path), ClipDiff);
}

void TMetafileDC::SelectClipRegion(const QList<QRectF> &rects, quint32 mode) {
  // An empty region with ClipCopy removes the clip.
  if (rects.isEmpty() && mode == ClipCopy) {
    FState.Clip.reset();
    ApplyClip();
    return;
  }
  QPainterPath path;
  for (const QRectF &rect : rects)
    path.addRect(rect.normalized());
  // Region rectangles are in device units, so only FDevice maps them.
  CombineClip(FDevice.map(path.simplified()), mode);
}

void TMetafileDC::SelectClipPath(quint32 mode) {
  // FPath is already in device coordinates; using it as the clip also ends the path bracket.
  CombineClip(FPath, mode);
  AbortPath();
}

QPen TMetafileDC::PenFor(const QTransform &mapping) const {
  const TGdiPen &gdi = FState.Pen;
  if ((gdi.Style & PenStyleMask) == PenNull)
    return QPen(Qt::NoPen);
  QPen pen(gdi.Color);
  pen.setCapStyle(CapOf(gdi.Style));
  pen.setJoinStyle(JoinOf(gdi.Style));
  const double width = gdi.Width * ScaleOf(mapping);
  // A pen narrower than one output pixel is drawn as a 1-pixel cosmetic pen, which also covers
  // width 0 and a width that is not finite.
  if (width * ScaleOf(FBase) < 1 || !std::isfinite(width)) {
    pen.setCosmetic(true);
    pen.setWidth(1);
  } else {
    pen.setWidthF(width);
  }
  if ((gdi.Style & PenStyleMask) == PenUserStyle && gdi.Width > 0 && !gdi.Dashes.isEmpty()) {
    QList<qreal> dashes;
    for (qreal dash : gdi.Dashes)
      dashes.append(qMax(dash / gdi.Width, 0.01));
    if (dashes.size() % 2)
      dashes.append(dashes.last());
    pen.setDashPattern(dashes);
  } else {
    pen.setStyle(DashOf(gdi.Style));
  }
  return pen;
}

QBrush TMetafileDC::BrushFor(const TGdiBrush &brush) const {
  // A hatch style wins over a pattern image, and a pattern image over the plain colour.
  if (brush.Style == BrushHatched)
    return QBrush(brush.Color, HatchOf(brush.Hatch));
  if (!brush.Pattern.isNull())
    return QBrush(brush.Pattern);
  return QBrush(brush.Color);
}

void TMetafileDC::FillDevice(const QPainterPath &path, const TGdiBrush &brush) {
  if (brush.Style == BrushNull)
    return;
  FPainter.setTransform(FBase);
  // In opaque background mode the gaps between hatch lines show the background colour, so it is
  // painted first.
  if (brush.Style == BrushHatched && FState.BkMode != TransparentBackground)
    FPainter.fillPath(path, FState.BkColor);
  FPainter.fillPath(path, BrushFor(brush));
}

void TMetafileDC::StrokeDevice(const QPainterPath &path, const QTransform &mapping) {
  const QPen pen = PenFor(mapping);
  if (pen.style() == Qt::NoPen)
    return;
  FPainter.setTransform(FBase);
  FPainter.strokePath(path, pen);
}

void TMetafileDC::Draw(const QPainterPath &figure, bool fill, bool stroke) {
  const QTransform mapping = Mapping();
  QPainterPath mapped = mapping.map(figure);
  mapped.setFillRule(FState.Winding ? Qt::WindingFill : Qt::OddEvenFill);
  // Inside a path bracket the mapped figure is only added to FPath; fill and stroke wait for the
  // path-ending call.
  if (FInPath) {
    FPath.addPath(mapped);
    return;
  }
  if (fill)
    FillDevice(mapped, FState.Brush);
  if (stroke)
    StrokeDevice(mapped, mapping);
}

void TMetafileDC::MoveTo(QPointF point) {
  FState.Position = point;
  if (FInPath)
    FPath.moveTo(Mapping().map(point));
}

void TMetafileDC::LineTo(QPointF point) {
  PolylineTo(QPolygonF{point});
}

void TMetafileDC::PolylineTo(const QPolygonF &points) {
  if (points.isEmpty())
    return;
  // The line starts at the current position, which then moves to the last point.
  QPolygonF line{FState.Position};
  line += points;
  FState.Position = points.last();
  if (!FInPath) {
    Draw(OpenFigure(line), false, true);
    return;
  }
  const QTransform mapping = Mapping();
  // Inside a path, only an empty path gets a moveTo; otherwise the points continue the current
  // subpath.
  if (FPath.elementCount() == 0)
    FPath.moveTo(mapping.map(line.first()));
  for (qsizetype i = 1; i < line.size(); ++i)
    FPath.lineTo(mapping.map(line[i]));
}

void TMetafileDC::PolyBezierTo(const QPolygonF &points) {
  // Needs at least one group of three points; the position moves to the end of the last complete
  // curve.
  if (points.size() < 3)
    return;
  QPainterPath logical(FState.Position);
  AppendBeziers(logical, points, 0);
  FState.Position = logical.currentPosition();
  if (!FInPath) {
    Draw(logical, false, true);
    return;
  }
  const QPainterPath mapped = Mapping().map(logical);
  if (FPath.elementCount() == 0)
    FPath.moveTo(mapped.elementAt(0));
  for (int i = 1; i + 2 < mapped.elementCount(); i += 3)
    FPath.cubicTo(mapped.elementAt(i), mapped.elementAt(i + 1), mapped.elementAt(i + 2));
}

void TMetafileDC::Polyline(const QPolygonF &points) {
  if (points.size() >= 2)
    Draw(OpenFigure(points), false, true);
}

void TMetafileDC::PolyBezier(const QPolygonF &points) {
  // The first point is the start and each following group of three adds a curve, so fewer than
  // four points draw nothing.
  if (points.size() < 4)
    return;
  QPainterPath path(points.first());
  AppendBeziers(path, points, 1);
  Draw(path, false, true);
}

void TMetafileDC::PolyPolygon(const QList<QPolygonF> &polygons) {
  QPainterPath path;
  for (const QPolygonF &polygon : polygons)
    if (polygon.size() >= 2)
      path.addPolygon(polygon), path.closeSubpath();
  Draw(path, true, true);
}

void TMetafileDC::PolyPolyline(const QList<QPolygonF> &lines) {
  QPainterPath path;
  for (const QPolygonF &line : lines)
    path.addPath(OpenFigure(line));
  Draw(path, false, true);
}

void TMetafileDC::Rectangle(const QRectF &rect) {
  QPainterPath path;
  path.addRect(rect.normalized());
  Draw(path, true, true);
}

void TMetafileDC::RoundRect(const QRectF &rect, QSizeF corner) {
  QPainterPath path;
  // The corner gives the size of the corner ellipse, so half of it is the radius.
  path.addRoundedRect(rect.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
  Draw(path, true, true);
}

void TMetafileDC::Ellipse(const QRectF &rect) {
  QPainterPath path;
  path.addEllipse(rect.normalized());
  Draw(path, true, true);
}

QPainterPath TMetafileDC::ArcPath(const QRectF &box, QPointF start, QPointF end) const {
  const double from = AngleOnEllipse(box, start);
  double sweep = AngleOnEllipse(box, end) - from;
  // The sweep is made strictly negative for clockwise drawing and strictly positive otherwise, so
  // equal start and end angles give a full ellipse. Example: start 0 and end 90 sweep 90
  // counterclockwise but -270 clockwise.
  if (FState.Clockwise) {
    while (sweep >= 0)
      sweep -= 360;
  } else {
    while (sweep <= 0)
      sweep += 360;
  }
  QPainterPath path;
  path.arcMoveTo(box, from);
  path.arcTo(box, from, sweep);
  return path;
}

void TMetafileDC::Arc(const QRectF &rawBox, QPointF start, QPointF end, TArcKind kind) {
  const QRectF box = rawBox.normalized();
  QPainterPath arc = ArcPath(box, start, end);
  switch (kind) {
  case TArcKind::Arc:
    Draw(arc, false, true);
    break;
  case TArcKind::ArcTo: {
    // ArcTo draws a line from the current position to the arc's start and leaves the position at
    // the arc's end.
    QPainterPath path(FState.Position);
    path.connectPath(arc);
    FState.Position = arc.currentPosition();
    Draw(path, false, true);
    break;
  }
  case TArcKind::Chord:
    arc.closeSubpath();
    Draw(arc, true, true);
    break;
  case TArcKind::Pie: {
    // The pie starts at the centre, runs to the arc's start, follows the arc and closes back to
    // the centre.
    QPainterPath pie(box.center());
    pie.connectPath(arc);
    pie.closeSubpath();
    Draw(pie, true, true);
    break;
  }
  }
}

void TMetafileDC::AngleArc(QPointF center, double radius, double startDegrees, double sweepDegrees) {
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path(FState.Position);
  QPainterPath arc;
  // The sweep's sign gives the direction here; the Clockwise setting is not used.
  arc.arcMoveTo(box, startDegrees);
  arc.arcTo(box, startDegrees, sweepDegrees);
  path.connectPath(arc);
  FState.Position = arc.currentPosition();
  Draw(path, false, true);
}

void TMetafileDC::SetPixel(QPointF point, QColor color) {
  const QPointF at = Mapping().map(point);
  FPainter.setTransform(FBase);
  // The pixel is a square one output pixel wide, whatever the painter's construction scale.
  const double size = 1 / qMax(ScaleOf(FBase), 1e-9);
  FPainter.fillRect(QRectF(at, QSizeF(size, size)), color);
}

void TMetafileDC::FillRegion(const QList<QRectF> &deviceRects, std::optional<quint32> brush) {
  QPainterPath path;
  for (const QRectF &rect : deviceRects)
    path.addRect(rect.normalized());
  TGdiBrush fill = FState.Brush;
  if (brush) {
    const auto found = FObjects.constFind(*brush);
    // A brush index that names no brush draws nothing; without an index the current brush is used.
    if (found == FObjects.constEnd() || !std::holds_alternative<TGdiBrush>(*found))
      return;
    fill = std::get<TGdiBrush>(*found);
  }
  FillDevice(FDevice.map(path.simplified()), fill);
}

void TMetafileDC::BeginPath() {
  // Beginning a path discards any path still being collected.
  FPath = QPainterPath();
  FInPath = true;
}

void TMetafileDC::AbortPath() {
  FPath = QPainterPath();
  FInPath = false;
}

void TMetafileDC::CloseFigure() {
  if (FInPath)
    FPath.closeSubpath();
}

void TMetafileDC::FillPath() {
  // Each path-ending call uses the current fill rule and ends the bracket through AbortPath.
  FPath.setFillRule(FState.Winding ? Qt::WindingFill : Qt::OddEvenFill);
  FillDevice(FPath, FState.Brush);
  AbortPath();
}

void TMetafileDC::StrokePath() {
  StrokeDevice(FPath, Mapping());
  AbortPath();
}

void TMetafileDC::StrokeAndFillPath() {
  FPath.setFillRule(FState.Winding ? Qt::WindingFill : Qt::OddEvenFill);
  FillDevice(FPath, FState.Brush);
  StrokeDevice(FPath, Mapping());
  AbortPath();
}

QPainterPath TMetafileDC::TextPath(QPointF origin, const QString &text, const QList<double> &dx,
                                   QRectF &box) const {
  const QTransform mapping = Mapping();
  // Glyphs come at a reference size of 256 pixels and are scaled afterwards; weight 0 or below
  // counts as 400, and weights are kept within 1 to 1000.
  const TGlyphOutlines font(FState.Font.Face, qBound(1, FState.Font.Weight > 0 ? FState.Font.Weight : 400, 1000),
                            FState.Font.Italic, ReferenceFontPixels);

  // A negative height is the character height and is used as the em; a positive one is the cell
  // height and is scaled by the reference size over the font's cell height; 0 gives 12 points at
  // the device resolution. The vertical scale of the mapping turns it into device units.
  double em = std::abs(FState.Font.Height) * std::hypot(mapping.m21(), mapping.m22());
  if (FState.Font.Height > 0 && font.Height() > 0)
    em *= ReferenceFontPixels / font.Height();
  else if (FState.Font.Height == 0)
    em = DefaultFontPoints / 72 * 25.4 * FPixelsPerMm.y() * ScaleOf(FDevice);
  const double scale = em / ReferenceFontPixels;
  const double xScale = std::hypot(mapping.m11(), mapping.m12());

  QPainterPath glyphs;
  double advance = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    glyphs.addPath(font.Glyph(text[i].unicode(), advance));
    // The advance is in reference-size units, so a given dx, in logical units, is mapped to the
    // device and divided by scale; without one the font's own advance is used.
    advance += i < dx.size() && scale > 0 ? dx[i] * xScale / scale : font.Advance(text[i].unicode());
  }
  if (FState.Font.Underline)
    glyphs.addPath(font.Underline(0, advance));
  if (FState.Font.StrikeOut)
    glyphs.addPath(font.StrikeOut(0, advance));
  double x = 0;
  // Right alignment puts the end of the text at the origin and centre alignment its middle; with
  // neither, the text starts at the origin.
  if ((FState.TextAlign & AlignHorizontalMask) == AlignRight)
    x = -advance;
  else if ((FState.TextAlign & AlignHorizontalMask) == AlignCenter)
    x = -advance / 2;
  // By default the top of the text is at the origin, so glyphs are moved down by the ascent;
  // baseline alignment puts the baseline there and bottom alignment the descent line.
  double y = font.Ascent();
  if ((FState.TextAlign & AlignVerticalMask) == AlignBaseline)
    y = 0;
  else if ((FState.TextAlign & AlignVerticalMask) == AlignBottom)
    y = -font.Descent();
  // Escapement is in tenths of a degree counterclockwise, and y points down in device space, hence
  // the negated rotation.
  const QTransform place = QTransform()
                               .translate(origin.x(), origin.y())
                               .rotate(-FState.Font.Escapement / 10.0)
                               .scale(scale, scale)
                               .translate(x, y);
  // The text's cell, mapped into device coordinates, is returned for the background fill and for
  // moving the current position.
  box = place.mapRect(QRectF(0, -font.Ascent(), advance, font.Height()));
  return place.map(glyphs);
}

void TMetafileDC::TextOut(QPointF reference, const QString &text, const QList<double> &dx, quint32 options,
                          const QRectF &rect) {
  const bool updateCp = FState.TextAlign & AlignUpdateCp;
  const QTransform mapping = Mapping();
  // With the update flag set, the text starts at the current position and the reference point is
  // ignored.
  const QPointF origin = mapping.map(updateCp ? FState.Position : reference);
  QPainterPath frame;
  frame.addRect(rect.normalized());
  frame = mapping.map(frame);
  FPainter.save();
  FPainter.setTransform(FBase);
  // Opaque and clipped options use the rectangle mapped from logical units; the save and restore
  // around the drawing keep the clip change to this call.
  if (options & TextOptionOpaque)
    FPainter.fillPath(frame, FState.BkColor);
  if (options & TextOptionClipped)
    FPainter.setClipPath(frame, Qt::IntersectClip);
  QRectF box;
  QPainterPath glyphs = TextPath(origin, text, dx, box);
  glyphs.setFillRule(Qt::WindingFill);
  if (FInPath) {
    FPath.addPath(glyphs);
  } else {
    // In opaque background mode the text cell gets the background colour, unless the opaque option
    // has already filled the frame.
    if (FState.BkMode != TransparentBackground && !(options & TextOptionOpaque))
      FPainter.fillRect(box, FState.BkColor);
    FPainter.fillPath(glyphs, FState.TextColor);
  }
  FPainter.restore();
  if (updateCp && mapping.isInvertible())
    FState.Position = mapping.inverted().map(QPointF(box.right(), origin.y()));
}

void TMetafileDC::StretchBlt(const QRectF &dest, const QImage &image, const QRectF &src, quint32 rop,
                             double opacity) {
  const bool flipX = dest.width() < 0;
  const bool flipY = dest.height() < 0;
  QRectF source = src.normalized().intersected(QRectF(image.rect()));
  // A source outside the image or a destination of zero width or height draws nothing.
  if (source.isEmpty() || dest.isNull())
    return;
  const QImage picture = image.mirrored(flipX, flipY);
  // A negative destination extent mirrors the image, and the source rectangle is mirrored with it.
  // Example: an image 100 wide and source 10 to 30 become source 70 to 90.
  if (flipX)
    source.moveLeft(image.width() - source.right());
  if (flipY)
    source.moveTop(image.height() - source.bottom());
  FPainter.save();
  // The destination is in logical units, so the full mapping goes on the painter's transform for
  // this call.
  FPainter.setTransform(Mapping() * FBase);
  FPainter.setOpacity(opacity);
  // Composition by raster operation is used only on a raster engine, and only for these three
  // values; every other value, or another engine, draws the source plainly.
  if (FPainter.paintEngine() && FPainter.paintEngine()->type() == QPaintEngine::Raster) {
    if (rop == 0x00EE0086)
      FPainter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    else if (rop == 0x008800C6)
      FPainter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    else if (rop == 0x00660046)
      FPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  }
  FPainter.drawImage(dest.normalized(), picture, source);
  FPainter.restore();
}

void TMetafileDC::PatBlt(const QRectF &dest, quint32 rop) {
  QPainterPath path;
  path.addRect(dest.normalized());
  path = Mapping().map(path);
  // Only three raster operations draw: one fills with the current brush, one with black, one with
  // white; any other value draws nothing.
  if (rop == 0x00F00021)
    FillDevice(path, FState.Brush);
  else if (rop == 0x00000042)
    FillDevice(path, TGdiBrush{0, Qt::black, 0, {}});
  else if (rop == 0x00FF0062)
    FillDevice(path, TGdiBrush{0, Qt::white, 0, {}});
}
