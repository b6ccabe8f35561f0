// The pages' kind, compression and format: what each combination of the
// options writes, read back by independent tools (libtiff's tiffinfo,
// ImageMagick, libvips); bilevel pages copied bit for bit at their own size
// and thresholded as ImageMagick does when scaled; the combinations refused;
// and today's bytes when no option is given.
#include "app/BatchCommand.h"
#include "app/BatchRun.h"
#include "app/SourceScan.h"

#include "ScanFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// The first of the tools that is not installed; empty when all are.
QString MissingTool(std::initializer_list<const char *> tools) {
  for (const char *tool : tools)
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      return QString::fromLatin1(tool);
  return {};
}

TBatchOutcome RunBatch(const QString &in, const QString &out, const TPageOutput &output,
                       const TPageSettings &page = {}) {
  TBatchItemList list;
  ScanFolder(list, in);
  return ExecuteBatch(list, TBatchSettings{in, out, page, {}, output}, {1});
}

const TBatchResult *ResultOf(const TBatchOutcome &outcome, const QString &source) {
  for (const TBatchResult &result : outcome.Results)
    if (result.Source == source)
      return &result;
  return nullptr;
}

// The scans of the kind table, 200 x 283 pixels at 24 dpi (a little larger
// than A4, so each is scaled onto an A4 page of 24 dpi).
enum TScan { sBilevel, sGrey, sGrey16, sPalette, sRgb, sRgb16 };
const char *const ScanNames[] = {"bilevel.tif", "grey.tif", "grey16.tif", "palette.tif", "rgb.tif", "rgb16.tif"};
constexpr int ScanWidth = 200, ScanHeight = 283;
constexpr float ScanDpi = 24;

void WriteKindScans(const QString &folder) {
  const TScanKind kinds[] = {TScanKind::Bilevel, TScanKind::Grey, TScanKind::Grey, TScanKind::Palette,
                             TScanKind::Rgb, TScanKind::Rgb};
  for (TScan scan : {sBilevel, sGrey, sPalette, sRgb})
    ASSERT_TRUE(WriteScan(folder + ScanNames[scan], {kinds[scan], ScanWidth, ScanHeight, ScanDpi}));
  TTiffSpec wide;
  wide.Width = ScanWidth, wide.Height = ScanHeight, wide.BitsPerSample = 16;
  wide.XResolution = wide.YResolution = ScanDpi;
  WriteTiff(folder + ScanNames[sGrey16], wide);
  wide.Photometric = PHOTOMETRIC_RGB, wide.SamplesPerPixel = 3;
  WriteTiff(folder + ScanNames[sRgb16], wide);
}

// What the independent tools read from a page.
struct TToolReading {
  int Bits = 0;        // ImageMagick's bits per sample
  QString Compression; // ImageMagick's name: Group4, LZW, Zip, JPEG, None
  int Bands = 0;       // libvips's bands
  QString Photometric; // tiffinfo's, for TIFF files
  QSize Size;          // libvips's
  double Dpi = 0;      // ImageMagick's, in pixels per inch
};

TToolReading ReadWithTools(const QString &file) {
  TToolReading reading;
  const QStringList magick = QString::fromUtf8(RunTool("identify", {"-units", "PixelsPerInch", "-format",
                                                                    "%[bit-depth]|%C|%x", file}))
                                 .split(QLatin1Char('|'));
  if (magick.size() == 3) {
    reading.Bits = magick[0].toInt();
    reading.Compression = magick[1];
    reading.Dpi = magick[2].split(QLatin1Char(' ')).first().toDouble();
  }
  const auto vips = [&](const char *field) {
    return QString::fromUtf8(RunTool("vipsheader", {"-f", field, file})).trimmed().toInt();
  };
  reading.Bands = vips("bands");
  reading.Size = QSize(vips("width"), vips("height"));
  if (!file.endsWith(QLatin1String(".tif")))
    return reading;
  const QString info = QString::fromUtf8(RunTool("tiffinfo", {file}));
  const QRegularExpressionMatch photometric =
      QRegularExpression(QStringLiteral("Photometric Interpretation: ([^\\n]+)")).match(info);
  if (photometric.hasMatch())
    reading.Photometric = photometric.captured(1).trimmed();
  return reading;
}

// ImageMagick's decoding of a file as 8-bit grey levels.
QByteArray MagickGrey(const QString &file) {
  return RunTool("convert", {file, "-colorspace", "Gray", "-depth", "8", "gray:-"});
}

// ImageMagick's decoding of the area of a file's page as 8-bit grey levels.
QByteArray MagickGreyArea(const QString &file, const QRect &area) {
  const QString crop =
      QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
  return RunTool("convert", {file, "-crop", crop, "+repage", "-depth", "8", "gray:-"});
}

// The single-page run of a bilevel scan onto a page of its kind; the test
// fails where the scan is not paged.
TBatchResult KeptBilevelPage(const TTestDir &dir, const TPageSettings &page) {
  const TBatchOutcome outcome = RunBatch(dir.Path() + "in/", dir.Path() + "out/", {TPageKind::Keep}, page);
  EXPECT_EQ(outcome.Results.size(), 1);
  const TBatchResult result = outcome.Results.value(0);
  EXPECT_EQ(result.Action, TBatchAction::Paged) << result.Error.English().toStdString();
  return result;
}

// Pixels outside draw that are not white, and the mean difference of the
// pixels inside it from the reference's.
struct TPageComparison {
  int MarkedMargin = 0;
  double MeanDifference = 0;
};

TPageComparison ComparePages(const QByteArray &page, const QByteArray &reference, QSize size, const QRect &draw) {
  TPageComparison comparison;
  qint64 sum = 0, inside = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const qsizetype at = qsizetype(y) * size.width() + x;
      const int level = uchar(page[at]);
      if (!draw.contains(x, y)) {
        comparison.MarkedMargin += level != 255;
        continue;
      }
      sum += qAbs(level - uchar(reference[at]));
      ++inside;
    }
  comparison.MeanDifference = inside ? double(sum) / double(inside) : 0;
  return comparison;
}

TEST(PageOutput, EachKindCompressionAndFormatWritesWhatTheOptionsSay) {
  if (const QString missing = MissingTool({"identify", "convert", "vipsheader", "tiffinfo"}); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString() << " is not installed";
  using enum TPageKind;
  using enum TPageCompression;
  constexpr TOutputFormat Tiff = TOutputFormat::Tiff, Png = TOutputFormat::Png, JpegFile = TOutputFormat::Jpeg;
  const struct {
    TScan Scan;
    TPageOutput Output;
    int Bits;
    int Bands;
    const char *Compression;
    const char *Photometric; // for TIFF
    double Tolerance;        // mean grey-level difference from the default page
  } cases[] = {
      {sBilevel, {Rgb, Auto, 75, Tiff}, 8, 3, "LZW", "RGB color", 0},
      {sBilevel, {Keep, Auto, 75, Tiff}, 1, 1, "Group4", "min-is-white", 40},
      {sBilevel, {Keep, Lzw, 75, Tiff}, 1, 1, "LZW", "min-is-white", 40},
      {sGrey, {Keep, Auto, 75, Tiff}, 8, 1, "LZW", "min-is-black", 0},
      {sGrey, {Keep, Deflate, 75, Tiff}, 8, 1, "Zip", "min-is-black", 0},
      {sGrey, {Keep, Jpeg, 90, Tiff}, 8, 1, "JPEG", "min-is-black", 4},
      {sGrey16, {Keep, Auto, 75, Tiff}, 16, 1, "LZW", "min-is-black", 2},
      {sGrey16, {Rgb, Auto, 75, Tiff}, 8, 3, "LZW", "RGB color", 0},
      {sPalette, {Keep, None, 75, Tiff}, 8, 3, "None", "RGB color", 0},
      {sRgb, {Keep, Auto, 75, Tiff}, 8, 3, "LZW", "RGB color", 0},
      {sRgb, {Rgb, Jpeg, 90, Tiff}, 8, 3, "JPEG", "RGB color", 4},
      {sRgb16, {Keep, Deflate, 75, Tiff}, 16, 3, "Zip", "RGB color", 2},
      {sBilevel, {Keep, Auto, 75, Png}, 1, 1, "Zip", "", 40},
      {sGrey16, {Keep, Auto, 75, Png}, 16, 1, "Zip", "", 2},
      {sRgb, {Rgb, Auto, 75, Png}, 8, 3, "Zip", "", 0},
      {sGrey, {Keep, Auto, 90, JpegFile}, 8, 1, "JPEG", "", 4},
      {sRgb16, {Rgb, Auto, 90, JpegFile}, 8, 3, "JPEG", "", 4},
  };
  TTestDir dir;
  WriteKindScans(dir.File("in/"));
  const TBatchOutcome reference = RunBatch(dir.Path() + "in/", dir.Path() + "reference/", {});
  for (const auto &c : cases) {
    const QString name = ScanNames[c.Scan];
    SCOPED_TRACE(name.toStdString() + " " + PageKindWords()[int(c.Output.Kind)].toStdString() + " " +
                 PageCompressionWords()[int(c.Output.Compression)].toStdString() + " " +
                 OutputFormatRow(c.Output.Format).Word.toStdString());
    const QString out = dir.Path() + QStringLiteral("out-%1/").arg(&c - cases);
    const TBatchOutcome outcome = RunBatch(dir.Path() + "in/", out, c.Output);
    const TBatchResult *result = ResultOf(outcome, dir.Path() + "in/" + name);
    const TBatchResult *plain = ResultOf(reference, dir.Path() + "in/" + name);
    ASSERT_TRUE(result && plain);
    ASSERT_EQ(result->Action, TBatchAction::Paged) << result->Error.English().toStdString();
    EXPECT_EQ(QFileInfo(result->Target).fileName(), OutputFileName(name, c.Output.Format));
    const TToolReading reading = ReadWithTools(result->Target);
    EXPECT_EQ(reading.Bits, c.Bits);
    EXPECT_EQ(reading.Bands, c.Bands);
    EXPECT_EQ(reading.Compression, c.Compression);
    if (c.Output.Format == Tiff) {
      EXPECT_EQ(reading.Photometric, c.Photometric);
    }
    EXPECT_EQ(reading.Size, result->PagePx);
    EXPECT_NEAR(reading.Dpi, ScanDpi, 0.01);
    const TPageComparison comparison = ComparePages(MagickGrey(result->Target), MagickGrey(plain->Target),
                                                    result->PagePx, result->Draw);
    EXPECT_EQ(comparison.MarkedMargin, 0);
    EXPECT_LE(comparison.MeanDifference, c.Tolerance);
  }
}

// A bilevel scan on a page that holds it at its own size, at a column that
// is no multiple of 8: its bits land on the page as they are.
TEST(PageOutput, BilevelScanAtItsOwnSizeIsCopiedBitForBit) {
  if (const QString missing = MissingTool({"convert", "tiffinfo"}); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString() << " is not installed";
  TTestDir dir;
  const QString scan = dir.File("in/letter.tif");
  ASSERT_TRUE(WriteScan(scan, {TScanKind::Bilevel, 151, 203, ScanDpi}));
  TPageSettings page;
  page.FitMode = fmePad;
  page.AutoSizeRule = aseHolds;
  const TBatchResult result = KeptBilevelPage(dir, page);
  ASSERT_EQ(result.Draw.size(), QSize(151, 203));
  ASSERT_NE(result.Draw.x() % 8, 0) << "the test needs a column that is no multiple of 8";
  EXPECT_EQ(MagickGreyArea(result.Target, result.Draw), RunTool("convert", {scan, "-depth", "8", "gray:-"}));
  const QString info = QString::fromUtf8(RunTool("tiffinfo", {result.Target}));
  EXPECT_TRUE(info.contains("Bits/Sample: 1")) << info.toStdString();
  EXPECT_TRUE(info.contains("CCITT Group 4")) << info.toStdString();
}

// A bilevel letter reduced onto A5: the page matches ImageMagick's
// area-averaging scale followed by a 50 % threshold, but for a small share
// of pixels on the edges of strokes.
TEST(PageOutput, ScaledBilevelPageMatchesImageMagicksThreshold) {
  if (const QString missing = MissingTool({"convert"}); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString() << " is not installed";
  TTestDir dir;
  const QString scan = dir.File("in/letter.tif");
  ASSERT_TRUE(WriteScan(scan, {TScanKind::Bilevel, 1100, 1684, 144}));
  TPageSettings page;
  page.AutoCheckFit = false;
  page.APaperSize = pseA5;
  const TBatchResult result = KeptBilevelPage(dir, page);
  ASSERT_LT(result.Scale, 0.8);
  const QRect draw = result.Draw;
  const QByteArray ours = MagickGreyArea(result.Target, draw);
  const QByteArray magick =
      RunTool("convert", {scan, "-scale", QStringLiteral("%1x%2!").arg(draw.width()).arg(draw.height()),
                          "-threshold", "50%", "-depth", "8", "gray:-"});
  ASSERT_EQ(ours.size(), magick.size());
  ASSERT_GT(ours.count('\0'), ours.size() / 100) << "the letter has ink";
  qsizetype differing = 0;
  for (qsizetype i = 0; i < ours.size(); ++i)
    differing += ours[i] != magick[i];
  EXPECT_LT(double(differing) / double(ours.size()), 0.01) << differing << " pixels differ";
}

// Combinations that can never work are usage errors naming both options;
// where only a scan's kind makes one impossible, that scan fails with a
// reason naming the compression and the kind, and nothing is written for it.
TEST(PageOutput, ImpossibleCombinationsAreRefused) {
  const struct {
    QStringList Arguments;
    const char *Message;
  } usage[] = {
      {{"--compression", "g4"},
       "--compression g4 needs bilevel pages, and --page-kind rgb makes 24-bit RGB pages (--page-kind keep "
       "keeps bilevel scans bilevel)"},
      {{"--format", "png", "--compression", "lzw"},
       "--compression lzw cannot be stored in --format png, which stores deflate only"},
      {{"--format", "jpeg", "--compression", "none"},
       "--compression none cannot be stored in --format jpeg, which stores jpeg only"},
      {{"--quality", "80"}, "--quality applies to JPEG only (--compression jpeg or --format jpeg)"},
      {{"--format", "jpeg", "--quality", "0"}, "--quality takes a whole number from 1 to 100, not \"0\""},
      {{"--page-kind", "grey"}, "--page-kind takes rgb or keep, not \"grey\""},
      {{"--compression", "zip"}, "--compression takes auto, lzw, deflate, g4, jpeg or none, not \"zip\""},
      {{"--format", "gif"}, "--format takes tiff, png, jpeg or pdf, not \"gif\""},
      {{"--format", "pdf", "--compression", "g4"},
       "--compression does not apply to --format pdf, which keeps the scan's Group 4 and JPEG data and "
       "deflates "
       "other pages"},
      {{"--format", "pdf", "--page-kind", "rgb"},
       "--page-kind rgb does not apply to --format pdf, whose pages show the scan's own image as it is "
       "stored"},
      {{"--format", "pdf", "--quality", "80"},
       "--quality applies to JPEG only (--compression jpeg or --format jpeg)"},
      {{"--pdfa"}, "--pdfa applies to --format pdf only"},
      {{"--pdf-per-folder", "--format", "png"}, "--pdf-per-folder applies to --format pdf only"},
      {{"--format", "pdf", "--pdf-per-folder", "--files-from", "list"},
       "--pdf-per-folder makes a document of every scan of a folder, and --files-from names scans one by "
       "one"},
  };
  for (const auto &c : usage)
    EXPECT_EQ(ParseBatchCommandLine(QStringList{"--source", "in", "--target", "out"} + c.Arguments, 1).Error,
              QString::fromUtf8(c.Message))
        << c.Arguments.join(' ').toStdString();
  const TParsedCommandLine fine = ParseBatchCommandLine(
      {"--source", "in", "--target", "out", "--page-kind", "KEEP", "--compression", "g4"}, 1);
  EXPECT_TRUE(fine.Error.isEmpty()) << fine.Error.toStdString();
  EXPECT_EQ(fine.Line.Output, (TPageOutput{TPageKind::Keep, TPageCompression::Group4}));

  TTestDir dir;
  WriteKindScans(dir.File("in/"));
  const struct {
    TPageOutput Output;
    TScan Failing;
    const char *Reason;
  } items[] = {
      {{TPageKind::Keep, TPageCompression::Group4}, sGrey,
       "A grey page cannot be stored with g4 compression (only bilevel); nothing was written"},
      {{TPageKind::Keep, TPageCompression::Auto, 75, TOutputFormat::Jpeg}, sBilevel,
       "A bilevel page cannot be stored with jpeg compression (only grey, rgb); nothing was written"},
      {{TPageKind::Keep, TPageCompression::Jpeg}, sGrey16,
       "A grey16 page cannot be stored with jpeg compression (only grey, rgb); nothing was written"},
  };
  for (const auto &c : items) {
    const QString out = dir.Path() + QStringLiteral("out-%1/").arg(&c - items);
    const TBatchOutcome outcome = RunBatch(dir.Path() + "in/", out, c.Output);
    const TBatchResult *result = ResultOf(outcome, dir.Path() + "in/" + ScanNames[c.Failing]);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Action, TBatchAction::Failed);
    EXPECT_EQ(result->Error.English(), QString::fromUtf8(c.Reason));
    EXPECT_FALSE(QFileInfo::exists(result->Target)) << result->Target.toStdString();
  }
}

// A scan of two pages written as PNG becomes name-1.png and name-2.png.
TEST(PageOutput, PagesOfOneScanInAFormatOfOneImageGetAFileEach) {
  if (const QString missing = MissingTool({"identify"}); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString() << " is not installed";
  TTestDir dir;
  TTiffSpec spec;
  spec.Width = 400, spec.Height = 283, spec.XResolution = spec.YResolution = ScanDpi, spec.Pages = 2;
  WriteTiff(dir.File("in/two.tif"), spec);
  const TBatchOutcome outcome =
      RunBatch(dir.Path() + "in/", dir.Path() + "out/", {TPageKind::Keep, TPageCompression::Auto, 75, TOutputFormat::Png});
  ASSERT_EQ(outcome.Results.size(), 1);
  const TBatchResult &result = outcome.Results.front();
  ASSERT_NE(result.Action, TBatchAction::Failed) << result.Error.English().toStdString();
  EXPECT_EQ(result.Target, dir.Path() + "out/two-1.png");
  QStringList names = QDir(dir.Path() + "out/").entryList(QDir::Files);
  EXPECT_EQ(names, (QStringList{"two-1.png", "two-2.png"}));
  for (const QString &name : names)
    EXPECT_EQ(RunTool("identify", {"-format", "%m %z", dir.Path() + "out/" + name}), "PNG 8") << name.toStdString();
}

// With no output option the run writes the bytes it wrote before the options
// existed: the SHA-1 of a paged and an unchanged page written then.
TEST(PageOutput, DefaultsWriteTodaysBytes) {
  TTestDir dir;
  TTiffSpec colour;
  colour.Width = 200, colour.Height = 283, colour.Photometric = PHOTOMETRIC_RGB, colour.SamplesPerPixel = 3;
  colour.XResolution = colour.YResolution = ScanDpi;
  WriteTiff(dir.File("in/paged.tif"), colour);
  ASSERT_TRUE(WriteScan(dir.File("in/a4.tif"), {TScanKind::Bilevel, 413, 585, 50}));
  const TBatchOutcome outcome = RunBatch(dir.Path() + "in/", dir.Path() + "out/", {});
  ASSERT_EQ(outcome.CountOf(TBatchAction::Paged), 1);
  ASSERT_EQ(outcome.CountOf(TBatchAction::Unchanged), 1);
  const auto sha1 = [&](const char *name) {
    return QCryptographicHash::hash(ReadWholeFile(dir.Path() + "out/" + name), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
  };
  EXPECT_EQ(sha1("paged.tif"), "36945b5d92f72754f2c8f991a4b39f0ad2511d72");
  EXPECT_EQ(sha1("a4.tif"), "a3b3602d49570ea0af089ad432509d99fecbfab6");
}

} // namespace

namespace {

// Metadata set on a scan by exiv2's own command, with a resolution and a
// pixel size in its XMP and Exif data that disagree with the scan's tags.
void TagScan(const QString &scan) {
  ASSERT_TRUE(RunToolOk("exiv2", {"-M", "set Exif.Image.Artist Ann Writer", "-M", "set Exif.Image.Copyright (c) Ann",
                                  "-M", "set Exif.Image.DocumentName Letters", "-M",
                                  "set Exif.Photo.PixelXDimension 4000", "-M", "set Exif.Photo.PixelYDimension 3000",
                                  "-M", "set Exif.Photo.UserComment charset=Ascii signed", "-M",
                                  "set Xmp.tiff.XResolution 600/1", "-M", "set Xmp.exif.PixelXDimension 4000", "-M",
                                  "set Xmp.dc.title Letter", "-M", "set Iptc.Application2.Caption A letter", scan}));
}

// exiv2's reading of every tag of a file, one "key value" line each.
QStringList ExivTags(const QString &file) {
  QStringList tags;
  for (const QString &line : QString::fromUtf8(RunTool("exiv2", {"-Pkv", file})).split(QLatin1Char('\n')))
    if (!line.startsWith(QLatin1String("Exif.Image.XMLPacket")))
      tags.append(line.simplified());
  return tags;
}

} // namespace

// The descriptive tags, Exif, XMP and IPTC data and the colour profile go
// with paged and unchanged pages, every pixel size and resolution in them the
// page's; --strip-metadata leaves all of it out.
TEST(PageOutput, MetadataTravelsWithThePageWithThePagesResolution) {
  if (const QString missing = MissingTool({"exiv2", "identify", "tiffinfo"}); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString() << " is not installed";
  TTestDir dir;
  TTiffSpec grey;
  grey.Width = ScanWidth, grey.Height = ScanHeight, grey.XResolution = grey.YResolution = ScanDpi;
  grey.IccProfile = IccProfileStub("GRAY");
  WriteTiff(dir.File("in/paged.tif"), grey);
  grey.Width = 413, grey.Height = 585, grey.XResolution = grey.YResolution = 50;
  WriteTiff(dir.File("in/a4.tif"), grey);
  TagScan(dir.Path() + "in/paged.tif");
  TagScan(dir.Path() + "in/a4.tif");
  const QStringList everything{"icc", "tiff-tags", "exif", "xmp", "iptc"};
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "stripped" : "carried");
    TPageOutput output{TPageKind::Keep};
    output.StripMetadata = strip;
    const TBatchOutcome outcome = RunBatch(dir.Path() + "in/", dir.Path() + (strip ? "stripped/" : "out/"), output);
    ASSERT_EQ(outcome.Results.size(), 2);
    for (const TBatchResult &result : outcome.Results) {
      SCOPED_TRACE(result.Target.toStdString());
      ASSERT_TRUE(result.Action == TBatchAction::Paged || result.Action == TBatchAction::Unchanged)
          << result.Error.English().toStdString();
      EXPECT_EQ(result.Metadata, strip ? QStringList() : everything);
      const QStringList tags = ExivTags(result.Target);
      const QString width = QString::number(result.PagePx.width()), dpi = QString::number(result.Dpi);
      const QStringList carried{"Exif.Image.Artist Ann Writer",
                                "Exif.Image.Copyright (c) Ann",
                                "Exif.Image.DocumentName Letters",
                                "Exif.Photo.UserComment charset=Ascii signed",
                                "Exif.Photo.PixelXDimension " + width,
                                "Exif.Photo.PixelYDimension " + QString::number(result.PagePx.height()),
                                "Xmp.tiff.XResolution " + dpi + "/1",
                                "Xmp.exif.PixelXDimension " + width,
                                "Xmp.dc.title lang=\"x-default\" Letter",
                                "Iptc.Application2.Caption A letter"};
      for (const QString &tag : carried)
        EXPECT_EQ(tags.contains(tag), !strip) << tag.toStdString() << "\n" << tags.join('\n').toStdString();
      EXPECT_EQ(QString::fromUtf8(RunTool("tiffinfo", {result.Target})).contains("ICC Profile"), !strip);
      // No stale pixel size or resolution anywhere ImageMagick looks.
      const QString verbose = QString::fromUtf8(RunTool("identify", {"-verbose", result.Target}));
      for (const char *stale : {"4000", "600"})
        EXPECT_FALSE(verbose.contains(QString::fromLatin1(stale))) << stale << "\n" << verbose.toStdString();
    }
  }
}
