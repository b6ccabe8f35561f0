// The PNG format: resolutions through the pHYs chunk, the option mappings,
// the image format and header information, NewImage with alpha, alpha and
// the transparent colour into a container, and what it writes against
// pngcheck and libvips.
#include "PicFormatTestSupport.h"

#include "PicFiles/PngFormat.h"
#include "PicFiles/VellBitmapEx.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A 4 × 2 file: 8-bit, the colour type's samples counting up; extra chunks
// before the image data.
QByteArray PngFile(int colorType, const QByteArray &extra = {}) {
  // Samples per pixel follow the PNG colour type: RGB (2) has 3, RGBA (6) has 4, grey with alpha
  // (4) has 2, grey (0) and palette (3) have 1.
  const int samples = colorType == 2 ? 3 : colorType == 6 ? 4 : colorType == 4 ? 2 : 1;
  // IHDR is 13 bytes: width 4 and height 2 as big-endian 32-bit values, bit depth 8 at offset 8,
  // colour type at 9; compression, filter and interlace stay 0.
  QByteArray ihdr(13, '\0');
  qToBigEndian(quint32(4), ihdr.data());
  qToBigEndian(quint32(2), ihdr.data() + 4);
  ihdr[8] = 8;
  ihdr[9] = char(colorType);
  QByteArray rows;
  // Each row begins with filter byte 0 and its samples count up by 9 from y × 100, e.g. row 1 of
  // an RGBA file runs 100, 109, up to 235.
  for (int y = 0; y < 2; ++y) {
    rows.append('\0');
    for (int i = 0; i < 4 * samples; ++i)
      rows.append(char(y * 100 + i * 9));
  }
  QByteArray plte;
  // A full 256-entry palette gives every 8-bit index in the rows a colour; only colour type 3 gets
  // it.
  for (int i = 0; i < 256; ++i)
    plte.append(char(i)).append(char(255 - i)).append(char(i / 2));
  // The extra chunks sit between IHDR and PLTE or IDAT, the place the callers' pHYs, tRNS and tEXt
  // chunks belong.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + extra +
         (colorType == 3 ? PngChunk("PLTE", plte) : QByteArray()) + PngChunk("IDAT", Zlib(rows)) +
         PngChunk("IEND", {});
}

// pHYs holds pixels per unit for x and y as big-endian 32-bit values, then a unit byte where 1
// means metre and 0 unknown.
QByteArray Phys(quint32 x, quint32 y, char unit = 1) {
  QByteArray phys(9, '\0');
  qToBigEndian(x, phys.data());
  qToBigEndian(y, phys.data() + 4);
  phys[8] = unit;
  return PngChunk("pHYs", phys);
}

void Load(TPngFormat &format, const QByteArray &bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  format.LoadFromStream(buffer);
}

// The pHYs fields of a file we wrote.
struct TPhys {
  quint32 X = 0, Y = 0;
  int Unit = -1;
};
TPhys PhysOf(const QByteArray &png) {
  // Chunk data starts four bytes after the type name, so X is at at + 4, Y at at + 8 and the unit
  // at at + 12; without a pHYs the defaults leave Unit at -1, apart from a real unit 0.
  const qsizetype at = png.indexOf("pHYs");
  if (at < 0)
    return {};
  return {qFromBigEndian<quint32>(png.constData() + at + 4),
          qFromBigEndian<quint32>(png.constData() + at + 8), png[at + 12]};
}

} // namespace

// 3780 pixels per metre is 96 dpi (96 / 0.0254 ≈ 3779.5); with no pHYs or an unknown unit the
// resolution reads as 0, yet every save writes unit 1, with 3780 only where a resolution was read.
TEST(PngFormat, ResolutionsComeFromAndGoToThePhysChunkInMetres) {
  const struct {
    const char *name;
    QByteArray extra;
    quint16 dpi;
  } cases[] = {
      {"3780 per metre", Phys(3780, 3780), 96}, {"no pHYs", {}, 0}, {"unit unknown", Phys(3780, 3780, 0), 0}};
  for (const auto &c : cases) {
    TPngFormat format;
    Load(format, PngFile(2, c.extra));
    EXPECT_EQ(format.GetXDotsPerInch(), c.dpi) << c.name;
    EXPECT_EQ(format.GetYDotsPerInch(), c.dpi) << c.name;
    const TPhys phys = PhysOf(Saved(format));
    EXPECT_EQ(phys.Unit, 1) << c.name;
    EXPECT_EQ(phys.X, c.dpi ? 3780u : 0u) << c.name;
  }
  TPngFormat format;
  Load(format, PngFile(2));
  // 300 / 0.0254 ≈ 11811 and 200 / 0.0254 ≈ 7874 pixels per metre, so each axis is converted and
  // written on its own.
  format.SetXDotsPerInch(300);
  format.SetYDotsPerInch(200);
  const TPhys phys = PhysOf(Saved(format));
  EXPECT_EQ(phys.X, 11811u);
  EXPECT_EQ(phys.Y, 7874u);
}

TEST(PngFormat, CompressionLevelMapsBothWaysAndFillAttrLeavesTheFormatAlone) {
  TPngFormat format;
  Load(format, PngFile(2));
  // The graphic behind the format is reached directly so raw zlib levels can be set and the enum
  // read back from them.
  auto &png = static_cast<TPngGraphic &>(format.Picture());
  const struct {
    int level;
    TPngCompressionLevelEnum expected;
  } reads[] = {{0, pceLow}, {3, pceLow}, {4, pceMedium}, {6, pceMedium}, {7, pceHigh}, {9, pceHigh}};
  for (const auto &r : reads) {
    png.Level = r.level;
    EXPECT_EQ(format.GetCompressionLevel(), r.expected) << r.level;
  }
  const struct {
    TPngCompressionLevelEnum value;
    int stored;
  } writes[] = {{pceLow, 0}, {pceMedium, 5}, {pceHigh, 9}};
  for (const auto &w : writes) {
    format.SetCompressionLevel(w.value);
    EXPECT_EQ(png.Level, w.stored);
  }
  format.SetInterlaceMethod(pimAdam7);
  format.SetNeedSaveAlpha(true);
  // The bytes saved before FillAttr are compared with those saved after it, so FillAttr must
  // change nothing the format writes.
  const QByteArray before = Saved(format);
  TPngAttr attr;
  format.FillAttr(attr);
  EXPECT_EQ(attr.CompressionLevel, pceHigh);
  EXPECT_EQ(attr.InterlaceMethod, pimAdam7);
  EXPECT_TRUE(attr.NeedSaveAlpha);
  EXPECT_EQ(Saved(format), before);
}

TEST(PngFormat, ImageFormatAndHeaderInformationFollowTheColourType) {
  // Palette files give 8 bits per pixel but load as true colour; grey with alpha gives 8 like
  // plain grey, and RGBA gives 32.
  const struct {
    int colorType;
    TImageFormatEnum format;
    int bitsPerPixel;
  } cases[] = {{0, ifeGray256, 8},
               {2, ifeTrueColor, 24},
               {3, ifeTrueColor, 8},
               {4, ifeGray256, 8},
               {6, ifeTrueColor, 32}};
  for (const auto &c : cases) {
    const QByteArray bytes = PngFile(c.colorType);
    TPngFormat format;
    Load(format, bytes);
    EXPECT_EQ(format.GetImageFormat(), c.format) << c.colorType;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Width, height and bits start at -1 and both resolutions at 7, showing which fields ReadInfo
    // fills and that it leaves the resolutions as they were.
    TPicInfo info{-1, -1, -1, 7, 7, {}};
    TPngFormat().ReadInfo(buffer, info);
    EXPECT_EQ(info.BitsPerPixel, c.bitsPerPixel) << c.colorType;
    EXPECT_EQ(info.Width, 4);
    EXPECT_EQ(info.XDotsPerInch, 7) << "resolutions are left alone";
  }
}

TEST(PngFormat, WrongHeadersRaiseTheirMessages) {
  QByteArray badType = PngFile(2);
  // Offset 25 is IHDR's colour type (8 signature bytes, 4 length, 4 type name, then width and
  // height at 16 to 23, depth at 24); 5 is no PNG colour type.
  badType[25] = 5;
  QByteArray badDepth = PngFile(0);
  // Offset 24 is the bit depth, and 3 is not a depth PNG allows.
  badDepth[24] = 3;
  const struct {
    QByteArray bytes;
    const char *message;
  } cases[] = {{QByteArray("GIF89a") + PngFile(2).mid(6), "PNG file is not valid or corrupted"},
               {badType, "Invalid color type for bit depth"},
               {badDepth, "Invalid bit depth"}};
  for (const auto &c : cases) {
    TPngFormat format;
    // Reaching ADD_FAILURE means the file was accepted; an exception other than EPNGError leaves
    // the catch and fails the test as well.
    try {
      Load(format, c.bytes);
      ADD_FAILURE() << c.message;
    } catch (const EPNGError &error) {
      EXPECT_EQ(error.Message(), QString::fromLatin1(c.message));
    }
  }
}

TEST(PngFormat, NewImageWithSaveAlphaGivesGreyWithAlpha) {
  TPngFormat format;
  // A true-colour image is made before alpha is switched on, so the second NewImage shows that the
  // alpha setting outlives it.
  format.NewImage(1, 1, ifeTrueColor);
  format.SetNeedSaveAlpha(true);
  format.NewImage(4, 4, ifeGray256);
  EXPECT_EQ(format.GetWidth(), 4);
  EXPECT_EQ(format.GetImageFormat(), ifeGray256);
  EXPECT_TRUE(format.GetNeedSaveAlpha());
  const TTestDir dir;
  const QString file = dir.Write(QStringLiteral("alpha.png"), Saved(format));
  // vipsheader counts 2 bands for grey plus alpha.
  EXPECT_EQ(RunTool("vipsheader", {"-f", "bands", file}).trimmed(), "2");
  format.SetNeedSaveAlpha(false);
  EXPECT_FALSE(format.GetNeedSaveAlpha());
  // Switching alpha off takes the graphic back to colour type 0, plain grey.
  EXPECT_EQ(static_cast<TPngGraphic &>(format.Picture()).ColorType(), 0);
}

TEST(PngFormat, TransparencyReachesTheContainer) {
  // Grey 8-bit with the transparent level 9 (pixel (1, 0)); RGB with alpha.
  QByteArray trns(2, '\0');
  // A grey tRNS is one 16-bit level; 9 matches only pixel (1, 0), whose sample is 0 × 100 + 1 × 9.
  qToBigEndian(quint16(9), trns.data());
  TPngFormat keyed;
  Load(keyed, PngFile(0, PngChunk("tRNS", trns)));
  TVellBitmapEx container;
  keyed.AssignToBitmapEx(container);
  ASSERT_EQ(container.GetWidth(), 4);
  TBitmap copy;
  container.AssignToBitmap(copy);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(qAlpha(copy.Image().pixel(x, y)), x == 1 && y == 0 ? 0 : 255) << x << "," << y;
  // The container gets real alpha, while the plain bitmap keeps its pixels and names the key
  // colour instead.
  TBitmap bitmap;
  keyed.AssignToBitmap(bitmap);
  EXPECT_TRUE(bitmap.Transparent);
  EXPECT_EQ(bitmap.TransparentColor, qRgb(9, 9, 9));

  TPngFormat alpha;
  Load(alpha, PngFile(6));
  alpha.AssignToBitmapEx(container);
  container.AssignToBitmap(copy);
  // Pixel (1, 1) of the RGBA file has samples 100 + 4 × 9 to 100 + 7 × 9, so its alpha, the fourth
  // sample, is 163.
  EXPECT_EQ(qAlpha(copy.Image().pixel(1, 1)), uchar(100 + 7 * 9));
  // And back: the container's alpha is saved when asked for.
  TPngAttr attr;
  attr.NeedSaveAlpha = true;
  TPngFormat saved;
  saved.AssignFromBitmapEx(container, &attr);
  const TTestDir dir;
  const QString file = dir.Write(QStringLiteral("back.png"), Saved(saved));
  EXPECT_TRUE(RunToolOk("pngcheck", {"-q", file}));
  // The pixel read back from the file and the container's own pixel are both taken through ARGB32
  // before comparing.
  EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_ARGB32).pixel(1, 1),
            copy.Image().convertToFormat(QImage::Format_ARGB32).pixel(1, 1));
}

// One row of grey samples at a bit depth, with a transparent grey value
// (tRNS), written chunk by chunk here.
QByteArray GreyRowWithKey(int depth, const QList<int> &samples, quint16 key) {
  QByteArray ihdr(13, '\0');
  qToBigEndian(quint32(samples.size()), ihdr.data());
  qToBigEndian(quint32(1), ihdr.data() + 4);
  ihdr[8] = char(depth);
  // A row is one filter byte plus the samples' bits rounded up to whole bytes, e.g. four 2-bit
  // samples need 1 byte and four 16-bit samples 8.
  QByteArray row(1 + (samples.size() * depth + 7) / 8, '\0');
  for (int i = 0; i < samples.size(); ++i) {
    if (depth == 16) {
      // 16-bit samples are written big-endian two bytes each, without the bit packing below.
      qToBigEndian(quint16(samples[i]), row.data() + 1 + 2 * i);
      continue;
    }
    const int bit = i * depth;
    // Smaller samples are packed from the high bit: sample i starts at bit i × depth and shifts
    // left by 8 - depth - bit % 8, so at depth 2 the values 0, 1, 2, 3 pack into 0x1B.
    row[1 + bit / 8] = char(uchar(row[1 + bit / 8]) | samples[i] << (8 - depth - bit % 8));
  }
  QByteArray trns(2, '\0');
  qToBigEndian(key, trns.data());
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("tRNS", trns) +
         PngChunk("IDAT", Zlib(row)) + PngChunk("IEND", {});
}

// The transparent grey value applies at the file's own depth, in the
// container and in the bitmap's key: a 16-bit key whose 8-bit rounding is 1
// (truncated it would be 0, the black pixel's level), and a 1-bit key beyond
// the depth, of which libpng keeps the low bit (ImageMagick ignores such a
// key, with a warning).
TEST(PngFormat, TransparentGreyValuesKeepTheirPixelsAtEveryDepth) {
  // At depth 2 the key 2 picks out only the third pixel, and at depth 8 the key 9 leaves its
  // neighbour 10 opaque.
  const struct {
    int depth;
    QList<int> samples;
    quint16 key;
    QList<int> alphas;
  } cases[] = {
      {16, {0, 0xC0, 0xFFFF, 0x80}, 0xC0, {255, 0, 255, 255}},
      {1, {0, 1, 0, 1}, 2, {0, 255, 0, 255}},
      {2, {0, 1, 2, 3}, 2, {255, 255, 0, 255}},
      {8, {0, 9, 10, 255}, 9, {255, 0, 255, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.depth);
    TPngFormat png;
    Load(png, GreyRowWithKey(c.depth, c.samples, c.key));
    TVellBitmapEx container;
    png.AssignToBitmapEx(container);
    TBitmap copy;
    container.AssignToBitmap(copy);
    TBitmap keyed;
    png.AssignToBitmap(keyed);
    ASSERT_TRUE(keyed.Transparent);
    for (int x = 0; x < c.samples.size(); ++x) {
      EXPECT_EQ(qAlpha(copy.Image().pixel(x, 0)), c.alphas[x]) << x;
      // Masking with 0xffffff compares only red, green and blue, so alpha bits in the pixel or the
      // key play no part.
      const bool matchesKey = (keyed.Image().pixel(x, 0) & 0xffffffu) == (keyed.TransparentColor & 0xffffffu);
      EXPECT_EQ(matchesKey, c.alphas[x] == 0) << x;
    }
  }
}

TEST(PngFormat, LoadedFilesSaveAtTheirOwnDepthWithTheirChunks) {
  // tEXt data is a keyword, a NUL and the text; the length 14 (6 + 1 + 7) keeps the embedded NUL.
  const QByteArray text = PngChunk("tEXt", QByteArray("Author\0Scanner", 14));
  TPngFormat format;
  Load(format, PngFile(3, text));
  format.SetInterlaceMethod(pimAdam7);
  const TTestDir dir;
  const QString file = dir.Write(QStringLiteral("again.png"), Saved(format));
  const QByteArray listing = RunTool("pngcheck", {"-v", file});
  EXPECT_TRUE(listing.contains("tEXt")) << listing.toStdString();
  EXPECT_TRUE(listing.contains("palette")) << listing.toStdString();
  EXPECT_TRUE(listing.contains("interlaced")) << listing.toStdString();
  const QString source = dir.Write(QStringLiteral("source.png"), PngFile(3, text));
  // The rewritten palette file, now interlaced, must give the same RGBA pixels as the source as
  // ImageMagick reads them.
  EXPECT_EQ(MagickRgba(file), MagickRgba(source));
}

TEST(PngFormat, SmoothStretchingLeavesWhatTheFormatSaves) {
  QImage grey(4, 2, QImage::Format_Grayscale16);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<quint16 *>(grey.scanLine(y))[x] = quint16(x * 16000 + y * 300 + 7);
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  ASSERT_TRUE(grey.save(&file, "PNG"));
  TPngFormat format;
  Load(format, file.data());
  const QByteArray before = Saved(format);
  ASSERT_EQ(before[24], 16); // the bit depth in IHDR
  TBitmap target(8, 4, 24);
  TBitmapCanvas canvas(target);
  // A smooth stretch into a 24-bit target must leave the 16-bit data the format saves, compared
  // byte for byte afterwards.
  format.StretchDraw(canvas, QRect(0, 0, 8, 4), true);
  EXPECT_EQ(Saved(format), before);
}
