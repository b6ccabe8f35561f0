// Every format's files as independent writers make them, in each variant
// they write, read through the library as a user does (LoadPicture finds the
// format) and compared, alpha included, with the writer's own reading of the
// file (ArgbPixels against ToolPixels). The codec suites beside this one try
// the variants of their own formats in more depth; metafiles, which these
// tools do not write, are checked against Inkscape's files and renderings
// (VellMetafileTest).
#include "PicFiles/PicFilesStartup.h"
#include "PicFiles/PicFormatFinder.h"
#include "tests/PicFiles/PicTools.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

struct TWriterVariant {
  const char *Name;
  const char *Tool;     // "convert", "gm" (and its reading), or "sh" (netpbm; read by convert)
  const char *Command;  // arguments after the tool; OUT is the file to write
  const char *FileName; // its extension tells the writer the format
  int Tolerance = 0;    // largest channel difference allowed (rounding of wide samples)
  // ImageMagick reads the colours of its Photoshop files with alpha as if
  // blended with white, which they are not: those are compared with the
  // picture the same command writes as PAM.
  bool AgainstSource = false;
};

// Runs the variant's writer with OUT standing for out.
void Write(const TWriterVariant &variant, const TTestDir &dir, const QString &out) {
  const QString command = QString::fromLatin1(variant.Command).replace(QStringLiteral("OUT"), out);
  const QString tool = QLatin1String(variant.Tool);
  if (tool == QLatin1String("sh"))
    ASSERT_TRUE(RunToolOk(tool, {QStringLiteral("-c"), QStringLiteral("cd '%1' && %2").arg(dir.Path(), command)}));
  else if (tool == QLatin1String("gm"))
    ASSERT_TRUE(RunToolOk(tool, QStringList{QStringLiteral("convert")} + command.split(u' ')));
  else
    ASSERT_TRUE(RunToolOk(tool, command.split(u' ')));
}

class IndependentWriters : public ::testing::TestWithParam<TWriterVariant> {
protected:
  void SetUp() override { PicFilesStartup(); }
  void TearDown() override { PicFilesShutdown(); }
};

TEST_P(IndependentWriters, DecodeLikeTheirWriterReadsThem) {
  const TWriterVariant &variant = GetParam();
  const TTestDir dir;
  const QString file = dir.File(QLatin1String(variant.FileName));
  Write(variant, dir, file);
  const QString reference = variant.AgainstSource ? dir.File(QStringLiteral("source.pam")) : file;
  if (variant.AgainstSource)
    Write(variant, dir, reference);
  const QImage ours = LoadPicture(file)->ArgbPixels();
  const QImage theirs = ToolPixels(QLatin1String(variant.Tool) == QLatin1String("gm") ? QStringLiteral("gm")
                                                                                        : QStringLiteral("convert"),
                                   reference);
  const TPixelDiff diff = ComparePixels(ours, theirs);
  ASSERT_GE(diff.Largest, 0) << "sizes differ";
  EXPECT_LE(diff.Largest, variant.Tolerance) << "at " << diff.X << "," << diff.Y;
}

// rose: is ImageMagick's 70 × 46 built-in picture; ALPHA gives it an alpha
// ramp from left to right.
#define ALPHA "-alpha set -channel A -fx i/w +channel"

INSTANTIATE_TEST_SUITE_P(
    PicFiles, IndependentWriters,
    ::testing::Values(
        // BMP
        TWriterVariant{"imBmp24", "convert", "rose: BMP3:OUT", "a.bmp"},
        TWriterVariant{"imBmp32Alpha", "convert", "rose: " ALPHA " OUT", "a.bmp"},
        TWriterVariant{"imBmpPalette", "convert", "rose: -type palette BMP3:OUT", "a.bmp"},
        TWriterVariant{"imBmp16Colours", "convert", "rose: -colors 16 -type palette BMP3:OUT", "a.bmp"},
        TWriterVariant{"imBmpRle8", "convert", "rose: -type palette -compress RLE BMP3:OUT", "a.bmp"},
        TWriterVariant{"imBmpBilevel", "convert", "rose: -monochrome BMP3:OUT", "a.bmp"},
        TWriterVariant{"imBmp565", "convert", "rose: -define bmp:subtype=RGB565 OUT", "a.bmp"},
        TWriterVariant{"gmBmp24", "gm", "rose: OUT", "a.bmp"},
        TWriterVariant{"gmBmpPalette", "gm", "rose: -type palette OUT", "a.bmp"},
        // JPEG
        TWriterVariant{"imJpeg", "convert", "rose: OUT", "a.jpg", 0},
        TWriterVariant{"imJpegGrey", "convert", "rose: -colorspace gray OUT", "a.jpg", 0},
        TWriterVariant{"imJpegProgressive", "convert", "rose: -interlace plane OUT", "a.jpg", 0},
        TWriterVariant{"imJpegCmyk", "convert", "rose: -colorspace cmyk OUT", "a.jpg", 1},
        TWriterVariant{"gmJpeg", "gm", "rose: OUT", "a.jpg", 0},
        // GIF
        TWriterVariant{"imGif", "convert", "rose: OUT", "a.gif"},
        TWriterVariant{"imGifTransparent", "convert", "rose: -fuzz 20% -transparent white OUT", "a.gif"},
        TWriterVariant{"imGifInterlaced", "convert", "rose: -interlace gif OUT", "a.gif"},
        TWriterVariant{"gmGif", "gm", "rose: OUT", "a.gif"},
        // TIFF
        TWriterVariant{"imTiffLzw", "convert", "rose: -compress lzw OUT", "a.tif"},
        TWriterVariant{"imTiffZipAlpha", "convert", "rose: " ALPHA " -compress zip OUT", "a.tif"},
        TWriterVariant{"imTiffJpeg", "convert", "rose: -compress jpeg OUT", "a.tif", 0},
        TWriterVariant{"imTiffGroup4", "convert", "rose: -monochrome -compress group4 OUT", "a.tif"},
        TWriterVariant{"imTiffPalette", "convert", "rose: -type palette OUT", "a.tif", 1},
        TWriterVariant{"imTiffGrey16", "convert", "rose: -colorspace gray -depth 16 OUT", "a.tif", 1},
        TWriterVariant{"gmTiff", "gm", "rose: OUT", "a.tif"},
        // PNG
        TWriterVariant{"imPngRgb", "convert", "rose: PNG24:OUT", "a.png"},
        TWriterVariant{"imPngRgba", "convert", "rose: " ALPHA " PNG32:OUT", "a.png"},
        TWriterVariant{"imPngPalette", "convert", "rose: PNG8:OUT", "a.png"},
        TWriterVariant{"imPngRgb16", "convert", "rose: PNG48:OUT", "a.png"},
        TWriterVariant{"imPngRgba16", "convert", "rose: " ALPHA " PNG64:OUT", "a.png", 1},
        TWriterVariant{"imPngGrey", "convert", "rose: -colorspace gray OUT", "a.png"},
        TWriterVariant{"imPngGreyAlpha", "convert", "rose: -colorspace gray " ALPHA " OUT", "a.png"},
        TWriterVariant{"imPngBilevel", "convert", "rose: -monochrome OUT", "a.png"},
        TWriterVariant{"gmPngRgba", "gm", "rose: -matte OUT", "a.png"},
        TWriterVariant{"netpbmPngGreyKey", "sh", "convert rose: -colorspace gray pgm:- | pnmtopng -transparent =gray50 > OUT",
                       "a.png"},
        // TGA, PCX, DCX, PPM, PSD
        TWriterVariant{"imTgaAlphaRle", "convert", "rose: " ALPHA " -compress RLE OUT", "a.tga"},
        TWriterVariant{"imTgaPalette", "convert", "rose: -type palette OUT", "a.tga"},
        TWriterVariant{"gmTga", "gm", "rose: OUT", "a.tga"},
        TWriterVariant{"imPcx", "convert", "rose: OUT", "a.pcx"},
        TWriterVariant{"imPcxPalette", "convert", "rose: -type palette OUT", "a.pcx"},
        TWriterVariant{"gmPcx", "gm", "rose: OUT", "a.pcx"},
        TWriterVariant{"imDcx", "convert", "rose: OUT", "a.dcx"},
        TWriterVariant{"netpbmPpm16", "sh", "convert rose: ppm:- | pamdepth 65535 > OUT", "a.ppm"},
        TWriterVariant{"netpbmPgmPlain", "sh", "convert rose: ppm:- | ppmtopgm | pnmtoplainpnm > OUT", "a.pgm"},
        TWriterVariant{"netpbmPbm", "sh", "convert rose: ppm:- | ppmtopgm | pgmtopbm > OUT", "a.pbm"},
        TWriterVariant{"imPpm", "convert", "rose: OUT", "a.ppm"},
        TWriterVariant{"imPsdAlpha", "convert", "rose: " ALPHA " OUT", "a.psd", 0, true},
        TWriterVariant{"imPsdCmyk", "convert", "rose: -colorspace cmyk OUT", "a.psd", 1},
        TWriterVariant{"gmPsd", "gm", "rose: OUT", "a.psd"}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
