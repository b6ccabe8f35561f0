/*
 * Checks a picture size before any pixel memory is taken, allocates zero-filled rasters, and
 * converts between rasters and the bitmaps of codec pictures. NewRaster runs CheckPictureSize
 * first, so a refused size raises before QImage allocates, and a null image after the check means
 * the allocation failed.
 */
#include "PicFiles/CodecRaster.h"

#include "imaging/VellImageCodecs.h"

#include <climits>

// The parameters are 64-bit, so header values are checked before they are narrowed to int.
void CheckPictureSize(qint64 width, qint64 height, const char *codec) {
  const QString name = QLatin1String(codec);
  if (width <= 0 || height <= 0)
    throw EPicCodecError(QStringLiteral("%1: the picture size %2 × %3 is not valid").arg(name).arg(width).arg(height));
  if (width > INT_MAX || height > INT_MAX || ExceedsPixelLimit(width, height))
    throw EPicCodecError(QStringLiteral("%1: %2").arg(name, PixelLimitText(width, height)));
}

QImage NewRaster(int width, int height, QImage::Format format, const char *codec) {
  CheckPictureSize(width, height, codec);
  QImage raster(width, height, format);
  if (raster.isNull())
    throw EPicCodecError(QStringLiteral("%1: out of memory for %2 × %3 pixels")
                             .arg(QLatin1String(codec))
                             .arg(width)
                             .arg(height));
  // Without the fill the pixel memory is left as allocated; in Indexed8 every pixel starts at
  // index 0.
  raster.fill(0);
  return raster;
}

namespace {

// Packs bit 0 of each 8-bit index into a 1-bit image, most significant bit first: index 3 at x =
// 10 sets bit 0x20 of byte 1.
QImage MonoOf(const QImage &indexed) {
  QImage mono(indexed.size(), QImage::Format_Mono);
  if (mono.isNull())
    throw EPicCodecError(QStringLiteral("out of memory for %1 × %2 pixels").arg(indexed.width()).arg(indexed.height()));
  mono.fill(0);
  QList<QRgb> table = indexed.colorTable();
  // The table is cut or padded to two entries, padding with white, so a one-entry palette still
  // has a colour for bit 1.
  table.resize(2, qRgb(255, 255, 255));
  mono.setColorTable(table);
  for (int y = 0; y < indexed.height(); ++y) {
    const uchar *in = indexed.constScanLine(y);
    uchar *out = mono.scanLine(y);
    for (int x = 0; x < indexed.width(); ++x)
      if (in[x] & 1)
        out[x / 8] |= uchar(0x80 >> (x % 8));
  }
  return mono;
}

} // namespace

TBitmap BitmapOfRaster(const QImage &raster, TImageFormatEnum format) {
  TBitmap bitmap;
  // Only Indexed8 rasters are repacked for black and white; any other goes to SetImage as it is.
  if (format == ifeBlackWhite && raster.format() == QImage::Format_Indexed8)
    bitmap.SetImage(MonoOf(raster));
  else
    bitmap.SetImage(raster, format == ifeGray16 || format == ifeColor16 ? 4 : 0);
  return bitmap;
}

QImage IndexedPixels(const TBitmap &bitmap) {
  const QImage &image = bitmap.Image();
  // An image already in Indexed8 is returned without conversion.
  return image.format() == QImage::Format_Indexed8 ? image : image.convertToFormat(QImage::Format_Indexed8);
}

QImage ColourPixels(const TBitmap &bitmap) {
  const QImage &image = bitmap.Image();
  // Alpha is kept only when the image has an alpha channel.
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
