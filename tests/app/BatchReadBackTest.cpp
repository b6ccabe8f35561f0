// Every page the run writes, read back by an independent reader (ImageMagick,
// which decodes TIFF through libtiff, not through our LZW strip code) and
// compared pixel by pixel with the page expected: white around the image,
// and the image's four coloured quadrants where the image was put.
#include "app/BatchRun.h"
#include "app/SourceScan.h"

#include "tests/support/TestFiles.h"

#include <QFile>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The source's four quadrants: top left, top right, bottom left, bottom right.
const QRgb ColourQuadrants[] = {qRgb(200, 30, 30), qRgb(20, 150, 60), qRgb(40, 60, 210), qRgb(250, 210, 0)};
const QRgb GreyQuadrants[] = {qRgb(0, 0, 0), qRgb(90, 90, 90), qRgb(170, 170, 170), qRgb(230, 230, 230)};

QRgb QuadrantColour(const QRgb (&quadrants)[4], QSize size, int x, int y) {
  return quadrants[(x >= size.width() / 2 ? 1 : 0) + (y >= size.height() / 2 ? 2 : 0)];
}

struct TSourcePage {
  QSize Size;
  bool Grey = false;
};

// Writes the pages as an uncompressed TIFF with libtiff, each of four
// quadrants, at dpi.
void WriteQuadrantScan(const QString &path, const std::vector<TSourcePage> &pages, float dpi) {
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(TIFFOpen(QFile::encodeName(path).constData(), "w"), &TIFFClose);
  ASSERT_TRUE(tif);
  for (const TSourcePage &page : pages) {
    const int samples = page.Grey ? 1 : 3;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, quint32(page.Size.width()));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, quint32(page.Size.height()));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, page.Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (pages.size() > 1)
      TIFFSetField(tif.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<uchar> row(size_t(page.Size.width() * samples));
    for (int y = 0; y < page.Size.height(); ++y) {
      for (int x = 0; x < page.Size.width(); ++x) {
        const QRgb colour = QuadrantColour(page.Grey ? GreyQuadrants : ColourQuadrants, page.Size, x, y);
        const uchar channels[] = {uchar(qRed(colour)), uchar(qGreen(colour)), uchar(qBlue(colour))};
        std::copy_n(channels, samples, row.begin() + x * samples);
      }
      ASSERT_EQ(TIFFWriteScanline(tif.get(), row.data(), quint32(y), 0), 1);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif.get()));
  }
}

// ImageMagick's decoding of one page as a 32-bit RGB image of the given size
// (null when the size differs).
QImage IndependentPixels(const QString &file, int page, QSize size) {
  const QByteArray rgba = RunTool("convert", {QStringLiteral("%1[%2]").arg(file).arg(page), "-depth", "8", "RGBA:-"});
  if (rgba.size() != qsizetype(size.width()) * size.height() * 4)
    return {};
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const auto *p = reinterpret_cast<const uchar *>(rgba.constData()) + (qsizetype(y) * size.width() + x) * 4;
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  return image;
}

// Strips and compression of one page, as libtiff reads them.
struct TStorage {
  quint32 Strips = 0;
  quint16 Compression = 0;
};

TStorage StorageOf(const QString &file, int page) {
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(TIFFOpen(QFile::encodeName(file).constData(), "r"), &TIFFClose);
  if (!tif || !TIFFSetDirectory(tif.get(), tdir_t(page)))
    return {};
  TStorage storage;
  storage.Strips = TIFFNumberOfStrips(tif.get());
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &storage.Compression);
  return storage;
}

// The page expected: white outside draw; inside it, the source's quadrant
// under each pixel. Pixels within margin of an edge of draw or of a quadrant
// border, where scaling blends neighbours, are not compared (the blended
// pixels are white or a quadrant colour nowhere, and are left out both ways).
// Returns the number of pixels that differ by more than tolerance.
int Mismatches(const QImage &page, const QRect &draw, const QRgb (&quadrants)[4], int margin, int tolerance,
               QString *first) {
  int mismatches = 0;
  const int midX = draw.left() + draw.width() / 2, midY = draw.top() + draw.height() / 2;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const bool nearEdge = (qAbs(x - draw.left()) < margin || qAbs(x - draw.right() - 1) < margin ||
                             qAbs(y - draw.top()) < margin || qAbs(y - draw.bottom() - 1) < margin) &&
                            draw.adjusted(-margin, -margin, margin, margin).contains(x, y);
      const bool nearBorder = draw.contains(x, y) && (qAbs(x - midX) < margin || qAbs(y - midY) < margin);
      if (nearEdge || nearBorder)
        continue;
      const QRgb expected = draw.contains(x, y)
                                ? quadrants[(x >= midX ? 1 : 0) + (y >= midY ? 2 : 0)]
                                : qRgb(255, 255, 255);
      const QRgb got = page.pixel(x, y);
      const int difference = qMax(qMax(qAbs(qRed(got) - qRed(expected)), qAbs(qGreen(got) - qGreen(expected))),
                                  qAbs(qBlue(got) - qBlue(expected)));
      if (difference > tolerance && mismatches++ == 0)
        *first = QStringLiteral("(%1, %2): %3 for %4")
                     .arg(x)
                     .arg(y)
                     .arg(got, 8, 16)
                     .arg(expected, 8, 16);
    }
  return mismatches;
}

// Scans put on A4 pages at 50 dpi (413 x 585 pixels, 1239 bytes a row: the
// default strips of about 128 KiB give six strips of LZW a page), written as
// they are when they already are A4, and a source of two pages.
TEST(BatchReadBack, AnIndependentReaderSeesEveryPageAsExpected) {
  const struct {
    const char *Name;
    std::vector<TSourcePage> Pages;
    TBatchAction Action;
  } cases[] = {
      {"colour.tif", {{{400, 550}}}, TBatchAction::Paged},
      {"grey.tif", {{{550, 400}, true}}, TBatchAction::Paged},
      {"a4.tif", {{{413, 585}}}, TBatchAction::Unchanged},
      {"sub/two-pages.tif", {{{300, 500}}, {{500, 300}, true}}, TBatchAction::Paged},
  };
  TTestDir dir;
  for (const auto &c : cases)
    WriteQuadrantScan(dir.File(QStringLiteral("in/") + c.Name), c.Pages, 50);
  TBatchItemList list;
  ScanFolder(list, dir.Path() + "in/");
  const TBatchOutcome outcome = ExecuteBatch(list, {dir.Path() + "in/", dir.Path() + "out/", {}}, {2});
  ASSERT_EQ(outcome.Results.size(), std::size(cases));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto found = std::find_if(outcome.Results.begin(), outcome.Results.end(), [&](const TBatchResult &r) {
      return r.Source == dir.Path() + "in/" + c.Name;
    });
    ASSERT_NE(found, outcome.Results.end());
    EXPECT_EQ(found->Action, c.Action) << found->Error.English().toStdString();
    const QVector<TBatchPage> pages =
        found->PageList.isEmpty() ? QVector<TBatchPage>{*found} : found->PageList;
    ASSERT_EQ(pages.size(), qsizetype(c.Pages.size()));
    for (int i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      const TStorage storage = StorageOf(found->Target, i);
      EXPECT_EQ(storage.Compression, COMPRESSION_LZW);
      EXPECT_GE(storage.Strips, 4u);
      const QImage page = IndependentPixels(found->Target, i, pages[i].PagePx);
      ASSERT_FALSE(page.isNull()) << "ImageMagick read no " << pages[i].PagePx.width() << " x "
                                  << pages[i].PagePx.height() << " page";
      const bool unchanged = pages[i].Action == TBatchAction::Unchanged;
      QString first;
      const int mismatches = Mismatches(page, pages[i].Draw, c.Pages[size_t(i)].Grey ? GreyQuadrants : ColourQuadrants,
                                        unchanged ? 0 : 3, unchanged ? 0 : 2, &first);
      EXPECT_EQ(mismatches, 0) << "first at " << first.toStdString();
    }
  }
}

} // namespace
