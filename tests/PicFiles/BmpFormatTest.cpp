// The BMP format: grey levels and the black-and-white threshold, the fixed and
// adaptive palettes with every dither mode (checked against ImageMagick), the
// resolution fields, the signature and header, and the assign operations.
#include "PicFormatTestSupport.h"

#include "PicFiles/BmpFormat.h"
#include "PicFiles/GifFormat.h"
#include "PicFiles/JpgFormat.h"
#include "PicFiles/VellBitmapEx.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A width × 1 picture of the given colours.
TBitmap Row(const QList<QRgb> &colours) {
  // Each colour becomes one pixel, left to right, so Row of n colours is an n × 1 picture of 24
  // bits.
  QImage image(int(colours.size()), 1, QImage::Format_BGR888);
  for (int x = 0; x < colours.size(); ++x)
    image.setPixel(x, 0, colours[x]);
  TBitmap bitmap;
  bitmap.SetImage(image);
  return bitmap;
}

// 24 × 24 pixels of 576 different colours: more than any palette holds.
TBitmap ManyColours() {
  QImage image(24, 24, QImage::Format_BGR888);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      image.setPixel(x, y, qRgb(x * 11, y * 11, 255 - (x + y) * 5));
  TBitmap bitmap;
  bitmap.SetImage(image);
  return bitmap;
}

TBitmap Copy(const TBmpFormat &format) {
  TBitmap bitmap;
  // Every test reads the format's pixels back through AssignToBitmap into a fresh bitmap.
  format.AssignToBitmap(bitmap);
  return bitmap;
}

QRgb PixelOf(const TBmpFormat &format, int x, int y = 0) {
  // Setting the alpha byte makes the result compare equal to the opaque values of qRgb, whether or
  // not the stored image carries alpha. Each call converts the whole picture again.
  return Copy(format).Image().pixel(x, y) | 0xFF000000u;
}

// The data is set before the buffer is opened. The same buffer is returned, so a call can be
// chained with seek or dereferenced in place, and the caller's buffer must outlive its use.
QBuffer *Reading(QBuffer &buffer, const QByteArray &bytes) {
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return &buffer;
}

qint32 Field32(const QByteArray &file, int offset) {
  // There is no bounds check, so offset + 4 must lie within the file.
  return qFromLittleEndian<qint32>(file.constData() + offset);
}

// Only EAssertionFailed counts. Any other exception passes through to the test, and a call that
// throws nothing gives false.
template <typename Call> bool FailsAnAssertion(Call call) {
  try {
    call();
  } catch (const EAssertionFailed &) {
    return true;
  }
  return false;
}

} // namespace

// The weights are 0.299, 0.587 and 0.114, and halves round to the even neighbour. Starting from 32
// bits also shows that MakeGray leaves a 24-bit picture whatever depth it is given.
TEST(BmpFormat, GreyLevelsUseSinglePrecisionWeightsAndRoundHalfToEven) {
  struct TCase {
    QRgb Colour;
    int Gray;
  };
  const TCase cases[] = {
      {qRgb(100, 150, 200), 141}, // 29.9 + 88.05 + 22.8
      {qRgb(0, 0, 250), 28},      // exactly 28.5
      {qRgb(0, 18, 131), 26},     // exactly 25.5
      {qRgb(0, 56, 102), 45},     // 44.5 with exact weights, just above with single-precision ones
      {qRgb(0, 80, 110), 59},     // 59.5 with exact weights, just below with single-precision ones
      {qRgb(255, 255, 255), 255},
      {qRgb(0, 0, 0), 0}};
  for (const TCase &c : cases) {
    TBitmap bitmap = Row({c.Colour});
    bitmap.SetPixelDepth(32);
    MakeGray(bitmap);
    EXPECT_EQ(bitmap.PixelDepth(), 24);
    EXPECT_EQ(bitmap.Image().pixel(0, 0), qRgb(c.Gray, c.Gray, c.Gray)) << std::hex << c.Colour;
  }
}

TEST(BmpFormat, BlackAndWhiteSplitsTheGreyLevelsAt128) {
  TBmpFormat format;
  // With a split at 128, grey 127 becomes black and grey 128 becomes white.
  format.AssignFromBitmap(Row({qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(127, 127, 127), qRgb(128, 128, 128)}),
                          nullptr);
  format.ConvertImageFormat(ifeBlackWhite);
  EXPECT_EQ(format.GetImageFormat(), ifeBlackWhite);
  EXPECT_EQ(Copy(format).PixelDepth(), 1);
  EXPECT_EQ(PixelOf(format, 0), qRgb(255, 255, 255));
  EXPECT_EQ(PixelOf(format, 1), qRgb(0, 0, 0));
  EXPECT_EQ(PixelOf(format, 2), qRgb(0, 0, 0));
  EXPECT_EQ(PixelOf(format, 3), qRgb(255, 255, 255));
}

TEST(BmpFormat, GreyPicturesTakeTheNearestColoursOfTheFixedPalettes) {
  TBmpFormat format;
  const TBitmap row = Row({qRgb(100, 150, 200), qRgb(51, 51, 51), qRgb(255, 255, 255)});
  format.AssignFromBitmap(row, nullptr);
  // Grey 141 is not in the halftone palette, so it takes 142, its nearest entry. Greys 51 and 255
  // are entries and stay as they are.
  format.ConvertImageFormat(ifeGray256);
  EXPECT_EQ(Copy(format).PixelDepth(), 8);
  EXPECT_EQ(Copy(format).Palette(), HalftonePalette());
  EXPECT_EQ(PixelOf(format, 0), qRgb(142, 142, 142)); // grey 141: the halftone grey 142
  EXPECT_EQ(PixelOf(format, 1), qRgb(51, 51, 51));
  EXPECT_EQ(PixelOf(format, 2), qRgb(255, 255, 255));

  // The picture is assigned again from the untouched row, so the 16-colour conversion starts from
  // the original colours and not from the 256-grey result.
  format.AssignFromBitmap(row, nullptr);
  format.ConvertImageFormat(ifeGray16);
  EXPECT_EQ(Copy(format).PixelDepth(), 4);
  EXPECT_EQ(Copy(format).Palette(), StandardPalette16());
  // In the 16-colour palette grey 141 lies nearest to 128. Grey 51 is 51 from black and 77 from
  // 128, so it becomes black.
  EXPECT_EQ(PixelOf(format, 0), qRgb(128, 128, 128));
  EXPECT_EQ(PixelOf(format, 1), qRgb(0, 0, 0));
}

// Every image format with every dither mode: the file has the depth of the
// format and ImageMagick reads it to our pixels.
TEST(BmpFormat, EveryConversionWithEveryDitherModeOpensInImageMagick) {
  struct TTarget {
    TImageFormatEnum Format;
    int Depth;
  };
  const TTarget targets[] = {{ifeBlackWhite, 1}, {ifeGray16, 4},   {ifeGray256, 8},
                             {ifeColor16, 4},    {ifeColor256, 8}, {ifeTrueColor, 24}};
  TTestDir dir;
  const TBitmap source = ManyColours();
  for (const TTarget &target : targets) {
    QImage nearest;
    // The loop steps through the integer values from dmeNearest to dmeBurkes inclusive, so every
    // mode between them is tried.
    for (int mode = dmeNearest; mode <= dmeBurkes; ++mode) {
      // The numeric enum values go into the name, so each pair of format and mode writes its own
      // file.
      const QString name = QStringLiteral("f%1-d%2.bmp").arg(target.Format).arg(mode);
      SCOPED_TRACE(name.toStdString());
      TBmpAttr attr;
      attr.ImageFormat = target.Format;
      attr.DitherMode = TDitherModeEnum(mode);
      TBmpFormat format;
      format.AssignFromBitmap(source, &attr);
      EXPECT_EQ(format.GetImageFormat(), target.Format);
      const QString file = dir.File(name);
      format.SaveToFile(file);
      QBuffer buffer;
      TPicInfo info;
      // The header is read from the bytes on disk, so the depth checked is the one the saved file
      // declares.
      format.ReadInfo(*Reading(buffer, ReadWholeFile(file)), info);
      EXPECT_EQ(info.BitsPerPixel, target.Depth);
      const QImage ours = Copy(format).Image();
      EXPECT_EQ(Rgba(ours), MagickRgba(file));
      // dmeNearest comes first in the loop, so its picture is stored before any other mode is
      // compared with it. Only the 256-colour target, which must reduce 576 colours, is required
      // to differ under every other mode.
      if (mode == dmeNearest) {
        nearest = ours.convertToFormat(QImage::Format_RGB32);
      } else if (target.Format == ifeColor256) {
        EXPECT_NE(ours.convertToFormat(QImage::Format_RGB32), nearest) << "dither mode has no effect";
      }
    }
  }
  // After all these BMP conversions a new GIF format still starts with Floyd–Steinberg.
  EXPECT_EQ(TGifFormat().GetDitherMode(), dmeFloydSteinberg); // the GIF format's default is left alone
}

TEST(BmpFormat, ResolutionsConvertBetweenPixelsPerMetreAndDotsPerInch) {
  struct TCase {
    qint32 PixelsPerMetre;
    quint16 DotsPerInch;
  };
  // 96 / 0.0254 ≈ 3779.5 gives 3780, and 300 dpi gives 11811. In the other direction, 39 px/m ×
  // 0.0254 ≈ 0.99 gives 1 dpi, and 1 dpi gives 39.37, so 39. Zero maps to zero both ways.
  for (const TCase &c : {TCase{3780, 96}, TCase{11811, 300}, TCase{2835, 72}, TCase{0, 0}, TCase{39, 1}}) {
    EXPECT_EQ(BmpDotsPerInch(c.PixelsPerMetre), c.DotsPerInch) << c.PixelsPerMetre;
    EXPECT_EQ(BmpPixelsPerMetre(c.DotsPerInch), c.PixelsPerMetre) << c.DotsPerInch;
  }
  // A negative value clamps to 0. 100000000 × 0.0254 = 2540000 does not fit 16 bits, so it clamps
  // to 65535.
  EXPECT_EQ(BmpDotsPerInch(-3780), 0);
  EXPECT_EQ(BmpDotsPerInch(100000000), 65535);

  TTestDir dir;
  const QString file = dir.File("96dpi.bmp");
  // ImageMagick writes a 5 × 3 red BMP declaring 96 pixels per inch.
  RunTool("convert", {"-size", "5x3", "xc:red", "-units", "PixelsPerInch", "-density", "96", file});
  TBmpFormat format;
  format.LoadFromFile(file);
  EXPECT_EQ(format.GetXDotsPerInch(), 96);
  EXPECT_EQ(format.GetYDotsPerInch(), 96);
  EXPECT_EQ(format.GetImageFormat(), ifeTrueColor); // loading leaves the image format alone

  format.SetXDotsPerInch(300);
  format.SetYDotsPerInch(150);
  const QByteArray saved = Saved(format);
  // Offsets 38 and 42 are the horizontal and vertical resolution fields of the 40-byte info header
  // that follows the 14-byte file header. 150 dpi is 5905.5 px/m, which rounds to 5906.
  EXPECT_EQ(Field32(saved, 38), 11811);
  EXPECT_EQ(Field32(saved, 42), 5906);
}

TEST(BmpFormat, SavesIntoAStreamAtAnyPosition) {
  TBmpFormat format;
  format.AssignFromBitmap(GradientBitmap(7, 5), nullptr);
  format.SetXDotsPerInch(300);
  format.SetYDotsPerInch(300);
  const QByteArray alone = Saved(format);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  // The 6 bytes written first put the stream at position 6. The saved bytes must match a save on
  // its own, so nothing in the file may depend on where the stream starts.
  buffer.write("prefix");
  format.SaveToStream(buffer);
  // The stream ends exactly at the end of the written data.
  EXPECT_EQ(buffer.pos(), buffer.size());
  EXPECT_EQ(buffer.data(), "prefix" + alone);
}

TEST(BmpFormat, SignatureAndHeaderInformation) {
  struct TCase {
    QByteArray Bytes;
    bool Expected;
  };
  // "BM" is accepted. "BA" and the single byte "B" are not.
  for (const TCase &c : {TCase{"BM\x10\0\0\0", true}, TCase{"BA\x10\0", false}, TCase{"B", false}}) {
    QBuffer buffer;
    // The data is read from position 1, yet the first case must still be recognised. The check is
    // expected to look at the start of the data and then put the position back to 1.
    Reading(buffer, c.Bytes)->seek(1);
    EXPECT_EQ(TBmpFormat().CanLoadFromStream(buffer), c.Expected) << c.Bytes.toStdString();
    EXPECT_EQ(buffer.pos(), 1);
  }

  TBmpFormat format;
  format.AssignFromBitmap(GradientBitmap(7, 5), nullptr);
  format.ConvertImageFormat(ifeColor16);
  format.SetXDotsPerInch(72);
  format.SetYDotsPerInch(300);
  QByteArray file = Saved(format);
  // Offset 22 is the height field. A negative height means rows stored top-down, and ReadInfo
  // reports it as −5 unchanged.
  qToLittleEndian<qint32>(-5, file.data() + 22); // the height of top-down rows
  QBuffer buffer;
  // Starting at position 9 still yields the right header, so ReadInfo reads from the start of the
  // data.
  Reading(buffer, file)->seek(9);
  TPicInfo info;
  format.ReadInfo(buffer, info);
  EXPECT_EQ(info.Width, 7);
  EXPECT_EQ(info.Height, -5);
  EXPECT_EQ(info.BitsPerPixel, 4);
  EXPECT_EQ(info.XDotsPerInch, 72);
  EXPECT_EQ(info.YDotsPerInch, 300);
  EXPECT_TRUE(info.Operations.Contains(poLoad) && info.Operations.Contains(poSave));

  QBuffer notBmp;
  EXPECT_THROW(format.ReadInfo(*Reading(notBmp, "GIF89a and more bytes than a header"), info), EStreamError);
}

TEST(BmpFormat, ALoadThatFailsKeepsThePicture) {
  TBmpFormat format;
  format.AssignFromBitmap(GradientBitmap(7, 5), nullptr);
  format.SetXDotsPerInch(200);
  QBuffer buffer;
  // The signature is present but the header is cut short. The error leaves the previous picture
  // and resolution in place.
  EXPECT_THROW(format.LoadFromStream(*Reading(buffer, "BM but no more")), EStreamError);
  EXPECT_EQ(format.GetWidth(), 7);
  EXPECT_EQ(format.GetXDotsPerInch(), 200);
}

TEST(BmpFormat, AssignToBitmapExMakesThePicture32BitAndKeepsItsImageFormat) {
  TBmpFormat format;
  format.AssignFromBitmap(Row({qRgb(100, 150, 200), qRgb(9, 9, 9)}), nullptr);
  format.ConvertImageFormat(ifeGray256);
  TVellBitmapEx container;
  // Handing the picture to the container turns the format's own bitmap into 32 bits, while the
  // reported image format stays 256 greys.
  format.AssignToBitmapEx(container);
  EXPECT_EQ(Copy(format).PixelDepth(), 32);
  EXPECT_EQ(format.GetImageFormat(), ifeGray256);
  ASSERT_EQ(container.GetWidth(), 2);
  TBitmap back;
  container.AssignToBitmap(back);
  // Grey 141 reaches the container as the halftone grey 142.
  EXPECT_EQ(back.Image().pixel(0, 0), qRgb(142, 142, 142));
}

TEST(BmpFormat, AssignFromBitmapTakesTheDepthOrTheAttributes) {
  struct TCase {
    int Depth;
    TImageFormatEnum Format;
    int StoredDepth;
  };
  // With no attributes, the depth of the bitmap picks the image format. 16 and 32 bits both become
  // true colour and are stored at 24 bits.
  for (const TCase &c : {TCase{1, ifeBlackWhite, 1}, TCase{4, ifeColor16, 4}, TCase{8, ifeColor256, 8},
                         TCase{16, ifeTrueColor, 24}, TCase{32, ifeTrueColor, 24}}) {
    TBmpFormat format;
    format.AssignFromBitmap(GradientBitmap(6, 4, c.Depth), nullptr);
    EXPECT_EQ(format.GetImageFormat(), c.Format) << c.Depth;
    EXPECT_EQ(Copy(format).PixelDepth(), c.StoredDepth) << c.Depth;
  }

  TBmpAttr attr;
  attr.ImageFormat = ifeGray256;
  attr.DitherMode = dmeSierra;
  attr.XDotsPerInch = 600;
  attr.YDotsPerInch = 300;
  TBmpFormat format;
  format.AssignFromBitmap(GradientBitmap(6, 4), &attr);
  EXPECT_EQ(format.GetImageFormat(), ifeGray256);
  EXPECT_EQ(format.GetDitherMode(), dmeSierra);
  EXPECT_EQ(format.GetXDotsPerInch(), 600);
  EXPECT_EQ(format.GetYDotsPerInch(), 300);
  TBmpAttr filled;
  // FillAttr writes the format's settings back into an attribute object.
  format.FillAttr(filled);
  EXPECT_EQ(filled.DitherMode, dmeSierra);
  EXPECT_EQ(filled.ImageFormat, ifeGray256);
  EXPECT_EQ(filled.XDotsPerInch, 600);
  // DitherMode must be a property registered in the class metadata.
  ASSERT_NE(TBmpFormat::StaticClass().FindProperty("DitherMode"), nullptr);

  // An attribute object of another class: the picture is taken, then the assertion fails.
  TGifAttr gif;
  // A TGifAttr is not a TBmpAttr. The test expects the 3 × 2 picture to be taken before the
  // assertion fails.
  EXPECT_TRUE(FailsAnAssertion([&] { format.AssignFromBitmap(GradientBitmap(3, 2), &gif); }));
  EXPECT_EQ(format.GetWidth(), 3);
  TVellBitmapEx container;
  container.SetSize(5, 5);
  EXPECT_TRUE(FailsAnAssertion([&] { format.AssignFromBitmapEx(container, &gif); }));
  EXPECT_EQ(format.GetWidth(), 5);
}

TEST(BmpFormat, GraphicsAreDrawnAndStayTrueColourWithoutAttributes) {
  TGifGraphic graphic;
  graphic.TakeBitmap(GradientBitmap(4, 3));
  TBmpFormat format;
  // The image format is set before the graphic is drawn. With no attributes the pixels stay 24
  // bits, while GetImageFormat still reports 16 colours.
  format.ConvertImageFormat(ifeColor16);
  format.AssignFromGraphic(graphic, nullptr);
  EXPECT_EQ(Copy(format).PixelDepth(), 24);
  EXPECT_EQ(format.GetImageFormat(), ifeColor16);
  EXPECT_EQ(PixelOf(format, 3, 2), GradientColour(3, 2));

  TBmpAttr attr;
  attr.ImageFormat = ifeBlackWhite;
  // With attributes, their image format is applied to the drawn pixels, giving 1 bit.
  format.AssignFromGraphic(graphic, &attr);
  EXPECT_EQ(Copy(format).PixelDepth(), 1);
  EXPECT_EQ(format.GetImageFormat(), ifeBlackWhite);
}

TEST(BmpFormat, AssignFromFormatCopiesABmpAndDrawsAnyOther) {
  TBmpFormat source;
  source.AssignFromBitmap(GradientBitmap(6, 4), nullptr);
  source.ConvertImageFormat(ifeGray256);
  source.SetDitherMode(dmeBurkes);
  source.SetXDotsPerInch(150);

  TBmpFormat copy;
  // Assign from another BMP copies its image format, dither mode, resolution and pixels.
  copy.Assign(&source);
  EXPECT_EQ(copy.GetImageFormat(), ifeGray256);
  EXPECT_EQ(copy.GetDitherMode(), dmeBurkes);
  EXPECT_EQ(copy.GetXDotsPerInch(), 150);
  EXPECT_EQ(Copy(copy).Image(), Copy(source).Image());

  TBmpAttr attr;
  attr.ImageFormat = ifeBlackWhite;
  attr.DitherMode = dmeStucki;
  // With attributes, the format and dither mode come from them. The test expects a resolution of
  // 96, so the source's 150 is not kept.
  copy.AssignFromFormat(&source, &attr);
  EXPECT_EQ(copy.GetImageFormat(), ifeBlackWhite);
  EXPECT_EQ(copy.GetDitherMode(), dmeStucki);
  EXPECT_EQ(copy.GetXDotsPerInch(), 96);

  TJpgFormat jpeg;
  jpeg.AssignFromBitmap(GradientBitmap(5, 3), nullptr);
  jpeg.SetYDotsPerInch(200);
  TBmpFormat drawn;
  drawn.SetDitherMode(dmeSierra);
  // A JPEG is drawn rather than copied. The result is true colour, keeps this format's own dither
  // mode and takes the JPEG's resolution.
  drawn.Assign(&jpeg);
  EXPECT_EQ(drawn.GetImageFormat(), ifeTrueColor);
  EXPECT_EQ(drawn.GetDitherMode(), dmeSierra);
  EXPECT_EQ(drawn.GetYDotsPerInch(), 200);
  EXPECT_EQ(PixelOf(drawn, 4, 2), GradientColour(4, 2));

  TGifAttr gif;
  EXPECT_TRUE(FailsAnAssertion([&] { drawn.AssignFromFormat(&jpeg, &gif); }));
  // Assigning null leaves the format empty.
  drawn.Assign(nullptr);
  EXPECT_TRUE(drawn.GetEmpty());
}

TEST(BmpFormat, SmoothStretchingAveragesAndPlainStretchingRepeats) {
  TBmpFormat format;
  // A black and a white pixel stretched to 8 pixels either repeat, giving two colours, or blend,
  // giving greys in between.
  format.AssignFromBitmap(Row({qRgb(0, 0, 0), qRgb(255, 255, 255)}), nullptr);
  for (bool smooth : {false, true}) {
    QImage target(8, 1, QImage::Format_RGB32);
    target.fill(Qt::red);
    {
      // The painter is closed at the end of this block, before the pixels are read.
      QPainter painter(&target);
      TCanvas canvas(painter);
      format.StretchDraw(canvas, QRect(0, 0, 8, 1), smooth);
    }
    QSet<QRgb> colours;
    for (int x = 0; x < 8; ++x)
      colours.insert(target.pixel(x, 0));
    EXPECT_EQ(colours.size() > 2, smooth) << smooth;
    // No pixel may keep the red fill, so the stretched picture must cover the whole target.
    EXPECT_FALSE(colours.contains(qRgb(255, 0, 0)));
  }
}

// A Windows CE bitmap of 2 bits per pixel (5 × 2, four palette colours, rows
// bottom-up and padded to 32 bits), written byte by byte here, reads as
// netpbm's bmptopnm reads it (ImageMagick and GraphicsMagick refuse it).
TEST(BmpFormat, TwoBitsPerPixelReadLikeNetpbm) {
  const QList<QRgb> palette = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 255)};
  const QList<QList<int>> rows = {{0, 1, 2, 3, 1}, {3, 2, 1, 0, 2}}; // top row first
  QByteArray bits;
  // BMP rows are stored bottom-up, so the last row of the list is written first.
  for (qsizetype y = rows.size() - 1; y >= 0; --y) {
    // 5 pixels × 2 bits = 10 bits, padded to 32 bits, so each row takes 4 bytes.
    QByteArray row(4, '\0');
    for (int x = 0; x < 5; ++x)
      row[x / 4] = char(uchar(row[x / 4]) | rows[y][x] << (6 - 2 * (x % 4)));
    bits += row;
  }
  QByteArray table;
  for (const QRgb colour : palette)
    table.append(char(qBlue(colour))).append(char(qGreen(colour))).append(char(qRed(colour))).append('\0');
  // The file starts with a 14-byte file header and a 40-byte info header, both zero-filled.
  QByteArray file(14 + 40, '\0');
  // The pixel data starts after both headers and the 16-byte table: 54 + 16 = 70.
  const qint32 offset = qint32(file.size() + table.size());
  file[0] = 'B';
  file[1] = 'M';
  // Offset 2 holds the whole file size, 70 + 8 = 78 bytes.
  qToLittleEndian<qint32>(qint32(offset + bits.size()), file.data() + 2);
  qToLittleEndian<qint32>(offset, file.data() + 10);
  // The header size 40, the width 5 and the height 2 go to offsets 14, 18 and 22.
  const qint32 info[] = {40, 5, 2};
  for (int i = 0; i < 3; ++i)
    qToLittleEndian<qint32>(info[i], file.data() + 14 + 4 * i);
  // One plane at offset 26 and 2 bits per pixel at offset 28.
  qToLittleEndian<quint16>(1, file.data() + 26);
  qToLittleEndian<quint16>(2, file.data() + 28);
  // Offset 46 holds the number of colours used, here 4.
  qToLittleEndian<qint32>(4, file.data() + 46);
  file += table + bits;

  const TTestDir dir;
  const QString path = dir.Write(QStringLiteral("ce.bmp"), file);
  const QString png = dir.File(QStringLiteral("ce.png"));
  // The shell pipes bmptopnm into pnmtopng. Both paths are quoted with single quotes.
  ASSERT_TRUE(RunToolOk("sh", {"-c", QStringLiteral("bmptopnm '%1' | pnmtopng > '%2'").arg(path, png)}));
  const QImage netpbm = QImage(png).convertToFormat(QImage::Format_RGB32);
  TBmpFormat format;
  QBuffer buffer;
  format.LoadFromStream(*Reading(buffer, file));
  ASSERT_EQ(format.GetWidth(), 5);
  ASSERT_EQ(format.GetHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      // Every pixel must match both its palette colour and netpbm's reading.
      EXPECT_EQ(PixelOf(format, x, y), palette[rows[y][x]]) << x << "," << y;
      EXPECT_EQ(PixelOf(format, x, y), netpbm.pixel(x, y)) << x << "," << y;
    }
}
