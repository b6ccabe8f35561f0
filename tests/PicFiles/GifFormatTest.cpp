// The GIF format: signature at both offsets, the fixed image format and
// resolutions, colour reduction with the dither mode and the process-wide
// default, options, header information, files of ImageMagick.
#include "PicFormatTestSupport.h"

#include "PicFiles/GifFormat.h"
#include "PicFiles/JpgFormat.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// The buffer lives only for the call, so the format must take everything it needs during
// LoadFromStream.
void Load(TBasePicFormat &format, const QByteArray &bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  format.LoadFromStream(buffer);
}

// Converting to RGB32 makes comparisons ignore the stored depth and palette.
QImage PixelsOf(const TBasePicFormat &format) {
  TBitmap bitmap;
  format.AssignToBitmap(bitmap);
  return bitmap.Image().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(GifFormat, SignatureAtOffsetZeroOrFourWithoutRegardToCaseKeepingThePosition) {
  struct TCase {
    QByteArray Bytes;
    bool Expected;
  };
  // The signature is matched without regard to case and may start at offset 4. Three letters there
  // are enough, while two bytes at the start are not.
  const TCase cases[] = {{"gif89a and more", true},
                         {"GIF87a", true},
                         {QByteArray(4, '\0') + "GIF89a..", true},
                         {QByteArray(4, '\0') + "gIf", true},
                         {"\x89PNG\r\n\x1a\n", false},
                         {"GI", false}};
  for (const TCase &c : cases) {
    QBuffer buffer;
    buffer.setData(c.Bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(TGifFormat().CanLoadFromStream(buffer), c.Expected) << c.Bytes.toStdString();
    EXPECT_EQ(buffer.pos(), 0) << c.Bytes.toStdString();
  }
}

TEST(GifFormat, PalettePictureWithoutResolutionWhateverComesIn) {
  TGifFormat format;
  format.SetXDotsPerInch(300);
  // A true colour request still gives a 256-colour picture, and the 300 dpi set before is dropped
  // to 0.
  format.NewImage(12, 7, ifeTrueColor);
  EXPECT_EQ(format.GetWidth(), 12);
  EXPECT_EQ(format.GetHeight(), 7);
  EXPECT_EQ(format.GetImageFormat(), ifeColor256);
  EXPECT_EQ(format.GetXDotsPerInch(), 0);
  EXPECT_EQ(format.GetYDotsPerInch(), 0);

  TJpgFormat jpeg;
  jpeg.SetXDotsPerInch(300);
  jpeg.AssignFromBitmap(GradientBitmap(5, 5), nullptr);
  format.Assign(&jpeg);
  EXPECT_EQ(format.GetImageFormat(), ifeColor256);
  EXPECT_EQ(format.GetXDotsPerInch(), 0);
  EXPECT_EQ(format.GetWidth(), 5);
}

TEST(GifFormat, ColoursAreReducedWithTheAttributesDitherModeAndComeBackFromTheFile) {
  TGifAttr attr;
  attr.DitherMode = dmeStucki;
  attr.Compression = gceRLE;
  TGifFormat format;
  // 30 colours fit the 256-colour table, so no dithering changes them.
  const TBitmap few = GradientBitmap(6, 5); // 30 colours: kept exactly
  format.AssignFromBitmap(few, &attr);
  EXPECT_EQ(format.GetDitherMode(), dmeStucki);
  EXPECT_EQ(format.GetCompression(), gceRLE);
  EXPECT_EQ(TGifFormat().GetDitherMode(), dmeFloydSteinberg); // another picture's mode does not leak
  EXPECT_EQ(PixelsOf(format), few.Image().convertToFormat(QImage::Format_RGB32));

  TGifFormat loaded;
  // The saved bytes are read back into a second format.
  Load(loaded, Saved(format));
  EXPECT_EQ(PixelsOf(loaded), PixelsOf(format));

  TGifAttr filled;
  format.FillAttr(filled);
  EXPECT_EQ(filled.DitherMode, dmeStucki);
  EXPECT_EQ(filled.Compression, gceRLE);
  EXPECT_EQ(filled.ImageFormat, ifeColor256);

  // Without attributes the picture starts afresh with the current dither mode.
  format.AssignFromBitmap(few, nullptr);
  EXPECT_EQ(format.GetDitherMode(), dmeStucki);
  // Without attributes the compression returns to LZW while the dither mode stays Stucki.
  EXPECT_EQ(format.GetCompression(), gceLZW);

  TGifFormat copy;
  copy.Assign(&loaded);
  EXPECT_EQ(PixelsOf(copy), PixelsOf(format));
}

TEST(GifFormat, ReadInfoGivesSizeAndTableDepthAndLeavesTheResolution) {
  TTestDir dir;
  struct TCase {
    const char *Colours;
    int Bits;
  };
  // 2 colours give a 1-bit table, 16 give 4 bits and 200 give 8 bits.
  for (const TCase &c : {TCase{"2", 1}, TCase{"16", 4}, TCase{"200", 8}}) {
    const QString file = dir.File(QStringLiteral("c%1.gif").arg(c.Colours));
    RunTool("convert", {"-size", "31x9", "plasma:", "-colors", c.Colours, file});
    QBuffer buffer;
    buffer.setData(ReadWholeFile(file));
    buffer.open(QIODevice::ReadOnly);
    // The fields are width, height, bits, the two resolutions and operations. 72 and 96 are set
    // beforehand so the test can see that ReadInfo leaves them untouched.
    TPicInfo info{0, 0, 0, 72, 96, {}};
    TGifFormat().ReadInfo(buffer, info);
    EXPECT_EQ(info.Width, 31);
    EXPECT_EQ(info.Height, 9);
    EXPECT_EQ(info.BitsPerPixel, c.Bits) << c.Colours;
    EXPECT_EQ(info.XDotsPerInch, 72);
    EXPECT_EQ(info.YDotsPerInch, 96);

    TGifFormat format;
    format.LoadFromFile(file);
    EXPECT_EQ(Rgba(PixelsOf(format)), MagickRgba(file));
  }
  QBuffer damaged;
  // Only the signature and two bytes are present, too little for the screen descriptor.
  damaged.setData("GIF89a\x10\x00");
  damaged.open(QIODevice::ReadOnly);
  TPicInfo info;
  EXPECT_THROW(TGifFormat().ReadInfo(damaged, info), EGIFError);
}

namespace {

// ImageMagick's 4 x 2 GIF of black, white and red with a global table of
// four colours, and where its LZW minimum code size byte stands.
QByteArray MagickGif(const TTestDir &dir, qsizetype &codeSizeAt) {
  const QString path = dir.File(QStringLiteral("magick.gif"));
  EXPECT_TRUE(RunToolOk("convert", {"-size", "4x2", "xc:black", "-fill", "white", "-draw", "point 1,0", "-draw",
                                    "point 3,1", "-fill", "red", "-draw", "point 2,0", "-colors", "4", "-type",
                                    "palette", path}));
  const QByteArray gif = ReadWholeFile(path);
  // Byte 10 is the screen descriptor's flags, and bit 0x80 says a global colour table follows.
  const uchar flags = uchar(gif.at(10));
  EXPECT_TRUE(flags & 0x80);
  // The global table starts at 13 and holds 3 × 2^(n+1) bytes, where n is the low three flag bits.
  // Four colours give n = 1 and 12 bytes. The image descriptor is 10 bytes from its ',' separator,
  // so +10 lands on the code size byte.
  codeSizeAt = gif.indexOf(',', 13 + (3 << ((flags & 7) + 1))) + 10;
  return gif;
}

} // namespace

// A code size past 8 (or 0) is refused naming it, not as a failed read.
TEST(GifFormat, LzwCodeSizeOutOfRangeIsRefusedSayingSo) {
  const TTestDir dir;
  qsizetype at = 0;
  const QByteArray gif = MagickGif(dir, at);
  // 0 lies below the allowed range, and 9 and 12 lie above 8.
  for (const int codeSize : {0, 9, 12}) {
    QByteArray bad = gif;
    bad[at] = char(codeSize);
    TGifFormat format;
    try {
      Load(format, bad);
      ADD_FAILURE() << codeSize << " was read";
    } catch (const EGIFError &error) {
      EXPECT_TRUE(error.Message().contains(QStringLiteral("LZW minimum code size is %1").arg(codeSize)))
          << error.Message().toStdString();
    }
  }
}

// Without a colour table the indices show a grey ramp of the code size's
// range (ImageMagick and GraphicsMagick read such a file too, all black).
TEST(GifFormat, NoColourTableAtAllReadsWithAGreyRamp) {
  const TTestDir dir;
  qsizetype at = 0;
  const QByteArray gif = MagickGif(dir, at);
  const uchar flags = uchar(gif.at(10));
  const int tableBytes = 3 << ((flags & 7) + 1);
  // The table flag is cleared and the table bytes are cut out. Bytes 11–12 and everything after
  // the table are kept.
  QByteArray bare = gif.left(10) + char(flags & 0x7F) + gif.mid(11, 2) + gif.mid(13 + tableBytes);
  TGifFormat original, tableless;
  Load(original, gif);
  Load(tableless, bare);
  TBitmap indices;
  // The original's bitmap is indexed, so pixelIndex gives the index each pixel was stored with.
  original.AssignToBitmap(indices);
  const QImage colours = PixelsOf(tableless);
  ASSERT_EQ(colours.size(), QSize(4, 2));
  const int codeSize = uchar(gif.at(at));
  // The ramp spans the code size's range. Code size 2 gives a largest index of 3, so index 1 shows
  // grey 255 / 3 = 85.
  const int largest = (1 << codeSize) - 1;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const int index = indices.Image().pixelIndex(x, y);
      EXPECT_EQ(colours.pixel(x, y), qRgb(index * 255 / largest, index * 255 / largest, index * 255 / largest));
    }
}
