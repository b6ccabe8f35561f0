/*
 * Connects TIFF pictures to the imaging layer's libtiff reader and writer. Saving converts the
 * picture's bitmap into a TRaster laid out for its image format, chooses the compression tags with
 * StorageFor and hands both to EncodeTiffImage. Allows decides which compression each image format
 * may use; it is consulted at save time and when the format class's Compression property is set.
 * ReadHeader fills the picture information from the first directory without decoding pixels.
 */
#include "PicFiles/TiffFormat.h"

#include "imaging/VellTiffCodec.h"

#include <QIODevice>

#include <cmath>
#include <tiffio.h>

VELL_IMPLEMENT_CLASS(TTiffGraphic, TImagingPicture)

namespace {

bool IsFaxScheme(TTiffCompressionEnum compression) {
  return compression == tceGroup3_1d || compression == tceGroup3_2d || compression == tceGroup4;
}

// The picture's pixels in the layout its image format is stored with.
TRaster RasterOf(const TBitmap &bitmap, TImageFormatEnum format, bool whiteIsZero) {
  TRaster raster;
  QImage image = bitmap.Image();
  // Palette images first get the bitmap's palette so that the conversions below see the picture's
  // real colours.
  if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono)
    image.setColorTable(bitmap.Palette());
  switch (format) {
  case ifeBlackWhite: {
    const QList<QRgb> blackWhite{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    // Pictures that are not already black and white go through RGB32 to a two-colour image with
    // threshold dithering; OrderedMono then orders the bits by whiteIsZero.
    const QImage mono = IsBlackAndWhite(image)
                            ? image
                            : image.convertToFormat(QImage::Format_RGB32)
                                  .convertToFormat(QImage::Format_Mono, blackWhite, Qt::ThresholdDither);
    raster.Pixels = OrderedMono(mono, whiteIsZero);
    raster.Format = PixelFormat1bppIndexed;
    break;
  }
  case ifeGray16:
  case ifeGray256:
    // Both gray layouts hand over 8-bit grey pixels; the 4- or 8-bit pixel format tells the writer
    // how to store them.
    raster.Pixels = image.convertToFormat(QImage::Format_Grayscale8);
    raster.Format = format == ifeGray16 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
    break;
  case ifeColor16:
  case ifeColor256:
    // An Indexed8 image is kept as it is; any other image is mapped onto the bitmap's palette.
    raster.Pixels = image.format() == QImage::Format_Indexed8
                        ? image
                        : image.convertToFormat(QImage::Format_Indexed8, bitmap.Palette());
    raster.Format = format == ifeColor16 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
    break;
  default:
    // True colour and any other format go out as B, G, R bytes, 24 bits per pixel.
    raster.Pixels = image.convertToFormat(QImage::Format_BGR888);
    raster.Format = PixelFormat24bppRGB;
    break;
  }
  return raster;
}

// The tags a compression scheme is stored with.
TTiffStorage StorageFor(TTiffCompressionEnum compression, TJpegQuality quality) {
  TTiffStorage storage;
  // The largest signed 32-bit value, so that a single strip holds every row.
  storage.RowsPerStrip = 2147483647; // one strip
  switch (compression) {
  case tcePackbits:
    storage.Compression = COMPRESSION_PACKBITS;
    break;
  case tceGroup3_1d:
    storage.Compression = COMPRESSION_CCITTFAX3;
    storage.Group3Options = GROUP3OPT_FILLBITS;
    break;
  case tceGroup3_2d:
    storage.Compression = COMPRESSION_CCITTFAX3;
    storage.Group3Options = GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS;
    break;
  case tceGroup4:
    storage.Compression = COMPRESSION_CCITTFAX4;
    break;
  case tceZLib:
    storage.Compression = COMPRESSION_DEFLATE;
    break;
  case tceJPEG:
    storage.Compression = COMPRESSION_JPEG;
    // JPEG strips are eight rows high.
    storage.RowsPerStrip = 8;
    storage.JpegQuality = quality;
    break;
  case tceLZW:
    storage.Compression = COMPRESSION_LZW;
    break;
  default:
    storage.Compression = COMPRESSION_NONE;
    break;
  }
  return storage;
}

// Returns 0 for an absent resolution. Values in inches or without a unit are taken as dots per
// inch; others are taken as dots per centimetre and converted.
quint16 DotsPerInch(bool present, float value, quint16 unit) {
  if (!present)
    return 0;
  return unit == RESUNIT_INCH || unit == RESUNIT_NONE ? WholeDpi(value) : WholeDpiFromDotsPerCentimetre(value);
}

} // namespace

// The uncompressed and general-purpose schemes suit every format, fax schemes suit only black and
// white, and JPEG suits only 256 grey levels and true colour; any other value is refused.
bool TTiffGraphic::Allows(TImageFormatEnum format, TTiffCompressionEnum compression) {
  switch (compression) {
  case tceNone:
  case tcePackbits:
  case tceZLib:
  case tceLZW:
    return true;
  case tceGroup3_1d:
  case tceGroup3_2d:
  case tceGroup4:
    return format == ifeBlackWhite;
  case tceJPEG:
    return format == ifeGray256 || format == ifeTrueColor;
  }
  return false;
}

void TTiffGraphic::SaveToStream(QIODevice &stream) const {
  const TTiffCompressionEnum compression = Allows(ImageFormat(), Compression) ? Compression : tceNone;
  // The fax flag follows the scheme actually used, so a fallback to tceNone stores black as zero.
  TRaster raster = RasterOf(Pixels(), ImageFormat(), IsFaxScheme(compression));
  raster.DpiX = XDotsPerInch();
  raster.DpiY = YDotsPerInch();
  Check(EncodeTiffImage(stream, raster, StorageFor(compression, JpegQuality)));
}

bool TTiffGraphic::CanLoadFromStream(QIODevice &stream) const {
  const QByteArray start = stream.peek(4);
  return start == QByteArrayView("II*\0", 4) || start == QByteArrayView("MM\0*", 4);
}

void TTiffGraphic::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  TTiffDirectory directory;
  QString reason;
  if (!ReadTiffDirectory(stream, directory, reason))
    Fail(QStringLiteral("TIFFOpen"));
  const quint16 scheme = directory.Compression;
  // Fax images are bilevel, so for them a missing bits-per-sample is taken as 1.
  const bool fax = scheme == COMPRESSION_CCITTRLE || scheme == COMPRESSION_CCITTFAX3 ||
                   scheme == COMPRESSION_CCITTFAX4 || scheme == COMPRESSION_CCITTRLEW;
  if (!directory.HasBitsPerSample && !fax)
    Fail(QStringLiteral("Bits per sample not specified"));
  const int bitsPerSample = directory.HasBitsPerSample ? directory.BitsPerSample : 1;
  // A zero width skips the division and gives 0 bytes per pixel.
  const double bytesPerPixel =
      directory.Width ? double(directory.ScanlineSize) / double(directory.Width) : 0.0;
  info.Width = qint32(directory.Width);
  info.Height = qint32(directory.Height);
  // Width 100 with 300 bytes per row and 8 bits per sample gives 3 × 8 = 24; a 1-bit row of 13
  // bytes gives 0.13, which rounds to 0 and is raised to 1, so 1 × 1 = 1.
  info.BitsPerPixel = qint32(std::max(1.0, std::nearbyint(bytesPerPixel))) * bitsPerSample;
  info.XDotsPerInch = DotsPerInch(directory.HasXResolution, directory.XResolution, directory.ResolutionUnit);
  info.YDotsPerInch = DotsPerInch(directory.HasYResolution, directory.YResolution, directory.ResolutionUnit);
}

VELL_IMPLEMENT_CLASS(TTiffFormat, TCodecPicFormat,
                     TProp::Accessor("Compression", &TTiffFormat::GetCompression,
                                     &TTiffFormat::SetCompression),
                     TProp::Accessor("JpegQuality", &TTiffFormat::GetJpegQuality,
                                     &TTiffFormat::SetJpegQuality))

TTiffFormat::TTiffFormat() : TCodecPicFormat(std::make_unique<TTiffGraphic>()) {}

void TTiffFormat::SetCompression(TTiffCompressionEnum value) {
  Tiff().Compression = TTiffGraphic::Allows(GetImageFormat(), value) ? value : tceNone;
}
