/*
 * Implements the shared decode path for imaging-layer codec pictures. LoadFromStream decodes the
 * first page through the codec and turns every failure, allocation failure included, into
 * ECodecError. TakeRaster then maps the raster to a bitmap and image format through
 * RasterFormatOf, and stores them with whole-number resolutions.
 */
#include "PicFiles/ImagingPicture.h"

#include <QIODevice>

#include <new>

VELL_IMPLEMENT_CLASS(TImagingPicture, TRasterCodecPicture)

namespace {

// True only for a two-entry table whose entry 0 is the brighter one.
bool StartsWithWhite(const QImage &mono) {
  return mono.colorCount() == 2 && qGray(mono.color(0)) > qGray(mono.color(1));
}

} // namespace

QImage OrderedMono(QImage mono, bool whiteFirst) {
  // Inverting the index bits and swapping the two entries together reorders the table while
  // leaving the shown picture unchanged.
  if (StartsWithWhite(mono) != whiteFirst) {
    mono.invertPixels();
    mono.setColorTable({mono.color(1), mono.color(0)});
  }
  return mono;
}

TImageFormatEnum RasterFormatOf(const TRaster &raster, TBitmap &bitmap) {
  const QImage &pixels = raster.Pixels;
  switch (pixels.format()) {
  case QImage::Format_Mono:
    if (IsBlackAndWhite(pixels)) {
      bitmap.SetImage(OrderedMono(pixels, false));
      return ifeBlackWhite;
    }
    // Other two-colour tables are widened to 8-bit indices but tagged as 4 bits, so they stand as
    // a 16-colour picture.
    bitmap.SetImage(pixels.convertToFormat(QImage::Format_Indexed8), 4);
    return ifeColor16;
  case QImage::Format_Indexed8:
    bitmap.SetImage(pixels, raster.Format == PixelFormat4bppIndexed ? 4 : 8);
    return raster.Format == PixelFormat4bppIndexed ? ifeColor16 : ifeColor256;
  case QImage::Format_Grayscale8:
  case QImage::Format_Grayscale16:
    bitmap.SetImage(IndexedGrey(pixels));
    return ifeGray256;
  default: // true colour, with its alpha when it has one
    bitmap.SetImage(pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_BGR888));
    return ifeTrueColor;
  }
}

void TImagingPicture::Fail(const QString &message) {
  throw ECodecError(message);
}

void TImagingPicture::Check(GpStatus status) {
  if (status != Ok)
    Fail(GdipLastErrorText());
}

bool TImagingPicture::CanLoadFromStream(QIODevice &stream) const {
  return FCodec.Matches(stream);
}

void TImagingPicture::LoadFromStream(QIODevice &stream) {
  TRaster raster;
  try {
    Check(DecodeImagePage(FCodec, stream, 0, raster));
  } catch (const std::bad_alloc &) {
    // Fail never returns, so TakeRaster below runs only on a decoded raster.
    Fail(QStringLiteral("out of memory while decoding the %1 image").arg(QString::fromUtf16(FCodec.Name)));
  }
  TakeRaster(raster);
}

void TImagingPicture::TakeRaster(const TRaster &raster) {
  TBitmap bitmap;
  const TImageFormatEnum format = RasterFormatOf(raster, bitmap);
  SetPixels(bitmap, format);
  SetXDotsPerInch(WholeDpi(raster.DpiX));
  SetYDotsPerInch(WholeDpi(raster.DpiY));
}
