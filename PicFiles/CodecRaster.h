// The rasters the picture library's own codecs (TGA, PCX, DCX, PPM, PSD)
// decode into and encode from: the pixel-limit check made before any pixel
// memory is taken, and the conversions between a raster and the bitmap of a
// codec picture.
#pragma once

#include "PicFiles/ByteCursor.h"
#include "PicFiles/VellCodecPicture.h"

#include <QImage>

// Raises EPicCodecError unless width and height are positive and their product
// stays within the imaging layer's pixel limit.
void CheckPictureSize(qint64 width, qint64 height, const char *codec);
// A raster of the given size and format (Indexed8, BGR888 or ARGB32), zero
// filled; raises EPicCodecError when the size is refused or memory runs out.
QImage NewRaster(int width, int height, QImage::Format format, const char *codec);

// Width, height and bits per pixel into info, from what read() returns; any
// codec error becomes "gbm_read_header failed.", the message the TGA and PCX
// header readers answer with.
template <typename Read> void ReadGbmHeader(Read read, TPicInfo &info) {
  try {
    const auto [width, height, bits] = read();
    info.Width = width;
    info.Height = height;
    info.BitsPerPixel = bits;
  } catch (const EPicCodecError &) {
    throw EPicCodecError(QStringLiteral("gbm_read_header failed."));
  }
}

// A decoded raster (Indexed8 for the palette and gray layouts, BGR888 or
// ARGB32 for true colour) as the bitmap of a codec picture in the depth of
// its image format: 1 bit, 4 bits (at most 16 colours), 8 or 24/32 bits.
TBitmap BitmapOfRaster(const QImage &raster, TImageFormatEnum format);
// The pixels of a palette picture as Indexed8 with its colour table.
QImage IndexedPixels(const TBitmap &bitmap);
// The pixels of a picture as ARGB32 when it has alpha, else RGB32.
QImage ColourPixels(const TBitmap &bitmap);
