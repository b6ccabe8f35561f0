// The codec table and what its rows share: failure recording, the pixel
// limit, the mapping between service pixel formats and QImage formats.
#include "imaging/VellImageCodecs.h"

#include <QIODevice>

#include <atomic>

PixelFormat PixelFormatOf(const QImage &image) {
  return PixelFormatOf(image.format());
}

// Mono and MonoLSB both report 1bpp indexed, and Indexed8 and Grayscale8 both report 8bpp indexed.
// Any format outside the service's list gives PixelFormatDontCare, which ServicePixels takes as
// the sign to convert.
PixelFormat PixelFormatOf(QImage::Format format) {
  switch (format) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB:
    return PixelFormat1bppIndexed;
  case QImage::Format_Indexed8:
  case QImage::Format_Grayscale8:
    return PixelFormat8bppIndexed;
  case QImage::Format_Grayscale16:
    return PixelFormat16bppGrayScale;
  case QImage::Format_BGR888:
    return PixelFormat24bppRGB;
  case QImage::Format_RGB32:
    return PixelFormat32bppRGB;
  case QImage::Format_ARGB32:
    return PixelFormat32bppARGB;
  case QImage::Format_ARGB32_Premultiplied:
    return PixelFormat32bppPARGB;
  case QImage::Format_RGBX64:
    return PixelFormat48bppRGB;
  case QImage::Format_RGBA64:
    return PixelFormat64bppARGB;
  case QImage::Format_RGBA64_Premultiplied:
    return PixelFormat64bppPARGB;
  default:
    return PixelFormatDontCare;
  }
}

// For every format listed here, PixelFormatOf(QtFormatFor(f)) returns f, except 4bpp indexed,
// which has no Qt format of its own and comes back as 8bpp indexed. Unlisted formats give
// Format_Invalid.
QImage::Format QtFormatFor(PixelFormat format) {
  switch (format) {
  case PixelFormat1bppIndexed:
    return QImage::Format_Mono;
  case PixelFormat4bppIndexed:
  case PixelFormat8bppIndexed:
    return QImage::Format_Indexed8;
  case PixelFormat16bppGrayScale:
    return QImage::Format_Grayscale16;
  case PixelFormat24bppRGB:
    return QImage::Format_BGR888;
  case PixelFormat32bppRGB:
    return QImage::Format_RGB32;
  case PixelFormat32bppARGB:
    return QImage::Format_ARGB32;
  case PixelFormat32bppPARGB:
    return QImage::Format_ARGB32_Premultiplied;
  case PixelFormat48bppRGB:
    return QImage::Format_RGBX64;
  case PixelFormat64bppARGB:
    return QImage::Format_RGBA64;
  case PixelFormat64bppPARGB:
    return QImage::Format_RGBA64_Premultiplied;
  default:
    return QImage::Format_Invalid;
  }
}

QImage ServicePixels(const QImage &image) {
  // MonoLSB is converted, not returned, because the service keeps 1 bpp pixels most significant
  // bit first.
  if (image.format() == QImage::Format_MonoLSB)
    return image.convertToFormat(QImage::Format_Mono);
  if (PixelFormatOf(image) != PixelFormatDontCare)
    return image;
  // Example: RGB16 has no alpha and becomes BGR888, while RGBA8888 becomes ARGB32.
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_BGR888);
}

QList<QRgb> GreyColourTable(int count) {
  QList<QRgb> table;
  for (int i = 0; i < count; ++i) {
    // Count 2 gives 0 and 255, and count 4 gives 0, 85, 170 and 255. A count of 1 gives one black
    // entry, and a count of 0 or less gives an empty table.
    const int level = count > 1 ? i * 255 / (count - 1) : 0;
    table.append(qRgb(level, level, level));
  }
  return table;
}

QImage IndexedGrey(const QImage &grey) {
  QImage indexed = grey.convertToFormat(QImage::Format_Grayscale8);
  // Both formats are 8 bits deep, so the bytes stay as they are and each grey value becomes an
  // index. Entry i of the 256-level ramp is qRgb(i, i, i), so every index shows the grey it held.
  indexed.reinterpretAsFormat(QImage::Format_Indexed8);
  indexed.setColorTable(GreyColourTable(256));
  return indexed;
}

bool IsBlackAndWhite(const QImage &image, bool *blackFirst) {
  const QList<QRgb> table = image.colorTable();
  if (table.size() != 2)
    return false;
  // Alpha is masked off, so only the colours are compared. blackFirst is set whenever the table
  // has two entries, even when they are not black and white.
  const QRgb first = table[0] & 0xFFFFFF, second = table[1] & 0xFFFFFF;
  if (blackFirst)
    *blackFirst = first == 0;
  return (first == 0 && second == 0xFFFFFF) || (first == 0xFFFFFF && second == 0);
}

namespace {

// Kept per thread, so a failure on one thread does not overwrite the message another thread is
// about to read.
thread_local QString tLastError;
// Shared by all threads, hence atomic. The default of 2^30 pixels allows, for example, 32768 ×
// 32768.
std::atomic<qint64> gPixelLimit{qint64(1) << 30};

} // namespace

QList<const TImageCodec *> ImageCodecs() {
  // CodecForContent tests the rows in this order and takes the first match.
  return {&VellBmpCodec, &VellJpegCodec, &VellGifCodec, &VellTiffCodec, &VellPngCodec};
}

const TImageCodec *CodecForContent(QIODevice &device) {
  for (const TImageCodec *codec : ImageCodecs())
    if (codec->Matches(device))
      return codec;
  return nullptr;
}

const TImageCodec *CodecForEncoder(const CLSID &clsid) {
  // Rows without an encoder are skipped, even if their identifier matches.
  for (const TImageCodec *codec : ImageCodecs())
    if (codec->NewEncoder && codec->Clsid == clsid)
      return codec;
  return nullptr;
}

GpStatus RecordFailure(GpStatus status, const QString &text) {
  tLastError = text;
  return status;
}

QString GdipLastErrorText() {
  return tLastError;
}

qint64 GdipPixelLimit() {
  return gPixelLimit.load();
}

void GdipSetPixelLimit(qint64 pixels) {
  // Limits below 1 are raised to 1, so 0 or a negative value leaves only images of one pixel or
  // less within the limit.
  gPixelLimit.store(std::max<qint64>(pixels, 1));
}

bool ExceedsPixelLimit(qint64 width, qint64 height) {
  // Computed in 64 bits. Example: 40000 × 30000 = 1.2e9, which is over the default of 1073741824.
  return width * height > GdipPixelLimit();
}

QString PixelLimitText(qint64 width, qint64 height) {
  return QStringLiteral("an image of %1 × %2 pixels exceeds the limit of %3 pixels")
      .arg(width)
      .arg(height)
      .arg(GdipPixelLimit());
}

bool PeekStartsWith(QIODevice &device, QByteArrayView signature) {
  // peek does not move the position. With too few bytes left it returns a shorter array, so the
  // comparison fails.
  return device.peek(signature.size()) == signature;
}

GpStatus TImageReader::DecodeReduced(quint32 page, int, TRaster &raster) {
  return Decode(page, raster);
}

GpStatus TImageReader::ReadStored(quint32, TStoredImage &stored) {
  stored = {};
  return Ok;
}

namespace {

class TSingleImageReader final : public TImageReader {
public:
  // FStart records where the image begins, so that every call can read the image again from there.
  TSingleImageReader(QIODevice &device, const TSingleImageFormat &format)
      : FDevice(device), FFormat(format), FStart(device.pos()) {}

  quint32 PageCount() const override { return 1; }
  GpStatus ReadHeader(quint32 page, ImageHeader &header) override {
    if (GpStatus status = Rewound(page); status != Ok)
      return status;
    header.PageCount = 1;
    return FFormat.ReadHeader(FDevice, header);
  }
  GpStatus Decode(quint32 page, TRaster &raster) override {
    if (GpStatus status = Rewound(page); status != Ok)
      return status;
    return FFormat.Decode(FDevice, raster);
  }
  GpStatus DecodeReduced(quint32 page, int side, TRaster &raster) override {
    // Without a reduced decoder the whole page is decoded; Decode does its own rewinding.
    if (!FFormat.DecodeReduced)
      return Decode(page, raster);
    if (GpStatus status = Rewound(page); status != Ok)
      return status;
    return FFormat.DecodeReduced(FDevice, side, raster);
  }
  GpStatus ReadStored(quint32 page, TStoredImage &stored) override {
    if (!FFormat.ReadStored)
      return TImageReader::ReadStored(page, stored);
    if (GpStatus status = Rewound(page); status != Ok)
      return status;
    return FFormat.ReadStored(FDevice, stored);
  }

private:
  // Ok with the device back at the start of the image, for page 0 only.
  GpStatus Rewound(quint32 page) {
    if (page > 0)
      return RecordFailure(InvalidParameter, QString::fromUtf16(FFormat.OnePageText));
    // Seeks only when the position has moved, so a device that cannot seek still serves the first
    // call.
    if (FDevice.pos() != FStart && !FDevice.seek(FStart))
      return RecordFailure(Win32Error, QStringLiteral("cannot return to the start of the image"));
    return Ok;
  }

  QIODevice &FDevice;
  // Held by reference, so the format object must outlive the reader.
  const TSingleImageFormat &FFormat;
  qint64 FStart;
};

} // namespace

std::unique_ptr<TImageReader> NewSingleImageReader(QIODevice &device, const TSingleImageFormat &format) {
  return std::make_unique<TSingleImageReader>(device, format);
}

GpStatus DecodeImagePage(const TImageCodec &codec, QIODevice &device, quint32 page, TRaster &raster) {
  std::unique_ptr<TImageReader> reader;
  // The reader is created and destroyed within this call, so every page decoded this way opens the
  // source anew.
  if (GpStatus status = codec.OpenReader(device, reader); status != Ok)
    return status;
  return reader->Decode(page, raster);
}

TRaster PageImage(const TEncodePage &page) {
  // A given image is returned as a copy, and the rows are ignored.
  if (page.Image)
    return *page.Image;
  TRaster raster;
  raster.Pixels = QImage(page.RowsSize, QImage::Format_RGB888);
  // An empty RowsSize also gives a null image, and so the same exception.
  if (raster.Pixels.isNull())
    throw std::bad_alloc();
  for (int y = 0; y < page.RowsSize.height(); ++y)
    page.FillRgbRow(y, raster.Pixels.scanLine(y));
  // The rows are filled as R, G, B and then converted in place to BGR888, the service's format for
  // 24bpp RGB.
  raster.Pixels.convertTo(QImage::Format_BGR888);
  raster.DpiX = page.RowsDpiX;
  raster.DpiY = page.RowsDpiY;
  raster.Format = PixelFormat24bppRGB;
  raster.IccProfile = page.IccProfile;
  return raster;
}

namespace {

class TSingleImageEncoder final : public TPageEncoder {
public:
  TSingleImageEncoder(QIODevice &device, GpStatus (*write)(QIODevice &, const TEncodePage &))
      : FDevice(device), FWrite(write) {}
  GpStatus AddPage(const TEncodePage &page) override {
    // The post-increment lets the first call through. The count still grows when a later page is
    // refused or a write fails.
    if (FPages++ > 0)
      return RecordFailure(NotImplemented, QStringLiteral("this format holds one image, not several pages"));
    return FWrite(FDevice, page);
  }
  GpStatus Finish() override {
    // Ok once any page has been offered, whether or not its write succeeded.
    return FPages > 0 ? Ok : RecordFailure(WrongState, QStringLiteral("no page was written"));
  }

private:
  QIODevice &FDevice;
  GpStatus (*FWrite)(QIODevice &, const TEncodePage &);
  int FPages = 0;
};

} // namespace

std::unique_ptr<TPageEncoder> NewSingleImageEncoder(QIODevice &device,
                                                    GpStatus (*write)(QIODevice &, const TEncodePage &)) {
  return std::make_unique<TSingleImageEncoder>(device, write);
}
