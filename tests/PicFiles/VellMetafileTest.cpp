// The metafile object: reading EMF and placeable WMF files that another
// program wrote, playing them back where that program's own rendering puts
// their shapes, the records that playback carries out, and damaged input.
#include "PicFiles/ByteCursor.h"
#include "PicFiles/VellMetafile.h"
#include "imaging/VellGDIPAPI.h"
#include "tests/PicFiles/MetafileTestSupport.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// ---- metafiles built record by record ----

TMetaRecord Emf(quint32 type, const TRecordBuilder &params) {
  TRecordBuilder record;
  record.U32(type).U32(quint32(8 + params.Size())).Bytes(params.Result()).PadTo4();
  QByteArray bytes = record.Result();
  TRecordBuilder fixed;
  fixed.U32(type).U32(quint32(bytes.size()));
  bytes.replace(0, 8, fixed.Result());
  return {type, bytes};
}

TMetaRecord Wmf(quint32 function, const TRecordBuilder &params) {
  QByteArray body = params.Result();
  if (body.size() % 2)
    body.append('\0');
  TRecordBuilder record;
  record.U32(quint32(3 + body.size() / 2)).U16(function).Bytes(body);
  return {function, record.Result()};
}

// A metafile of width x height pixels whose logical units are pixels,
// written in its form and read back.
TMetafile Built(bool enhanced, int width, int height, const QList<TMetaRecord> &records) {
  TMetafile metafile;
  metafile.NewImage(width, height, ifeTrueColor);
  metafile.SetEnhanced(enhanced);
  metafile.SetRecords(enhanced ? TMetafileForm::Enhanced : TMetafileForm::Windows,
                      TMetafile::RecordingHeader(width, height), records);
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  metafile.SaveToStream(buffer);
  return LoadedMetafile(buffer.data());
}

// A bottom-up 24-bit DIB (header and bits) of one column: top, then bottom.
QByteArray ColumnDib(QRgb top, QRgb bottom) {
  TRecordBuilder dib;
  dib.U32(40).I32(1).I32(2).U16(1).U16(24).U32(0).U32(8).I32(0).I32(0).U32(0).U32(0);
  for (QRgb colour : {bottom, top})
    dib.U16(quint32(qBlue(colour) | qGreen(colour) << 8)).U16(quint32(qRed(colour)));
  return dib.Result();
}

// A bottom-up DIB (header, colour table, rows padded to 32 bits) of bits
// per pixel; rows top row first, each value a colour table index for 8 bits
// or fewer, else a colour (32 bits: with its alpha as the fourth byte).
QByteArray Dib(int bits, const QList<QRgb> &palette, const QList<QList<quint32>> &rows) {
  const int width = int(rows[0].size()), height = int(rows.size());
  const int stride = (width * bits + 31) / 32 * 4;
  TRecordBuilder dib;
  dib.U32(40).I32(width).I32(height).U16(1).U16(quint32(bits)).U32(0).U32(quint32(stride * height));
  dib.I32(0).I32(0).U32(quint32(palette.size())).U32(0);
  for (QRgb colour : palette)
    dib.U16(quint32(qBlue(colour) | qGreen(colour) << 8)).U16(quint32(qRed(colour)));
  for (qsizetype y = height - 1; y >= 0; --y) {
    QByteArray row(stride, '\0');
    for (int x = 0; x < width; ++x) {
      const quint32 value = rows[y][x];
      if (bits <= 8) {
        const int bit = x * bits;
        row[bit / 8] = char(uchar(row[bit / 8]) | value << (8 - bits - bit % 8));
      } else {
        const char bgra[] = {char(qBlue(value)), char(qGreen(value)), char(qRed(value)), char(qAlpha(value))};
        row.replace(x * bits / 8, bits / 8, QByteArray(bgra, bits / 8));
      }
    }
    dib.Bytes(row);
  }
  return dib.Result();
}

// Bytes of a DIB's header and colour table.
quint32 DibHeaderSize(const QByteArray &dib) {
  return 40 + 4 * qFromLittleEndian<quint32>(dib.constData() + 32);
}

constexpr quint32 SrcCopy = 0x00CC0020;
// The column DIB's whole area.
const QRect WholeColumn(0, 0, 1, 2);

// EMR_STRETCHDIBITS of the source rectangle of dib into (x, y, w, h).
TMetaRecord EmfStretchDIBits(int x, int y, int w, int h, const QByteArray &dib, QRect src = WholeColumn,
                             quint32 offBmiShift = 0) {
  const quint32 header = DibHeaderSize(dib);
  TRecordBuilder p;
  p.I32(0).I32(0).I32(-1).I32(-1).I32(x).I32(y).I32(src.x()).I32(src.y()).I32(src.width()).I32(src.height());
  p.U32(80 + offBmiShift).U32(header).U32(80 + header).U32(quint32(dib.size()) - header).U32(0).U32(SrcCopy);
  p.I32(w).I32(h).Bytes(dib);
  return Emf(81, p);
}

// EMR_BITBLT, EMR_STRETCHBLT (with the source size) or EMR_ALPHABLEND (with
// the blend function for the raster operation) of dib into (x, y, w, h).
TMetaRecord EmfBlt(quint32 type, int x, int y, int w, int h, const QByteArray &dib, QRect src = WholeColumn,
                   quint32 rop = SrcCopy) {
  const quint32 fixed = type == 76 ? 100 : 108;
  const quint32 header = DibHeaderSize(dib);
  TRecordBuilder p;
  p.I32(0).I32(0).I32(-1).I32(-1).I32(x).I32(y).I32(w).I32(h).U32(rop).I32(src.x()).I32(src.y());
  p.Float(1).Float(0).Float(0).Float(1).Float(0).Float(0).U32(0).U32(0);
  p.U32(fixed).U32(header).U32(fixed + header).U32(quint32(dib.size()) - header);
  if (type != 76)
    p.I32(src.width()).I32(src.height());
  p.Bytes(dib);
  return Emf(type, p);
}

TMetaRecord EmfSetDIBitsToDevice(int x, int y, const QByteArray &dib, QRect src = WholeColumn) {
  const quint32 header = DibHeaderSize(dib);
  const qint32 height = qFromLittleEndian<qint32>(dib.constData() + 8);
  TRecordBuilder p;
  p.I32(0).I32(0).I32(-1).I32(-1).I32(x).I32(y).I32(src.x()).I32(src.y()).I32(src.width()).I32(src.height());
  p.U32(76).U32(header).U32(76 + header).U32(quint32(dib.size()) - header).U32(0).U32(0).U32(quint32(height));
  p.Bytes(dib);
  return Emf(80, p);
}

TMetaRecord WmfStretchDib(int x, int y, int w, int h, const QByteArray &dib, QRect src = WholeColumn) {
  TRecordBuilder p;
  p.U32(SrcCopy).U16(0).I16(src.height()).I16(src.width()).I16(src.y()).I16(src.x());
  p.I16(h).I16(w).I16(y).I16(x).Bytes(dib);
  return Wmf(0x0F43, p);
}

TMetaRecord WmfDibStretchBlt(int x, int y, int w, int h, const QByteArray &dib, QRect src = WholeColumn) {
  TRecordBuilder p;
  p.U32(SrcCopy).I16(src.height()).I16(src.width()).I16(src.y()).I16(src.x()).I16(h).I16(w).I16(y).I16(x).Bytes(dib);
  return Wmf(0x0B41, p);
}

TMetaRecord WmfDibBitBlt(int x, int y, const QByteArray &dib, QRect src = WholeColumn) {
  TRecordBuilder p;
  p.U32(SrcCopy).I16(src.y()).I16(src.x()).I16(src.height()).I16(src.width()).I16(y).I16(x).Bytes(dib);
  return Wmf(0x0940, p);
}

TMetaRecord WmfSetDibToDev(int x, int y, const QByteArray &dib, QRect src = WholeColumn) {
  const qint32 height = qFromLittleEndian<qint32>(dib.constData() + 8);
  TRecordBuilder p;
  p.U16(0).U16(quint32(height)).U16(0).I16(src.y()).I16(src.x()).I16(src.height()).I16(src.width()).I16(y).I16(x);
  p.Bytes(dib);
  return Wmf(0x0D33, p);
}

TMetaRecord EmfBrush(quint32 index, QRgb colour) {
  return Emf(39, TRecordBuilder().U32(index).U32(0).U32(qRed(colour) | qGreen(colour) << 8 | qBlue(colour) << 16).U32(0));
}

TMetaRecord EmfU32(quint32 type, quint32 value) { return Emf(type, TRecordBuilder().U32(value)); }

TMetaRecord EmfRect(quint32 type, int left, int top, int right, int bottom) {
  return Emf(type, TRecordBuilder().I32(left).I32(top).I32(right).I32(bottom));
}

constexpr quint32 NullPen = 0x80000008;

} // namespace

// Inkscape's EMF and WMF exports of three SVG drawings (shapes with strokes,
// text as outlines, an embedded picture) against Inkscape's rendering of the
// very same files.
TEST(Metafile, PlaysBackWhereTheWritingProgramRendersTheDrawing) {
  for (const QString name : {"shapes.emf", "shapes.wmf", "text.emf", "text.wmf", "image.emf", "image.wmf"}) {
    SCOPED_TRACE(name.toStdString());
    const TMetafile metafile = LoadedMetafile(MetafileFixtureBytes(name));
    const QImage reference = OverWhite(QImage(MetafileFixture(name + ".png")));
    ASSERT_FALSE(reference.isNull());
    EXPECT_EQ(metafile.Width(), reference.width());
    EXPECT_EQ(metafile.Height(), reference.height());
    EXPECT_EQ(metafile.Enhanced(), name.endsWith(".emf"));
    EXPECT_LT(MismatchShare(RenderedMetafile(metafile), reference, name, 0.02), 0.02);
    if (name.startsWith("shapes"))
      ExpectShapesDrawing(RenderedMetafile(metafile), 48);
  }
}

TEST(Metafile, PicturePixelsOfTheEmbeddedImageArriveInPlace) {
  // image.svg: an 8 x 6 red-to-blue gradient stretched to (20, 15, 80, 60)
  // over white, and a green square at (5, 5, 20, 20).
  for (const QString name : {"image.emf", "image.wmf"}) {
    SCOPED_TRACE(name.toStdString());
    const QImage ours = RenderedMetafile(LoadedMetafile(MetafileFixtureBytes(name)));
    EXPECT_LT(ColourDistance(ours.pixel(10, 10), qRgb(0, 255, 0)), 8);
    EXPECT_LT(ColourDistance(ours.pixel(60, 20), qRgb(255, 0, 0)), 40);
    EXPECT_LT(ColourDistance(ours.pixel(60, 70), qRgb(0, 0, 255)), 40);
    EXPECT_EQ(ours.pixel(110, 80), qRgb(255, 255, 255));
  }
}

// A Windows metafile without the placeable header (Inkscape's export with
// its first 22 bytes taken away) takes its size from the window its records
// set, one logical unit a pixel in Inkscape's anisotropic mapping, and draws
// what Inkscape renders; a mapping mode in inches or millimetres fixes the
// units per inch instead.
TEST(Metafile, WindowsMetafilesWithoutThePlaceableHeaderAreSizedByTheirRecords) {
  for (const QString name : {"shapes.wmf", "text.wmf", "image.wmf"}) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray placeable = MetafileFixtureBytes(name);
    const TMetafile metafile = LoadedMetafile(placeable.mid(22));
    EXPECT_FALSE(metafile.Enhanced());
    const qint16 boxWidth = qFromLittleEndian<qint16>(placeable.constData() + 10);
    const qint16 boxHeight = qFromLittleEndian<qint16>(placeable.constData() + 12);
    EXPECT_EQ(metafile.Width(), boxWidth);
    EXPECT_EQ(metafile.Height(), boxHeight);
    const QImage reference = OverWhite(QImage(MetafileFixture(name + ".png")));
    QImage ours(reference.size(), QImage::Format_RGB32);
    ours.fill(Qt::white);
    QPainter painter(&ours);
    metafile.Draw(painter, ours.rect());
    painter.end();
    EXPECT_LT(MismatchShare(ours, reference, QStringLiteral("standard-") + name, 0.02), 0.02);
  }

  const struct {
    quint16 mapMode;
    QSize expected;
  } modes[] = {{5, {96, 48}}, {3, {38, 19}}, {6, {67, 33}}, {8, {1000, 500}}};
  for (const auto &m : modes) {
    TRecordBuilder file;
    file.U16(1).U16(9).U16(0x0300).U32(9 + 4 + 5 + 5 + 3).U16(0).U32(5).U16(0);
    // in the order Inkscape writes them: extent, origin, then the mapping mode
    for (const TMetaRecord &record : {Wmf(0x020C, TRecordBuilder().I16(500).I16(1000)),
                                      Wmf(0x020B, TRecordBuilder().I16(0).I16(0)),
                                      Wmf(0x0103, TRecordBuilder().U16(m.mapMode)), Wmf(0, TRecordBuilder())})
      file.Bytes(record.Bytes);
    const TMetafile metafile = LoadedMetafile(file.Result());
    EXPECT_EQ(QSize(metafile.Width(), metafile.Height()), m.expected) << m.mapMode;
  }

  TRecordBuilder noWindow;
  noWindow.U16(1).U16(9).U16(0x0300).U32(12).U16(0).U32(3).U16(0).Bytes(Wmf(0, TRecordBuilder()).Bytes);
  EXPECT_THROW(LoadedMetafile(noWindow.Result()), EPicCodecError);
}

// Inkscape's EMF with its frame turned into metres (3.175 m × 3.96875 m,
// 12000 × 15000 pixels at 96 dots per inch): within the pixel limit it
// loads at that size; beyond it, it is refused when read, naming the limit,
// rather than drawn into a bitmap of that size.
TEST(Metafile, AFrameBeyondThePixelLimitIsRefusedWhenRead) {
  QByteArray emf = MetafileFixtureBytes("shapes.emf");
  TRecordBuilder frame;
  frame.I32(0).I32(0).I32(317500).I32(396875);
  emf.replace(24, 16, frame.Result());
  const TMetafile large = LoadedMetafile(emf);
  EXPECT_EQ(QSize(large.Width(), large.Height()), QSize(12000, 15000));
  const qint64 limit = GdipPixelLimit();
  GdipSetPixelLimit(100000000);
  try {
    LoadedMetafile(emf);
    ADD_FAILURE() << "loaded beyond the limit";
  } catch (const EPicCodecError &error) {
    EXPECT_TRUE(error.Message().contains("12000 × 15000 pixels exceeds the limit of 100000000 pixels"))
        << error.Message().toStdString();
  }
  GdipSetPixelLimit(limit);
}

TEST(Metafile, RecognisesBothFormsAndKeepsThePosition) {
  QByteArray emf(100, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  const QByteArray placeable = QByteArray::fromHex("d7cdc69a") + QByteArray(40, '\0');
  QByteArray noSignature = emf;
  noSignature[41] = 'X';
  const struct {
    QByteArray Bytes;
    bool Expected;
  } cases[] = {{emf, true},
               {emf.left(44), true},
               {emf.left(43), false},
               {noSignature, false},
               {placeable, true},
               {placeable.left(4), true},
               {QByteArray("BM\0\0\0\0", 6), false},
               {QByteArray(), false}};
  TMetafile metafile;
  for (const auto &c : cases) {
    QBuffer buffer;
    buffer.setData(QByteArray("xy") + c.Bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(2);
    EXPECT_EQ(metafile.CanLoadFromStream(buffer), c.Expected) << c.Bytes.toHex().toStdString();
    EXPECT_EQ(buffer.pos(), 2);
  }
}

TEST(Metafile, DamagedFilesAreRefusedWithAReason) {
  const QByteArray emf = MetafileFixtureBytes("shapes.emf");
  const QByteArray wmf = MetafileFixtureBytes("shapes.wmf");
  QByteArray zeroSizedRecord = emf;
  zeroSizedRecord.replace(216 + 4, 4, QByteArray(4, '\0'));
  QByteArray oversizedRecord = wmf;
  oversizedRecord.replace(40, 4, QByteArray::fromHex("ffff0000"));
  QByteArray noUnits = wmf;
  noUnits.replace(14, 2, QByteArray(2, '\0'));
  for (const QByteArray &bytes :
       {emf.left(60), emf.left(emf.size() - 30), zeroSizedRecord, wmf.left(30), oversizedRecord, noUnits,
        QByteArray("not a metafile")}) {
    EXPECT_THROW(LoadedMetafile(bytes), EPicCodecError) << bytes.left(48).toHex().toStdString();
  }
}

// Every bitmap record of both forms puts the bitmap's top pixel on top.
TEST(Metafile, BitmapRecordsDrawTheirBitmapInItsPlace) {
  const QByteArray dib = ColumnDib(qRgb(255, 0, 0), qRgb(0, 0, 255));
  const struct {
    const char *Name;
    bool Enhanced;
    TMetaRecord Record;
    QRect Dest;
  } cases[] = {
      {"EMR_STRETCHDIBITS", true, EmfStretchDIBits(4, 6, 10, 8, dib), {4, 6, 10, 8}},
      {"EMR_BITBLT", true, EmfBlt(76, 5, 7, 1, 2, dib), {5, 7, 1, 2}},
      {"EMR_STRETCHBLT", true, EmfBlt(77, 2, 2, 12, 14, dib), {2, 2, 12, 14}},
      {"EMR_SETDIBITSTODEVICE", true, EmfSetDIBitsToDevice(9, 3, dib), {9, 3, 1, 2}},
      {"META_STRETCHDIB", false, WmfStretchDib(4, 6, 10, 8, dib), {4, 6, 10, 8}},
      {"META_DIBSTRETCHBLT", false, WmfDibStretchBlt(2, 2, 12, 14, dib), {2, 2, 12, 14}},
      {"META_DIBBITBLT", false, WmfDibBitBlt(5, 7, dib), {5, 7, 1, 2}},
      {"META_SETDIBTODEV", false, WmfSetDibToDev(9, 3, dib), {9, 3, 1, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage ours = RenderedMetafile(Built(c.Enhanced, 20, 20, {c.Record}));
    const QRect &d = c.Dest;
    EXPECT_EQ(ours.pixel(d.left() + d.width() / 2, d.top()), qRgb(255, 0, 0));
    EXPECT_EQ(ours.pixel(d.left() + d.width() / 2, d.bottom()), qRgb(0, 0, 255));
    EXPECT_EQ(ours.pixel(d.right() + 1, d.top()), qRgb(255, 255, 255));
    EXPECT_EQ(ours.pixel(d.left(), d.top() - 1), qRgb(255, 255, 255));
  }
}

// The metafile written in the other form and read back.
TMetafile InTheOtherForm(TMetafile metafile) {
  metafile.SetEnhanced(!metafile.Enhanced());
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  metafile.SaveToStream(buffer);
  return LoadedMetafile(buffer.data());
}

// Bitmaps of 1, 4 and 8 bits show their colour table's colours, pixel for
// pixel, in both forms.
TEST(Metafile, PaletteBitmapsShowTheirColours) {
  QList<QRgb> palette256;
  for (int i = 0; i < 256; ++i)
    palette256.append(qRgb(i, 255 - i, (i * 7) % 256));
  const QList<QRgb> palette16 = palette256.mid(100, 16);
  const struct {
    int Bits;
    QList<QRgb> Palette;
    QList<QList<quint32>> Rows;
  } cases[] = {
      {1, {qRgb(0, 0, 128), qRgb(255, 160, 0)}, {{0, 1, 1, 0, 1}, {1, 0, 0, 1, 1}}},
      {4, palette16, {{3, 9, 14, 15, 0}, {15, 14, 9, 3, 1}}},
      {8, palette256, {{7, 200, 255, 128, 0}, {128, 255, 200, 7, 1}}},
  };
  for (const auto &c : cases) {
    const QByteArray dib = Dib(c.Bits, c.Palette, c.Rows);
    const QRect whole(0, 0, 5, 2);
    for (const bool enhanced : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Bits) + (enhanced ? " bits, EMF" : " bits, WMF"));
      const TMetaRecord record = enhanced ? EmfStretchDIBits(3, 4, 5, 2, dib, whole) : WmfStretchDib(3, 4, 5, 2, dib, whole);
      const QImage ours = RenderedMetafile(Built(enhanced, 12, 8, {record}));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
          EXPECT_EQ(ours.pixel(3 + x, 4 + y), c.Palette[c.Rows[y][x]]) << x << "," << y;
      EXPECT_EQ(ours.pixel(8, 4), qRgb(255, 255, 255));
    }
  }
}

// A part of the bitmap: the records that take a DIB count its rows from the
// bottom for a bottom-up DIB, as device-independent bitmaps are addressed;
// the block transfers address the source surface, top row first.
TEST(Metafile, PartsOfBitmapsComeFromTheirPlace) {
  // 4 x 4 pixels in quadrants of 2 x 2.
  const QRgb topLeft = qRgb(255, 0, 0), topRight = qRgb(0, 160, 0), bottomLeft = qRgb(0, 0, 255),
             bottomRight = qRgb(255, 200, 0);
  QList<QList<quint32>> rows;
  for (int y = 0; y < 4; ++y) {
    rows.append(QList<quint32>());
    for (int x = 0; x < 4; ++x)
      rows[y].append(y < 2 ? (x < 2 ? topLeft : topRight) : (x < 2 ? bottomLeft : bottomRight));
  }
  const QByteArray dib = Dib(24, {}, rows);
  const QRect src(2, 0, 2, 2);
  const struct {
    const char *Name;
    bool Enhanced;
    TMetaRecord Record;
    QRect Dest;
    QRgb Expected;
  } cases[] = {
      {"EMR_STRETCHDIBITS", true, EmfStretchDIBits(4, 5, 6, 4, dib, src), {4, 5, 6, 4}, bottomRight},
      {"EMR_SETDIBITSTODEVICE", true, EmfSetDIBitsToDevice(4, 5, dib, src), {4, 5, 2, 2}, bottomRight},
      {"EMR_BITBLT", true, EmfBlt(76, 4, 5, 2, 2, dib, src), {4, 5, 2, 2}, topRight},
      {"EMR_STRETCHBLT", true, EmfBlt(77, 4, 5, 6, 4, dib, src), {4, 5, 6, 4}, topRight},
      {"META_STRETCHDIB", false, WmfStretchDib(4, 5, 6, 4, dib, src), {4, 5, 6, 4}, bottomRight},
      {"META_SETDIBTODEV", false, WmfSetDibToDev(4, 5, dib, src), {4, 5, 2, 2}, bottomRight},
      {"META_DIBBITBLT", false, WmfDibBitBlt(4, 5, dib, src), {4, 5, 2, 2}, topRight},
      {"META_DIBSTRETCHBLT", false, WmfDibStretchBlt(4, 5, 6, 4, dib, src), {4, 5, 6, 4}, topRight},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage ours = RenderedMetafile(Built(c.Enhanced, 16, 12, {c.Record}));
    for (int y = c.Dest.top(); y <= c.Dest.bottom(); ++y)
      for (int x = c.Dest.left(); x <= c.Dest.right(); ++x)
        EXPECT_EQ(ours.pixel(x, y), c.Expected) << x << "," << y;
    EXPECT_EQ(ours.pixel(c.Dest.right() + 1, c.Dest.top()), qRgb(255, 255, 255));
    EXPECT_EQ(ours.pixel(c.Dest.left(), c.Dest.bottom() + 1), qRgb(255, 255, 255));
  }
}

// EMR_ALPHABLEND: a constant alpha mixes the bitmap into what lies below; a
// 32-bit bitmap with premultiplied alpha is blended pixel by pixel
// (result = source + (1 - alpha) * destination).
TEST(Metafile, AlphaBlendMixesTheBitmapIntoTheDrawing) {
  const QRgb grey = qRgb(100, 100, 100);
  const QList<TMetaRecord> background = {EmfBrush(1, grey), EmfU32(37, 1), EmfU32(37, NullPen),
                                         EmfRect(43, 0, 0, 21, 21)};
  const auto blended = [&](const TMetaRecord &blend) {
    return RenderedMetafile(Built(true, 20, 20, background + QList<TMetaRecord>{blend}));
  };
  const auto near = [](QRgb got, QRgb expected) { return ColourDistance(got, expected) <= 2; };

  // Half of a red over blue column over grey: 128 / 255 of the source.
  const QImage constant =
      blended(EmfBlt(114, 4, 4, 1, 2, ColumnDib(qRgb(255, 0, 0), qRgb(0, 0, 255)), WholeColumn, 0x00800000));
  EXPECT_PRED2(near, constant.pixel(4, 4), qRgb(178, 50, 50)) << std::hex << constant.pixel(4, 4);
  EXPECT_PRED2(near, constant.pixel(4, 5), qRgb(50, 50, 178)) << std::hex << constant.pixel(4, 5);
  EXPECT_EQ(constant.pixel(5, 4), grey);

  // Red at half alpha (premultiplied: 128, 0, 0, 128), transparent, opaque green.
  const QByteArray alphaDib = Dib(32, {}, {{qRgba(128, 0, 0, 128), qRgba(0, 0, 0, 0), qRgba(0, 255, 0, 255)}});
  const QImage perPixel = blended(EmfBlt(114, 4, 4, 3, 1, alphaDib, QRect(0, 0, 3, 1), 0x01FF0000));
  EXPECT_PRED2(near, perPixel.pixel(4, 4), qRgb(178, 50, 50)) << std::hex << perPixel.pixel(4, 4);
  EXPECT_EQ(perPixel.pixel(5, 4), grey);
  EXPECT_EQ(perPixel.pixel(6, 4), qRgb(0, 255, 0));
}

// Fixed map modes put a half-inch square (logical y upwards) at the
// viewport origin on the 96 dpi reference device: 48 pixels; the isotropic
// mode keeps the smaller of the two scales on both axes.
TEST(Metafile, MapModesScaleLogicalUnitsToTheReferenceDevice) {
  const struct {
    const char *Name;
    quint32 Mode;
    int HalfInch; // logical units
    QList<TMetaRecord> Extents;
    QSize Device; // the square's size in pixels
  } cases[] = {
      {"MM_LOMETRIC", 2, 127, {}, {48, 48}},
      {"MM_HIMETRIC", 3, 1270, {}, {48, 48}},
      {"MM_LOENGLISH", 4, 50, {}, {48, 48}},
      {"MM_HIENGLISH", 5, 500, {}, {48, 48}},
      {"MM_TWIPS", 6, 720, {}, {48, 48}},
      // Window 100 x 100 onto a viewport of 50 x -25: a quarter on both axes, y upwards.
      {"MM_ISOTROPIC", 7, 100, {Emf(9, TRecordBuilder().I32(100).I32(100)), Emf(11, TRecordBuilder().I32(50).I32(-25))},
       {25, 25}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QList<TMetaRecord> records = {EmfBrush(1, qRgb(0, 0, 0)), EmfU32(37, 1), EmfU32(37, NullPen), EmfU32(17, c.Mode)};
    records << c.Extents << Emf(12, TRecordBuilder().I32(10).I32(100)) // SetViewportOrgEx
            << EmfRect(43, 0, 0, c.HalfInch, c.HalfInch);
    const QImage ours = RenderedMetafile(Built(true, 120, 120, records));
    const QRect square(10, 100 - c.Device.height(), c.Device.width(), c.Device.height());
    const auto black = [&](int x, int y) { return ColourDistance(ours.pixel(x, y), qRgb(0, 0, 0)) < 64; };
    EXPECT_TRUE(black(square.center().x(), square.center().y()));
    EXPECT_TRUE(black(square.left() + 1, square.top() + 1));
    EXPECT_TRUE(black(square.right() - 2, square.bottom() - 2));
    EXPECT_FALSE(black(square.right() + 3, square.center().y())) << "too wide";
    EXPECT_FALSE(black(square.center().x(), square.top() - 3)) << "too tall";
    EXPECT_FALSE(black(square.center().x(), 103)) << "drawn downwards";
  }
}

// What is recorded on a metafile's surface, written in either form, has
// headers that count its records, its bytes and the object table its pens,
// brushes and fonts need.
TEST(Metafile, WrittenHeadersCountWhatTheRecordsHold) {
  TMetafile metafile;
  metafile.NewImage(80, 50, ifeTrueColor);
  {
    const std::unique_ptr<TCanvas> surface = metafile.Surface();
    QPainter &painter = surface->Handle();
    painter.setPen(QPen(Qt::red, 3));
    painter.setBrush(Qt::blue);
    painter.drawRect(5, 5, 20, 20);
    painter.setPen(QPen(Qt::darkGreen, 1, Qt::DashLine));
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(30, 5, 30, 20);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    painter.drawText(5, 45, QStringLiteral("Tailor"));
  }
  for (const bool enhanced : {true, false}) {
    SCOPED_TRACE(enhanced ? "EMF" : "WMF");
    metafile.SetEnhanced(enhanced);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    metafile.SaveToStream(buffer);
    int objects = 0;
    ExpectHeaderMatchesRecords(buffer.data(), &objects);
    EXPECT_GE(objects, 2) << "the drawing's pens and brushes live in the object table";
  }
  for (const QString name : {"shapes.emf", "shapes.wmf", "text.emf", "text.wmf", "image.emf", "image.wmf"}) {
    SCOPED_TRACE(name.toStdString() + " in the other form");
    const TMetafile converted = InTheOtherForm(LoadedMetafile(MetafileFixtureBytes(name)));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    converted.SaveToStream(buffer);
    ExpectHeaderMatchesRecords(buffer.data());
  }
}

// Records that point outside themselves, records cut short and records of
// unknown types are skipped; the records around them still play.
TEST(Metafile, BadAndUnknownRecordsAreSkipped) {
  const QByteArray dib = ColumnDib(qRgb(255, 0, 0), qRgb(255, 0, 0));
  TMetaRecord cut = EmfRect(43, 0, 0, 20, 20);
  cut.Bytes.chop(8);
  cut.Bytes.replace(4, 4, TRecordBuilder().U32(quint32(cut.Bytes.size())).Result());
  const QList<TMetaRecord> records = {
      EmfStretchDIBits(0, 0, 20, 20, dib, WholeColumn, 1000), // header offset outside the record
      Emf(200, TRecordBuilder().U32(1).U32(2)),   // unknown type
      cut,                                        // rectangle without its bottom-right corner
      Emf(86, TRecordBuilder().I32(0).I32(0).I32(0).I32(0).U32(0x7FFFFFFF)), // polygon of 2^31 points
      EmfBrush(1, qRgb(0, 128, 0)),
      EmfU32(37, 1),
      EmfU32(37, NullPen),
      EmfRect(43, 5, 5, 15, 15)};
  const QImage ours = RenderedMetafile(Built(true, 20, 20, records));
  EXPECT_EQ(ours.pixel(10, 10), qRgb(0, 128, 0));
  EXPECT_EQ(ours.pixel(2, 2), qRgb(255, 255, 255));
}

// The band (0, 0)-(20, 10) as a polygon of 320 points along its edges: a
// figure large enough that recording clips it by rectangle.
TMetaRecord ManyPointBand() {
  TRecordBuilder p;
  p.I32(0).I32(0).I32(20).I32(10).U32(320);
  for (int i = 0; i < 80; ++i)
    p.I16(i / 4).I16(0);
  for (int i = 0; i < 80; ++i)
    p.I16(20).I16(i / 8);
  for (int i = 0; i < 80; ++i)
    p.I16(20 - i / 4).I16(10);
  for (int i = 0; i < 80; ++i)
    p.I16(0).I16(10 - i / 8);
  return Emf(86, p);
}

// Clipping limits what is drawn, and what is recorded from the playback
// (the other form) keeps within the same limits.
TEST(Metafile, ClippingAndSavedStatesLimitTheDrawing) {
  for (const bool manyPoints : {false, true}) {
    const QList<TMetaRecord> records = {
        EmfBrush(1, qRgb(0, 0, 0)), EmfU32(37, 1), EmfU32(37, NullPen),
        EmfU32(33, 0),                                          // SaveDC
        EmfRect(30, 0, 0, 10, 20),                              // IntersectClipRect: left half
        manyPoints ? ManyPointBand() : EmfRect(43, 0, 0, 20, 10), // top band, clipped to its left half
        EmfU32(34, quint32(-1)),                                // RestoreDC: no clipping again
        EmfRect(29, 5, 10, 15, 20),                             // ExcludeClipRect
        EmfRect(43, 0, 12, 20, 20)};                            // bottom band with a hole
    const TMetafile played = Built(true, 20, 20, records);
    for (const TMetafile &metafile : {played, InTheOtherForm(played)}) {
      SCOPED_TRACE(std::string(manyPoints ? "many points, " : "rectangle, ") + (metafile.Enhanced() ? "EMF" : "WMF"));
      const QImage ours = RenderedMetafile(metafile);
      EXPECT_EQ(ours.pixel(5, 5), qRgb(0, 0, 0));
      EXPECT_EQ(ours.pixel(15, 5), qRgb(255, 255, 255));
      EXPECT_EQ(ours.pixel(2, 16), qRgb(0, 0, 0));
      EXPECT_EQ(ours.pixel(10, 16), qRgb(255, 255, 255));
      EXPECT_EQ(ours.pixel(18, 16), qRgb(0, 0, 0));
    }
  }
}

// A 40-unit font from EXTCREATEFONTINDIRECTW puts text ink below the
// reference point (top alignment) in the text colour, and EXTTEXTOUTW's
// opaque rectangle is filled with the background colour.
TEST(Metafile, TextIsWrittenWithItsFontColourAndAlignment) {
  TRecordBuilder font;
  font.U32(1).I32(-40).I32(0).I32(0).I32(0).I32(700).U32(0).U32(0);
  const QString face = QStringLiteral("DejaVu Sans");
  for (int i = 0; i < 32; ++i)
    font.U16(i < face.size() ? face[i].unicode() : 0);
  font.Bytes(QByteArray(320 - 64, '\0')); // the rest of the extended font description
  const QString text = QStringLiteral("HH");
  TRecordBuilder out;
  out.I32(0).I32(0).I32(-1).I32(-1).U32(1).Float(1).Float(1);
  out.I32(10).I32(10).U32(quint32(text.size())).U32(76).U32(2); // opaque
  out.I32(100).I32(0).I32(120).I32(20).U32(0);                   // rectangle, no spacing
  for (QChar ch : text)
    out.U16(ch.unicode());
  const QList<TMetaRecord> records = {Emf(82, font), EmfU32(37, 1), EmfU32(24, 0x0000C0),
                                      EmfU32(25, 0x00FF00), EmfU32(18, 1), Emf(84, out)};
  const QImage ours = RenderedMetafile(Built(true, 120, 60, records));
  int ink = 0;
  int above = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 90; ++x) {
      const bool dark = ColourDistance(ours.pixel(x, y), qRgb(192, 0, 0)) < 60;
      (y >= 10 ? ink : above) += dark;
    }
  EXPECT_GT(ink, 150);
  EXPECT_EQ(above, 0);
  EXPECT_EQ(ours.pixel(110, 10), qRgb(0, 255, 0));
}
