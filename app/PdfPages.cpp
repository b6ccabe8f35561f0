#include "app/PdfPages.h"

#include "app/PaperRules.h"
#include "imaging/VellGDIPOBJ.h"

#include <QHash>
#include <QIODevice>
#include <QTimeZone>
#include <QtEndian>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <lcms2.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

using TPdfObject = QPDFObjectHandle;

TPdfObject Name(const char *name) {
  return TPdfObject::newName(name);
}

// The number of colour components an ICC profile describes, 0 for a profile
// of another or no colour space.
int IccComponents(const QByteArray &profile) {
  if (profile.size() < 128)
    return 0;
  const QByteArray space = profile.mid(16, 4);
  return space == "GRAY" ? 1 : space == "RGB " ? 3 : space == "CMYK" ? 4 : 0;
}

const char *DeviceSpace(int components) {
  return components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
}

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
  QList<QRgb> Palette; // for Indexed colour
  bool InvertedGrey = false; // 1-bit: a table white first
};

bool AllOpaque(const std::string &alpha) {
  return alpha.find_first_not_of(char(0xFF)) == std::string::npos;
}

TImageSamples MonoSamples(const QImage &image) {
  TImageSamples samples;
  samples.Bits = 1;
  samples.Components = 1;
  const size_t rowBytes = (size_t(image.width()) + 7) / 8;
  samples.Colour = PackedRows(image, rowBytes, [&](const uchar *in, uchar *out) { std::memcpy(out, in, rowBytes); });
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

TImageSamples IndexedSamples(const QImage &image) {
  TImageSamples samples;
  samples.Components = 1;
  const size_t width = size_t(image.width());
  samples.Colour = PackedRows(image, width, [&](const uchar *in, uchar *out) { std::memcpy(out, in, width); });
  samples.Palette = image.colorTable();
  if (samples.Palette.isEmpty())
    samples.Palette.append(qRgb(0, 0, 0));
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
  if (image.format() == QImage::Format_Grayscale16) {
    samples.Bits = 16;
    samples.Colour = PackedRows(image, width * 2, [&](const uchar *in, uchar *out) {
      qToBigEndian<quint16>(in, qsizetype(width), out);
    });
  } else {
    samples.Colour = PackedRows(image, width, [&](const uchar *in, uchar *out) { std::memcpy(out, in, width); });
  }
  return samples;
}

TImageSamples Rgb8Samples(const QImage &image) {
  TImageSamples samples;
  const size_t width = size_t(image.width());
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
  const QImage straight = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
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
  const QImage straight = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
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
  if (!samples.Alpha.empty() && AllOpaque(samples.Alpha))
    samples.Alpha.clear();
  return samples;
}

// PDF dates: the Info dictionary's and XMP's, in UTC.
std::string InfoDate(const QDateTime &time) {
  return time.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toStdString();
}

QString XmpDate(const QDateTime &time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

constexpr const char *Producer = "PageTailor";

// The XMP packet of the document: its title, dates and producer, and the
// PDF/A identification where it claims PDF/A-2b.
std::string XmpPacket(const TPdfDocumentInfo &info) {
  const QString title = info.Title.toHtmlEscaped();
  const QString date = XmpDate(info.Created);
  QString xmp = QStringLiteral(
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

// Writes qpdf's output to a device; a failed write ends the writing.
class TDevicePipeline final : public Pipeline {
public:
  explicit TDevicePipeline(QIODevice &device) : Pipeline("device", nullptr), FDevice(device) {}
  void write(unsigned char const *data, size_t length) override {
    if (FDevice.write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
      throw std::runtime_error("cannot write the PDF file: " + FDevice.errorString().toStdString());
  }
  void finish() override {}

private:
  QIODevice &FDevice;
};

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
  const TForm s{1, 0, 0}, t{0, -1, 1};
  const bool transposed = orientation >= 5 && orientation <= 8;
  const int flips = orientation >= 1 && orientation <= 8 ? (orientation - 1) % 4 : 0;
  TForm u = transposed ? t : s, v = transposed ? s : t;
  if (flips == 1 || flips == 2)
    u = u.Mirrored();
  if (flips == 2 || flips == 3)
    v = v.Mirrored();
  const double w = draw.width(), h = draw.height(), left = draw.left(), bottom = pageHeight - draw.bottom();
  const double matrix[6] = {w * u.X, -h * v.X, w * u.Y, -h * v.Y, left + w * u.C, bottom + h * (1 - v.C)};
  QString text = QStringLiteral("q");
  for (double value : matrix)
    text += QLatin1Char(' ') + QString::number(value, 'f', 4);
  text += QStringLiteral(" cm /Im0 Do Q\n");
  return text.toStdString();
}

} // namespace

QSizeF PaperSizePoints(const QString &name, bool landscape) {
  if (name.size() != 2 || (name[0] != QLatin1Char('A') && name[0] != QLatin1Char('B')) || name[1] < QLatin1Char('0') ||
      name[1] > QLatin1Char('5'))
    return {};
  const bool a = name[0] == QLatin1Char('A');
  const size_t index = size_t(name[1].unicode() - u'0');
  const double shortPt = (a ? APaperShort : BPaperShort)[index] * PointsPerInch / MillimetresPerInch;
  const double longPt = (a ? APaperLong : BPaperLong)[index] * PointsPerInch / MillimetresPerInch;
  return landscape ? QSizeF(longPt, shortPt) : QSizeF(shortPt, longPt);
}

bool PassesThrough(const TStoredImage &stored, bool pdfa) {
  return stored.Coding != TStoredCoding::None &&
         !(pdfa && stored.Components == 4 && IccComponents(stored.IccProfile) != 4);
}

GpStatus ReadPdfImage(TVellImageReader &reader, quint32 page, bool pdfa, TPdfImage &image) {
  image = {};
  if (const GpStatus status = reader.ReadStored(page, image.Stored); status != Ok)
    return status;
  if (PassesThrough(image.Stored, pdfa))
    return Ok;
  image.Stored = {};
  return reader.DecodeRaster(page, image.Decoded);
}

TPdfPage PdfPageOf(const TBatchPage &page) {
  TPdfPage pdf;
  pdf.PagePt = PaperSizePoints(page.PageName, page.PagePx.width() > page.PagePx.height());
  if (pdf.PagePt.isEmpty() || page.PagePx.isEmpty())
    return pdf;
  const double sx = pdf.PagePt.width() / page.PagePx.width();
  const double sy = pdf.PagePt.height() / page.PagePx.height();
  pdf.DrawPt = QRectF(page.Draw.x() * sx, page.Draw.y() * sy, page.Draw.width() * sx, page.Draw.height() * sy);
  return pdf;
}

struct TPdfDocument::TState {
  TPdfDocumentInfo Info;
  QPDF Pdf;
  QHash<QByteArray, TPdfObject> Profiles; // ICC streams by their bytes, each embedded once
  int Pages = 0;

  TPdfObject NewStream(const std::string &data, const char *filter = nullptr) {
    TPdfObject stream = Pdf.newStream();
    stream.replaceStreamData(data, filter ? Name(filter) : TPdfObject::newNull(), TPdfObject::newNull());
    return stream;
  }

  // The colour space of components: the profile's where it describes them.
  TPdfObject ColourSpace(int components, const QByteArray &profile) {
    if (IccComponents(profile) != components)
      return Name(DeviceSpace(components));
    auto found = Profiles.find(profile);
    if (found == Profiles.end()) {
      TPdfObject stream = NewStream(profile.toStdString());
      stream.getDict().replaceKey("/N", TPdfObject::newInteger(components));
      stream.getDict().replaceKey("/Alternate", Name(DeviceSpace(components)));
      found = Profiles.insert(profile, stream);
    }
    TPdfObject space = TPdfObject::newArray();
    space.appendItem(Name("/ICCBased"));
    space.appendItem(*found);
    return space;
  }

  static TPdfObject ImageDictionary(quint32 width, quint32 height, int bits) {
    TPdfObject dict = TPdfObject::newDictionary();
    dict.replaceKey("/Type", Name("/XObject"));
    dict.replaceKey("/Subtype", Name("/Image"));
    dict.replaceKey("/Width", TPdfObject::newInteger(width));
    dict.replaceKey("/Height", TPdfObject::newInteger(height));
    dict.replaceKey("/BitsPerComponent", TPdfObject::newInteger(bits));
    return dict;
  }

  TPdfObject StoredImage(const TStoredImage &stored) {
    const bool ccitt = stored.Coding != TStoredCoding::Jpeg;
    TPdfObject image = Pdf.newStream();
    TPdfObject parms = TPdfObject::newDictionary();
    if (ccitt) {
      parms.replaceKey("/K", TPdfObject::newInteger(stored.Coding == TStoredCoding::Group4       ? -1
                                                 : stored.Coding == TStoredCoding::Group3TwoD ? 1
                                                                                              : 0));
      parms.replaceKey("/Columns", TPdfObject::newInteger(stored.Width));
      parms.replaceKey("/Rows", TPdfObject::newInteger(stored.Height));
      parms.replaceKey("/BlackIs1", TPdfObject::newBool(stored.CodedBlackIsWhite));
      parms.replaceKey("/EncodedByteAlign", TPdfObject::newBool(stored.ByteAlignedRows));
    } else if (stored.Components > 1) {
      parms.replaceKey("/ColorTransform", TPdfObject::newInteger(stored.JpegTransformed ? 1 : 0));
    }
    image.replaceStreamData(std::string(stored.Bytes.constData(), size_t(stored.Bytes.size())),
                            Name(ccitt ? "/CCITTFaxDecode" : "/DCTDecode"),
                            parms.getKeys().empty() ? TPdfObject::newNull() : parms);
    TPdfObject dict = image.getDict();
    for (const auto &[key, value] : ImageDictionary(stored.Width, stored.Height, ccitt ? 1 : 8).getDictAsMap())
      dict.replaceKey(key, value);
    dict.replaceKey("/ColorSpace", ColourSpace(stored.Components, ccitt ? QByteArray() : stored.IccProfile));
    if (stored.JpegInvertedCmyk) {
      TPdfObject decode = TPdfObject::newArray();
      for (int i = 0; i < 4; ++i) {
        decode.appendItem(TPdfObject::newInteger(1));
        decode.appendItem(TPdfObject::newInteger(0));
      }
      dict.replaceKey("/Decode", decode);
    }
    return image;
  }

  TPdfObject DecodedImage(const TRaster &raster) {
    const TImageSamples samples = SamplesOf(raster.Pixels);
    const quint32 width = quint32(raster.Pixels.width()), height = quint32(raster.Pixels.height());
    TPdfObject image = NewStream(Deflated(samples.Colour), "/FlateDecode");
    TPdfObject dict = image.getDict();
    for (const auto &[key, value] : ImageDictionary(width, height, samples.Bits).getDictAsMap())
      dict.replaceKey(key, value);
    if (!samples.Palette.isEmpty()) {
      std::string lookup;
      for (QRgb colour : samples.Palette)
        lookup += {char(qRed(colour)), char(qGreen(colour)), char(qBlue(colour))};
      TPdfObject space = TPdfObject::newArray();
      space.appendItem(Name("/Indexed"));
      space.appendItem(Name("/DeviceRGB"));
      space.appendItem(TPdfObject::newInteger(samples.Palette.size() - 1));
      space.appendItem(TPdfObject::newString(lookup));
      dict.replaceKey("/ColorSpace", space);
    } else {
      dict.replaceKey("/ColorSpace", ColourSpace(samples.Components, raster.IccProfile));
    }
    if (samples.InvertedGrey) {
      TPdfObject decode = TPdfObject::newArray();
      decode.appendItem(TPdfObject::newInteger(1));
      decode.appendItem(TPdfObject::newInteger(0));
      dict.replaceKey("/Decode", decode);
    }
    if (!samples.Alpha.empty()) {
      const int alphaBits = samples.Bits == 16 ? 16 : 8;
      TPdfObject mask = NewStream(Deflated(samples.Alpha), "/FlateDecode");
      for (const auto &[key, value] : ImageDictionary(width, height, alphaBits).getDictAsMap())
        mask.getDict().replaceKey(key, value);
      mask.getDict().replaceKey("/ColorSpace", Name("/DeviceGray"));
      dict.replaceKey("/SMask", mask);
    }
    return image;
  }

  void AddInfoAndMetadata() {
    TPdfObject info = TPdfObject::newDictionary();
    info.replaceKey("/Title", TPdfObject::newUnicodeString(Info.Title.toStdString()));
    info.replaceKey("/CreationDate", TPdfObject::newString(InfoDate(Info.Created)));
    info.replaceKey("/ModDate", TPdfObject::newString(InfoDate(Info.Created)));
    info.replaceKey("/Creator", TPdfObject::newString(Producer));
    info.replaceKey("/Producer", TPdfObject::newString(Producer));
    Pdf.getTrailer().replaceKey("/Info", Pdf.makeIndirectObject(info));
    TPdfObject metadata = NewStream(XmpPacket(Info));
    metadata.getDict().replaceKey("/Type", Name("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", Name("/XML"));
    Pdf.getRoot().replaceKey("/Metadata", metadata);
  }

  void AddOutputIntent() {
    TPdfObject profile = NewStream(SrgbProfile());
    profile.getDict().replaceKey("/N", TPdfObject::newInteger(3));
    TPdfObject intent = TPdfObject::newDictionary();
    intent.replaceKey("/Type", Name("/OutputIntent"));
    intent.replaceKey("/S", Name("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier", TPdfObject::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/RegistryName", TPdfObject::newString("http://www.color.org"));
    intent.replaceKey("/Info", TPdfObject::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/DestOutputProfile", profile);
    TPdfObject intents = TPdfObject::newArray();
    intents.appendItem(Pdf.makeIndirectObject(intent));
    Pdf.getRoot().replaceKey("/OutputIntents", intents);
  }
};

TPdfDocument::TPdfDocument(const TPdfDocumentInfo &info) : FState(std::make_unique<TState>()) {
  FState->Info = info;
  FState->Pdf.emptyPDF();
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
  if (!source.PassesThrough() && source.Decoded.Pixels.isNull()) {
    error = QStringLiteral("the page has no image");
    return false;
  }
  try {
    TState &state = *FState;
    const TPdfObject image = source.PassesThrough() ? state.StoredImage(source.Stored) : state.DecodedImage(source.Decoded);
    const quint16 orientation = source.PassesThrough() ? source.Stored.Orientation : 1;
    TPdfObject images = TPdfObject::newDictionary();
    images.replaceKey("/Im0", image);
    TPdfObject resources = TPdfObject::newDictionary();
    resources.replaceKey("/XObject", images);
    TPdfObject dict = TPdfObject::newDictionary();
    dict.replaceKey("/Type", Name("/Page"));
    TPdfObject box = TPdfObject::newArray();
    for (double value : {0.0, 0.0, page.PagePt.width(), page.PagePt.height()})
      box.appendItem(TPdfObject::newReal(value, 3));
    dict.replaceKey("/MediaBox", box);
    dict.replaceKey("/Resources", resources);
    dict.replaceKey("/Contents", state.NewStream(DrawingOf(page.DrawPt, page.PagePt.height(), orientation)));
    QPDFPageDocumentHelper(state.Pdf).addPage(QPDFPageObjectHelper(state.Pdf.makeIndirectObject(dict)), false);
    ++state.Pages;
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
  passedThrough = pdf.Image.PassesThrough();
  return AddPage(pdf, error);
}

bool TPdfDocument::Write(QIODevice &device, QString &error) {
  try {
    TState &state = *FState;
    state.AddInfoAndMetadata();
    if (state.Info.PdfA)
      state.AddOutputIntent();
    TDevicePipeline output(device);
    QPDFWriter writer(state.Pdf);
    writer.setOutputPipeline(&output);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setDecodeLevel(qpdf_dl_none); // image data goes out as it came in
    writer.setDeterministicID(true);
    writer.write();
    return true;
  } catch (const std::exception &failure) {
    error = QString::fromUtf8(failure.what());
    return false;
  }
}
