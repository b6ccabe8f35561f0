/*
 * Turns planned scan pages into a PDF through TPdfObjects. A page's image is kept as stored data
 * when a PDF filter reads it unchanged (CCITT or JPEG); otherwise it is decoded. Decoded pixels
 * are split by format into big-endian colour samples, an optional alpha plane, a palette or an
 * inverted-grey flag, then deflated. DrawingOf writes the content stream that places /Im0 in the
 * draw rectangle, undoing a stored page's orientation. TPdfDocument collects pages in its
 * TPdfObjects; Write builds the dates, the XMP packet and, for PDF/A, an sRGB profile, then
 * streams the file to a QIODevice.
 */
#include "app/PdfPages.h"

#include "app/PaperRules.h"
#include "app/PdfObjects.h"
#include "imaging/VellGDIPOBJ.h"

#include <QIODevice>
#include <QTimeZone>
#include <QtEndian>

#include <lcms2.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

// The number of colour components an ICC profile describes, 0 for a profile
// of another or no colour space.
int IccComponents(const QByteArray &profile) {
  // The ICC header is 128 bytes, with its colour space signature at bytes 16 to 19; a shorter
  // profile counts as 0.
  if (profile.size() < 128)
    return 0;
  const QByteArray space = profile.mid(16, 4);
  return space == "GRAY" ? 1 : space == "RGB " ? 3 : space == "CMYK" ? 4 : 0;
}

// compressBound is the most compress2 can produce, so one call suffices and packed is cut to the
// reported size. Any zlib failure is thrown as std::bad_alloc.
std::string Deflated(const std::string &data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
                uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::bad_alloc();
  packed.resize(size);
  return packed;
}

// The rows of an image packed without padding, each made by pack from the
// image's scanline.
template <typename Pack> std::string PackedRows(const QImage &image, size_t rowBytes, Pack pack) {
  // QImage pads scanlines to 32 bits, so only rowBytes of each are packed: a 10-pixel mono row
  // takes 2 bytes here though its scanline holds 4.
  std::string rows(rowBytes * size_t(image.height()), '\0');
  for (int y = 0; y < image.height(); ++y)
    pack(image.constScanLine(y), reinterpret_cast<uchar *>(rows.data()) + rowBytes * size_t(y));
  return rows;
}

// What decoded pixels become: samples and alpha in the PDF's byte order.
struct TImageSamples {
  std::string Colour;
  std::string Alpha; // empty when every pixel is opaque
  int Bits = 8;
  int Components = 3;
  QList<QRgb> Palette;       // for Indexed colour
  bool InvertedGrey = false; // 1-bit: a table white first
};

bool AllOpaque(const std::string &alpha) {
  return alpha.find_first_not_of(char(0xFF)) == std::string::npos;
}

// Format_Mono keeps the leftmost pixel in the high bit, as PDF does, so rows copy as they are. A
// grey table of black then white matches DeviceGray. White then black sets InvertedGrey, later a
// [1 0] Decode. Any other table becomes an Indexed palette; an empty one leaves plain grey.
TImageSamples MonoSamples(const QImage &image) {
  TImageSamples samples;
  samples.Bits = 1;
  samples.Components = 1;
  const size_t rowBytes = (size_t(image.width()) + 7) / 8;
  samples.Colour =
      PackedRows(image, rowBytes, [&](const uchar *in, uchar *out) { std::memcpy(out, in, rowBytes); });
  const QList<QRgb> table = image.colorTable();
  const bool blackWhite = table.size() == 2 && qGray(table[0]) == 0 && qGray(table[1]) == 255 &&
                          qIsGray(table[0]) && qIsGray(table[1]);
  const bool whiteBlack = table.size() == 2 && qGray(table[0]) == 255 && qGray(table[1]) == 0 &&
                          qIsGray(table[0]) && qIsGray(table[1]);
  samples.InvertedGrey = whiteBlack;
  if (!blackWhite && !whiteBlack)
    samples.Palette = table;
  return samples;
}

// One byte per pixel indexes the palette; an empty table gets one black entry, so the Indexed
// space still has highest index 0.
TImageSamples IndexedSamples(const QImage &image) {
  TImageSamples samples;
  samples.Components = 1;
  const size_t width = size_t(image.width());
  samples.Colour =
      PackedRows(image, width, [&](const uchar *in, uchar *out) { std::memcpy(out, in, width); });
  samples.Palette = image.colorTable();
  if (samples.Palette.isEmpty())
    samples.Palette.append(qRgb(0, 0, 0));
  // Alpha is made only when some palette entry is not fully opaque; each pixel takes its entry's
  // alpha, and an index past the palette counts as opaque.
  bool translucent = false;
  for (QRgb colour : samples.Palette)
    translucent = translucent || qAlpha(colour) != 255;
  if (translucent)
    samples.Alpha = PackedRows(image, width, [&](const uchar *in, uchar *out) {
      for (size_t x = 0; x < width; ++x)
        out[x] = uchar(in[x] < samples.Palette.size() ? qAlpha(samples.Palette[in[x]]) : 255);
    });
  return samples;
}

TImageSamples GreySamples(const QImage &image) {
  TImageSamples samples;
  samples.Components = 1;
  const size_t width = size_t(image.width());
  // QImage keeps 16-bit grey in native byte order; PDF wants big-endian, so each row's width
  // values are swapped, 2 bytes each.
  if (image.format() == QImage::Format_Grayscale16) {
    samples.Bits = 16;
    samples.Colour = PackedRows(image, width * 2, [&](const uchar *in, uchar *out) {
      qToBigEndian<quint16>(in, qsizetype(width), out);
    });
  } else {
    samples.Colour =
        PackedRows(image, width, [&](const uchar *in, uchar *out) { std::memcpy(out, in, width); });
  }
  return samples;
}

TImageSamples Rgb8Samples(const QImage &image) {
  TImageSamples samples;
  const size_t width = size_t(image.width());
  // BGR888 stores blue first, so each pixel's first and third bytes trade places to give R, G, B.
  if (image.format() == QImage::Format_BGR888) {
    samples.Colour = PackedRows(image, width * 3, [&](const uchar *in, uchar *out) {
      for (size_t x = 0; x < width; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    });
    return samples;
  }
  // Every other 8-bit format is converted to unpremultiplied QRgb, so colour is read without alpha
  // folded in.
  const QImage straight =
      image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  samples.Colour = PackedRows(straight, width * 3, [&](const uchar *in, uchar *out) {
    const QRgb *pixels = reinterpret_cast<const QRgb *>(in);
    for (size_t x = 0; x < width; ++x) {
      out[3 * x] = uchar(qRed(pixels[x]));
      out[3 * x + 1] = uchar(qGreen(pixels[x]));
      out[3 * x + 2] = uchar(qBlue(pixels[x]));
    }
  });
  if (straight.hasAlphaChannel())
    samples.Alpha = PackedRows(straight, width, [&](const uchar *in, uchar *out) {
      const QRgb *pixels = reinterpret_cast<const QRgb *>(in);
      for (size_t x = 0; x < width; ++x)
        out[x] = uchar(qAlpha(pixels[x]));
    });
  return samples;
}

TImageSamples Rgb16Samples(const QImage &image) {
  TImageSamples samples;
  samples.Bits = 16;
  const size_t width = size_t(image.width());
  // The 64-bit formats hold four 16-bit values per pixel in R, G, B, A order; premultiplied input
  // becomes straight RGBA64.
  const QImage straight =
      image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
  // Three of each pixel's four values go out big-endian, 6 bytes per pixel; the fourth (alpha or
  // padding) is skipped.
  samples.Colour = PackedRows(straight, width * 6, [&](const uchar *in, uchar *out) {
    const quint16 *pixels = reinterpret_cast<const quint16 *>(in);
    for (size_t x = 0; x < width; ++x)
      qToBigEndian<quint16>(pixels + 4 * x, 3, out + 6 * x);
  });
  if (straight.hasAlphaChannel())
    samples.Alpha = PackedRows(straight, width * 2, [&](const uchar *in, uchar *out) {
      const quint16 *pixels = reinterpret_cast<const quint16 *>(in);
      for (size_t x = 0; x < width; ++x)
        qToBigEndian<quint16>(pixels + 4 * x + 3, 1, out + 2 * x);
    });
  return samples;
}

// MonoLSB keeps the leftmost pixel in the low bit, so it is converted to Mono first. Mono, indexed
// and grey results return at once; only the RGB paths reach the opacity check below.
TImageSamples SamplesOf(const QImage &image) {
  TImageSamples samples;
  switch (image.format()) {
  case QImage::Format_Mono:
    return MonoSamples(image);
  case QImage::Format_MonoLSB:
    return MonoSamples(image.convertToFormat(QImage::Format_Mono));
  case QImage::Format_Indexed8:
    return IndexedSamples(image);
  case QImage::Format_Grayscale8:
  case QImage::Format_Grayscale16:
    return GreySamples(image);
  case QImage::Format_RGBX64:
  case QImage::Format_RGBA64:
  case QImage::Format_RGBA64_Premultiplied:
    samples = Rgb16Samples(image);
    break;
  default:
    samples = Rgb8Samples(image);
    break;
  }
  // An alpha plane of 0xFF everywhere is dropped, so opaque RGBA pages get no soft mask.
  if (!samples.Alpha.empty() && AllOpaque(samples.Alpha))
    samples.Alpha.clear();
  return samples;
}

// PDF dates: the Info dictionary's and XMP's, in UTC.
std::string InfoDate(const QDateTime &time) {
  // The quoted D: and Z are literals: D:, fourteen digits, then Z.
  return time.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toStdString();
}

QString XmpDate(const QDateTime &time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

// Written as /Creator, /Producer, and as the XMP creator tool and producer.
constexpr const char *Producer = "PageTailor";

// The XMP packet of the document: its title, dates and producer, and the
// PDF/A identification where it claims PDF/A-2b.
std::string XmpPacket(const TPdfDocumentInfo &info) {
  // toHtmlEscaped escapes &, <, > and double quotes, enough for the title as XML text.
  const QString title = info.Title.toHtmlEscaped();
  const QString date = XmpDate(info.Created);
  // The multi-argument arg fills %1, %2 and %3 in one pass, so a title containing "%2" is not
  // substituted again; %2 fills all three dates and %3 both producer fields.
  QString xmp =
      QStringLiteral(
          "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
          " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
          "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
          "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
          "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
          "   <dc:format>application/pdf</dc:format>\n"
          "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
          "   <xmp:CreateDate>%2</xmp:CreateDate>\n"
          "   <xmp:ModifyDate>%2</xmp:ModifyDate>\n"
          "   <xmp:MetadataDate>%2</xmp:MetadataDate>\n"
          "   <xmp:CreatorTool>%3</xmp:CreatorTool>\n"
          "   <pdf:Producer>%3</pdf:Producer>\n")
          .arg(title, date, QLatin1String(Producer));
  if (info.PdfA)
    xmp += QStringLiteral("   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n");
  xmp += QStringLiteral("  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
  return xmp.toStdString();
}

// sRGB as LittleCMS makes it, as a version 2 profile (which every PDF/A
// reader takes).
std::string SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (!profile)
    throw std::runtime_error("LittleCMS could not make the sRGB profile");
  cmsSetProfileVersion(profile, 2.1);
  cmsUInt32Number size = 0;
  std::string bytes;
  // The first call, with a null buffer, only measures; the second fills a buffer of that size.
  // Either failing leaves bytes empty, which throws only after the profile is closed.
  if (cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
      bytes.clear();
  }
  cmsCloseProfile(profile);
  if (bytes.empty())
    throw std::runtime_error("LittleCMS could not write the sRGB profile");
  return bytes;
}

// The page's content: the image drawn into the draw rectangle, its stored
// rows turned upright by the matrix (orientation 1 to 8, as TIFF and Exif
// number them).
std::string DrawingOf(const QRectF &draw, double pageHeight, quint16 orientation) {
  // Each coordinate of the upright image (u across, v down, 0 to 1) as a
  // linear form in the image space (x, y) of PDF, where stored column s = x
  // and stored row t = 1 - y.
  struct TForm {
    double X, Y, C;
    TForm Mirrored() const { return {-X, -Y, 1 - C}; }
  };
  // PDF's image space runs y upward while stored rows run down, hence t = 1 - y.
  const TForm s{1, 0, 0}, t{0, -1, 1};
  // Orientations 5 to 8 swap rows and columns. (orientation - 1) % 4 selects mirroring: 0 none, 1
  // u, 2 both (a half turn), 3 v. Values outside 1 to 8 count as upright.
  const bool transposed = orientation >= 5 && orientation <= 8;
  const int flips = orientation >= 1 && orientation <= 8 ? (orientation - 1) % 4 : 0;
  TForm u = transposed ? t : s, v = transposed ? s : t;
  if (flips == 1 || flips == 2)
    u = u.Mirrored();
  if (flips == 2 || flips == 3)
    v = v.Mirrored();
  // DrawPt is measured from the top, so its bottom edge is pageHeight minus draw.bottom() in PDF's
  // upward coordinates.
  const double w = draw.width(), h = draw.height(), left = draw.left(), bottom = pageHeight - draw.bottom();
  // The page point is left + w·u across and bottom + h·(1 − v) up; the coefficients of x and y and
  // the constants give a to f. Orientation 1 gives [w 0 0 h left bottom]. Orientation 3 gives [−w
  // 0 0 −h left+w bottom+h].
  const double matrix[6] = {w * u.X, -h * v.X, w * u.Y, -h * v.Y, left + w * u.C, bottom + h * (1 - v.C)};
  QString text = QStringLiteral("q");
  for (double value : matrix)
    text += QLatin1Char(' ') + QString::number(value, 'f', 4);
  text += QStringLiteral(" cm /Im0 Do Q\n");
  return text.toStdString();
}

std::string Bytes(const QByteArray &data) {
  return std::string(data.constData(), size_t(data.size()));
}

// The profile where it describes that many components, else none.
std::string ProfileFor(int components, const QByteArray &profile) {
  // A profile whose colour space disagrees with the component count is dropped, leaving the device
  // space.
  return IccComponents(profile) == components ? Bytes(profile) : std::string();
}

// Only pass-through data arrives here, so any coding but Jpeg is CCITT: Group4 gives K = -1,
// Group3TwoD 1, any other 0.
TPdfImageObject StoredImageObject(const TStoredImage &stored) {
  TPdfImageObject image;
  image.Width = stored.Width;
  image.Height = stored.Height;
  image.Data = Bytes(stored.Bytes);
  image.Components = stored.Components;
  if (stored.Coding != TStoredCoding::Jpeg) {
    image.Bits = 1;
    image.Filter = "/CCITTFaxDecode";
    image.Ccitt =
        TPdfCcittParms{stored.Coding == TStoredCoding::Group4       ? -1
                       : stored.Coding == TStoredCoding::Group3TwoD ? 1
                                                                    : 0,
                       stored.Width, stored.Height, stored.CodedBlackIsWhite, stored.ByteAlignedRows};
    return image;
  }
  image.Filter = "/DCTDecode";
  // ColorTransform goes only on multi-component JPEG: 1 when the data was transformed, 0 when not.
  if (stored.Components > 1)
    image.ColorTransform = stored.JpegTransformed ? 1 : 0;
  image.IccProfile = ProfileFor(stored.Components, stored.IccProfile);
  // Inverted CMYK data is read the right way up by a [1 0] Decode for each of the four components.
  if (stored.JpegInvertedCmyk)
    image.Decode = {1, 0, 1, 0, 1, 0, 1, 0};
  return image;
}

// A palette becomes three bytes per entry, its alpha dropped (that went into Alpha). A profile is
// attached only without a palette, since the Indexed space always sits on DeviceRGB.
TPdfImageObject DecodedImageObject(const TRaster &raster) {
  const TImageSamples samples = SamplesOf(raster.Pixels);
  TPdfImageObject image;
  image.Width = unsigned(raster.Pixels.width());
  image.Height = unsigned(raster.Pixels.height());
  image.Bits = samples.Bits;
  image.Data = Deflated(samples.Colour);
  image.Filter = "/FlateDecode";
  image.Components = samples.Components;
  for (QRgb colour : samples.Palette)
    image.Lookup += {char(qRed(colour)), char(qGreen(colour)), char(qBlue(colour))};
  if (image.Lookup.empty())
    image.IccProfile = ProfileFor(samples.Components, raster.IccProfile);
  if (samples.InvertedGrey)
    image.Decode = {1, 0};
  if (!samples.Alpha.empty()) {
    image.SoftMask = Deflated(samples.Alpha);
    // The mask's depth follows the colour: 16 bits for 16-bit samples, else 8.
    image.SoftMaskBits = samples.Bits == 16 ? 16 : 8;
  }
  return image;
}

} // namespace

// Only A0 to A5 and B0 to B5 are known; any other name, lower case included, gives an empty size.
// The digit indexes the size tables.
QSizeF PaperSizePoints(const QString &name, bool landscape) {
  if (name.size() != 2 || (name[0] != QLatin1Char('A') && name[0] != QLatin1Char('B')) ||
      name[1] < QLatin1Char('0') || name[1] > QLatin1Char('5'))
    return {};
  const bool a = name[0] == QLatin1Char('A');
  const size_t index = size_t(name[1].unicode() - u'0');
  const double shortPt = (a ? APaperShort : BPaperShort)[index] * PointsPerInch / MillimetresPerInch;
  const double longPt = (a ? APaperLong : BPaperLong)[index] * PointsPerInch / MillimetresPerInch;
  return landscape ? QSizeF(longPt, shortPt) : QSizeF(shortPt, longPt);
}

// For PDF/A, CMYK stays stored only with a four-component profile; a CMYK JPEG without one, or
// with an RGB one, is decoded.
bool PassesThrough(const TStoredImage &stored, bool pdfa) {
  return stored.Coding != TStoredCoding::None &&
         !(pdfa && stored.Components == 4 && IccComponents(stored.IccProfile) != 4);
}

GpStatus ReadPdfImage(TVellImageReader &reader, quint32 page, bool pdfa, TPdfImage &image) {
  // Reset first so nothing of an earlier page remains.
  image = {};
  if (const GpStatus status = reader.ReadStored(page, image.Stored); status != Ok)
    return status;
  if (PassesThrough(image.Stored, pdfa))
    return Ok;
  // Clearing Stored leaves only the decoded pixels in image.
  image.Stored = {};
  return reader.DecodeRaster(page, image.Decoded);
}

TPdfPage PdfPageOf(const TBatchPage &page) {
  TPdfPage pdf;
  // Landscape when the planned page is wider than tall in pixels.
  pdf.PagePt = PaperSizePoints(page.PageName, page.PagePx.width() > page.PagePx.height());
  // An unknown paper or empty pixel size leaves no draw rectangle, which AddPage rejects.
  if (pdf.PagePt.isEmpty() || page.PagePx.isEmpty())
    return pdf;
  // Each axis scales on its own: a 1000 × 2000 pixel page on 500 × 1000 point paper turns draw
  // (100, 200, 800, 1600) into (50, 100, 400, 800).
  const double sx = pdf.PagePt.width() / page.PagePx.width();
  const double sy = pdf.PagePt.height() / page.PagePx.height();
  pdf.DrawPt =
      QRectF(page.Draw.x() * sx, page.Draw.y() * sy, page.Draw.width() * sx, page.Draw.height() * sy);
  return pdf;
}

struct TPdfDocument::TState {
  TPdfDocumentInfo Info;
  TPdfObjects Objects;
  // Counts only pages added successfully.
  int Pages = 0;
};

TPdfDocument::TPdfDocument(const TPdfDocumentInfo &info) : FState(std::make_unique<TState>()) {
  FState->Info = info;
}

TPdfDocument::~TPdfDocument() = default;

int TPdfDocument::PageCount() const {
  return FState->Pages;
}

bool TPdfDocument::AddPage(const TPdfPage &page, QString &error) {
  const TPdfImage &source = page.Image;
  if (page.PagePt.isEmpty() || page.DrawPt.isEmpty()) {
    error = QStringLiteral("the page has no paper size");
    return false;
  }
  // Decoded pages need pixels; stored ones are judged by their coding alone.
  if (!source.PassesThrough() && source.Decoded.Pixels.isNull()) {
    error = QStringLiteral("the page has no image");
    return false;
  }
  try {
    // Decoded pixels are already upright, so only stored data brings its orientation into the
    // matrix.
    const bool stored = source.PassesThrough();
    FState->Objects.AddPage(
        page.PagePt.width(), page.PagePt.height(),
        stored ? StoredImageObject(source.Stored) : DecodedImageObject(source.Decoded),
        DrawingOf(page.DrawPt, page.PagePt.height(), stored ? source.Stored.Orientation : 1));
    ++FState->Pages;
    return true;
  } catch (const std::exception &failure) {
    error = QString::fromUtf8(failure.what());
    return false;
  }
}

bool TPdfDocument::AddScanPage(TVellImageReader &reader, quint32 index, const TBatchPage &page,
                               bool &passedThrough, QString &error) {
  TPdfPage pdf = PdfPageOf(page);
  if (ReadPdfImage(reader, index, FState->Info.PdfA, pdf.Image) != Ok) {
    error = reader.GetLastErrorText();
    return false;
  }
  // Set only after the read succeeded.
  passedThrough = pdf.Image.PassesThrough();
  return AddPage(pdf, error);
}

bool TPdfDocument::Write(QIODevice &device, QString &error) {
  try {
    const TPdfDocumentInfo &info = FState->Info;
    // The sRGB profile is made only for PDF/A, so other documents get no output intent.
    const TPdfDescription description{info.Title.toStdString(), InfoDate(info.Created), Producer,
                                      XmpPacket(info), info.PdfA ? SrgbProfile() : std::string()};
    FState->Objects.Write(description, [&device](const unsigned char *data, size_t length) {
      // A short write throws, which unwinds through qpdf and becomes error below.
      if (device.write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        throw std::runtime_error("cannot write the PDF file: " + device.errorString().toStdString());
    });
    return true;
  } catch (const std::exception &failure) {
    error = QString::fromUtf8(failure.what());
    return false;
  }
}
