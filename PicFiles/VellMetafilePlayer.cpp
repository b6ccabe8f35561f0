/*
 * Plays back the records of an enhanced or a Windows metafile onto a QPainter through a
 * TMetafileDC, which holds all drawing state (mapping, objects, clip, path, current position).
 * PlayMetafile picks the form; PlayEnhanced or PlayWindows builds the device context with a
 * mapping from the picture's frame or box onto dest, then PlayRecords hands each record to the
 * player its type has in a per-form table. Players decode fields with small TByteCursor readers
 * and call one device-context method each, so state set by earlier records governs later ones and
 * record order matters. A record whose fields cannot be read throws EPicCodecError and is skipped
 * alone.
 */
#include "PicFiles/VellMetafilePlayer.h"

#include "PicFiles/ByteCursor.h"
#include "PicFiles/VellMetafileDC.h"
#include "imaging/VellBmpCodec.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// ---- fields shared by both forms ----

QColor ColorOf(quint32 colorRef) {
  // A colour reference keeps red in the low byte, then green, then blue; the high byte is ignored.
  // Example: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
  return QColor(int(colorRef & 0xFF), int(colorRef >> 8 & 0xFF), int(colorRef >> 16 & 0xFF));
}

// Reinterprets the unsigned little-endian value as two's complement, so 0xFFFFFFFF reads as -1.
qint32 I32(TByteCursor &c) { return qint32(c.U32LE()); }
qint16 I16(TByteCursor &c) { return qint16(c.U16LE()); }

QPointF PointL(TByteCursor &c) {
  // x is read into a local first because the evaluation order of constructor arguments is
  // unspecified; reading both inside the call could swap x and y. The same holds for the other
  // multi-field readers below.
  const qint32 x = I32(c);
  return QPointF(x, I32(c));
}

QSizeF SizeL(TByteCursor &c) {
  const qint32 width = I32(c);
  return QSizeF(width, I32(c));
}

QRectF RectL(TByteCursor &c) {
  const qint32 left = I32(c);
  const qint32 top = I32(c);
  const qint32 right = I32(c);
  const qint32 bottom = I32(c);
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Copying the bits with memcpy reads the 32-bit pattern as an IEEE single-precision float without
// breaking aliasing rules.
float Float(TByteCursor &c) {
  const quint32 bits = c.U32LE();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// count points of two 32-bit or two 16-bit coordinates, x first.
QPolygonF Points(TByteCursor &c, quint32 count, bool shortForm) {
  // The byte count is formed in 64 bits so count * 8 cannot wrap, and all bytes are taken at once
  // so an impossible count is refused before reserve allocates room for count points.
  const qint64 size = qint64(count) * (shortForm ? 4 : 8);
  TByteCursor points(QByteArray(reinterpret_cast<const char *>(c.Take(size)), size), "Metafile");
  QPolygonF result;
  result.reserve(count);
  // Reads from the private copy, one x then one y per point; the short form reads signed 16-bit
  // values.
  for (quint32 i = 0; i < count; ++i) {
    const double x = shortForm ? I16(points) : I32(points);
    const double y = shortForm ? I16(points) : I32(points);
    result.append(QPointF(x, y));
  }
  return result;
}

// Polygons whose point counts precede their points.
QList<QPolygonF> Polygons(TByteCursor &c, const QList<quint32> &counts, bool shortForm) {
  // The points of all polygons lie back to back, consumed in the order of counts.
  QList<QPolygonF> polygons;
  for (quint32 count : counts)
    polygons.append(Points(c, count, shortForm));
  return polygons;
}

// Bytes [offset, offset + size) of a record, when they lie inside it.
std::optional<QByteArray> Part(const QByteArray &record, quint32 offset, quint32 size) {
  // The sum is formed in 64 bits so a huge offset cannot wrap: offset 0xFFFFFFF0 with size 0x20
  // would wrap to 0x10 in 32 bits and pass. A size of 0 at the record's end yields an empty array,
  // not nullopt.
  if (qint64(offset) + size > record.size())
    return std::nullopt;
  return record.mid(offset, size);
}

// Whether the DIB whose header is given stores its rows bottom-up.
bool BottomUp(const QByteArray &header) {
  // The first field of a DIB header is its size; a 12-byte header has an unsigned height and so
  // always stores rows bottom-up.
  TByteCursor c(header, "DIB");
  if (c.U32LE() == 12)
    return true;
  // In the larger headers the signed height sits at byte 8: positive means bottom-up, negative
  // top-down.
  c.Seek(8);
  return I32(c) > 0;
}

// The source rectangle of a DIB counted from its top row.
QRectF SourceFromTop(const QImage &image, const QByteArray &header, QRectF src) {
  // Example: image height 100, src top 10 and height 20 in a bottom-up DIB give top 100 - 10 - 20
  // = 70.
  if (BottomUp(header))
    src.moveTop(image.height() - src.top() - src.height());
  return src;
}

// ---- enhanced metafiles ----

struct TEmfBitmap {
  QImage Image;
  QByteArray Header;
  QByteArray Bits;
};

// Both the header and the bits must lie inside the record and the header must be at least 12
// bytes, the smallest DIB header; otherwise, or when the codec fails, callers get nullopt and draw
// nothing.
std::optional<TEmfBitmap> EmfBitmap(const QByteArray &record, quint32 offBmi, quint32 cbBmi, quint32 offBits,
                                    quint32 cbBits) {
  const auto header = Part(record, offBmi, cbBmi);
  const auto bits = Part(record, offBits, cbBits);
  if (!header || !bits || cbBmi < 12)
    return std::nullopt;
  TBmpPicture picture;
  QString error;
  if (!TVellBmpCodec::DecodeDib({*header, *bits}, picture, error))
    return std::nullopt;
  return TEmfBitmap{picture.Pixels, *header, *bits};
}

// A 32-bit DIB whose fourth byte is premultiplied alpha, as alpha blending
// reads it, taken from the bits themselves (the BMP codec keeps no fourth
// byte of a plain 32-bit DIB); other DIBs as the codec reads them.
QImage WithAlpha(const TEmfBitmap &bitmap) {
  // Headers shorter than 40 bytes have no compression field, so the codec's image is kept.
  TByteCursor c(bitmap.Header, "DIB");
  if (c.U32LE() < 40)
    return bitmap.Image;
  // Byte 14 holds the 16-bit bit count and byte 16 the 32-bit compression; only 32 bits with
  // compression 0 and enough bytes for every pixel take the alpha path.
  c.Seek(14);
  const int width = bitmap.Image.width(), height = bitmap.Image.height();
  if (c.U16LE() != 32 || c.U32LE() != 0 || bitmap.Bits.size() < qsizetype(width) * height * 4)
    return bitmap.Image;
  // Rows of a 32-bit DIB need no padding; its bytes B, G, R, A are ARGB32's in memory.
  const QImage alpha(reinterpret_cast<const uchar *>(bitmap.Bits.constData()), width, height, width * 4,
                     QImage::Format_ARGB32_Premultiplied);
  // The QImage above borrows bitmap.Bits; mirrored() and copy() both return a deep copy, so the
  // result outlives the record, and mirroring turns a bottom-up DIB top-down.
  return BottomUp(bitmap.Header) ? alpha.mirrored() : alpha.copy();
}

// Style, then the width's first value; the 32-bit value after it is skipped, then the colour.
TGdiPen EmfLogPen(TByteCursor &c) {
  TGdiPen pen;
  pen.Style = c.U32LE();
  pen.Width = I32(c);
  c.Skip(4);
  pen.Color = ColorOf(c.U32LE());
  return pen;
}

// The index has already been read by EmfCreateObject; seeking to 28 jumps past it and four more
// 32-bit fields to the pen style.
TGdiPen EmfExtPen(TByteCursor &c) {
  TGdiPen pen;
  c.Seek(28);
  pen.Style = c.U32LE();
  pen.Width = c.U32LE();
  const quint32 brushStyle = c.U32LE();
  pen.Color = ColorOf(c.U32LE());
  // Skips the 32-bit field between the colour and the dash count; each dash entry is a 32-bit
  // length.
  c.Skip(4);
  const quint32 entries = c.U32LE();
  for (quint32 i = 0; i < entries; ++i)
    pen.Dashes.append(c.U32LE());
  if ((pen.Style & 0x10000) == 0)
    pen.Width = 0; // cosmetic
  // A pen whose brush style is 1 (null, as TGdiBrush numbers styles) gets style 5 in its low four
  // bits while its cap and join bits stay.
  if (brushStyle == 1)
    pen.Style = (pen.Style & ~0x0Fu) | 5;
  return pen;
}

// Reads height, skips width, escapement, skips orientation, weight, three flag bytes and five more
// bytes, then up to 32 UTF-16 face units stopping at the first null.
TGdiFont EmfFont(TByteCursor &c) {
  TGdiFont font;
  font.Height = I32(c);
  c.Skip(4);
  font.Escapement = I32(c);
  c.Skip(4);
  font.Weight = I32(c);
  font.Italic = c.U8();
  font.Underline = c.U8();
  font.StrikeOut = c.U8();
  c.Skip(5);
  for (int i = 0; i < 32; ++i) {
    const QChar ch(c.U16LE());
    if (ch.isNull())
      break;
    font.Face.append(ch);
  }
  return font;
}

// start is remembered because the rectangles begin headerSize bytes from it, and never fewer than
// 32.
QList<QRectF> RegionRects(TByteCursor &c) {
  const qint64 start = c.Position();
  const quint32 headerSize = c.U32LE();
  c.Skip(4);
  const quint32 count = c.U32LE();
  // Each rectangle needs 16 bytes, so a count above the remaining byte count can never fit and is
  // refused before any reading.
  if (count > quint32(c.Remaining()))
    c.Fail(QStringLiteral("a region holds more rectangles than its record"));
  c.Seek(start + qMax<quint32>(headerSize, 32));
  QList<QRectF> rects;
  // Each rectangle is two corner points, top-left then bottom-right, read as 32-bit pairs.
  const QPolygonF corners = Points(c, count * 2, false);
  for (qsizetype i = 0; i + 1 < corners.size(); i += 2)
    rects.append(QRectF(corners[i], corners[i + 1]));
  return rects;
}

void EmfText(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &emr) {
  const QByteArray &record = emr.Bytes;
  const bool wide = emr.Type == EmfRecord::TextOutW;
  // Field 36 follows the bounds and three more 32-bit fields; the reference point comes next.
  c.Seek(36);
  const QPointF reference = PointL(c);
  const quint32 count = c.U32LE();
  const quint32 offString = c.U32LE();
  const quint32 options = c.U32LE();
  QRectF rect;
  // The rectangle is present only when bit 0x100 of options is clear; otherwise offDx follows
  // options directly.
  if (!(options & 0x100))
    rect = RectL(c);
  const quint32 offDx = c.U32LE();
  // A count larger than the whole record could never fit its string, so such a record draws
  // nothing.
  if (count > quint32(record.size()))
    return;
  // Offsets count from the record's start; a wide string takes 2 bytes per character, so count 3
  // wide needs 6 bytes.
  const auto string = Part(record, offString, count * (wide ? 2 : 1));
  if (!string)
    return;
  QString text;
  if (wide) {
    TByteCursor chars(*string, "EMF");
    for (quint32 i = 0; i < count; ++i)
      text.append(QChar(chars.U16LE()));
  } else {
    text = QString::fromLatin1(*string);
  }
  QList<double> dx;
  // With bit 0x2000 each spacing entry is two 32-bit values and only the first is used as the
  // advance.
  const bool pairs = options & 0x2000;
  // A zero offset or a spacing array outside the record leaves dx empty, and TextOut then spaces
  // the text itself.
  if (const auto spacing = offDx ? Part(record, offDx, count * (pairs ? 8 : 4)) : std::nullopt) {
    TByteCursor values(*spacing, "EMF");
    for (quint32 i = 0; i < count; ++i) {
      dx.append(I32(values));
      if (pairs)
        values.Skip(4);
    }
  }
  dc.TextOut(reference, text, dx, options, rect);
}

// Block transfers: BitBlt, StretchBlt and AlphaBlend share one layout.
void EmfBlt(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &emr) {
  const QByteArray &record = emr.Bytes;
  // Field 24 is just past the bounds; the destination origin, its size, the raster operation and
  // the source origin follow in that order.
  c.Seek(24);
  const QPointF destOrigin = PointL(c);
  const QRectF dest(destOrigin, SizeL(c));
  const quint32 rop = c.U32LE();
  const QPointF srcOrigin = PointL(c);
  // Jumps over the fields between the source origin and the bitmap description, then skips one
  // more 32-bit field.
  c.Seek(80);
  c.Skip(4);
  const quint32 offBmi = c.U32LE();
  const quint32 cbBmi = c.U32LE();
  const quint32 offBits = c.U32LE();
  const quint32 cbBits = c.U32LE();
  // BitBlt carries no source size, so the source is taken as large as the destination.
  QSizeF srcSize = dest.size();
  if (emr.Type != EmfRecord::BitBlt)
    srcSize = SizeL(c);
  // A record with no bitmap header is a pattern blit of the destination.
  if (cbBmi == 0) {
    dc.PatBlt(dest, rop);
    return;
  }
  const auto bitmap = EmfBitmap(record, offBmi, cbBmi, offBits, cbBits);
  if (!bitmap)
    return;
  if (emr.Type == EmfRecord::AlphaBlend) {
    // The third byte of the blend word scales opacity: 128 gives about 0.5. Bit 24 chooses
    // per-pixel alpha read by WithAlpha; the raster operation passed on is 0.
    const double opacity = (rop >> 16 & 0xFF) / 255.0;
    dc.StretchBlt(dest, rop >> 24 & 1 ? WithAlpha(*bitmap) : bitmap->Image, QRectF(srcOrigin, srcSize), 0, opacity);
  } else {
    dc.StretchBlt(dest, bitmap->Image, QRectF(srcOrigin, srcSize), rop);
  }
}

void EmfStretchDIBits(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &emr) {
  const QByteArray &record = emr.Bytes;
  // Unlike EmfBlt, the destination size comes last, after the skipped 32-bit field and the raster
  // operation, and the source rectangle is turned to count from the top row.
  c.Seek(24);
  const QPointF destOrigin = PointL(c);
  const QPointF srcOrigin = PointL(c);
  const QSizeF srcSize = SizeL(c);
  const quint32 offBmi = c.U32LE();
  const quint32 cbBmi = c.U32LE();
  const quint32 offBits = c.U32LE();
  const quint32 cbBits = c.U32LE();
  c.Skip(4);
  const quint32 rop = c.U32LE();
  const QSizeF destSize = SizeL(c);
  if (const auto bitmap = EmfBitmap(record, offBmi, cbBmi, offBits, cbBits))
    dc.StretchBlt(QRectF(destOrigin, destSize), bitmap->Image,
                  SourceFromTop(bitmap->Image, bitmap->Header, QRectF(srcOrigin, srcSize)), rop);
}

void EmfSetDIBitsToDevice(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &emr) {
  const QByteArray &record = emr.Bytes;
  c.Seek(24);
  const QPointF destOrigin = PointL(c);
  const QPointF srcOrigin = PointL(c);
  // One size serves both source and destination, so the bitmap is copied without stretching.
  const QSizeF size = SizeL(c);
  const quint32 offBmi = c.U32LE();
  const quint32 cbBmi = c.U32LE();
  const quint32 offBits = c.U32LE();
  const quint32 cbBits = c.U32LE();
  if (const auto bitmap = EmfBitmap(record, offBmi, cbBmi, offBits, cbBits))
    dc.StretchBlt(QRectF(destOrigin, size), bitmap->Image,
                  SourceFromTop(bitmap->Image, bitmap->Header, QRectF(srcOrigin, size)), 0x00CC0020);
}

void EmfCreateDibBrush(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &emr) {
  const QByteArray &record = emr.Bytes;
  // The brush index comes first, then a skipped 32-bit field, then the bitmap's offsets and sizes.
  const quint32 index = c.U32LE();
  c.Skip(4);
  const quint32 offBmi = c.U32LE();
  const quint32 cbBmi = c.U32LE();
  const quint32 offBits = c.U32LE();
  const quint32 cbBits = c.U32LE();
  TGdiBrush brush;
  brush.Style = 5;
  // A bitmap that fails to decode leaves Pattern empty, but the brush is still created so the
  // index stays taken.
  if (const auto bitmap = EmfBitmap(record, offBmi, cbBmi, offBits, cbBits))
    brush.Pattern = bitmap->Image;
  dc.CreateObject(index, brush);
}

QList<quint32> Counts(TByteCursor &c, quint32 count) {
  // Taking and seeking back checks the whole array against the record before the list grows to
  // count entries.
  c.Take(qint64(count) * 4); // refuses counts the record cannot hold
  c.Seek(c.Position() - qint64(count) * 4);
  QList<quint32> counts;
  for (quint32 i = 0; i < count; ++i)
    counts.append(c.U32LE());
  return counts;
}

// A record's player: the device context, the record's fields from the first
// one after the type and size on, and the whole record.
using TRecordPlayer = void (*)(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record);
// The parameter types of the small players written in the tables.
using P = TMetafileDC &;
using C = TByteCursor &;
using R = const TMetaRecord &;

// Plays each record with the player of its type, its fields read from
// fieldsStart on; records of other types and damaged records are skipped.
void PlayRecords(const QList<TMetaRecord> &records, const QHash<quint32, TRecordPlayer> &players,
                 const char *form, qint64 fieldsStart, TMetafileDC &dc) {
  // Records keep playing after a failed one; any device-context state a player changed before
  // throwing stays changed.
  for (const TMetaRecord &record : records) {
    // value() returns a null pointer for types without a player, such as headers or end records.
    const TRecordPlayer player = players.value(record.Type);
    if (!player)
      continue;
    try {
      // Each record gets its own cursor over its bytes; fieldsStart is 8 for enhanced records
      // (type and size) and 6 for Windows ones.
      TByteCursor c(record.Bytes, form);
      c.Seek(fieldsStart);
      player(dc, c, record);
    } catch (const EPicCodecError &) {
      // a damaged record is skipped
    }
  }
}

// ---- enhanced metafile records ----

// POLYBEZIER, POLYGON, POLYLINE, POLYBEZIERTO, POLYLINETO and their 16-bit forms.
void EmfPolyPoints(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // Relies on the 16-bit types being numbered after the 32-bit ones in the same order, so
  // subtracting the distance maps PolyBezier16 to PolyBezier and so on.
  const bool shortForm = record.Type >= EmfRecord::PolyBezier16;
  // Skips the bounds rectangle before the point count.
  c.Skip(16);
  const QPolygonF points = Points(c, c.U32LE(), shortForm);
  switch (shortForm ? record.Type - (EmfRecord::PolyBezier16 - EmfRecord::PolyBezier) : record.Type) {
  case EmfRecord::PolyBezier:
    return dc.PolyBezier(points);
  case EmfRecord::Polygon:
    return dc.Polygon(points);
  case EmfRecord::Polyline:
    return dc.Polyline(points);
  case EmfRecord::PolyBezierTo:
    return dc.PolyBezierTo(points);
  // PolylineTo and PolylineTo16 are the only types left to reach here.
  default:
    return dc.PolylineTo(points);
  }
}

// POLYPOLYLINE, POLYPOLYGON and their 16-bit forms.
void EmfPolyPolys(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  const bool shortForm = record.Type >= EmfRecord::PolyPolyline16;
  // After the bounds come the polygon count and a total point count, which is skipped because each
  // polygon's own count is read.
  c.Skip(16);
  const quint32 polygons = c.U32LE();
  c.Skip(4);
  const QList<QPolygonF> figures = Polygons(c, Counts(c, polygons), shortForm);
  if (record.Type == EmfRecord::PolyPolyline || record.Type == EmfRecord::PolyPolyline16)
    return dc.PolyPolyline(figures);
  return dc.PolyPolygon(figures);
}

void EmfScaleExt(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // Declarators in one declaration are initialised in order, so the fields are read as xNum,
  // xDenom, yNum, yDenom; the Windows form stores them reversed.
  const double xNum = I32(c), xDenom = I32(c), yNum = I32(c), yDenom = I32(c);
  if (record.Type == EmfRecord::ScaleViewportExt)
    return dc.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
  return dc.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
}

void EmfTransform(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // Six floats in the order of QTransform's constructor: m11, m12, m21, m22, dx, dy.
  const double m11 = Float(c), m12 = Float(c), m21 = Float(c), m22 = Float(c), dx = Float(c), dy = Float(c);
  const QTransform transform(m11, m12, m21, m22, dx, dy);
  if (record.Type == EmfRecord::SetWorldTransform)
    return dc.SetWorldTransform(transform);
  // The modify mode follows the matrix; its values are those listed at ModifyWorldTransform.
  return dc.ModifyWorldTransform(transform, c.U32LE());
}

void EmfCreateBrush(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &) {
  const quint32 index = c.U32LE();
  TGdiBrush brush;
  brush.Style = c.U32LE();
  brush.Color = ColorOf(c.U32LE());
  brush.Hatch = c.U32LE();
  dc.CreateObject(index, brush);
}

void EmfAngleArc(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &) {
  const QPointF center = PointL(c);
  // The radius is unsigned; start and sweep are floats in degrees, start read into a local to keep
  // field order.
  const double radius = c.U32LE();
  const double start = Float(c);
  dc.AngleArc(center, radius, start, Float(c));
}

// ARC, CHORD, PIE and ARCTO.
void EmfArc(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  const QRectF box = RectL(c);
  const QPointF start = PointL(c);
  const QPointF end = PointL(c);
  // Indexing by type minus Arc requires Arc, Chord and Pie to be numbered consecutively in that
  // order; ArcTo is handled apart.
  static constexpr TArcKind kinds[] = {TArcKind::Arc, TArcKind::Chord, TArcKind::Pie};
  dc.Arc(box, start, end, record.Type == EmfRecord::ArcTo ? TArcKind::ArcTo : kinds[record.Type - EmfRecord::Arc]);
}

// FILLRGN with its brush, PAINTRGN with the selected one.
void EmfFillRegion(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // Skips the bounds and the region's data size; FillRegion then names its brush, while
  // PaintRegion passes nullopt for the selected one.
  c.Skip(16 + 4);
  std::optional<quint32> brush;
  if (record.Type == EmfRecord::FillRegion)
    brush = c.U32LE();
  dc.FillRegion(RegionRects(c), brush);
}

void EmfSelectClipRegion(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &) {
  const quint32 size = c.U32LE();
  const quint32 mode = c.U32LE();
  // A zero data size gives an empty rectangle list without reading a region.
  dc.SelectClipRegion(size ? RegionRects(c) : QList<QRectF>{}, mode);
}

// The reader is a template argument so each instance is a plain function that fits TRecordPlayer;
// the index is read before Read parses the object.
template <typename Object, Object (*Read)(TByteCursor &)>
void EmfCreateObject(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &) {
  const quint32 index = c.U32LE();
  dc.CreateObject(index, Read(c));
}

const QHash<quint32, TRecordPlayer> &EmfPlayers() {
  using namespace EmfRecord;
  // Built once on first use; the captureless lambdas convert to TRecordPlayer function pointers.
  static const QHash<quint32, TRecordPlayer> players{
      {PolyBezier, EmfPolyPoints}, {Polygon, EmfPolyPoints}, {Polyline, EmfPolyPoints},
      {PolyBezierTo, EmfPolyPoints}, {PolylineTo, EmfPolyPoints}, {PolyBezier16, EmfPolyPoints},
      {Polygon16, EmfPolyPoints}, {Polyline16, EmfPolyPoints}, {PolyBezierTo16, EmfPolyPoints},
      {PolylineTo16, EmfPolyPoints}, {PolyPolyline, EmfPolyPolys}, {PolyPolygon, EmfPolyPolys},
      {PolyPolyline16, EmfPolyPolys}, {PolyPolygon16, EmfPolyPolys},
      {SetWindowExt, [](P dc, C c, R) { dc.SetWindowExt(SizeL(c)); }},
      {SetWindowOrg, [](P dc, C c, R) { dc.SetWindowOrg(PointL(c)); }},
      {SetViewportExt, [](P dc, C c, R) { dc.SetViewportExt(SizeL(c)); }},
      {SetViewportOrg, [](P dc, C c, R) { dc.SetViewportOrg(PointL(c)); }},
      {SetPixel,
       [](P dc, C c, R) {
         const QPointF at = PointL(c);
         dc.SetPixel(at, ColorOf(c.U32LE()));
       }},
      {SetMapMode, [](P dc, C c, R) { dc.SetMapMode(c.U32LE()); }},
      {SetBkMode, [](P dc, C c, R) { dc.SetBkMode(c.U32LE()); }},
      {SetPolyFillMode, [](P dc, C c, R) { dc.SetPolyFillMode(c.U32LE()); }},
      {SetTextAlign, [](P dc, C c, R) { dc.SetTextAlign(c.U32LE()); }},
      {SetTextColor, [](P dc, C c, R) { dc.SetTextColor(ColorOf(c.U32LE())); }},
      {SetBkColor, [](P dc, C c, R) { dc.SetBkColor(ColorOf(c.U32LE())); }},
      {MoveTo, [](P dc, C c, R) { dc.MoveTo(PointL(c)); }},
      {ExcludeClipRect, [](P dc, C c, R) { dc.ExcludeClipRect(RectL(c)); }},
      {IntersectClipRect, [](P dc, C c, R) { dc.IntersectClipRect(RectL(c)); }},
      {ScaleViewportExt, EmfScaleExt}, {ScaleWindowExt, EmfScaleExt},
      {SaveDC, [](P dc, C, R) { dc.SaveDC(); }},
      {RestoreDC, [](P dc, C c, R) { dc.RestoreDC(I32(c)); }},
      {SetWorldTransform, EmfTransform}, {ModifyWorldTransform, EmfTransform},
      {SelectObject, [](P dc, C c, R) { dc.SelectObject(c.U32LE()); }},
      {CreatePen, EmfCreateObject<TGdiPen, EmfLogPen>}, {CreateBrush, EmfCreateBrush},
      {DeleteObject, [](P dc, C c, R) { dc.DeleteObject(c.U32LE()); }},
      {AngleArc, EmfAngleArc},
      {Ellipse, [](P dc, C c, R) { dc.Ellipse(RectL(c)); }},
      {Rectangle, [](P dc, C c, R) { dc.Rectangle(RectL(c)); }},
      {RoundRect,
       [](P dc, C c, R) {
         const QRectF rect = RectL(c);
         dc.RoundRect(rect, SizeL(c));
       }},
      {Arc, EmfArc}, {Chord, EmfArc}, {Pie, EmfArc}, {ArcTo, EmfArc},
      {LineTo, [](P dc, C c, R) { dc.LineTo(PointL(c)); }},
      {SetArcDirection, [](P dc, C c, R) { dc.SetArcDirection(c.U32LE()); }},
      {BeginPath, [](P dc, C, R) { dc.BeginPath(); }},
      {EndPath, [](P dc, C, R) { dc.EndPath(); }},
      {CloseFigure, [](P dc, C, R) { dc.CloseFigure(); }},
      {FillPath, [](P dc, C, R) { dc.FillPath(); }},
      {StrokeAndFillPath, [](P dc, C, R) { dc.StrokeAndFillPath(); }},
      {StrokePath, [](P dc, C, R) { dc.StrokePath(); }},
      {SelectClipPath, [](P dc, C c, R) { dc.SelectClipPath(c.U32LE()); }},
      {AbortPath, [](P dc, C, R) { dc.AbortPath(); }},
      {FillRegion, EmfFillRegion}, {PaintRegion, EmfFillRegion}, {SelectClipRegion, EmfSelectClipRegion},
      {BitBlt, EmfBlt}, {StretchBlt, EmfBlt}, {AlphaBlend, EmfBlt},
      {SetDIBitsToDevice, EmfSetDIBitsToDevice}, {StretchDIBits, EmfStretchDIBits},
      {CreateFont, EmfCreateObject<TGdiFont, EmfFont>},
      {TextOutA, EmfText}, {TextOutW, EmfText},
      {CreateMonoBrush, EmfCreateDibBrush}, {CreateDibBrush, EmfCreateDibBrush},
      {ExtCreatePen, EmfCreateObject<TGdiPen, EmfExtPen>},
  };
  return players;
}

// A frame edge in 0.01 mm as reference-device pixels; an edge within the
// frame's rounding of a whole pixel is that pixel, so that a picture recorded
// at whole pixels plays back at whole pixels.
double FrameEdge(qint32 hundredthsMm, double pixelsPerMm) {
  // Example: at 96/25.4 ≈ 3.7795 pixels per mm, 2646 hundredths give 100.006 pixels, within 3.7795
  // / 200 ≈ 0.019 of 100, so 100 is used.
  const double pixels = hundredthsMm * pixelsPerMm / 100;
  const double whole = std::round(pixels);
  return std::abs(pixels - whole) <= pixelsPerMm / 200 ? whole : pixels;
}

void PlayEnhanced(const TMetafileHeader &header, const QList<TMetaRecord> &records, QPainter &painter,
                  const QRectF &dest) {
  // Without a usable reference-device size in the header, 96 pixels per inch are assumed.
  double perMmX = 96 / 25.4;
  double perMmY = 96 / 25.4;
  if (header.DeviceMillimeters.width() > 0 && header.DeviceMillimeters.height() > 0 &&
      header.DevicePixels.width() > 0 && header.DevicePixels.height() > 0) {
    perMmX = double(header.DevicePixels.width()) / header.DeviceMillimeters.width();
    perMmY = double(header.DevicePixels.height()) / header.DeviceMillimeters.height();
  }
  const QRect &f = header.Frame;
  const QRectF frame(QPointF(FrameEdge(f.left(), perMmX), FrameEdge(f.top(), perMmY)),
                     QPointF(FrameEdge(f.right(), perMmX), FrameEdge(f.bottom(), perMmY)));
  // An empty or inverted frame draws nothing and also avoids dividing by zero below.
  if (frame.width() <= 0 || frame.height() <= 0)
    return;
  // Qt applies the left factor first: shift the frame's corner to the origin, scale onto dest,
  // then move to dest. Example: frame (10, 10, 100×50) into dest (0, 0, 200×100) maps (60, 35) to
  // (50, 25), then (100, 50).
  const QTransform device = QTransform::fromTranslate(-frame.left(), -frame.top()) *
                            QTransform::fromScale(dest.width() / frame.width(), dest.height() / frame.height()) *
                            QTransform::fromTranslate(dest.left(), dest.top());
  TMetafileDC dc(painter, device);
  dc.SetDeviceResolution(perMmX, perMmY);
  PlayRecords(records, EmfPlayers(), "EMF", 8, dc);
}

// ---- Windows metafiles ----

// The bitmap of a WMF record from offset on.
std::optional<QImage> WmfBitmap(const QByteArray &record, qint64 offset, QByteArray *header = nullptr) {
  // Everything from offset to the record's end is treated as a packed DIB: header, colour table
  // and bits together.
  const QByteArray dib = record.mid(offset);
  // The first 40 bytes are kept so callers can tell, through BottomUp, which way the rows run.
  if (header)
    *header = dib.left(40);
  TBmpPicture picture;
  QString error;
  if (!TVellBmpCodec::DecodePackedDib(dib, picture, error))
    return std::nullopt;
  return picture.Pixels;
}

QRectF WmfRect(TByteCursor &c) {
  // Windows records store parameters in reverse: bottom, right, top, left.
  const qint16 bottom = I16(c);
  const qint16 right = I16(c);
  const qint16 top = I16(c);
  const qint16 left = I16(c);
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPointF WmfPoint(TByteCursor &c) {
  // y comes before x in the record.
  const qint16 y = I16(c);
  return QPointF(I16(c), y);
}

QSizeF WmfSize(TByteCursor &c) {
  const qint16 height = I16(c);
  return QSizeF(I16(c), height);
}

TGdiFont WmfFont(TByteCursor &c) {
  TGdiFont font;
  // The same layout as EmfFont with 16-bit numbers; the face is bytes up to 32, a NUL or the
  // record's end, read as Latin-1.
  font.Height = I16(c);
  c.Skip(2);
  font.Escapement = I16(c);
  c.Skip(2);
  font.Weight = I16(c);
  font.Italic = c.U8();
  font.Underline = c.U8();
  font.StrikeOut = c.U8();
  c.Skip(5);
  QByteArray face;
  while (!c.AtEnd() && face.size() < 32) {
    const char ch = char(c.U8());
    if (ch == 0)
      break;
    face.append(ch);
  }
  font.Face = QString::fromLatin1(face);
  return font;
}

void WmfText(TMetafileDC &dc, TByteCursor &c, bool extended) {
  QPointF at;
  quint16 length = 0;
  quint16 options = 0;
  QRectF rect;
  if (extended) {
    at = WmfPoint(c);
    length = c.U16LE();
    options = c.U16LE();
    // The rectangle is present only when an opaque or clipped option is set, and unlike WmfRect it
    // is stored left, top, right, bottom.
    if (options & (TextOptionOpaque | TextOptionClipped)) {
      const qint16 left = I16(c), top = I16(c), right = I16(c), bottom = I16(c);
      rect = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
  } else {
    length = c.U16LE();
  }
  const QString text = QString::fromLatin1(reinterpret_cast<const char *>(c.Take(length)), length);
  // The string is padded to a whole 16-bit word, so an odd length skips one byte.
  c.Skip(length % 2);
  QList<double> dx;
  // Plain TextOut stores its point after the string; ExtTextOut reads spacing only when two bytes
  // per character remain, otherwise dx stays empty.
  if (!extended)
    at = WmfPoint(c);
  else if (c.Remaining() >= qint64(length) * 2)
    for (quint16 i = 0; i < length; ++i)
      dx.append(I16(c));
  dc.TextOut(at, text, dx, options, rect);
}

// DIBSTRETCHBLT, DIBBITBLT and STRETCHDIB: the raster operation, source and
// destination, then the bitmap; without a bitmap a pattern blit.
void WmfBlt(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // A record whose length in 16-bit words equals its type's high byte plus the three words of size
  // and type has no bitmap. Example: high byte 9 means 12 words, 24 bytes, for the bitmapless
  // form.
  const bool withBitmap = record.Bytes.size() / 2 != qsizetype(record.Type >> 8) + 3;
  const quint32 rop = c.U32LE();
  if (record.Type == WmfRecord::StretchDib)
    c.Skip(2); // colour usage
  QSizeF srcSize;
  if (record.Type != WmfRecord::DibBitBlt)
    srcSize = WmfSize(c);
  const QPointF srcOrigin = WmfPoint(c);
  // The bitmapless form has one extra word between the source origin and the destination size.
  if (!withBitmap)
    c.Skip(2);
  const QSizeF destSize = WmfSize(c);
  const QPointF destOrigin = WmfPoint(c);
  const QRectF dest(destOrigin, destSize);
  if (record.Type == WmfRecord::DibBitBlt)
    srcSize = destSize;
  if (!withBitmap)
    return dc.PatBlt(dest, rop);
  QByteArray header;
  if (const auto image = WmfBitmap(record.Bytes, c.Position(), &header)) {
    const QRectF src(srcOrigin, srcSize);
    // Only StretchDib turns its source rectangle to count from the top row; the other two pass it
    // as stored.
    dc.StretchBlt(dest, *image, record.Type == WmfRecord::StretchDib ? SourceFromTop(*image, header, src) : src, rop);
  }
}

void WmfSetDIBToDevice(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // After the skipped words the source origin, the shared size and the destination origin follow,
  // each y first.
  c.Skip(6); // colour usage, scan count, start scan
  const QPointF srcOrigin = WmfPoint(c);
  const QSizeF size = WmfSize(c);
  const QPointF destOrigin = WmfPoint(c);
  QByteArray header;
  if (const auto image = WmfBitmap(record.Bytes, c.Position(), &header))
    dc.StretchBlt(QRectF(destOrigin, size), *image, SourceFromTop(*image, header, QRectF(srcOrigin, size)),
                  0x00CC0020);
}

// ARC, PIE and CHORD.
void WmfArc(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // The end point precedes the start point, and the bounding rectangle comes last.
  const QPointF end = WmfPoint(c);
  const QPointF start = WmfPoint(c);
  const TArcKind kind = record.Type == WmfRecord::Arc   ? TArcKind::Arc
                        : record.Type == WmfRecord::Pie ? TArcKind::Pie
                                                        : TArcKind::Chord;
  dc.Arc(WmfRect(c), start, end, kind);
}

void WmfPolyPoints(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // A 16-bit point count, then points of 16-bit x and y.
  const QPolygonF points = Points(c, c.U16LE(), true);
  if (record.Type == WmfRecord::Polygon)
    return dc.Polygon(points);
  dc.Polyline(points);
}

void WmfPolyPolygon(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &) {
  // All polygon counts come before any points.
  const quint16 polygons = c.U16LE();
  QList<quint32> counts;
  for (quint16 i = 0; i < polygons; ++i)
    counts.append(c.U16LE());
  dc.PolyPolygon(Polygons(c, counts, true));
}

void WmfCreatePen(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &) {
  TGdiPen pen;
  // Style, width's first value, a skipped word, then the colour; the pen takes the lowest free
  // object index.
  pen.Style = c.U16LE();
  pen.Width = I16(c);
  c.Skip(2);
  pen.Color = ColorOf(c.U32LE());
  dc.CreateObjectAtFreeIndex(pen);
}

void WmfCreateBrush(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &) {
  TGdiBrush brush;
  brush.Style = c.U16LE();
  brush.Color = ColorOf(c.U32LE());
  brush.Hatch = c.U16LE();
  dc.CreateObjectAtFreeIndex(brush);
}

void WmfCreateDibBrush(TMetafileDC &dc, TByteCursor &c, const TMetaRecord &record) {
  // Skips the brush style and colour-usage words; the packed DIB follows.
  c.Skip(4);
  TGdiBrush brush;
  brush.Style = 5;
  if (const auto image = WmfBitmap(record.Bytes, c.Position()))
    brush.Pattern = *image;
  dc.CreateObjectAtFreeIndex(brush);
}

const QHash<quint32, TRecordPlayer> &WmfPlayers() {
  using namespace WmfRecord;
  static const QHash<quint32, TRecordPlayer> players{
      {SetBkColor, [](P dc, C c, R) { dc.SetBkColor(ColorOf(c.U32LE())); }},
      {SetBkMode, [](P dc, C c, R) { dc.SetBkMode(c.U16LE()); }},
      {SetMapMode, [](P dc, C c, R) { dc.SetMapMode(c.U16LE()); }},
      {SetPolyFillMode, [](P dc, C c, R) { dc.SetPolyFillMode(c.U16LE()); }},
      {SetTextAlign, [](P dc, C c, R) { dc.SetTextAlign(c.U16LE()); }},
      {SetTextColor, [](P dc, C c, R) { dc.SetTextColor(ColorOf(c.U32LE())); }},
      {SetWindowOrg, [](P dc, C c, R) { dc.SetWindowOrg(WmfPoint(c)); }},
      {SetWindowExt, [](P dc, C c, R) { dc.SetWindowExt(WmfSize(c)); }},
      {OffsetWindowOrg, [](P dc, C c, R) { dc.OffsetWindowOrg(WmfPoint(c)); }},
      {ScaleWindowExt,
       [](P dc, C c, R) {
         // The factors are stored in reverse order: y denominator first, x numerator last.
         const double yDenom = I16(c), yNum = I16(c), xDenom = I16(c), xNum = I16(c);
         dc.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
       }},
      {LineTo, [](P dc, C c, R) { dc.LineTo(WmfPoint(c)); }},
      {MoveTo, [](P dc, C c, R) { dc.MoveTo(WmfPoint(c)); }},
      {ExcludeClipRect, [](P dc, C c, R) { dc.ExcludeClipRect(WmfRect(c)); }},
      {IntersectClipRect, [](P dc, C c, R) { dc.IntersectClipRect(WmfRect(c)); }},
      {Arc, WmfArc}, {Pie, WmfArc}, {Chord, WmfArc},
      {Ellipse, [](P dc, C c, R) { dc.Ellipse(WmfRect(c)); }},
      {Rectangle, [](P dc, C c, R) { dc.Rectangle(WmfRect(c)); }},
      {RoundRect,
       [](P dc, C c, R) {
         // The corner size precedes the rectangle.
         const QSizeF corner = WmfSize(c);
         dc.RoundRect(WmfRect(c), corner);
       }},
      {PatBlt,
       [](P dc, C c, R) {
         // Raster operation, then size (height first), then origin (y first).
         const quint32 rop = c.U32LE();
         const QSizeF size = WmfSize(c);
         dc.PatBlt(QRectF(WmfPoint(c), size), rop);
       }},
      {SaveDC, [](P dc, C, R) { dc.SaveDC(); }},
      {RestoreDC, [](P dc, C c, R) { dc.RestoreDC(I16(c)); }},
      {SetPixel,
       [](P dc, C c, R) {
         // The colour precedes the point.
         const QColor color = ColorOf(c.U32LE());
         dc.SetPixel(WmfPoint(c), color);
       }},
      {TextOut, [](P dc, C c, R) { WmfText(dc, c, false); }},
      {ExtTextOut, [](P dc, C c, R) { WmfText(dc, c, true); }},
      {Polygon, WmfPolyPoints}, {Polyline, WmfPolyPoints}, {PolyPolygon, WmfPolyPolygon},
      {SelectObject, [](P dc, C c, R) { dc.SelectObject(c.U16LE()); }},
      {DeleteObject, [](P dc, C c, R) { dc.DeleteObject(c.U16LE()); }},
      {CreatePen, WmfCreatePen}, {CreateBrush, WmfCreateBrush},
      {CreateFont, [](P dc, C c, R) { dc.CreateObjectAtFreeIndex(WmfFont(c)); }},
      {DibCreatePatternBrush, WmfCreateDibBrush},
      // palettes, regions and old bitmap brushes take an entry too
      {CreatePalette, [](P dc, C, R) { dc.CreateObjectAtFreeIndex(std::monostate{}); }},
      {CreateRegion, [](P dc, C, R) { dc.CreateObjectAtFreeIndex(std::monostate{}); }},
      {CreatePatternBrush, [](P dc, C, R) { dc.CreateObjectAtFreeIndex(std::monostate{}); }},
      {StretchDib, WmfBlt}, {DibStretchBlt, WmfBlt}, {DibBitBlt, WmfBlt},
      {SetDIBToDevice, WmfSetDIBToDevice},
  };
  return players;
}

void PlayWindows(const TMetafileHeader &header, const QList<TMetaRecord> &records, QPainter &painter,
                 const QRectF &dest) {
  // A zero width or height has no mapping and draws nothing; a negative extent is accepted and
  // mirrors.
  const QRect &box = header.Box;
  if (box.width() == 0 || box.height() == 0)
    return;
  // The box becomes a fixed window mapped onto dest, so viewport records in the file are ignored.
  TMetafileDC dc(painter, QRectF(box.left(), box.top(), box.width(), box.height()), dest);
  PlayRecords(records, WmfPlayers(), "WMF", 6, dc);
}

} // namespace

void PlayMetafile(TMetafileForm form, const TMetafileHeader &header, const QList<TMetaRecord> &records,
                  QPainter &painter, const QRectF &dest) {
  // Forms other than these two draw nothing.
  if (form == TMetafileForm::Enhanced)
    PlayEnhanced(header, records, painter, dest);
  else if (form == TMetafileForm::Windows)
    PlayWindows(header, records, painter, dest);
}
