/*
 * Turns what a QPainter draws into EMF or WMF records. TMetafileCanvas opens a painter on a
 * TMetafileRecorder, whose TRecordingEngine gets every figure, image and text item in recording
 * pixels, cuts it to the current clip and passes polygons, polylines or bitmaps to TRecordWriter.
 * The writer scales pixels to logical units, remembers the selected pen, brush and fill mode so
 * that it emits records only when one changes, and collects the finished byte records. Only when
 * the canvas is destroyed does it end the painter and pass the header and records to the finished
 * callback. Text is recorded as filled glyph outlines, never as text records.
 */
#include "PicFiles/VellMetafileCanvas.h"

#include "PicFiles/VellMetafileDC.h"
#include "imaging/VellBmpCodec.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>

#include <cmath>

namespace {

constexpr quint32 SourceCopy = 0x00CC0020;
constexpr quint32 PenNullStyle = 5;
constexpr quint32 BrushNullStyle = 1;
// Upper bound for logical units per recording pixel; the constructor picks fewer units for large
// pictures so that coordinates stay within 16 bits.
constexpr int MaxUnitsPerPixel = 16;

// Packs a colour as red in the low byte, then green, then blue; alpha is dropped, so Fill and
// Stroke test it before calling this.
quint32 ColorRef(QColor color) {
  return quint32(color.red()) | quint32(color.green()) << 8 | quint32(color.blue()) << 16;
}

// The pen a record stream has selected, compared whole so that an equal pen is never created twice
// in a row.
struct TPenKey {
  quint32 Style = PenNullStyle;
  qint32 Width = 0;
  quint32 Color = 0;
  bool operator==(const TPenKey &) const = default;
};

struct TBrushKey {
  quint32 Style = BrushNullStyle;
  quint32 Color = 0;
  bool operator==(const TBrushKey &) const = default;
};

// Dash style in the low bits, with cap and join flags ORed above it; solid and any unlisted Qt
// style leave the low bits 0, round caps and joins add no flag.
quint32 PenStyleOf(const QPen &pen) {
  quint32 style = 0;
  switch (pen.style()) {
  case Qt::DashLine:
    style = 1;
    break;
  case Qt::DotLine:
    style = 2;
    break;
  case Qt::DashDotLine:
    style = 3;
    break;
  case Qt::DashDotDotLine:
    style = 4;
    break;
  default:
    break;
  }
  if (pen.capStyle() == Qt::SquareCap)
    style |= 0x100;
  else if (pen.capStyle() == Qt::FlatCap)
    style |= 0x200;
  if (pen.joinStyle() == Qt::BevelJoin)
    style |= 0x1000;
  else if (pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin)
    style |= 0x2000;
  return style;
}

// Figures of more elements than this are clipped to the clip's bounding
// rectangle instead of by path intersection.
constexpr int ExactClipElements = 256;

// The part of a closed polygon inside rect (Sutherland-Hodgman, one edge of
// the rectangle after the other).
QPolygonF ClipPolygon(QPolygonF polygon, const QRectF &rect) {
  // Keeps the part of polygon on the inside of one rectangle edge: each edge from the previous
  // vertex to the current one (vertex 0 pairs with the last) adds its crossing point when it
  // changes side and adds its end when that end is inside. An empty polygon stays empty, and
  // crossing is only called for ends on opposite sides, so its division never has a zero
  // denominator.
  const auto cutBy = [&polygon](auto inside, auto crossing) {
    QPolygonF kept;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
      const QPointF &from = polygon[(i + polygon.size() - 1) % polygon.size()];
      const QPointF &to = polygon[i];
      if (inside(to)) {
        if (!inside(from))
          kept.append(crossing(from, to));
        kept.append(to);
      } else if (inside(from)) {
        kept.append(crossing(from, to));
      }
    }
    polygon = kept;
  };
  const auto atX = [](double x) {
    return [x](QPointF a, QPointF b) { return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x())); };
  };
  const auto atY = [](double y) {
    return [y](QPointF a, QPointF b) { return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y); };
  };
  // Each pass works on the polygon the previous pass left; a polygon wholly outside one edge
  // becomes empty and the later passes keep it empty.
  cutBy([&](QPointF p) { return p.x() >= rect.left(); }, atX(rect.left()));
  cutBy([&](QPointF p) { return p.x() <= rect.right(); }, atX(rect.right()));
  cutBy([&](QPointF p) { return p.y() >= rect.top(); }, atY(rect.top()));
  cutBy([&](QPointF p) { return p.y() <= rect.bottom(); }, atY(rect.bottom()));
  return polygon;
}

// The runs of an open polyline inside rect (each segment cut by Liang-Barsky).
QList<QPolygonF> ClipPolyline(const QPolygonF &line, const QRectF &rect) {
  QList<QPolygonF> runs;
  QPolygonF run;
  for (qsizetype i = 1; i < line.size(); ++i) {
    const QPointF a = line[i - 1];
    const QPointF d = line[i] - a;
    double enter = 0;
    double leave = 1;
    // For each rectangle edge, p is the segment's rate of change across that edge and q the start
    // point's distance inside it; enter and leave are the segment parameters where it enters and
    // leaves the rectangle. Example: (-10,5) to (10,5) against left 0 and right 20 gives enter 0.5
    // and leave 1, so the kept part starts at (0,5).
    const double p[] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(), rect.bottom() - a.y()};
    bool visible = true;
    for (int k = 0; k < 4 && visible; ++k) {
      // A segment parallel to an edge is visible only if its start is on the inner side of it.
      if (p[k] == 0)
        visible = q[k] >= 0;
      else if (p[k] < 0)
        enter = qMax(enter, q[k] / p[k]);
      else
        leave = qMin(leave, q[k] / p[k]);
    }
    // A segment missing the rectangle ends the current run; runs of a single point are dropped.
    if (!visible || enter > leave) {
      if (run.size() > 1)
        runs.append(run);
      run.clear();
      continue;
    }
    // A segment that enters from outside starts a new run at its entry point; one that starts
    // inside continues the run, which already ends at its start point.
    if (run.isEmpty() || enter > 0) {
      if (run.size() > 1)
        runs.append(run);
      run = QPolygonF{a + d * enter};
    }
    run.append(a + d * leave);
    // Leaving before the segment's end closes the run, so the next visible segment starts another
    // one.
    if (leave < 1) {
      runs.append(run);
      run.clear();
    }
  }
  if (run.size() > 1)
    runs.append(run);
  return runs;
}

// Turns figures, polylines and bitmaps in recording pixels into the records
// of one form. Pens and brushes are created when the drawing needs another
// one and deleted once they are no longer selected, so the object table stays
// at four entries.
class TRecordWriter {
public:
  // Width and height are raised to 1 so that the unit count never divides by zero. Example: 800 x
  // 600 gives 32767 / 800 = 40, bounded to 16 units per pixel; 4000 wide gives 8; 40000 wide gives
  // 0, raised to 1.
  TRecordWriter(bool enhanced, int width, int height)
      : FEnhanced(enhanced), FWidth(qMax(width, 1)), FHeight(qMax(height, 1)),
        FUnits(qBound(1, 32767 / qMax(FWidth, FHeight), MaxUnitsPerPixel)) {
    if (FEnhanced) {
      // The opening records set the mapping so that a window of FUnits logical units per pixel
      // plays back at the picture's pixel size, with a transparent background mode.
      Emit(EmfRecord::SetMapMode, TRecordBuilder().U32(8));
      Emit(EmfRecord::SetWindowExt, TRecordBuilder().I32(FWidth * FUnits).I32(FHeight * FUnits));
      Emit(EmfRecord::SetViewportExt, TRecordBuilder().I32(FWidth).I32(FHeight));
      Emit(EmfRecord::SetBkMode, TRecordBuilder().U32(1));
    } else {
      Emit(WmfRecord::SetWindowOrg, TRecordBuilder().I16(0).I16(0));
      // Height before width, as WMF records hold their parameters last to first; the same order is
      // used for StretchDib below.
      Emit(WmfRecord::SetWindowExt, TRecordBuilder().I16(FHeight * FUnits).I16(FWidth * FUnits));
      Emit(WmfRecord::SetMapMode, TRecordBuilder().U16(8));
      Emit(WmfRecord::SetBkMode, TRecordBuilder().U16(1));
    }
  }

  void Fill(const QList<QPolygonF> &polygons, bool winding, QColor color) {
    if (polygons.isEmpty() || color.alpha() == 0)
      return;
    // A null pen keeps fills from getting an outline; strokes come separately through Stroke.
    SelectPen(TPenKey{});
    SelectBrush(TBrushKey{0, ColorRef(color)});
    SetFillMode(winding);
    // Logical also widens the drawn area used for the header's bounds.
    const QList<QPolygon> logical = Logical(polygons);
    if (FEnhanced)
      EmitPolyPoly(Fits16(logical) ? EmfRecord::PolyPolygon16 : EmfRecord::PolyPolygon, logical, polygons);
    else
      EmitWmfPolyPolygon(logical);
  }

  void Stroke(const QList<QPolygonF> &lines, const QPen &pen, double width) {
    if (lines.isEmpty() || pen.color().alpha() == 0)
      return;
    // Width is rounded to logical units; a width of 0 (cosmetic pen) stays 0. A null brush keeps
    // the polyline figures from being filled.
    SelectPen(TPenKey{PenStyleOf(pen), qint32(std::lround(width * FUnits)), ColorRef(pen.color())});
    SelectBrush(TBrushKey{});
    const QList<QPolygon> logical = Logical(lines);
    if (FEnhanced) {
      EmitPolyPoly(Fits16(logical) ? EmfRecord::PolyPolyline16 : EmfRecord::PolyPolyline, logical, lines);
      return;
    }
    // The WMF form writes each line as its own Polyline record with a 16-bit point count.
    for (const QPolygon &line : logical) {
      TRecordBuilder params;
      params.U16(quint32(line.size()));
      for (const QPoint &p : line)
        params.I16(p.x()).I16(p.y());
      Emit(WmfRecord::Polyline, params);
    }
  }

  // image stretched into dest; translucent pixels are shown over white.
  void Image(const QRectF &dest, const QImage &image) {
    if (dest.isEmpty() || image.isNull())
      return;
    // Translucent pixels are flattened over white into a 24-bit image, since the DIB is written
    // without alpha.
    QImage opaque(image.size(), QImage::Format_BGR888);
    opaque.fill(Qt::white);
    QPainter(&opaque).drawImage(0, 0, image);
    const QRect at = Logical(dest);
    TBmpDib dib;
    QString error;
    if (!TVellBmpCodec::EncodeDib({opaque, 24, 0, 0}, dib, error))
      return; // a bitmap of 4 GiB and more, which no record holds
    const qsizetype headerSize = dib.Header.size();
    TRecordBuilder params;
    if (FEnhanced) {
      AppendBounds(params, dest);
      params.I32(at.x()).I32(at.y()).I32(0).I32(0).I32(opaque.width()).I32(opaque.height());
      // The bitmap header starts 80 bytes into the record: the 8-byte record head, 16 bytes of
      // bounds, six 4-byte positions and sizes, four 4-byte offsets and sizes, the usage and
      // raster-operation words and two 4-byte destination sizes; the bits follow the header.
      params.U32(80).U32(quint32(headerSize)).U32(quint32(80 + headerSize)).U32(quint32(dib.Bits.size()));
      params.U32(0).U32(SourceCopy).I32(at.width()).I32(at.height()).Bytes(dib.Header).Bytes(dib.Bits);
      Emit(EmfRecord::StretchDIBits, params);
    } else {
      params.U32(SourceCopy).U16(0).I16(opaque.height()).I16(opaque.width()).I16(0).I16(0);
      params.I16(at.height()).I16(at.width()).I16(at.y()).I16(at.x()).Bytes(dib.Header).Bytes(dib.Bits);
      Emit(WmfRecord::StretchDib, params);
    }
    Touch(dest);
  }

  QList<TMetaRecord> TakeRecords() { return std::move(FRecords); }

  // Bounds become the drawn area cut to the frame, or the recording header's bounds when nothing
  // drawn lies inside it; the box and units per inch follow FUnits so that playback scales units
  // back to pixels.
  TMetafileHeader Header(int width, int height) const {
    TMetafileHeader header = MetafileRecordingHeader(width, height);
    if (!FDrawn.isEmpty()) {
      const QRect pixels = FDrawn.toAlignedRect().intersected(QRect(0, 0, width, height));
      header.Bounds = pixels.isEmpty() ? header.Bounds : pixels;
    }
    header.Box = QRect(0, 0, width * FUnits, height * FUnits);
    header.UnitsPerInch = MetafilePixelsPerInch * FUnits;
    // EMF object index 0 is not used for created objects, so the EMF table needs one entry more
    // than there are slots.
    header.ObjectCount = int(FSlots.size()) + (FEnhanced ? 1 : 0);
    return header;
  }

private:
  // EMF records are a 32-bit type and a byte size including the 8-byte head, with the body padded
  // to 4 bytes; WMF records are a 32-bit size in 16-bit words including the 6-byte head, then a
  // 16-bit type, padded to 2 bytes. Example: a WMF body of 2 bytes gives (6 + 2) / 2 = 4 words.
  void Emit(quint32 type, const TRecordBuilder &params) {
    TRecordBuilder record;
    QByteArray body = params.Result();
    if (FEnhanced) {
      while (body.size() % 4)
        body.append('\0');
      record.U32(type).U32(quint32(8 + body.size()));
    } else {
      if (body.size() % 2)
        body.append('\0');
      record.U32(quint32((6 + body.size()) / 2)).U16(type);
    }
    FRecords.append({type, record.Bytes(body).Result()});
  }

  // Reuses the lowest freed slot first, so the table index of a deleted object is taken by the
  // next one created.
  int AcquireSlot() {
    const qsizetype free = FSlots.indexOf(false);
    if (free >= 0) {
      FSlots[free] = true;
      return int(free);
    }
    FSlots.append(true);
    return int(FSlots.size() - 1);
  }

  // EMF object indices start at 1, WMF ones at 0.
  quint32 IndexOf(int slot) const { return quint32(FEnhanced ? slot + 1 : slot); }

  // Selects the object just created in slot and deletes the one it replaces.
  void Replace(int &current, int slot) {
    // The new object is selected before the old one is deleted, so at every point some object of
    // that kind stays selected.
    Emit(FEnhanced ? EmfRecord::SelectObject : WmfRecord::SelectObject,
         FEnhanced ? TRecordBuilder().U32(IndexOf(slot)) : TRecordBuilder().U16(IndexOf(slot)));
    if (current >= 0) {
      Emit(FEnhanced ? EmfRecord::DeleteObject : WmfRecord::DeleteObject,
           FEnhanced ? TRecordBuilder().U32(IndexOf(current)) : TRecordBuilder().U16(IndexOf(current)));
      FSlots[current] = false;
    }
    current = slot;
  }

  void SelectPen(const TPenKey &pen) {
    // The pen is created only when none exists yet or the wanted one differs; SelectBrush does the
    // same for brushes.
    if (FPenSlot >= 0 && pen == FPen)
      return;
    const int slot = AcquireSlot();
    if (FEnhanced)
      Emit(EmfRecord::ExtCreatePen, TRecordBuilder()
                                .U32(IndexOf(slot))
                                .U32(0).U32(0).U32(0).U32(0)
                                .U32(pen.Style | (pen.Width > 0 ? 0x10000 : 0))
                                .I32(pen.Width).U32(0).U32(pen.Color).U32(0).U32(0));
    else
      Emit(WmfRecord::CreatePen, TRecordBuilder().U16(pen.Style & 0xFFFF).I16(pen.Width).I16(0).U32(pen.Color));
    Replace(FPenSlot, slot);
    FPen = pen;
  }

  void SelectBrush(const TBrushKey &brush) {
    if (FBrushSlot >= 0 && brush == FBrush)
      return;
    const int slot = AcquireSlot();
    if (FEnhanced)
      Emit(EmfRecord::CreateBrush, TRecordBuilder().U32(IndexOf(slot)).U32(brush.Style).U32(brush.Color).U32(0));
    else
      Emit(WmfRecord::CreateBrush, TRecordBuilder().U16(brush.Style).U32(brush.Color).U16(0));
    Replace(FBrushSlot, slot);
    FBrush = brush;
  }

  void SetFillMode(bool winding) {
    // No record is written while the fill mode is unchanged; the empty optional makes the first
    // call always write one.
    if (FWinding == std::optional<bool>(winding))
      return;
    FWinding = winding;
    if (FEnhanced)
      Emit(EmfRecord::SetPolyFillMode, TRecordBuilder().U32(winding ? 2 : 1));
    else
      Emit(WmfRecord::SetPolyFillMode, TRecordBuilder().U16(winding ? 2 : 1));
  }

  // A coordinate in logical units, kept within what the form's records hold.
  int Units(double pixels) const {
    // Out-of-range pixels are pinned to the limit of the form's coordinate fields instead of
    // wrapping.
    const double limit = FEnhanced ? 1e9 : 32767;
    return int(std::lround(qBound(-limit, pixels * FUnits, limit)));
  }

  QRect Logical(const QRectF &pixels) const {
    const QPoint topLeft(Units(pixels.left()), Units(pixels.top()));
    // Width and height come from the rounded right and bottom edges, so adjacent rectangles share
    // their rounded edges.
    return QRect(topLeft, QSize(Units(pixels.right()) - topLeft.x(), Units(pixels.bottom()) - topLeft.y()));
  }

  QList<QPolygon> Logical(const QList<QPolygonF> &polygons) {
    QList<QPolygon> logical;
    for (const QPolygonF &polygon : polygons) {
      QPolygon points;
      for (const QPointF &p : polygon)
        points.append(QPoint(Units(p.x()), Units(p.y())));
      logical.append(points);
      Touch(polygon.boundingRect());
    }
    return logical;
  }

  // True when every point fits a signed 16-bit field, which picks the shorter EMF records.
  static bool Fits16(const QList<QPolygon> &polygons) {
    for (const QPolygon &polygon : polygons)
      for (const QPoint &p : polygon)
        if (p.x() < -32768 || p.x() > 32767 || p.y() < -32768 || p.y() > 32767)
          return false;
    return true;
  }

  // Pixels within what a 32-bit rectangle holds.
  static QRectF Bounded(const QRectF &pixels) { return pixels.intersected(QRectF(-1e9, -1e9, 2e9, 2e9)); }

  void Touch(const QRectF &pixels) { FDrawn = FDrawn.united(Bounded(pixels)); }

  static void AppendBounds(TRecordBuilder &params, const QRectF &pixels) {
    const QRect bounds = Bounded(pixels).toAlignedRect();
    params.I32(bounds.left()).I32(bounds.top()).I32(bounds.right()).I32(bounds.bottom());
  }

  void EmitPolyPoly(quint32 type, const QList<QPolygon> &logical, const QList<QPolygonF> &pixels) {
    QRectF area;
    qsizetype total = 0;
    for (qsizetype i = 0; i < logical.size(); ++i) {
      area = area.united(pixels[i].boundingRect());
      total += logical[i].size();
    }
    // The 16-bit record types write each point as two 16-bit values, the others as two 32-bit
    // values; the per-polygon counts are 32-bit in both.
    const bool shortForm = type == EmfRecord::PolyPolygon16 || type == EmfRecord::PolyPolyline16;
    TRecordBuilder params;
    AppendBounds(params, area);
    params.U32(quint32(logical.size())).U32(quint32(total));
    for (const QPolygon &polygon : logical)
      params.U32(quint32(polygon.size()));
    for (const QPolygon &polygon : logical)
      for (const QPoint &p : polygon)
        shortForm ? params.I16(p.x()).I16(p.y()) : params.I32(p.x()).I32(p.y());
    Emit(type, params);
  }

  void EmitWmfPolyPolygon(const QList<QPolygon> &logical) {
    TRecordBuilder params;
    params.U16(quint32(logical.size()));
    for (const QPolygon &polygon : logical)
      params.U16(quint32(polygon.size()));
    for (const QPolygon &polygon : logical)
      for (const QPoint &p : polygon)
        params.I16(p.x()).I16(p.y());
    Emit(WmfRecord::PolyPolygon, params);
  }

  bool FEnhanced;
  int FWidth;
  int FHeight;
  int FUnits; // logical units per recording pixel
  QList<TMetaRecord> FRecords;
  // One entry per table index: true while that index holds a created pen or brush.
  QList<bool> FSlots;
  int FPenSlot = -1;
  int FBrushSlot = -1;
  TPenKey FPen;
  TBrushKey FBrush;
  std::optional<bool> FWinding;
  QRectF FDrawn;
};

// The paint engine behind the recording surface: every figure reaches it as
// a path, which is filled and stroked as polygons and polylines in recording
// pixels; clipped figures are cut to the clip first.
class TRecordingEngine : public QPaintEngine {
public:
  // All features are claimed so that QPainter hands figures, images and text to this engine
  // instead of breaking them down itself.
  explicit TRecordingEngine(TRecordWriter &writer) : QPaintEngine(AllFeatures), FWriter(writer) {}

  bool begin(QPaintDevice *) override { return true; }
  bool end() override { return true; }
  // Follows the clip as the painter sets it, in recording pixels.
  void updateState(const QPaintEngineState &changed) override {
    const QPaintEngine::DirtyFlags flags = changed.state();
    // Enabling or disabling the clip can arrive without a new clip path; Clip() then uses or
    // ignores the path kept so far.
    if (flags & DirtyClipEnabled)
      FClipEnabled = changed.isClipEnabled();
    if (!(flags & (DirtyClipPath | DirtyClipRegion)))
      return;
    QPainterPath area;
    if (flags & DirtyClipPath)
      area = changed.clipPath();
    else
      area.addRegion(changed.clipRegion());
    // The clip is mapped by the painter's transform so that it is kept in recording pixels, like
    // the figures it cuts.
    area = changed.transform().map(area);
    if (!HasFiniteCoordinates(area))
      return; // the clip stays as it was
    switch (changed.clipOperation()) {
    case Qt::NoClip:
      FClip.reset();
      break;
    case Qt::ReplaceClip:
      FClip = area;
      break;
    case Qt::IntersectClip:
      FClip = FClip ? FClip->intersected(area) : area;
      break;
    }
    // Replacing or intersecting the clip also enables it; NoClip disables it.
    FClipEnabled = changed.clipOperation() != Qt::NoClip;
  }
  Type type() const override { return User; }

  void drawPath(const QPainterPath &path) override { Record(path, true); }

  void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
    // Polyline mode stays open and is passed on as not filled, so only the pen draws it.
    if (mode != PolylineMode)
      path.closeSubpath();
    path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    Record(path, mode != PolylineMode);
  }

  void drawPixmap(const QRectF &rect, const QPixmap &pixmap, const QRectF &source) override {
    drawImage(rect, pixmap.toImage(), source, Qt::AutoColor);
  }

  void drawImage(const QRectF &rect, const QImage &image, const QRectF &source,
                 Qt::ImageConversionFlags) override {
    // mapRect gives the bounding rectangle of the mapped destination, so an image under rotation
    // or shear is recorded upright over that rectangle.
    QRectF dest = state->transform().mapRect(rect);
    QRectF from = source;
    if (const auto clip = Clip()) {
      const QRectF visible = dest.intersected(clip->boundingRect());
      if (visible.isEmpty())
        return;
      // The source is cut in proportion to the destination. Example: a destination 100 pixels wide
      // drawn from 50 source pixels gives sx 0.5, so a visible part starting 20 pixels in starts
      // 10 pixels into the source.
      const double sx = source.width() / dest.width();
      const double sy = source.height() / dest.height();
      from = QRectF(source.left() + (visible.left() - dest.left()) * sx,
                    source.top() + (visible.top() - dest.top()) * sy, visible.width() * sx, visible.height() * sy);
      dest = visible;
    }
    // The source part is also kept within the image before it is copied out.
    FWriter.Image(dest, image.copy(from.intersected(QRectF(image.rect())).toAlignedRect()));
  }

  void drawTextItem(const QPointF &origin, const QTextItem &item) override {
    QPainterPath glyphs;
    // Text is recorded as glyph outlines filled in the pen colour; no text record is written.
    glyphs.addText(origin, item.font(), item.text());
    glyphs.setFillRule(Qt::WindingFill);
    Fill(state->transform().map(glyphs), state->pen().color());
  }

private:
  // The clip in recording pixels, when there is one.
  std::optional<QPainterPath> Clip() const { return FClipEnabled ? FClip : std::nullopt; }

  // Figures cut to the clip: exactly by path intersection while both are
  // small, else to the clip's bounding rectangle, which keeps the cost linear.
  void Fill(const QPainterPath &devicePath, QColor color) {
    if (!HasFiniteCoordinates(devicePath))
      return;
    const auto clip = Clip();
    const bool winding = devicePath.fillRule() == Qt::WindingFill;
    if (!clip) {
      FWriter.Fill(devicePath.toFillPolygons(), winding, color);
    } else if (devicePath.elementCount() <= ExactClipElements && clip->elementCount() <= ExactClipElements) {
      FWriter.Fill(devicePath.intersected(*clip).toFillPolygons(), winding, color);
    } else {
      QList<QPolygonF> polygons;
      for (const QPolygonF &polygon : devicePath.toFillPolygons())
        polygons.append(ClipPolygon(polygon, clip->boundingRect()));
      FWriter.Fill(polygons, winding, color);
    }
  }

  void Record(const QPainterPath &path, bool fill) {
    const QTransform &transform = state->transform();
    const QPainterPath device = transform.map(path);
    if (!HasFiniteCoordinates(device))
      return;
    const QBrush &brush = state->brush();
    if (fill && brush.style() != Qt::NoBrush)
      Fill(device, brush.gradient() && !brush.gradient()->stops().isEmpty()
                       ? brush.gradient()->stops().first().second
                       : brush.color());
    const QPen &pen = state->pen();
    if (pen.style() == Qt::NoPen)
      return;
    // The pen width is scaled by the transform's geometric mean scale, so it is in recording
    // pixels like the figure; a cosmetic pen gets width 0.
    const double width = pen.isCosmetic() ? 0 : pen.widthF() * std::sqrt(std::abs(transform.determinant()));
    QList<QPolygonF> lines = device.toSubpathPolygons();
    // Strokes are always cut to the clip's bounding rectangle, never to its exact shape.
    if (const auto clip = Clip()) {
      QList<QPolygonF> inside;
      for (const QPolygonF &line : lines)
        inside += ClipPolyline(line, clip->boundingRect());
      lines = inside;
    }
    FWriter.Stroke(lines, pen, width);
  }

  TRecordWriter &FWriter;
  std::optional<QPainterPath> FClip;
  bool FClipEnabled = false;
};

} // namespace

// The paint device the recording painter draws on.
class TMetafileRecorder : public QPaintDevice {
public:
  // The writer is declared before the engine, so it exists when the engine takes a reference to
  // it.
  TMetafileRecorder(bool enhanced, int width, int height)
      : FWidth(width), FHeight(height), FWriter(enhanced, width, height), FEngine(FWriter) {}

  // The engine is mutable because this const method has to hand out a non-const pointer to it.
  QPaintEngine *paintEngine() const override { return &FEngine; }
  TRecordWriter &Writer() { return FWriter; }

protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
    case PdmWidth:
      return FWidth;
    case PdmHeight:
      return FHeight;
    case PdmWidthMM:
      // Millimetres follow from the pixel count at MetafilePixelsPerInch.
      return int(std::lround(FWidth * 25.4 / MetafilePixelsPerInch));
    case PdmHeightMM:
      return int(std::lround(FHeight * 25.4 / MetafilePixelsPerInch));
    case PdmNumColors:
      return INT_MAX;
    case PdmDepth:
      return 24;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return MetafilePixelsPerInch;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return int(devicePixelRatioFScale());
    default:
      return QPaintDevice::metric(metric);
    }
  }

private:
  int FWidth;
  int FHeight;
  TRecordWriter FWriter;
  mutable TRecordingEngine FEngine;
};

// The recorder is created before the painter, which begins painting on it at once; SetPainter
// makes that painter the canvas's drawing painter.
TMetafileCanvas::TMetafileCanvas(bool enhanced, QSize size, TFinished finished)
    : FSize(size), FFinished(std::move(finished)),
      FRecorder(std::make_unique<TMetafileRecorder>(enhanced, size.width(), size.height())),
      FPainter(std::make_unique<QPainter>(FRecorder.get())) {
  SetPainter(FPainter.get());
}

TMetafileCanvas::~TMetafileCanvas() {
  // Ending the painter first lets everything still pending reach the engine and writer before the
  // records are taken.
  FPainter->end();
  TRecordWriter &writer = FRecorder->Writer();
  // Header reads only the drawn area and the slot table, never the records, so it does not matter
  // which argument is evaluated first when TakeRecords empties the writer.
  FFinished(writer.Header(FSize.width(), FSize.height()), writer.TakeRecords());
}
