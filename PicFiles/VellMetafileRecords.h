// What the metafile object, its player and its recorder share: records as
// the files hold them, the header fields playback needs, a builder of
// record bytes, and the record types of enhanced metafiles and functions of
// Windows metafiles that the library reads, plays and records, named once.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>

// One record exactly as the file holds it, header included: for EMF the
// 32-bit type and size, for WMF the size in 16-bit words and the function.
struct TMetaRecord {
  quint32 Type = 0;
  QByteArray Bytes;
};

// Which form the records are in.
enum class TMetafileForm { None, Enhanced, Windows };

// What playback needs of the header.
struct TMetafileHeader {
  // EMF: the inclusive bounds of what is drawn in reference-device pixels
  // ((0, 0, -1, -1) when nothing is), the picture frame in 0.01 mm and the reference device's size in
  // pixels and in millimetres.
  QRect Bounds;
  QRect Frame;
  QSize DevicePixels;
  QSize DeviceMillimeters;
  // WMF: the bounding box in logical units and the logical units per inch.
  QRect Box;
  int UnitsPerInch = 0;
  // Entries the object table needs (EMF: the highest index + 1).
  int ObjectCount = 0;
};

// Little-endian fields appended to a record under construction.
class TRecordBuilder {
public:
  TRecordBuilder &U16(quint32 value);
  TRecordBuilder &U32(quint32 value);
  TRecordBuilder &I16(qint32 value) { return U16(quint32(value)); }
  TRecordBuilder &I32(qint32 value) { return U32(quint32(value)); }
  TRecordBuilder &Float(float value);
  TRecordBuilder &Bytes(const QByteArray &bytes);
  // Zero bytes up to a multiple of 4.
  TRecordBuilder &PadTo4();
  // Stores value at an earlier offset.
  void PutU32(qsizetype offset, quint32 value);
  void PutU16(qsizetype offset, quint32 value);
  qsizetype Size() const { return FBytes.size(); }
  const QByteArray &Result() const { return FBytes; }

private:
  QByteArray FBytes;
};

// Units per inch of a pixel: sizes in pixels are counted at 96 dots per inch.
constexpr int MetafilePixelsPerInch = 96;
// Hundredths of a millimetre (the unit of an enhanced metafile's frame) in an inch.
constexpr int HundredthsMmPerInch = 2540;

// The header an EMF or WMF of width x height pixels gets when recorded.
TMetafileHeader MetafileRecordingHeader(int width, int height);

// Enhanced metafile record types (the 32-bit type that opens each record).
namespace EmfRecord {
inline constexpr quint32 Header = 1;
inline constexpr quint32 PolyBezier = 2;
inline constexpr quint32 Polygon = 3;
inline constexpr quint32 Polyline = 4;
inline constexpr quint32 PolyBezierTo = 5;
inline constexpr quint32 PolylineTo = 6;
inline constexpr quint32 PolyPolyline = 7;
inline constexpr quint32 PolyPolygon = 8;
inline constexpr quint32 SetWindowExt = 9;
inline constexpr quint32 SetWindowOrg = 10;
inline constexpr quint32 SetViewportExt = 11;
inline constexpr quint32 SetViewportOrg = 12;
inline constexpr quint32 Eof = 14;
inline constexpr quint32 SetPixel = 15;
inline constexpr quint32 SetMapMode = 17;
inline constexpr quint32 SetBkMode = 18;
inline constexpr quint32 SetPolyFillMode = 19;
inline constexpr quint32 SetTextAlign = 22;
inline constexpr quint32 SetTextColor = 24;
inline constexpr quint32 SetBkColor = 25;
inline constexpr quint32 MoveTo = 27;
inline constexpr quint32 ExcludeClipRect = 29;
inline constexpr quint32 IntersectClipRect = 30;
inline constexpr quint32 ScaleViewportExt = 31;
inline constexpr quint32 ScaleWindowExt = 32;
inline constexpr quint32 SaveDC = 33;
inline constexpr quint32 RestoreDC = 34;
inline constexpr quint32 SetWorldTransform = 35;
inline constexpr quint32 ModifyWorldTransform = 36;
inline constexpr quint32 SelectObject = 37;
inline constexpr quint32 CreatePen = 38;
inline constexpr quint32 CreateBrush = 39;
inline constexpr quint32 DeleteObject = 40;
inline constexpr quint32 AngleArc = 41;
inline constexpr quint32 Ellipse = 42;
inline constexpr quint32 Rectangle = 43;
inline constexpr quint32 RoundRect = 44;
inline constexpr quint32 Arc = 45;
inline constexpr quint32 Chord = 46;
inline constexpr quint32 Pie = 47;
inline constexpr quint32 LineTo = 54;
inline constexpr quint32 ArcTo = 55;
inline constexpr quint32 SetArcDirection = 57;
inline constexpr quint32 BeginPath = 59;
inline constexpr quint32 EndPath = 60;
inline constexpr quint32 CloseFigure = 61;
inline constexpr quint32 FillPath = 62;
inline constexpr quint32 StrokeAndFillPath = 63;
inline constexpr quint32 StrokePath = 64;
inline constexpr quint32 SelectClipPath = 67;
inline constexpr quint32 AbortPath = 68;
inline constexpr quint32 FillRegion = 71;
inline constexpr quint32 PaintRegion = 74;
inline constexpr quint32 SelectClipRegion = 75;
inline constexpr quint32 BitBlt = 76;
inline constexpr quint32 StretchBlt = 77;
inline constexpr quint32 SetDIBitsToDevice = 80;
inline constexpr quint32 StretchDIBits = 81;
inline constexpr quint32 CreateFont = 82;
inline constexpr quint32 TextOutA = 83;
inline constexpr quint32 TextOutW = 84;
inline constexpr quint32 PolyBezier16 = 85;
inline constexpr quint32 Polygon16 = 86;
inline constexpr quint32 Polyline16 = 87;
inline constexpr quint32 PolyBezierTo16 = 88;
inline constexpr quint32 PolylineTo16 = 89;
inline constexpr quint32 PolyPolyline16 = 90;
inline constexpr quint32 PolyPolygon16 = 91;
inline constexpr quint32 CreateMonoBrush = 93;
inline constexpr quint32 CreateDibBrush = 94;
inline constexpr quint32 ExtCreatePen = 95;
inline constexpr quint32 AlphaBlend = 114;
} // namespace EmfRecord

// Windows metafile functions (the 16-bit function after each record's size).
namespace WmfRecord {
inline constexpr quint32 Eof = 0x0000;
inline constexpr quint32 SaveDC = 0x001E;
inline constexpr quint32 CreatePalette = 0x00F7;
inline constexpr quint32 SetBkMode = 0x0102;
inline constexpr quint32 SetMapMode = 0x0103;
inline constexpr quint32 SetPolyFillMode = 0x0106;
inline constexpr quint32 RestoreDC = 0x0127;
inline constexpr quint32 SelectObject = 0x012D;
inline constexpr quint32 SetTextAlign = 0x012E;
inline constexpr quint32 DibCreatePatternBrush = 0x0142;
inline constexpr quint32 DeleteObject = 0x01F0;
inline constexpr quint32 CreatePatternBrush = 0x01F9;
inline constexpr quint32 SetBkColor = 0x0201;
inline constexpr quint32 SetTextColor = 0x0209;
inline constexpr quint32 SetWindowOrg = 0x020B;
inline constexpr quint32 SetWindowExt = 0x020C;
inline constexpr quint32 OffsetWindowOrg = 0x020F;
inline constexpr quint32 LineTo = 0x0213;
inline constexpr quint32 MoveTo = 0x0214;
inline constexpr quint32 CreatePen = 0x02FA;
inline constexpr quint32 CreateFont = 0x02FB;
inline constexpr quint32 CreateBrush = 0x02FC;
inline constexpr quint32 Polygon = 0x0324;
inline constexpr quint32 Polyline = 0x0325;
inline constexpr quint32 ScaleWindowExt = 0x0410;
inline constexpr quint32 ExcludeClipRect = 0x0415;
inline constexpr quint32 IntersectClipRect = 0x0416;
inline constexpr quint32 Ellipse = 0x0418;
inline constexpr quint32 Rectangle = 0x041B;
inline constexpr quint32 SetPixel = 0x041F;
inline constexpr quint32 TextOut = 0x0521;
inline constexpr quint32 PolyPolygon = 0x0538;
inline constexpr quint32 RoundRect = 0x061C;
inline constexpr quint32 PatBlt = 0x061D;
inline constexpr quint32 CreateRegion = 0x06FF;
inline constexpr quint32 Arc = 0x0817;
inline constexpr quint32 Pie = 0x081A;
inline constexpr quint32 Chord = 0x0830;
inline constexpr quint32 DibBitBlt = 0x0940;
inline constexpr quint32 ExtTextOut = 0x0A32;
inline constexpr quint32 DibStretchBlt = 0x0B41;
inline constexpr quint32 SetDIBToDevice = 0x0D33;
inline constexpr quint32 StretchDib = 0x0F43;
} // namespace WmfRecord
