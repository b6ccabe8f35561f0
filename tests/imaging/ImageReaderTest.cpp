// A source read through one reader: pages counted and their headers read
// with one opening, any page decoded in any order, a GIF's images as pages,
// single-image formats refusing later pages.
#include "imaging/VellGDIPOBJ.h"
#include "samples/SampleScans.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

#include <QBuffer>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <cstring>

#include <gif_lib.h>

namespace {

// Bytes in memory that count the reads starting at the first byte: every
// opening of the source reads its signature or header there.
class TCountingDevice final : public QIODevice {
public:
  explicit TCountingDevice(QByteArray data) : FData(std::move(data)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  int ReadsFromStart() const { return FReadsFromStart; }
  qint64 size() const override { return FData.size(); }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const qint64 at = pos();
    FReadsFromStart += at == 0 ? 1 : 0;
    const qint64 count = std::clamp<qint64>(FData.size() - at, 0, maxSize);
    std::memcpy(data, FData.constData() + at, size_t(count));
    return count;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QByteArray FData;
  int FReadsFromStart = 0;
};

TEST(ImageReader, ThousandPageTiffIsCountedAndItsHeadersReadWithOneOpening) {
  constexpr int Pages = 1000;
  TTestDir dir;
  const QString file = dir.File(QStringLiteral("pages.tif"));
  ASSERT_TRUE(WriteManyPageTiff(file, Pages));
  TCountingDevice device(ReadWholeFile(file));
  TVellImageReader reader(&device);
  ASSERT_EQ(reader.GetLastStatus(), Ok) << reader.GetLastErrorText().toStdString();
  ASSERT_EQ(reader.GetPageCount(), quint32(Pages));
  // The signature tests and libtiff's opening, which counted the pages.
  const int opening = device.ReadsFromStart();
  for (quint32 page = 0; page < Pages; ++page) {
    ImageHeader header;
    ASSERT_EQ(reader.GetHeader(page, header), Ok) << page << ": " << reader.GetLastErrorText().toStdString();
    ASSERT_EQ(header.Width, quint32(ManyPageWidth(int(page)))) << page;
    ASSERT_EQ(header.Height, 2u);
    ASSERT_EQ(header.PageCount, quint32(Pages));
  }
  EXPECT_EQ(device.ReadsFromStart(), opening);
}

// Pages decoded backwards and again, and a header read after its page was
// decoded, give what reading each page afresh gives.
TEST(ImageReader, PagesReadInAnyOrderMatchFreshReads) {
  TTiffSpec spec;
  spec.Pages = 3;
  spec.Width = 40;
  spec.Photometric = PHOTOMETRIC_RGB; // stored as YCbCr JPEG
  spec.SamplesPerPixel = 3;
  spec.Compression = COMPRESSION_JPEG;
  TTestDir dir;
  const QString file = dir.File(QStringLiteral("pages.tif"));
  WriteTiff(file, spec);
  TVellImageReader reader(file);
  ASSERT_EQ(reader.GetLastStatus(), Ok) << reader.GetLastErrorText().toStdString();
  for (quint32 page : {2u, 0u, 1u, 1u, 0u}) {
    ImageHeader fresh, read;
    ASSERT_EQ(GdipReadImageHeader(file, page, &fresh), Ok);
    TVellBitmap decoded(reader, page);
    ASSERT_EQ(decoded.GetLastStatus(), Ok) << decoded.GetLastErrorText().toStdString();
    ASSERT_EQ(reader.GetHeader(page, read), Ok);
    EXPECT_EQ(read.Width, fresh.Width) << page;
    EXPECT_EQ(read.PixelFormat, fresh.PixelFormat) << page;
    TVellBitmap alone(TFilePage{file, page});
    EXPECT_EQ(*GdipImagePixels(decoded.NativeImage()), *GdipImagePixels(alone.NativeImage())) << page;
  }
  ImageHeader past;
  EXPECT_EQ(reader.GetHeader(3, past), InvalidParameter);
  EXPECT_TRUE(reader.GetLastErrorText().contains(QLatin1String("has 3 pages")));
}

// The header tells which pages carry an ICC profile or descriptive tags.
TEST(ImageReader, HeaderTellsProfileAndMetadataPerPage) {
  TTestDir dir;
  const QString file = dir.File(QStringLiteral("tagged.tif"));
  TIFF *tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
  ASSERT_NE(tif, nullptr);
  const QByteArray profile = IccProfileStub("GRAY");
  for (int page = 0; page < 3; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (page == 1)
      TIFFSetField(tif, TIFFTAG_ICCPROFILE, quint32(profile.size()), profile.constData());
    if (page == 2)
      TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "a described page");
    uchar row[4] = {0, 1, 2, 3};
    ASSERT_EQ(TIFFWriteScanline(tif, row, 0, 0), 1);
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
  TVellImageReader reader(file);
  for (quint32 page = 0; page < 3; ++page) {
    ImageHeader header;
    ASSERT_EQ(reader.GetHeader(page, header), Ok);
    EXPECT_EQ(header.HasIccProfile, page == 1) << page;
    EXPECT_EQ(header.HasMetadata, page == 2) << page;
  }
}

int AppendToBytes(GifFileType *file, const GifByteType *bytes, int count) {
  static_cast<QByteArray *>(file->UserData)->append(reinterpret_cast<const char *>(bytes), count);
  return count;
}

// An 8 × 6 screen whose background is white (index 3) and three images in
// the global table: red over the whole screen, green 4 × 3 at (2, 1), blue
// 2 × 2 at (0, 0).
QByteArray ThreeImageGif() {
  QByteArray bytes;
  int error = 0;
  GifFileType *gif = EGifOpen(&bytes, AppendToBytes, &error);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject *map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, 8, 6, 2, 3, map);
  for (const QRect image : {QRect(0, 0, 8, 6), QRect(2, 1, 4, 3), QRect(0, 0, 2, 2)}) {
    EGifPutImageDesc(gif, image.x(), image.y(), image.width(), image.height(), false, nullptr);
    const GifPixelType index = GifPixelType(image.x() ? 1 : image.width() == 8 ? 0 : 2);
    std::vector<GifPixelType> line(size_t(image.width()), index);
    for (int y = 0; y < image.height(); ++y)
      EGifPutLine(gif, line.data(), image.width());
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

// Each image of a GIF is a page, on its own screen (not drawn over the
// images before it); pages read forward take one walk through the file, an
// earlier page starts it again. A document of GIF frames is one page.
TEST(ImageReader, GifImagesArePagesReadOnOneWalk) {
  TCountingDevice device(ThreeImageGif());
  TVellImageReader reader(&device);
  ASSERT_EQ(reader.GetLastStatus(), Ok) << reader.GetLastErrorText().toStdString();
  ASSERT_EQ(reader.GetPageCount(), 3u);
  const int opening = device.ReadsFromStart();
  struct TCase {
    quint32 Page;
    QRgb Corner, Middle; // at (0, 0) and (3, 2)
  };
  const TCase pages[] = {{0, qRgb(255, 0, 0), qRgb(255, 0, 0)},
                         {1, qRgb(255, 255, 255), qRgb(0, 255, 0)},
                         {2, qRgb(0, 0, 255), qRgb(255, 255, 255)}};
  for (const TCase &c : pages) {
    TVellBitmap decoded(reader, c.Page);
    ASSERT_EQ(decoded.GetLastStatus(), Ok) << decoded.GetLastErrorText().toStdString();
    const QImage pixels = GdipImagePixels(decoded.NativeImage())->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pixels.size(), QSize(8, 6)) << c.Page;
    EXPECT_EQ(pixels.pixel(0, 0), c.Corner) << c.Page;
    EXPECT_EQ(pixels.pixel(3, 2), c.Middle) << c.Page;
    ImageHeader header;
    ASSERT_EQ(reader.GetHeader(c.Page, header), Ok);
    EXPECT_EQ(header.PageCount, 3u);
    EXPECT_EQ(DocumentPageCount(header), 1u);
  }
  EXPECT_EQ(device.ReadsFromStart(), opening + 1); // one walk for the three pages
  TVellBitmap again(reader, 1);
  ASSERT_EQ(again.GetLastStatus(), Ok);
  EXPECT_EQ(GdipImagePixels(again.NativeImage())->convertToFormat(QImage::Format_RGB32).pixel(3, 2),
            qRgb(0, 255, 0));
  EXPECT_EQ(device.ReadsFromStart(), opening + 2);
  TVellBitmap past(reader, 3);
  EXPECT_EQ(past.GetLastStatus(), InvalidParameter);
}

// Formats of one image: one page, read as often as asked, a second refused.
TEST(ImageReader, SingleImageFormatsHaveOnePage) {
  QImage picture(12, 8, QImage::Format_RGB32);
  picture.fill(qRgb(10, 200, 30));
  for (const char *format : {"png", "jpeg", "bmp"}) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&out, format).write(picture));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TVellImageReader reader(&in);
    ASSERT_EQ(reader.GetLastStatus(), Ok) << format;
    EXPECT_EQ(reader.GetPageCount(), 1u) << format;
    for (int again = 0; again < 2; ++again) {
      ImageHeader header;
      ASSERT_EQ(reader.GetHeader(0, header), Ok) << format;
      EXPECT_EQ(header.Width, 12u) << format;
      TVellBitmap decoded(reader, 0);
      ASSERT_EQ(decoded.GetLastStatus(), Ok) << format;
      EXPECT_EQ(decoded.GetHeight(), 8u) << format;
    }
    TVellBitmap second(reader, 1);
    EXPECT_EQ(second.GetLastStatus(), InvalidParameter) << format;
    EXPECT_TRUE(second.GetLastErrorText().contains(QLatin1String("one page"))) << format;
  }
}

} // namespace
