// TIFF encoding with libtiff: one or several pages of classic TIFF (BigTIFF
// for a first page beyond 3 GiB) with the resolution tags. For the service
// CCITT Group 4 for bilevel images and LZW (with the horizontal predictor for
// 8/16-bit samples) for everything else, LZW strips through our own
// compressor; EncodeTiffImage takes the caller's storage.
#include "imaging/VellResample.h"
#include "imaging/VellTiffCodec.h"
#include "imaging/VellTiffFile.h"
#include "imaging/VellTiffLzw.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The size of the strips the encoder writes.
constexpr tmsize_t StripBytes = 128 * 1024;

// How an image is laid out in the file, and a function that fills one row.
struct TTiffWriteLayout {
  quint16 Photometric = PHOTOMETRIC_RGB;
  quint16 BitsPerSample = 8;
  quint16 SamplesPerPixel = 3;
  bool Alpha = false;
  QList<QRgb> ColourMap;
  std::function<void(int y, uchar *row)> FillRow;
};

bool IsBlackWhite(const QList<QRgb> &table, QRgb first, QRgb second) {
  return table.size() == 2 && (table[0] & 0xFFFFFF) == (first & 0xFFFFFF) &&
         (table[1] & 0xFFFFFF) == (second & 0xFFFFFF);
}

// One bit per pixel: black and white either way round, or a two-colour palette.
TTiffWriteLayout MonoLayout(const QImage &image) {
  TTiffWriteLayout layout;
  layout.BitsPerSample = 1;
  layout.SamplesPerPixel = 1;
  const QList<QRgb> table = image.colorTable();
  if (IsBlackWhite(table, qRgb(255, 255, 255), qRgb(0, 0, 0)))
    layout.Photometric = PHOTOMETRIC_MINISWHITE;
  else if (IsBlackWhite(table, qRgb(0, 0, 0), qRgb(255, 255, 255)))
    layout.Photometric = PHOTOMETRIC_MINISBLACK;
  else
    layout.Photometric = PHOTOMETRIC_PALETTE, layout.ColourMap = table;
  const size_t bytes = size_t(image.width() + 7) / 8;
  layout.FillRow = [&image, bytes](int y, uchar *row) { std::memcpy(row, image.constScanLine(y), bytes); };
  return layout;
}

// A palette of 8 bits, or of 4 when asked for and the colours fit.
TTiffWriteLayout IndexedLayout(const QImage &image, PixelFormat format) {
  TTiffWriteLayout layout;
  const int width = image.width();
  const int bits = format == PixelFormat4bppIndexed && image.colorCount() <= 16 ? 4 : 8;
  layout.Photometric = PHOTOMETRIC_PALETTE;
  layout.BitsPerSample = quint16(bits);
  layout.SamplesPerPixel = 1;
  layout.ColourMap = image.colorTable();
  layout.FillRow = [&image, width, bits](int y, uchar *row) {
    const uchar *in = image.constScanLine(y);
    if (bits == 8) {
      std::memcpy(row, in, size_t(width));
      return;
    }
    std::memset(row, 0, size_t(width + 1) / 2);
    for (int x = 0; x < width; ++x)
      row[x / 2] |= uchar((in[x] & 0x0F) << (x % 2 ? 0 : 4));
  };
  return layout;
}

// Grey levels of 8 or 16 bits as they are, or 8-bit levels stored in 4 bits.
TTiffWriteLayout GreyLayout(const QImage &image, PixelFormat format) {
  TTiffWriteLayout layout;
  const int width = image.width();
  layout.Photometric = PHOTOMETRIC_MINISBLACK;
  layout.SamplesPerPixel = 1;
  if (image.format() == QImage::Format_Grayscale8 && format == PixelFormat4bppIndexed) {
    layout.BitsPerSample = 4;
    layout.FillRow = [&image, width](int y, uchar *row) {
      const uchar *in = image.constScanLine(y);
      std::memset(row, 0, size_t(width + 1) / 2);
      for (int x = 0; x < width; ++x)
        row[x / 2] |= uchar((in[x] * 15 + 127) / 255 << (x % 2 ? 0 : 4));
    };
    return layout;
  }
  const size_t bytes = size_t(width) * image.depth() / 8;
  layout.BitsPerSample = quint16(image.depth());
  layout.FillRow = [&image, bytes](int y, uchar *row) { std::memcpy(row, image.constScanLine(y), bytes); };
  return layout;
}

// 8-bit RGB, with alpha for ARGB32.
TTiffWriteLayout Rgb32Layout(const QImage &image) {
  TTiffWriteLayout layout;
  const int width = image.width();
  const bool alpha = image.format() == QImage::Format_ARGB32;
  layout.Alpha = alpha;
  layout.SamplesPerPixel = alpha ? 4 : 3;
  layout.FillRow = [&image, width, alpha](int y, uchar *row) {
    const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      *row++ = uchar(qRed(in[x])), *row++ = uchar(qGreen(in[x])), *row++ = uchar(qBlue(in[x]));
      if (alpha)
        *row++ = uchar(qAlpha(in[x]));
    }
  };
  return layout;
}

// 16-bit RGB, with alpha for RGBA64.
TTiffWriteLayout Rgb64Layout(const QImage &image) {
  TTiffWriteLayout layout;
  const int width = image.width();
  const bool alpha = image.format() == QImage::Format_RGBA64;
  layout.Alpha = alpha;
  layout.BitsPerSample = 16;
  layout.SamplesPerPixel = alpha ? 4 : 3;
  layout.FillRow = [&image, width, alpha](int y, uchar *bytes) {
    const auto *in = reinterpret_cast<const quint16 *>(image.constScanLine(y));
    auto *row = reinterpret_cast<quint16 *>(bytes);
    for (int x = 0; x < width; ++x, in += 4) {
      *row++ = in[0], *row++ = in[1], *row++ = in[2];
      if (alpha)
        *row++ = in[3];
    }
  };
  return layout;
}

// The layout of image's pixels; no FillRow for a format the encoder lacks.
TTiffWriteLayout WriteLayoutFor(const QImage &image, PixelFormat format) {
  switch (image.format()) {
  case QImage::Format_Mono:
    return MonoLayout(image);
  case QImage::Format_Indexed8:
    return IndexedLayout(image, format);
  case QImage::Format_Grayscale8:
  case QImage::Format_Grayscale16:
    return GreyLayout(image, format);
  case QImage::Format_BGR888: {
    TTiffWriteLayout layout;
    layout.FillRow = [&image](int y, uchar *row) {
      TVellResample::SwapRedBlue(image.constScanLine(y), row, size_t(image.width()));
    };
    return layout;
  }
  case QImage::Format_RGB32:
  case QImage::Format_ARGB32:
    return Rgb32Layout(image);
  case QImage::Format_RGBX64:
  case QImage::Format_RGBA64:
    return Rgb64Layout(image);
  default:
    return {};
  }
}

// The image in a format WriteLayoutFor handles.
QImage WritableImage(const QImage &image) {
  switch (image.format()) {
  case QImage::Format_ARGB32_Premultiplied:
    return image.convertToFormat(QImage::Format_ARGB32);
  case QImage::Format_RGBA64_Premultiplied:
    return image.convertToFormat(QImage::Format_RGBA64);
  default:
    return ServicePixels(image);
  }
}

bool IsBilevel(const TTiffWriteLayout &layout) {
  return layout.BitsPerSample == 1 && layout.Photometric != PHOTOMETRIC_PALETTE;
}

// JPEG holds 8-bit grey or RGB samples without alpha.
bool HoldsJpeg(const TTiffWriteLayout &layout) {
  return layout.BitsPerSample == 8 && !layout.Alpha && layout.Photometric != PHOTOMETRIC_PALETTE &&
         (layout.SamplesPerPixel == 1 || layout.SamplesPerPixel == 3);
}

// The scheme for a requested compression; 0 when the layout cannot carry it.
quint16 TiffCompression(const TTiffWriteLayout &layout, quint32 requested) {
  const bool bilevel = IsBilevel(layout);
  switch (requested) {
  case EncoderValueCompressionNone:
    return COMPRESSION_NONE;
  case EncoderValueCompressionLZW:
    return COMPRESSION_LZW;
  case EncoderValueCompressionCCITT3:
    return bilevel ? COMPRESSION_CCITTFAX3 : 0;
  case EncoderValueCompressionCCITT4:
    return bilevel ? COMPRESSION_CCITTFAX4 : 0;
  case EncoderValueCompressionRle:
    return bilevel ? COMPRESSION_CCITTRLE : COMPRESSION_PACKBITS;
  case EncoderValueCompressionDeflate:
    return COMPRESSION_ADOBE_DEFLATE;
  case EncoderValueCompressionJpeg:
    return HoldsJpeg(layout) ? COMPRESSION_JPEG : 0;
  default:
    return bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
  }
}

// The service's storage for a compression scheme: LZW and Deflate with the
// horizontal predictor for 8/16-bit samples, Group 3 with byte-aligned lines,
// JPEG strips of whole blocks at the quality asked for.
TTiffStorage ServiceStorage(const TTiffWriteLayout &layout, quint16 compression, int quality) {
  TTiffStorage storage;
  storage.Compression = compression;
  storage.Predictor = (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) &&
                      layout.BitsPerSample >= 8 && layout.Photometric != PHOTOMETRIC_PALETTE;
  storage.Group3Options = compression == COMPRESSION_CCITTFAX3 ? GROUP3OPT_FILLBITS : 0;
  if (compression == COMPRESSION_JPEG)
    storage.JpegQuality = quality;
  return storage;
}

void WriteTags(TIFF *tif, QSize size, const TTiffWriteLayout &layout, const TTiffStorage &storage, float dpiX,
               float dpiY) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, quint32(size.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, quint32(size.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.BitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.SamplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.Photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, storage.Compression);
  if (storage.Predictor)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (storage.Group3Options)
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, storage.Group3Options);
  if (storage.Compression == COMPRESSION_JPEG && storage.JpegQuality >= 0)
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, storage.JpegQuality);
  if (layout.Alpha) {
    const quint16 kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (layout.Photometric == PHOTOMETRIC_PALETTE) {
    const size_t count = size_t(1) << layout.BitsPerSample;
    std::vector<quint16> red(count), green(count), blue(count);
    for (size_t i = 0; i < count && i < size_t(layout.ColourMap.size()); ++i) {
      red[i] = quint16(qRed(layout.ColourMap[qsizetype(i)]) * 257);
      green[i] = quint16(qGreen(layout.ColourMap[qsizetype(i)]) * 257);
      blue[i] = quint16(qBlue(layout.ColourMap[qsizetype(i)]) * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  // Without a choice, strips of about 128 KiB: a fraction of libtiff's 8 KiB
  // default in per-strip costs, and LZW's dictionary pays off over more rows.
  // JPEG strips hold whole rows of 8 x 8 blocks.
  const tmsize_t rowBytes = std::max<tmsize_t>(1, TIFFScanlineSize(tif));
  const tmsize_t rowsUnit = storage.Compression == COMPRESSION_JPEG ? 8 : 1;
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
               storage.RowsPerStrip ? storage.RowsPerStrip
                                    : quint32(std::clamp<tmsize_t>(StripBytes / rowBytes / rowsUnit * rowsUnit,
                                                                   rowsUnit, std::max<tmsize_t>(rowsUnit, size.height()))));
  // Baseline readers expect a resolution; the service gives every page one.
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpiX);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpiY);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// Whether the pixels go through our LZW strip compressor, which holds a strip
// and its compressed form: LZW strips that fit in memory (single-strip pages
// are often larger; libtiff streams those), with the predictor only on 8-bit
// samples (the differencing it does).
bool UsesOwnLzw(TIFF *tif, int height, const TTiffWriteLayout &layout, const TTiffStorage &storage) {
  return storage.Compression == COMPRESSION_LZW && (!storage.Predictor || layout.BitsPerSample == 8) &&
         TiffStripFitsInMemory(tif, quint32(height), TIFFScanlineSize(tif));
}

// Fills, differences and compresses one strip at a time, and hands libtiff
// the finished strips.
bool WriteLzwStrips(TIFF *tif, int height, const TTiffWriteLayout &layout, const TTiffStorage &storage) {
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  const quint32 stripRows = TiffStripRows(tif, quint32(height));
  if (rowBytes <= 0 || stripRows == 0)
    return false;
  std::vector<uchar> strip(size_t(rowBytes) * stripRows), row(storage.Predictor ? size_t(rowBytes) : 0),
      compressed;
  TVellTiffLzw lzw;
  for (quint32 first = 0, index = 0; first < quint32(height); first += stripRows, ++index) {
    const quint32 rows = std::min(stripRows, quint32(height) - first);
    for (quint32 r = 0; r < rows; ++r) {
      uchar *stripRow = strip.data() + size_t(r) * size_t(rowBytes);
      layout.FillRow(int(first + r), storage.Predictor ? row.data() : stripRow);
      if (storage.Predictor)
        TVellTiffLzw::DifferenceRow(row.data(), stripRow, size_t(rowBytes), layout.SamplesPerPixel);
    }
    lzw.EncodeStrip(strip.data(), size_t(rows) * size_t(rowBytes), compressed);
    if (TIFFWriteRawStrip(tif, index, compressed.data(), tmsize_t(compressed.size())) < 0)
      return false;
  }
  return true;
}

bool WriteRows(TIFF *tif, int height, const TTiffWriteLayout &layout, const TTiffStorage &storage) {
  if (UsesOwnLzw(tif, height, layout, storage))
    return WriteLzwStrips(tif, height, layout, storage);
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  if (rowBytes <= 0)
    return false;
  std::vector<uchar> row(static_cast<size_t>(rowBytes));
  for (int y = 0; y < height; ++y) {
    layout.FillRow(y, row.data());
    if (TIFFWriteScanline(tif, row.data(), quint32(y), 0) < 0)
      return false;
  }
  return true;
}

// Whether an ICC profile describes the colour space of the written samples
// (its header names the space at bytes 16-19).
bool ProfileFits(const QByteArray &profile, const TTiffWriteLayout &layout) {
  if (profile.size() < 128)
    return false;
  const QByteArrayView space(profile.constData() + 16, 4);
  const bool grey = layout.SamplesPerPixel == 1 && layout.Photometric != PHOTOMETRIC_PALETTE;
  return space == (grey ? QByteArrayView("GRAY") : QByteArrayView("RGB "));
}

// Classic TIFF offsets end at 4 GiB; a file that starts with a far larger
// page is written as BigTIFF.
bool NeedsBigTiff(QSize size, const TTiffWriteLayout &layout) {
  const qint64 rawBytes =
      qint64(size.width()) * size.height() * layout.BitsPerSample * layout.SamplesPerPixel / 8;
  return rawBytes > (qint64(3) << 30);
}

GpStatus WriteFailure(const TTiffFile &file) {
  return RecordFailure(Win32Error, QStringLiteral("writing the TIFF file failed (%1)")
                                       .arg(file.Error(QStringLiteral("the device took no more data"))));
}

// What one page is written from.
struct TTiffPage {
  QSize Size;
  TTiffWriteLayout Layout;
  TTiffStorage Storage;
  float DpiX = 0, DpiY = 0;
  QByteArray IccProfile;
};

// The layout of a raster's pixels, or a failure when the encoder has none
// for its pixel format.
GpStatus RasterLayout(const TRaster &raster, QImage &image, TTiffWriteLayout &layout) {
  image = WritableImage(raster.Pixels);
  layout = WriteLayoutFor(image, raster.Format);
  if (!layout.FillRow)
    return RecordFailure(NotImplemented, QStringLiteral("the TIFF encoder cannot write this pixel format"));
  return Ok;
}

// Writes page as the next directory of file, opening the file on the device
// first when it is not open yet.
GpStatus WritePage(TTiffFile &file, QIODevice &device, const TTiffPage &page) {
  if (!file.Handle() && !file.OpenForWriting(device, NeedsBigTiff(page.Size, page.Layout)))
    return WriteFailure(file);
  TIFF *tif = file.Handle();
  WriteTags(tif, page.Size, page.Layout, page.Storage, page.DpiX, page.DpiY);
  if (ProfileFits(page.IccProfile, page.Layout))
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, quint32(page.IccProfile.size()), page.IccProfile.constData());
  if (!WriteRows(tif, page.Size.height(), page.Layout, page.Storage) || !TIFFWriteDirectory(tif) ||
      file.HasError())
    return WriteFailure(file);
  return Ok;
}

// Writes each page as one directory of a TIFF file on the device.
class TTiffPageEncoder final : public TPageEncoder {
public:
  explicit TTiffPageEncoder(QIODevice &device) : FDevice(device) {}

  GpStatus AddPage(const TEncodePage &source) override {
    QImage image;
    TTiffPage page;
    page.Size = source.RowsSize; // 8-bit RGB for rows
    page.DpiX = source.RowsDpiX, page.DpiY = source.RowsDpiY;
    page.IccProfile = source.IccProfile;
    if (source.Image) {
      if (GpStatus status = RasterLayout(*source.Image, image, page.Layout); status != Ok)
        return status;
      page.Size = image.size();
      page.DpiX = source.Image->DpiX, page.DpiY = source.Image->DpiY;
      page.IccProfile = source.Image->IccProfile;
    } else {
      page.Layout.FillRow = source.FillRgbRow;
    }
    const quint16 scheme = TiffCompression(page.Layout, source.Compression);
    if (scheme == 0)
      return RecordFailure(InvalidParameter, source.Compression == EncoderValueCompressionJpeg
                                                 ? QStringLiteral("JPEG compression needs 8-bit grey or RGB pixels")
                                                 : QStringLiteral("CCITT compression needs a black-and-white image"));
    page.Storage = ServiceStorage(page.Layout, scheme, source.Quality);
    if (GpStatus status = WritePage(FTiff, FDevice, page); status != Ok)
      return status;
    ++FPages;
    return Ok;
  }

  GpStatus Finish() override {
    if (FPages == 0)
      return RecordFailure(WrongState, QStringLiteral("no page was written"));
    return FTiff.Finish() ? Ok : WriteFailure(FTiff);
  }

private:
  QIODevice &FDevice;
  TTiffFile FTiff;
  int FPages = 0;
};

} // namespace

std::unique_ptr<TPageEncoder> NewTiffEncoder(QIODevice &device) {
  return std::make_unique<TTiffPageEncoder>(device);
}

GpStatus EncodeTiffImage(QIODevice &device, const TRaster &raster, const TTiffStorage &storage) {
  QImage image;
  TTiffPage page;
  if (GpStatus status = RasterLayout(raster, image, page.Layout); status != Ok)
    return status;
  const bool fax = storage.Compression == COMPRESSION_CCITTRLE ||
                   storage.Compression == COMPRESSION_CCITTFAX3 ||
                   storage.Compression == COMPRESSION_CCITTFAX4;
  if (fax && !IsBilevel(page.Layout))
    return RecordFailure(InvalidParameter, QStringLiteral("CCITT compression needs a black-and-white image"));
  page.Size = image.size();
  page.Storage = storage;
  page.DpiX = raster.DpiX, page.DpiY = raster.DpiY;
  page.IccProfile = raster.IccProfile;
  TTiffFile file;
  if (GpStatus status = WritePage(file, device, page); status != Ok)
    return status;
  return file.Finish() ? Ok : WriteFailure(file);
}
