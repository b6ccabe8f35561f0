// PDF pages checked with independent tools: qpdf's check, poppler's page
// sizes, image list, extraction and rendering against our TIFF page.
#include "ScanFixture.h"

#include "app/BatchCommand.h"
#include "app/BatchReport.h"
#include "app/BatchRun.h"
#include "app/OutputFile.h"
#include "app/PdfPages.h"
#include "app/SourceScan.h"
#include "imaging/VellGDIPOBJ.h"
#include "imaging/VellJpegCodec.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <lcms2.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace {

// What one scan makes; every function writes the scan at path.
struct TPdfCase {
  // Names the scan file in/<Name>.tif, the TIFF page read back from the batch run, and, with its
  // hyphens removed, the test's name.
  const char *Name;
  // Writes the scan at path; scratch files go elsewhere in dir, outside in/, so the batch run in
  // TiffPage sees only the scan.
  std::function<void(const QString &path, const TTestDir &dir)> Make;
  const char *Encoding; // pdfimages' "enc" column: ccitt, jpeg or image (deflated)
  const char *Colour;   // its "color" column
  // The bpc column of pdfimages -list for the page's image.
  int Bits;
  // Least PSNR of poppler's rendering against our TIFF page: CMYK is turned
  // into RGB by each its own way, the other pages only rounded.
  double MinPsnr = 35;
};

// GoogleTest finds this overload through argument lookup and prints the case's name in test output
// instead of the struct's raw bytes.
void PrintTo(const TPdfCase &kind, std::ostream *out) {
  *out << kind.Name;
}

// Written onto an A4 PDF page, this pixel size is expected to give 595.276 x 841.89 points, since
// 210 mm x 72 / 25.4 = 595.276.
constexpr int A4Width = 827, A4Height = 1169; // A4 at 100 dpi

// RowsPerStrip equal to the height puts the whole page in one strip, which the cases expecting
// pass-through rely on; callers override it to get several strips.
TTiffSpec A4Spec(const char *name, quint16 photometric, quint16 bits, quint16 samples, quint16 compression) {
  return {.Name = name,
          .Width = A4Width,
          .Height = A4Height,
          .Photometric = photometric,
          .BitsPerSample = bits,
          .SamplesPerPixel = samples,
          .Compression = compression,
          .RowsPerStrip = A4Height,
          .XResolution = 100,
          .YResolution = 100,
          .IccProfile = {}};
}

void Bilevel(const QString &path, quint16 photometric, quint32 rowsPerStrip) {
  TTiffSpec spec = A4Spec("bilevel", photometric, 1, 1, COMPRESSION_CCITTFAX4);
  // Below the height the page is split: 64 rows gives 19 strips for 1169 rows, and the g4-strips
  // case then expects the page re-encoded and listed as "image" rather than passed through.
  spec.RowsPerStrip = rowsPerStrip;
  WriteTiff(path, spec);
}

// A bilevel A4 page with two blocks in opposite corners, stored turned by
// ImageMagick's operation and tagged with the orientation that shows it
// upright again, in one Group 4 strip.
void Turned(const QString &path, const TTestDir &dir, const QStringList &operation, const QString &orientation) {
  const QString turned = dir.File("turned.tif");
  // The operation comes after the drawing and -monochrome but before -orient, so the turned pixels
  // are what get tagged with the orientation.
  ASSERT_TRUE(RunToolOk("convert", QStringList{"-size", "827x1169", "xc:white", "-fill", "black", "-draw",
                                               "rectangle 40,60 400,300", "-draw", "rectangle 600,900 700,1100",
                                               "-monochrome"} +
                                       operation +
                                       QStringList{"-orient", orientation, "-density", "100", "-units",
                                                   "PixelsPerInch", "-compress", "Group4", turned}));
  // A rows-per-strip value far above the 1169 rows makes tiffcp write the Group 4 page as a single
  // strip, which the test compares byte for byte with the PDF's CCITT data.
  ASSERT_TRUE(RunToolOk("tiffcp", {"-c", "g4", "-r", "100000", turned, path}));
}

// An uncompressed scan recompressed by libtiff's tiffcp.
void Recompressed(const QString &path, const TTestDir &dir, const TTiffSpec &spec, const QStringList &options) {
  // The plain- prefix keeps the uncompressed copy apart from the scan's own name and out of in/.
  const QString plain = dir.File("plain-" + QFileInfo(path).fileName());
  WriteTiff(plain, spec);
  // tiffcp takes its options before the input and output files; for example "-r 1169" keeps one
  // strip and "-r 64" makes several.
  ASSERT_TRUE(RunToolOk("tiffcp", options + QStringList{plain, path}));
}

QImage Gradient() {
  QImage image(A4Width, A4Height, QImage::Format_RGB32);
  for (int y = 0; y < A4Height; ++y)
    for (int x = 0; x < A4Width; ++x)
      image.setPixel(x, y, qRgb(x * 255 / A4Width, y * 255 / A4Height, (x + y) % 256));
  return image;
}

void JpegFile(const QString &path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QString error;
  // A failing assertion returns only from this helper, so the caller carries on and then fails on
  // the missing file; the codec's error text is added to the message.
  ASSERT_TRUE(TVellJpegCodec::Encode(Gradient(), {90, true, false, 100, 100}, file, error))
      << error.toStdString();
}

void CmykJpegFile(const QString &path, const TTestDir &dir) {
  const QString rgb = dir.File("rgb.jpg");
  JpegFile(rgb);
  // The "jpg:" prefix makes ImageMagick write JPEG whatever the extension, so the scan is a JPEG
  // file with the .tif name the test gives it.
  ASSERT_TRUE(RunToolOk("convert", {rgb, "-colorspace", "CMYK", "-density", "100", "-units", "PixelsPerInch",
                                    "jpg:" + path}));
}

// Each case's Encoding, Colour and Bits are what pdfimages must list for the page; an Encoding of
// "image" also tells the test to expect the page decoded and re-encoded instead of passed through.
const TPdfCase PdfCases[] = {
    {"g4", [](const QString &path, const TTestDir &) { Bilevel(path, PHOTOMETRIC_MINISWHITE, A4Height); },
     "ccitt", "gray", 1},
    {"g4-min-is-black", [](const QString &path, const TTestDir &) { Bilevel(path, PHOTOMETRIC_MINISBLACK, A4Height); },
     "ccitt", "gray", 1},
    {"g4-right-top", [](const QString &path, const TTestDir &dir) { Turned(path, dir, {"-rotate", "270"}, "RightTop"); },
     "ccitt", "gray", 1},
    {"g4-left-bottom", [](const QString &path, const TTestDir &dir) { Turned(path, dir, {"-rotate", "90"}, "LeftBottom"); },
     "ccitt", "gray", 1},
    {"g4-left-top", [](const QString &path, const TTestDir &dir) { Turned(path, dir, {"-transpose"}, "LeftTop"); },
     "ccitt", "gray", 1},
    {"g4-bottom-right",
     [](const QString &path, const TTestDir &dir) { Turned(path, dir, {"-rotate", "180"}, "BottomRight"); }, "ccitt",
     "gray", 1},
    {"g4-strips", [](const QString &path, const TTestDir &) { Bilevel(path, PHOTOMETRIC_MINISWHITE, 64); }, "image",
     "gray", 1},
    {"g3-2d-lsb-first",
     [](const QString &path, const TTestDir &dir) {
       // Two-dimensional Group 3 with fill bits, stored with reversed bit order, which RawStrip
       // turns back before the strip is compared with the extracted data.
       Recompressed(path, dir, A4Spec("g3", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_NONE),
                    {"-c", "g3:2d:fill", "-f", "lsb2msb", "-r", QString::number(A4Height)});
     },
     "ccitt", "gray", 1},
    {"g3-1d",
     [](const QString &path, const TTestDir &dir) {
       Recompressed(path, dir, A4Spec("g3", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_NONE),
                    {"-c", "g3:1d", "-r", QString::number(A4Height)});
     },
     "ccitt", "gray", 1},
    {"jpeg-in-tiff",
     [](const QString &path, const TTestDir &dir) {
       // One JPEG strip, which the case expects passed into the PDF as stored.
       Recompressed(path, dir, A4Spec("rgb", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE),
                    {"-c", "jpeg:90", "-r", QString::number(A4Height)});
     },
     "jpeg", "rgb", 8},
    {"jpeg-file", [](const QString &path, const TTestDir &) { JpegFile(path); }, "jpeg", "rgb", 8},
    {"cmyk-jpeg-file", CmykJpegFile, "jpeg", "cmyk", 8, 18},
    {"grey-lzw",
     [](const QString &path, const TTestDir &) {
       // An LZW page, which the case expects decoded and written as a deflated image.
       WriteTiff(path, A4Spec("grey", PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_LZW));
     },
     "image", "gray", 8},
    {"grey-16",
     [](const QString &path, const TTestDir &) {
       WriteTiff(path, A4Spec("grey16", PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_DEFLATE));
     },
     "image", "gray", 16},
    {"rgb", [](const QString &path, const TTestDir &) { WriteTiff(path, A4Spec("rgb", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW)); },
     "image", "rgb", 8},
    {"rgb-16",
     [](const QString &path, const TTestDir &) { WriteTiff(path, A4Spec("rgb16", PHOTOMETRIC_RGB, 16, 3, COMPRESSION_NONE)); },
     "image", "rgb", 16},
    {"palette",
     [](const QString &path, const TTestDir &) {
       WriteTiff(path, A4Spec("palette", PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_PACKBITS));
     },
     "image", "index", 8},
    {"multi-strip-jpeg-in-tiff",
     [](const QString &path, const TTestDir &dir) {
       // Several JPEG strips of 64 rows, which the case expects decoded and re-encoded, so
       // pdfimages lists "image" rather than "jpeg".
       Recompressed(path, dir, A4Spec("rgb", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE), {"-c", "jpeg:90", "-r", "64"});
     },
     "image", "rgb", 8},
};

// A fields of pdfimages -list, one row per image, the header left out.
QList<QStringList> ImageList(const QString &pdf) {
  QList<QStringList> rows;
  // Splitting on newlines with SkipEmptyParts drops the empty piece after the final newline.
  const QStringList lines = QString::fromUtf8(RunTool("pdfimages", {"-list", pdf})).split('\n', Qt::SkipEmptyParts);
  // Starting at 2 skips pdfimages' header row and the dashed line beneath it; splitting each row
  // on runs of whitespace makes index 5 the color column, 7 bpc and 8 enc.
  for (int i = 2; i < lines.size(); ++i)
    rows.append(lines[i].split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
  return rows;
}

// The page sizes pdfinfo reports, as it prints them ("595.276 x 841.89").
QStringList PageSizes(const QString &pdf, int pages) {
  // Giving a first and last page makes pdfinfo print one size line per page rather than only the
  // first page's.
  const QString info = QString::fromUtf8(RunTool("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf}));
  QStringList sizes;
  // For a line such as "Page    1 size: 595.276 x 841.89 pts" the capture is "595.276 x 841.89",
  // kept as text so tests compare it exactly.
  const QRegularExpression size("Page +\\d+ size: +([0-9.]+ x [0-9.]+) pts");
  for (auto match = size.globalMatch(info); match.hasNext();)
    sizes.append(match.next().captured(1));
  return sizes;
}

// The page rendered by poppler at a pixel size, as 32-bit RGB.
QImage Rendered(const QString &pdf, int page, QSize size, const TTestDir &dir) {
  // With -singlefile pdftoppm writes prefix.png without a page suffix, which is why ".png" is
  // added when reading it back.
  const QString prefix = dir.File(QStringLiteral("render-%1").arg(page));
  // Scaling to the exact pixel size of our TIFF page lets Psnr compare the two images pixel for
  // pixel; if the tool fails, the null image returned scores 0 in Psnr.
  if (!RunToolOk("pdftoppm", {"-f", QString::number(page), "-l", QString::number(page), "-scale-to-x",
                              QString::number(size.width()), "-scale-to-y", QString::number(size.height()), "-png",
                              "-singlefile", pdf, prefix}))
    return {};
  return ReadPixels(prefix + ".png");
}

double Psnr(const QImage &a, const QImage &b) {
  // A size mismatch or a null image scores 0, which fails every threshold the tests use.
  if (a.size() != b.size() || a.isNull())
    return 0;
  double squares = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const QRgb *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      for (int shift : {0, 8, 16}) {
        const int d = int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF);
        squares += d * d;
      }
  }
  // The mean is over all three channels of every pixel.
  const double mse = squares / (3.0 * a.width() * a.height());
  // Identical images would divide by zero, so they score 99; otherwise, for example, an MSE of
  // 20.56 gives 10 * log10(65025 / 20.56) = 35 dB, the default MinPsnr.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The raw data of the page's one strip as libtiff reads it.
QByteArray RawStrip(const QString &path) {
  // A file that libtiff cannot open yields an empty array, which no extracted data equals.
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif)
    return {};
  // Only strip 0 is read, which is enough for the single-strip cases this is called for.
  QByteArray bytes(qsizetype(TIFFRawStripSize(tif, 0)), '\0');
  // A short read empties the buffer so a partial strip is never compared.
  if (TIFFReadRawStrip(tif, 0, bytes.data(), bytes.size()) != bytes.size())
    bytes.clear();
  quint16 fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  // Reversing the bits of an lsb-first strip gives the default msb-first order, so the
  // g3-2d-lsb-first case is compared in the same bit order as the other CCITT cases.
  if (fillOrder == FILLORDER_LSB2MSB)
    TIFFReverseBits(reinterpret_cast<uint8_t *>(bytes.data()), bytes.size());
  // The strip data is already copied into bytes, so closing before returning is fine.
  TIFFClose(tif);
  return bytes;
}

// The first extracted image's data as pdfimages -all writes it.
QByteArray ExtractedData(const QString &pdf, const TTestDir &dir) {
  const QString prefix = dir.File("extracted");
  // -all keeps each image in its native encoding, and the first image of page 1 is written as
  // prefix-000 with an extension naming that encoding.
  if (!RunToolOk("pdfimages", {"-all", "-f", "1", "-l", "1", pdf, prefix}))
    return {};
  // Only CCITT and JPEG files are looked for; an image that pdfimages writes in any other form
  // gives an empty result.
  for (const char *extension : {".ccitt", ".jpg"})
    if (QFile::exists(prefix + "-000" + extension))
      return ReadWholeFile(prefix + "-000" + extension);
  return {};
}

// Path is filled in even when making the PDF failed; Error stays empty only on success.
struct TMadePdf {
  QString Path;
  // One entry per page added, in page order, true where the page's data went into the PDF as
  // stored; a failure leaves only the pages added before it.
  QList<bool> PassedThrough;
  QString Error;
};

// The scan as a PDF, each page planned by the page rules, written through an output file.
TMadePdf MakePdf(const QString &scan, const QString &pdf, const TPdfDocumentInfo &info = {},
                 const TPageSettings &settings = {}) {
  // Path is set up front so callers can report it even after a failure.
  TMadePdf made{pdf, {}, {}};
  TVellImageReader reader(scan);
  TPdfDocument document(info);
  for (quint32 page = 0; page < reader.GetPageCount(); ++page) {
    ImageHeader header;
    // A header that cannot be read stops at once, with the reader's text as the error and no PDF
    // file created.
    if (reader.GetHeader(page, header) != Ok) {
      made.Error = reader.GetLastErrorText();
      return made;
    }
    bool passed = false;
    // PlanPage turns the header and settings into the page plan; passed reports whether the data
    // went in as stored, and on failure AddScanPage fills made.Error.
    if (!document.AddScanPage(reader, page, PlanPage(header, settings), passed, made.Error))
      return made;
    made.PassedThrough.append(passed);
  }
  // The output file is created only after every page was added, so a scan whose page fails leaves
  // no PDF behind.
  TOutputFile output(pdf);
  if (const TReason error = output.Create(); !error.IsNone()) {
    made.Error = error.English();
    return made;
  }
  if (!document.Write(output, made.Error))
    return made;
  // Finish and then Place run in that order, and Place only when Finish reported nothing, so Error
  // holds the first step that failed.
  if (const TReason error = output.Finish(); !error.IsNone())
    made.Error = error.English();
  else if (const TReason placed = output.Place(); !placed.IsNone())
    made.Error = placed.English();
  return made;
}

// Our TIFF page of the scan, as the run writes it.
QImage TiffPage(const TTestDir &dir, const QString &name, quint32 page = 0) {
  TBatchItemList list;
  // Every scan under in/ is listed, which is why the helpers keep their scratch files and the PDF
  // outside in/.
  ScanFolder(list, dir.Path() + "in/");
  // Each call runs the whole batch again with default output settings, writing every scan's TIFF
  // under tiff/; a failed item is reported here but the page is still read.
  const TBatchOutcome outcome = ExecuteBatch(list, {dir.Path() + "in/", dir.Path() + "tiff/", {}});
  EXPECT_EQ(outcome.CountOf(TBatchAction::Failed), 0);
  return ReadPixels(dir.Path() + "tiff/" + name, page);
}

class PdfPageKinds : public ::testing::TestWithParam<TPdfCase> {};

TEST_P(PdfPageKinds, CheckedListedExtractedAndRendered) {
  const TPdfCase &kind = GetParam();
  const TTestDir dir;
  const QString scan = dir.File(QStringLiteral("in/%1.tif").arg(kind.Name));
  // The scan is written under in/ so that TiffPage's batch run picks it up as well.
  kind.Make(scan, dir);
  const TMadePdf made = MakePdf(scan, dir.File("out.pdf"));
  ASSERT_TRUE(made.Error.isEmpty()) << made.Error.toStdString();
  // The cases marked "image" are the ones expected to be decoded and re-encoded; every other case
  // must be passed through.
  const bool passes = QByteArray(kind.Encoding) != "image";
  EXPECT_EQ(made.PassedThrough, QList<bool>{passes});

  EXPECT_TRUE(RunToolOk("qpdf", {"--check", made.Path}));
  // 595.276 x 841.89 points is A4, the size expected for every case's 827 x 1169 pixels at 100
  // dpi.
  EXPECT_EQ(PageSizes(made.Path, 1), QStringList{"595.276 x 841.89"});
  const QList<QStringList> images = ImageList(made.Path);
  ASSERT_GE(images.size(), 1);
  EXPECT_EQ(images[0].value(8), kind.Encoding);
  EXPECT_EQ(images[0].value(5), kind.Colour);
  EXPECT_EQ(images[0].value(7), QString::number(kind.Bits));
  if (passes) {
    const QByteArray extracted = ExtractedData(made.Path, dir);
    // CCITT data must equal the stored strip; a scan that starts with the JPEG start marker must
    // come out as the whole file; otherwise the extracted JPEG must end with the strip's bytes
    // after its first two, leaving the extracted stream its own start.
    if (QByteArray(kind.Encoding) == "ccitt")
      EXPECT_EQ(extracted, RawStrip(scan)) << "the CCITT data as stored";
    else if (QFileInfo(scan).size() > 0 && ReadWholeFile(scan).startsWith("\xFF\xD8"))
      EXPECT_EQ(extracted, ReadWholeFile(scan)) << "the JPEG file as it is";
    else
      EXPECT_TRUE(extracted.endsWith(RawStrip(scan).mid(2))) << "the strip's JPEG data as stored";
  }
  // Our own TIFF output of the same scan is the reference, so the PDF is held to what the TIFF run
  // produces rather than to the source pixels.
  const QImage ours = TiffPage(dir, QStringLiteral("%1.tif").arg(kind.Name));
  ASSERT_FALSE(ours.isNull());
  const double psnr = Psnr(Rendered(made.Path, 1, ours.size(), dir), ours);
  EXPECT_GE(psnr, kind.MinPsnr) << "poppler's rendering against our TIFF page";
}

INSTANTIATE_TEST_SUITE_P(Scans, PdfPageKinds, ::testing::ValuesIn(PdfCases),
                         [](const auto &info) {
                           QString name = QString::fromLatin1(info.param.Name);
                           // GoogleTest allows only letters, digits and underscores in parameter
                           // names, so "g4-min-is-black" becomes "g4minisblack".
                           return name.remove('-').toStdString();
                         });

} // namespace

namespace {

// The page sizes pdfinfo gives, in millimetres to a hundredth.
QList<QSizeF> PageSizesMm(const QString &pdf, int pages) {
  QList<QSizeF> sizes;
  for (const QString &size : PageSizes(pdf, pages)) {
    const QStringList sides = size.split(" x ");
    // Points become hundredths of a millimetre, are rounded, then divided by 100; for example
    // 595.276 * 2540 / 72 = 21000.01, which rounds to 21000 and gives 210 mm, and 841.89 gives 297
    // mm.
    const auto mm = [](const QString &points) { return std::round(points.toDouble() * 2540 / 72) / 100; };
    // A line without " x " leaves the second side empty, which converts to 0 mm.
    sizes.append(QSizeF(mm(sides.value(0)), mm(sides.value(1))));
  }
  return sizes;
}

// The smallest rectangle that holds every dark pixel.
QRect InkBox(const QImage &image) {
  // The box starts null, and uniting a null QRect with a 1 x 1 rectangle gives that rectangle, so
  // an image without dark pixels gives an empty box.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128)
        box |= QRect(x, y, 1, 1);
  return box;
}

TEST(PdfDocument, PagesOfAScanInOrderEachOnItsPaperAsTheTiffPagesAre) {
  const TTestDir dir;
  // An A4 page that is written unchanged, a square one put on a smaller
  // portrait page, a landscape one on a landscape page; black all over, so
  // that the rendering shows where each went.
  const TScanSpec pages[] = {{TScanKind::Bilevel, 1654, 2339, 200, TScanContent::Solid},
                             {TScanKind::Grey, 591, 591, 100, TScanContent::Solid},
                             {TScanKind::Rgb, 1181, 787, 100, TScanContent::Solid}};
  QStringList files;
  for (const TScanSpec &page : pages) {
    // Each file is numbered by how many were listed before it, giving page-0.tif, page-1.tif and
    // page-2.tif.
    files.append(dir.File(QStringLiteral("page-%1.tif").arg(files.size())));
    ASSERT_TRUE(WriteScan(files.last(), page));
  }
  const QString scan = dir.File("in/document.tif");
  // tiffcp joins the inputs in the order given, so the scan's pages follow the order of the specs.
  ASSERT_TRUE(RunToolOk("tiffcp", files + QStringList{scan}));
  const TMadePdf made = MakePdf(scan, dir.File("document.pdf"));
  ASSERT_TRUE(made.Error.isEmpty()) << made.Error.toStdString();
  EXPECT_TRUE(RunToolOk("qpdf", {"--check", made.Path}));
  // Checking pdfinfo's page count first makes a missing page show up as a count before the
  // per-page checks.
  EXPECT_EQ(QString::fromUtf8(RunTool("pdfinfo", {made.Path})).contains(QRegularExpression("Pages: +3\n")), true);

  TVellImageReader reader(scan);
  const QList<QSizeF> sizes = PageSizesMm(made.Path, 3);
  ASSERT_EQ(sizes.size(), 3);
  for (quint32 page = 0; page < 3; ++page) {
    ImageHeader header;
    ASSERT_EQ(reader.GetHeader(page, header), Ok);
    // The same default settings that MakePdf uses, so the plan names the paper the PDF page should
    // have.
    const TBatchPage plan = PlanPage(header, {});
    const QSizeF mm = sizes[int(page)];
    // Sizes are rounded to hundredths of a millimetre, so equality with the rounded value demands
    // a whole number of millimetres.
    EXPECT_EQ(mm.width(), std::round(mm.width())) << "whole millimetres, page " << page;
    EXPECT_EQ(mm.height(), std::round(mm.height())) << "whole millimetres, page " << page;
    // The paper name derived from the PDF page's millimetres must be the one the plan chose for
    // that page.
    EXPECT_EQ(PaperSizeName(qint32(mm.width()), qint32(mm.height())), plan.PageName) << "page " << page;
    // TiffPage reruns the batch on every call; each run writes document.tif again and the page is
    // read from it.
    const QImage ours = TiffPage(dir, "document.tif", page);
    // A landscape PDF page must hold a landscape TIFF page, and a portrait one a portrait page.
    EXPECT_EQ(mm.width() > mm.height(), ours.width() > ours.height()) << "page " << page;
    // The resamplers may differ by a pixel at each edge of the scan.
    const QImage rendered = Rendered(made.Path, int(page) + 1, ours.size(), dir);
    // The threshold is lower than the page-kind test's 35 because the scan is placed on paper and
    // resampled to fit, not just rounded.
    EXPECT_GE(Psnr(rendered, ours), 25) << "page " << page;
    const QRect drawn = InkBox(rendered), expected = InkBox(ours);
    EXPECT_FALSE(expected.isEmpty());
    // Each edge of the rendered ink may differ from ours by at most one pixel, so a scan placed
    // off position or scaled fails even when the PSNR passes.
    for (const auto &[side, ourSide] : {std::pair{drawn.left(), expected.left()}, {drawn.top(), expected.top()},
                                        {drawn.right(), expected.right()}, {drawn.bottom(), expected.bottom()}})
      EXPECT_LE(std::abs(side - ourSide), 1) << "page " << page;
  }
}

// The document's dictionaries, read back with qpdf.
class PdfReadBack {
public:
  // The whole file is parsed once on construction; every later call reads from FPdf.
  explicit PdfReadBack(const QString &path) { FPdf.processFile(QFile::encodeName(path).constData()); }
  QPDFObjectHandle Root() { return FPdf.getRoot(); }
  QPDFObjectHandle Trailer() { return FPdf.getTrailer(); }
  // Any key missing from Info, or not a string, gives an empty QString rather than an error.
  QString Info(const char *key) {
    QPDFObjectHandle info = Trailer().getKey("/Info");
    // getUTF8Value decodes the PDF text string, so non-ASCII titles compare as Unicode.
    return info.isDictionary() && info.getKey(key).isString()
               ? QString::fromStdString(info.getKey(key).getUTF8Value())
               : QString();
  }
  // Generalized decoding undoes standard filters such as Flate, so callers see the stream's plain
  // bytes.
  QByteArray StreamData(QPDFObjectHandle stream) {
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
  }

private:
  // Owns the parsed document that the handles returned by Root and Trailer belong to.
  QPDF FPdf;
};

// The text of the first element called name in an XML document.
QString XmlText(const QByteArray &xml, const QString &name) {
  // Elements are matched by qualified name, prefix included, so callers pass names such as
  // "rdf:li" exactly as written.
  QXmlStreamReader reader(xml);
  while (!reader.atEnd())
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.qualifiedName() == name)
      return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
  // A parse error gives a marked message rather than an empty string, so broken XML is not
  // mistaken for a missing element.
  return reader.hasError() ? QStringLiteral("<not well-formed: %1>").arg(reader.errorString()) : QString();
}

TEST(PdfDocument, PdfAItemsAndDescriptionInInfoAndXmp) {
  const TTestDir dir;
  // Umlauts, angle brackets, an ampersand and quotes check that the title is escaped and encoded
  // correctly both in the Info dictionary and in the XMP.
  const QString title = QStringLiteral("Brief für Ämter <1> & \"Anlagen\"");
  // A time in UTC makes both the PDF date and the XMP date end in Z.
  const QDateTime created(QDate(2026, 12, 13), QTime(10, 15, 0), Qt::UTC);
  const QString cmyk = dir.File("in/cmyk.tif");
  CmykJpegFile(cmyk, dir);
  // The same CMYK JPEG scan is written once as PDF/A and once as a plain PDF.
  for (const bool pdfa : {true, false}) {
    SCOPED_TRACE(pdfa ? "PDF/A" : "plain");
    // The document info holds title, creation time and whether PDF/A is wanted.
    const TMadePdf made = MakePdf(cmyk, dir.File(pdfa ? "a.pdf" : "plain.pdf"), {title, created, pdfa});
    ASSERT_TRUE(made.Error.isEmpty()) << made.Error.toStdString();
    EXPECT_TRUE(RunToolOk("qpdf", {"--check", made.Path}));
    EXPECT_EQ(made.PassedThrough, QList<bool>{!pdfa}) << "CMYK without a profile is no PDF/A colour";
    // PDF/A turns the CMYK image into RGB, while the plain document keeps it as CMYK.
    EXPECT_EQ(ImageList(made.Path).value(0).value(5), pdfa ? "rgb" : "cmyk");

    const QByteArray bytes = ReadWholeFile(made.Path);
    EXPECT_TRUE(bytes.startsWith("%PDF-1."));
    // The five bytes after the first newline must be a percent sign followed by four bytes each
    // above 127.
    const QByteArray comment = bytes.mid(bytes.indexOf('\n') + 1, 5);
    EXPECT_TRUE(comment.startsWith('%') && std::all_of(comment.begin() + 1, comment.end(), [](char c) {
                  return uchar(c) > 127;
                })) << "a binary comment after the header";

    PdfReadBack pdf(made.Path);
    EXPECT_FALSE(pdf.Trailer().hasKey("/Encrypt"));
    // A file identifier array must be present in the trailer.
    EXPECT_TRUE(pdf.Trailer().getKey("/ID").isArray());
    EXPECT_EQ(pdf.Info("/Title"), title);
    // The PDF date form is D:, then the date and time as digits, then Z for UTC.
    EXPECT_EQ(pdf.Info("/CreationDate"), "D:20261213101500Z");
    QPDFObjectHandle metadata = pdf.Root().getKey("/Metadata");
    ASSERT_TRUE(metadata.isStream());
    EXPECT_FALSE(metadata.getDict().hasKey("/Filter")) << "XMP readable without decoding";
    const QByteArray xmp = pdf.StreamData(metadata);
    // The test expects the first rdf:li in the XMP to carry the title.
    EXPECT_EQ(XmlText(xmp, "rdf:li"), title);
    EXPECT_EQ(XmlText(xmp, "xmp:CreateDate"), "2026-12-13T10:15:00Z");
    // The producer must agree between XMP and Info, whatever its text.
    EXPECT_EQ(XmlText(xmp, "pdf:Producer"), pdf.Info("/Producer"));
    // For a plain document the element must be missing, which XmlText reports as an empty string.
    EXPECT_EQ(XmlText(xmp, "pdfaid:part"), pdfa ? "2" : "");
    EXPECT_EQ(XmlText(xmp, "pdfaid:conformance"), pdfa ? "B" : "");

    QPDFObjectHandle intents = pdf.Root().getKey("/OutputIntents");
    // Output intents must exist exactly for PDF/A; the plain document stops here, skipping the
    // profile checks.
    ASSERT_EQ(intents.isArray(), pdfa);
    if (!pdfa)
      continue;
    QPDFObjectHandle intent = intents.getArrayItem(0);
    EXPECT_EQ(intent.getKey("/S").getName(), "/GTS_PDFA1");
    QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
    ASSERT_TRUE(profile.isStream());
    // /N 3 declares three colour components, matching an RGB profile.
    EXPECT_EQ(profile.getDict().getKey("/N").getIntValue(), 3);
    const QByteArray icc = pdf.StreamData(profile);
    // Fewer than 128 bytes could not hold an ICC profile header, so the header reads below would
    // be meaningless.
    ASSERT_GE(icc.size(), 128);
    EXPECT_EQ(icc.mid(12, 8), "mntrRGB ") << "a display profile of RGB";
    EXPECT_EQ(int(icc[8]), 2) << "profile version 2";
    cmsHPROFILE opened = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    ASSERT_NE(opened, nullptr) << "LittleCMS reads the profile";
    char description[256] = {};
    // At most sizeof description bytes are written; if the profile has no description, the
    // zero-filled buffer stays an empty string and the check fails.
    cmsGetProfileInfoASCII(opened, cmsInfoDescription, "en", "US", description, sizeof description);
    // The profile is closed before the check so nothing is leaked when the expectation fails.
    cmsCloseProfile(opened);
    EXPECT_TRUE(QByteArray(description).contains("sRGB")) << description;
  }
}

// The run with --format pdf: a document of every scan at its relative
// path, its pages and what passed through in the result and the report;
// --update leaves current documents alone and redoes them for --pdfa.
TEST(PdfRun, EachScanBecomesADocumentWithWhatPassedThroughReported) {
  const TTestDir dir;
  const QString in = dir.Path() + "in/", out = dir.Path() + "out/";
  Bilevel(dir.File("in/g4.tif"), PHOTOMETRIC_MINISWHITE, A4Height);
  TTiffSpec lzw = A4Spec("rgb", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW);
  // Three pages let the test check the page count and a document of several pages.
  lzw.Pages = 3;
  WriteTiff(dir.File("in/sub/rgb.tif"), lzw);
  TBatchItemList list;
  ScanFolder(list, in);
  TBatchSettings settings{in, out, {}};
  // PDF output replaces the default; the other options keep their defaults until PdfA is set
  // later.
  settings.Output.Format = TOutputFormat::Pdf;
  // The lambda captures list and settings by reference, so setting PdfA later changes the settings
  // of the third run.
  const auto run = [&](bool update) {
    const TBatchOutcome outcome = ExecuteBatch(list, settings, {.Update = update});
    std::map<QString, TBatchResult> results;
    for (const TBatchResult &result : outcome.Results)
      results[QFileInfo(result.Source).fileName()] = result;
    EXPECT_EQ(results.size(), 2u);
    return std::pair{outcome, results};
  };

  const auto [outcome, results] = run(false);
  const TBatchResult &g4 = results.at("g4.tif"), &rgb = results.at("rgb.tif");
  EXPECT_EQ(g4.Action, TBatchAction::Unchanged);
  EXPECT_EQ(g4.Target, out + "g4.pdf");
  EXPECT_EQ(g4.Kind, TPixelKind::Bilevel) << "the scan's own image, whatever the page kind";
  // g4's single Group 4 page is listed as passed through.
  EXPECT_EQ(g4.PassedThrough, QVector<int>{1});
  EXPECT_EQ(rgb.Target, out + "sub/rgb.pdf");
  EXPECT_EQ(rgb.Pages, 3);
  EXPECT_EQ(rgb.PassedThrough, QVector<int>{}) << "LZW pages are decoded and deflated";
  for (const TBatchResult *result : {&g4, &rgb})
    EXPECT_TRUE(RunToolOk("qpdf", {"--check", result->Target})) << result->Target.toStdString();
  EXPECT_EQ(PageSizes(g4.Target, 1), QStringList{"595.276 x 841.89"});
  EXPECT_EQ(ImageList(g4.Target).value(0).value(8), "ccitt");
  EXPECT_EQ(PageSizes(rgb.Target, 3).size(), 3);
  EXPECT_EQ(ImageList(rgb.Target).value(0).value(8), "image");

  const QJsonArray report =
      QJsonDocument::fromJson(BatchReportJson(outcome, [](const QString &path) { return path; })).array();
  QMap<QString, QJsonValue> passed;
  for (const QJsonValue &entry : report)
    passed[QFileInfo(entry[QStringLiteral("source")].toString()).fileName()] =
        entry[QStringLiteral("passed_through")];
  EXPECT_EQ(passed.value("g4.tif"), QJsonArray{1});
  EXPECT_EQ(passed.value("rgb.tif"), QJsonArray{});
  EXPECT_EQ(report[0][QStringLiteral("format")], "pdf");

  QStringList files;
  // QDir::Hidden is needed to list the hidden folders next to each document.
  for (QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
    files.append(QDir(out).relativeFilePath(it.next()));
  // Sorting makes the comparison independent of the order the iterator walks the folders in.
  files.sort();
  EXPECT_EQ(files, (QStringList{".pagetailor/g4.pdf.json", "g4.pdf", "sub/.pagetailor/rgb.pdf.json",
                                "sub/rgb.pdf"}));

  // With update on and nothing changed, both documents count as current.
  EXPECT_EQ(run(true).first.CountOf(TBatchAction::Current), 2);
  // Switching to PDF/A changes the output options, so update must no longer treat the earlier
  // documents as current.
  settings.Output.PdfA = true;
  const auto [redone, pdfa] = run(true);
  EXPECT_EQ(redone.CountOf(TBatchAction::Current), 0) << "other output options";
  PdfReadBack written(pdfa.at("g4.tif").Target);
  // The rewritten document carries output intents, showing it was really made again as PDF/A.
  EXPECT_TRUE(written.Root().getKey("/OutputIntents").isArray());
}

// The pdfimages encodings of a document's images, in page order.
QStringList Encodings(const QString &pdf) {
  QStringList encodings;
  for (const QStringList &row : ImageList(pdf))
    encodings.append(row.value(8));
  return encodings;
}

// --pdf-per-folder: the scans of each folder in listing order as one
// document beside the folder's output folder; --update redoes a document
// when one of its scans changed; a folder with a scan that fails keeps its
// old document; shards never split a folder.
TEST(PdfRun, EachFolderBecomesOneDocumentOfItsScansInOrder) {
  const TTestDir dir;
  const QString in = dir.Path() + "in/", out = dir.Path() + "out/";
  Bilevel(dir.File("in/a.tif"), PHOTOMETRIC_MINISWHITE, A4Height);
  WriteTiff(dir.File("in/b.tif"), A4Spec("rgb", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW));
  TTiffSpec threePages = A4Spec("grey", PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_LZW);
  threePages.Pages = 3;
  WriteTiff(dir.File("in/box/c.tif"), threePages);
  // A Group 4 page with min-is-black that is still expected to pass through as CCITT.
  Bilevel(dir.File("in/box/d.tif"), PHOTOMETRIC_MINISBLACK, A4Height);
  TBatchSettings settings{in, out, {}};
  settings.Output.Format = TOutputFormat::Pdf;
  settings.Output.PdfPerFolder = true;
  // The folder is scanned anew on each run so files added or changed between runs are seen; two
  // jobs run the items in parallel.
  const auto run = [&](bool update) {
    TBatchItemList list;
    ScanFolder(list, in);
    std::map<QString, TBatchResult> results;
    for (const TBatchResult &result : ExecuteBatch(list, settings, {.Jobs = 2, .Update = update}).Results)
      results[QFileInfo(result.Source).fileName()] = result;
    return results;
  };

  std::map<QString, TBatchResult> results = run(false);
  ASSERT_EQ(results.size(), 4u);
  for (const auto &[name, result] : results) {
    // File names below "c" are the two scans directly in in/, the others those in box/.
    EXPECT_EQ(result.Target, out + (name < "c" ? "in.pdf" : "box.pdf")) << name.toStdString();
    EXPECT_NE(result.Action, TBatchAction::Failed)
        << name.toStdString() << result.Error.English().toStdString();
  }
  EXPECT_EQ(results["a.tif"].PassedThrough, QVector<int>{1});
  EXPECT_EQ(results["c.tif"].Pages, 3);
  for (const QString &document : {out + "in.pdf", out + "box.pdf"})
    EXPECT_TRUE(RunToolOk("qpdf", {"--check", document})) << document.toStdString();
  EXPECT_EQ(Encodings(out + "in.pdf"), (QStringList{"ccitt", "image"}));
  // c's three pages come before d's page, so both the folder's listing order and the page order
  // are kept.
  EXPECT_EQ(Encodings(out + "box.pdf"), (QStringList{"image", "image", "image", "ccitt"}));
  EXPECT_FALSE(QFileInfo::exists(out + "box")) << "no output folder of the folder's own";

  results = run(true);
  for (const auto &[name, result] : results)
    EXPECT_EQ(result.Action, TBatchAction::Current) << name.toStdString();
  // Rewriting b uncompressed changes the scan, so in.pdf is out of date while box.pdf stays
  // current.
  WriteTiff(dir.File("in/b.tif"), A4Spec("rgb", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE));
  results = run(true);
  EXPECT_EQ(results["b.tif"].Action, TBatchAction::Unchanged) << "a scan of the folder changed";
  EXPECT_EQ(results["a.tif"].Action, TBatchAction::Unchanged) << "so the whole document is made again";
  EXPECT_EQ(results["d.tif"].Action, TBatchAction::Current);

  const QByteArray before = ReadWholeFile(out + "box.pdf");
  // A file with the .tif name that cannot be read as a scan, so its folder's document cannot be
  // completed.
  dir.Write("in/box/e.tif", "II*\0 not a TIFF");
  // Update is off, so the box folder is attempted again in full.
  results = run(false);
  EXPECT_EQ(results["e.tif"].Action, TBatchAction::Failed);
  for (const char *name : {"c.tif", "d.tif"}) {
    EXPECT_EQ(results[name].Action, TBatchAction::Failed) << name;
    EXPECT_EQ(results[name].Error.English(),
              "The folder's document was not written because e.tif of the folder failed");
  }
  EXPECT_EQ(ReadWholeFile(out + "box.pdf"), before) << "the old document is left as it was";

  TBatchItemList list;
  ScanFolder(list, in);
  // Five items now: a and b in in/, and c, d and e in box/.
  ASSERT_EQ(list.Count(), 5);
  for (int shard = 0; shard < 2; ++shard) {
    TBatchItemList part;
    // Each shard starts from a full copy of the list.
    part.Assign(&list);
    // Shard numbers run from 0; the two shards between them must split the items by folder.
    KeepShard(part, {shard, 2}, true);
    QSet<QString> folders;
    for (int i = 0; i < part.Count(); ++i)
      folders.insert(part.Items(i).FilePath);
    EXPECT_EQ(folders.size(), 1) << "shard " << shard << " holds one whole folder";
    // The shard with the scans of in/ holds a and b, the other holds c, d and e.
    EXPECT_EQ(part.Count(), folders.contains(in) ? 2 : 3);
  }
}

} // namespace
