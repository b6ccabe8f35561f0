/*
 * Helpers shared by the metafile suites: they find and load the committed fixture files, play a
 * metafile back into an opaque image, blend reference renderings over white and count pixels that
 * differ widely. ExpectHeaderMatchesRecords walks an EMF or placeable WMF record by record without
 * the library and compares the header's totals with what the records add up to. LibwmfRendering
 * runs the external wmf2gd tool on a WMF to get a second rendering. ExpectShapesDrawing samples
 * fixed points of the shapes drawing. Nothing here keeps state between calls; each helper works
 * only on its arguments.
 */
#include "tests/PicFiles/MetafileTestSupport.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

// The name is appended to the fixture folder as given, with no separator added, so the folder path
// has to end in one.
QString MetafileFixture(const QString &name) {
  return QStringLiteral(PT_METAFILE_FIXTURES) + name;
}

QByteArray MetafileFixtureBytes(const QString &name) {
  QFile file(MetafileFixture(name));
  // When the file cannot be opened the failure is recorded and the test goes on; readAll on the
  // unopened file then gives an empty array.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return file.readAll();
}

TMetafile LoadedMetafile(const QByteArray &bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  TMetafile metafile;
  metafile.LoadFromStream(buffer);
  return metafile;
}

QImage RenderedMetafile(const TMetafile &metafile) {
  TBitmap bitmap;
  metafile.CopyToBitmap(bitmap);
  // Converted to RGB32 so every pixel reads as opaque, matching the references that OverWhite
  // produces.
  return bitmap.Image().convertToFormat(QImage::Format_RGB32);
}

QImage OverWhite(const QImage &image) {
  QImage white(image.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  // The QPainter is a temporary, so it is destroyed at the end of this statement and the painting
  // is complete before white is returned; its default source-over blending mixes translucent
  // pixels with the white below.
  QPainter(&white).drawImage(0, 0, image);
  return white;
}

int ColourDistance(QRgb a, QRgb b) {
  // Alpha is ignored. Example: a = (10, 200, 30) and b = (40, 190, 30) give max(30, 10, 0) = 30.
  return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))), qAbs(qBlue(a) - qBlue(b)));
}

double MismatchShare(const QImage &ours, const QImage &reference, const QString &name, double limit) {
  // Only the overlap of the two sizes is compared, so a size difference on its own adds no
  // mismatches.
  const int width = qMin(ours.width(), reference.width());
  const int height = qMin(ours.height(), reference.height());
  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      differing += ColourDistance(ours.pixel(x, y), reference.pixel(x, y)) > 96;
  // qMax(1, …) keeps an empty overlap from dividing by zero, and the share is then 0. Example: 300
  // differing pixels out of 200 × 150 = 30000 give 0.01.
  const double share = double(differing) / qMax(1, width * height);
  if (share >= limit)
    ours.save(QDir::temp().filePath("pt-metafile-" + name + ".png"));
  return share;
}

namespace {

// Little-endian reads with no bounds check; the record walks check the bounds of each record
// before reading from it.
quint16 U16At(const QByteArray &bytes, qsizetype offset) {
  return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

quint32 U32At(const QByteArray &bytes, qsizetype offset) {
  return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// EMR_CREATEPEN, _CREATEBRUSHINDIRECT, _CREATEPALETTE, _EXTCREATEFONTINDIRECTW,
// _CREATEMONOBRUSH, _CREATEDIBPATTERNBRUSHPT, _EXTCREATEPEN, _CREATECOLORSPACE(W):
// each names the table entry it fills right after its type and size.
bool CreatesEmfObject(quint32 type) {
  for (quint32 creator : {38u, 39u, 49u, 82u, 93u, 94u, 95u, 99u, 122u})
    if (type == creator)
      return true;
  return false;
}

// Records start at offset 0, each one beginning with a 32-bit type and a 32-bit byte size; the
// walk adds up the count, keeps the last type and finds the highest object index any creating
// record fills.
void ExpectEmfHeaderMatchesRecords(const QByteArray &file, int *objects) {
  ASSERT_GE(file.size(), 88);
  EXPECT_EQ(file.mid(40, 4), QByteArray(" EMF"));
  quint32 records = 0, tableSize = 1, lastType = 0;
  for (qsizetype at = 0; at + 8 <= file.size();) {
    const quint32 type = U32At(file, at), size = U32At(file, at + 4);
    // The walk stops at a record that is shorter than 8 bytes, not a multiple of 4, or runs past
    // the end of the file, because stepping by such a size would read outside the data.
    ASSERT_TRUE(size >= 8 && size % 4 == 0 && at + size <= file.size()) << "record " << records << " at " << at;
    if (CreatesEmfObject(type) && size >= 12)
      tableSize = qMax(tableSize, U32At(file, at + 8) + 1);
    ++records;
    lastType = type;
    at += size;
  }
  EXPECT_EQ(lastType, 14u) << "the last record is EMR_EOF";
  EXPECT_EQ(U32At(file, 48), quint32(file.size())) << "nBytes";
  EXPECT_EQ(U32At(file, 52), records) << "nRecords";
  EXPECT_EQ(U16At(file, 56), tableSize) << "nHandles";
  *objects = int(tableSize);
}

// META_CREATEPALETTE, _CREATEPATTERNBRUSH, _CREATEPENINDIRECT,
// _CREATEFONTINDIRECT, _CREATEBRUSHINDIRECT, _CREATEREGION, _DIBCREATEPATTERNBRUSH.
bool CreatesWmfObject(quint16 function) {
  for (quint16 creator : {0x00F7, 0x01F9, 0x02FA, 0x02FB, 0x02FC, 0x06FF, 0x0142})
    if (function == creator)
      return true;
  return false;
}

constexpr qsizetype PlaceableSize = 22;

// The file is a 22-byte placeable header followed by the 18-byte standard header; each record then
// starts with a 32-bit size in 16-bit words and a 16-bit function.
void ExpectWmfHeaderMatchesRecords(const QByteArray &file, int *objects) {
  ASSERT_GE(file.size(), PlaceableSize + 18 + 6);
  EXPECT_EQ(U32At(file, 0), 0x9AC6CDD7u);
  quint16 checksum = 0;
  // The checksum is the XOR of the ten 16-bit words before offset 20.
  for (qsizetype i = 0; i < 20; i += 2)
    checksum ^= U16At(file, i);
  EXPECT_EQ(U16At(file, 20), checksum) << "the placeable header's checksum";
  const QByteArray meta = file.mid(PlaceableSize);
  EXPECT_EQ(U16At(meta, 2), 9) << "header size in words";
  QList<bool> entries; // the object table, true where an object lives
  quint32 largest = 0;
  // Starting at 0xFFFF makes a file with no records fail the last-record check.
  quint16 lastFunction = 0xFFFF;
  for (qsizetype at = 18; at + 6 <= meta.size();) {
    const quint32 words = U32At(meta, at);
    const quint16 function = U16At(meta, at + 4);
    // Sizes are in words, so a record spans words × 2 bytes and needs at least 3 words to hold its
    // size and function.
    ASSERT_TRUE(words >= 3 && at + qsizetype(words) * 2 <= meta.size()) << "record at " << at;
    largest = qMax(largest, words);
    if (CreatesWmfObject(function)) {
      // A new object takes the lowest free entry, and the table grows only when none is free, so
      // its size is the most entries in use at once. Example: create, create, free entry 0, create
      // leaves [true, true] with size 2.
      const qsizetype free = entries.indexOf(false);
      if (free < 0)
        entries.append(true);
      else
        entries[free] = true;
    } else if (function == 0x01F0 && words >= 4 && U16At(meta, at + 6) < entries.size()) {
      // A 0x01F0 record frees the entry named by its first parameter; indices beyond the table are
      // ignored.
      entries[U16At(meta, at + 6)] = false;
    }
    lastFunction = function;
    at += qsizetype(words) * 2;
  }
  EXPECT_EQ(lastFunction, 0) << "the last record is META_EOF";
  // meta starts after the placeable header, so the size in words leaves out those 22 bytes.
  EXPECT_EQ(U32At(meta, 6), quint32(meta.size() / 2)) << "size in words";
  EXPECT_EQ(U16At(meta, 10), entries.size()) << "number of objects";
  EXPECT_EQ(U32At(meta, 12), largest) << "largest record";
  *objects = int(entries.size());
}

} // namespace

void ExpectHeaderMatchesRecords(const QByteArray &file, int *objects) {
  // found stays -1 when an ASSERT inside a helper fails, because ASSERT returns only from that
  // helper. The bytes d7 cd c6 9a, read little-endian, are the 0x9AC6CDD7 that the WMF check
  // expects at offset 0; anything else is treated as EMF.
  int found = -1;
  if (file.startsWith(QByteArray::fromHex("d7cdc69a")))
    ExpectWmfHeaderMatchesRecords(file, &found);
  else
    ExpectEmfHeaderMatchesRecords(file, &found);
  if (objects)
    *objects = found;
}

QImage LibwmfRendering(const QByteArray &wmf, QSize size) {
  const TTestDir dir;
  const QString png = dir.File(QStringLiteral("rendered.png"));
  if (!RunToolOk(QStringLiteral("wmf2gd"),
                 {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("--maxwidth=%1").arg(size.width()),
                  QStringLiteral("--maxheight=%1").arg(size.height()), QStringLiteral("--maxsize"),
                  QStringLiteral("-o"), png, dir.Write(QStringLiteral("drawing.wmf"), wmf)}))
    return {};
  // The PNG is read while dir is still in scope, and any transparent background becomes white.
  return OverWhite(QImage(png));
}

void ExpectShapesDrawing(const QImage &rendering, int tolerance) {
  // Inkscape's export of shapes.svg spans 200 x 151 pixels.
  ASSERT_TRUE(rendering.width() >= 200 && rendering.height() >= 150) << rendering.width() << " x " << rendering.height();
  // The marks lie at x up to 170 and y up to 140, inside the 200 × 150 minimum asserted above, so
  // pixel() is never asked for a point outside the image.
  const struct {
    const char *What;
    QPoint At;
    QRgb Colour;
  } marks[] = {
      {"red fill", {50, 35}, qRgb(255, 0, 0)},
      {"black frame, left", {10, 35}, qRgb(0, 0, 0)},
      {"black frame, right", {90, 35}, qRgb(0, 0, 0)},
      {"black frame, top", {50, 10}, qRgb(0, 0, 0)},
      {"black frame, bottom", {50, 60}, qRgb(0, 0, 0)},
      {"green rounded rectangle", {150, 35}, qRgb(0, 160, 0)},
      {"blue ellipse", {50, 100}, qRgb(0, 0, 255)},
      {"yellow triangle", {150, 125}, qRgb(255, 204, 0)},
      {"purple edge, bottom", {140, 140}, qRgb(128, 0, 128)},
      {"purple edge, right", {170, 107}, qRgb(128, 0, 128)},
      {"teal curve", {92, 116}, qRgb(0, 128, 128)},
      {"white between", {100, 35}, qRgb(255, 255, 255)},
  };
  for (const auto &mark : marks)
    EXPECT_LE(ColourDistance(rendering.pixel(mark.At), mark.Colour), tolerance)
        << mark.What << " at " << mark.At.x() << "," << mark.At.y() << ": " << std::hex << rendering.pixel(mark.At);
}
