// The JPEG codec against libjpeg-turbo's programs and ImageMagick: what they
// write decodes to their pixels, what we write they read, and damaged or
// oversized input is refused.
#include "imaging/VellJpegCodec.h"

#include "imaging/VellGDIPAPI.h"
#include "imaging/VellGDIPOBJ.h"
#include "imaging/VellImageCodecs.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

namespace {

// 37 and 23 are not multiples of 8, so the right and bottom edges fall in partly filled 8×8 blocks
// of the JPEG.
constexpr int SourceWidth = 37, SourceHeight = 23;

// Red steps by 7 per column and green by 11 per row, so the largest values, 36×7 = 252 and 22×11 =
// 242, stay below 256; blue takes the product modulo 256.
QImage SourcePicture() {
  QImage image(SourceWidth, SourceHeight, QImage::Format_RGB888);
  for (int y = 0; y < SourceHeight; ++y)
    for (int x = 0; x < SourceWidth; ++x)
      image.setPixel(x, y, qRgb(x * 7, y * 11, (x * y * 3) % 256));
  return image;
}

QByteArray Ppm(const QImage &image) {
  // Binary PPM: a text header "P6", width, height and maximum 255, then the raw RGB bytes.
  QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(image.width()).arg(image.height()).toLatin1();
  // Converting to RGB888 gives R, G, B byte order. Only width×3 bytes are taken from each scanline
  // because QImage pads lines to 4 bytes: 37×3 = 111 is stored as 112.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < rgb.height(); ++y)
    ppm.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
  return ppm;
}

bool DecodeBytes(const QByteArray &bytes, TJpegPicture &picture, QString &error) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // The QBuffer lives on the stack, so Decode has to finish reading before this function returns.
  return TVellJpegCodec::Decode(buffer, picture, error);
}

TJpegPicture Decoded(const QByteArray &bytes) {
  TJpegPicture picture;
  QString error;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // failed decode is recorded, and the test goes on with whatever picture is left.
  EXPECT_TRUE(DecodeBytes(bytes, picture, error)) << error.toStdString();
  return picture;
}

QByteArray Encoded(const QImage &pixels, const TJpegOptions &options = {}) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QString error;
  EXPECT_TRUE(TVellJpegCodec::Encode(pixels, options, buffer, error)) << error.toStdString();
  return buffer.data();
}

// djpeg's decoding (libjpeg-turbo's own program) as an image.
QImage Djpeg(const QString &file, const QStringList &options = {}) {
  // The caller's options come before -pnm and the file name goes last. djpeg writes the decoded
  // image to standard output, and that output is loaded as PPM.
  return QImage::fromData(RunTool("djpeg", QStringList(options) << "-pnm" << file), "PPM");
}

// A CMYK JPEG written with libjpeg: the inks of the picture with no black,
// stored inverted with Adobe's marker or plain without it.
QByteArray CmykJpeg(const QImage &picture, bool adobe) {
  // In-memory libjpeg compression: jpeg_mem_dest allocates the output and fills data and size by
  // jpeg_finish_compress. in_color_space must be set before jpeg_set_defaults, which chooses its
  // defaults from it.
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = JDIMENSION(picture.width());
  info.image_height = JDIMENSION(picture.height());
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_CMYK);
  jpeg_set_quality(&info, 100, TRUE);
  // Set after jpeg_set_colorspace, because libjpeg's jpeg_set_colorspace turns the Adobe marker on
  // for CMYK; setting it earlier would be overwritten.
  info.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(size_t(picture.width()) * 4);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      // Each ink is 255 minus its channel, and black is always 0. Example: red 200 gives cyan ink
      // 55, stored as 55 in the plain file and as 255−55 = 200 in the Adobe-inverted one.
      const int inks[4] = {255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p), 0};
      for (int c = 0; c < 4; ++c)
        row[size_t(x * 4 + c)] = JSAMPLE(adobe ? 255 - inks[c] : inks[c]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The libjpeg buffer is copied before std::free releases it, so the returned bytes do not depend
  // on that memory.
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  std::free(data);
  return bytes;
}

int LargestDifference(const QImage &a, const QImage &b) {
  // 256 is one more than any possible channel difference, so images of different sizes fail every
  // tolerance check.
  const QByteArray x = Rgba(a), y = Rgba(b);
  if (x.size() != y.size())
    return 256;
  int largest = 0;
  for (qsizetype i = 0; i < x.size(); ++i)
    largest = std::max(largest, std::abs(int(quint8(x[i])) - int(quint8(y[i]))));
  return largest;
}

// Fixture for the JPEG tests; each test gets a fresh TTestDir. Dir is declared before Source, so
// it is constructed first, which Source's initialiser needs because it calls Dir.Write.
class VellJpegCodec : public ::testing::Test {
protected:
  TTestDir Dir;
  QString Source = Dir.Write("source.ppm", Ppm(SourcePicture()));
};

} // namespace

TEST_F(VellJpegCodec, DecodesWhatCjpegAndImageMagickWriteToDjpegsPixels) {
  struct TCase {
    const char *Name;
    const char *Program;
    QStringList Arguments;
    QImage::Format Format;
  };
  // Grey JPEGs are expected to decode as Grayscale8 and all others as BGR888. "1B" asks cjpeg for
  // a restart marker every MCU block rather than every MCU row.
  const TCase cases[] = {
      {"baseline", "cjpeg", {"-quality", "90"}, QImage::Format_BGR888},
      {"grey", "cjpeg", {"-grayscale"}, QImage::Format_Grayscale8},
      {"rgb", "cjpeg", {"-rgb"}, QImage::Format_BGR888},
      {"progressive", "cjpeg", {"-progressive"}, QImage::Format_BGR888},
      {"restart-markers", "cjpeg", {"-restart", "1B"}, QImage::Format_BGR888},
      {"magick", "convert", {}, QImage::Format_BGR888},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Dir.File(QStringLiteral("%1.jpg").arg(c.Name));
    // Program is a C string, so it is wrapped in QByteArray to compare contents. ImageMagick's
    // convert is given no options.
    if (QByteArray(c.Program) == "cjpeg")
      RunTool("cjpeg", c.Arguments + QStringList{"-outfile", file, Source});
    else
      RunTool("convert", {Source, file});
    const TJpegPicture picture = Decoded(ReadWholeFile(file));
    EXPECT_EQ(picture.Pixels.format(), c.Format);
    // The pixels must equal djpeg's exactly, with no tolerance.
    EXPECT_EQ(Rgba(picture.Pixels), Rgba(Djpeg(file)));
  }
}

TEST_F(VellJpegCodec, DecodesCmykAndYcckToRgb) {
  // Plain and Adobe-inverted CMYK carry the source's colours.
  for (const bool adobe : {false, true}) {
    const TJpegPicture picture = Decoded(CmykJpeg(SourcePicture(), adobe));
    EXPECT_EQ(picture.Header.ColorSpace, TJpegColorSpace::Cmyk);
    // Quality 100 is still lossy, and CMYK goes through an ink round trip, so up to 6 levels per
    // channel are allowed against the source.
    EXPECT_LE(LargestDifference(picture.Pixels, SourcePicture()), 6) << "Adobe " << adobe;
  }
  // ImageMagick writes CMYK as YCCK.
  const QString ycck = Dir.File("ycck.jpg");
  RunTool("convert", {Source, "-colorspace", "CMYK", "-quality", "100", ycck});
  const TJpegPicture picture = Decoded(ReadWholeFile(ycck));
  EXPECT_EQ(picture.Header.ColorSpace, TJpegColorSpace::Ycck);
  // The reference here is ImageMagick's own conversion of the YCCK file back to sRGB ("ppm:-"
  // sends PPM to standard output), not the original source.
  const QImage magick = QImage::fromData(RunTool("convert", {ycck, "-colorspace", "sRGB", "ppm:-"}), "PPM");
  EXPECT_LE(LargestDifference(picture.Pixels, magick), 3);
}

TEST_F(VellJpegCodec, WritesFilesThatOtherReadersDecodeAsWeDo) {
  struct TCase {
    const char *Name;
    QImage Pixels;
    TJpegOptions Options;
    // The bytes FF C0 mark a baseline frame and FF C2 a progressive one.
    const char *StartOfFrame; // the frame marker the options ask for
  };
  const QImage grey = SourcePicture().convertToFormat(QImage::Format_Grayscale8);
  const TCase cases[] = {
      {"colour", SourcePicture(), {}, "\xFF\xC0"},
      {"grey", grey, {}, "\xFF\xC0"},
      {"progressive", SourcePicture(), {80, true, false, 0, 0}, "\xFF\xC2"},
      {"optimised", SourcePicture(), {80, false, true, 0, 0}, "\xFF\xC0"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray bytes = Encoded(c.Pixels, c.Options);
    EXPECT_TRUE(bytes.contains(c.StartOfFrame));
    const QString file = Dir.Write(QStringLiteral("%1.jpg").arg(c.Name), bytes);
    const QImage ours = Decoded(bytes).Pixels;
    EXPECT_EQ(Rgba(ours), Rgba(Djpeg(file)));
    EXPECT_EQ(Rgba(ours), MagickRgba(file));
    // Comparing against grey by content tells the cases apart. A grey picture must stay one band
    // in the written file, and colour pictures must have three.
    EXPECT_EQ(RunTool("vipsheader", {"-f", "bands", file}).trimmed(), c.Pixels == grey ? "1" : "3");
  }
  TJpegOptions plain, optimised;
  optimised.OptimizeHuffman = true;
  // With the same picture and quality, optimised Huffman tables must make a strictly smaller file
  // than the standard tables.
  EXPECT_LT(Encoded(SourcePicture(), optimised).size(), Encoded(SourcePicture(), plain).size());
}

TEST_F(VellJpegCodec, WritesJfifDotsPerInchAndTheQuality) {
  TJpegOptions options;
  options.XDotsPerInch = 300;
  options.YDotsPerInch = 150;
  TJpegHeader header;
  QBuffer buffer;
  buffer.setData(Encoded(SourcePicture(), options));
  buffer.open(QIODevice::ReadOnly);
  QString error;
  ASSERT_TRUE(TVellJpegCodec::ReadHeader(buffer, header, error));
  // In JFIF, density unit 1 means dots per inch.
  EXPECT_EQ(header.DensityUnit, 1);
  EXPECT_EQ(header.XDensity, 300);
  EXPECT_EQ(header.YDensity, 150);
  const QString file = Dir.Write("q.jpg", buffer.data());
  // No quality is set, so ImageMagick's estimate of 75 shows what the encoder uses by default.
  EXPECT_EQ(RunTool("identify", {"-format", "%Q", file}), "75");
}

TEST_F(VellJpegCodec, RefusesTruncatedFilesAndOversizedHeaders) {
  const QByteArray whole = Encoded(SourcePicture());
  // The cuts fall inside the SOI marker (1 byte), inside the headers (30), inside the scan (half),
  // and just before the closing EOI marker (size−2). Every one must fail with a message, including
  // the file that only lacks its EOI.
  for (const qsizetype cut : {qsizetype(1), qsizetype(30), whole.size() / 2, whole.size() - 2}) {
    TJpegPicture picture;
    QString error;
    EXPECT_FALSE(DecodeBytes(whole.left(cut), picture, error)) << cut;
    EXPECT_FALSE(error.isEmpty());
  }
  const qint64 limit = GdipPixelLimit();
  // The pixel limit is global. Setting it to 37×23−1 = 850 puts the source one pixel over. EXPECT
  // does not return early, so the limit is always restored below.
  GdipSetPixelLimit(SourceWidth * SourceHeight - 1);
  TJpegPicture picture;
  QString error;
  EXPECT_FALSE(DecodeBytes(whole, picture, error));
  EXPECT_TRUE(error.contains("exceeds the limit")) << error.toStdString();
  GdipSetPixelLimit(limit);
}

// A decode for a preview is scaled by libjpeg itself, by the smallest M/8
// that keeps side pixels on the longer side, as djpeg -scale M/8 decodes it;
// the reader's reduced decode gives those pixels at their own resolution.
TEST_F(VellJpegCodec, AReducedDecodeScalesAsDjpegDoes) {
  QImage picture(400, 240, QImage::Format_RGB888);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgb(x * 255 / 400, y * 255 / 240, (x + y) % 256));
  TJpegOptions options;
  options.XDotsPerInch = options.YDotsPerInch = 300;
  const QByteArray bytes = Encoded(picture, options);
  const QString file = Dir.Write("big.jpg", bytes);
  const struct {
    int Side, Eighths;
    QSize Size;
  } cases[] = {{50, 1, {50, 30}}, {120, 3, {150, 90}}, {400, 8, {400, 240}}, {1000, 8, {400, 240}}};
  for (const auto &c : cases) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TJpegPicture reduced;
    QString error;
    ASSERT_TRUE(TVellJpegCodec::Decode(buffer, reduced, error, c.Side)) << error.toStdString();
    EXPECT_EQ(reduced.Pixels.size(), c.Size) << c.Side;
    EXPECT_EQ(reduced.Header.Width, 400) << "the header keeps the image's size";
    const QImage djpeg = Djpeg(file, {"-scale", QStringLiteral("%1/8").arg(c.Eighths)});
    // A difference of 1 is allowed against djpeg's own scaled decode.
    EXPECT_LE(LargestDifference(reduced.Pixels, djpeg), 1) << c.Side;

    TVellImageReader reader(file);
    TRaster raster;
    ASSERT_EQ(reader.DecodeReduced(0, c.Side, raster), Ok) << reader.GetLastErrorText().toStdString();
    EXPECT_EQ(raster.Pixels, reduced.Pixels);
    // The reader scales resolution with the pixels. For Side 120: 300×150/400 = 112.5 dpi.
    EXPECT_FLOAT_EQ(raster.DpiX, 300.0f * float(c.Size.width()) / 400) << c.Side;
  }
}
