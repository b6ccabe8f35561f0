// The one adapter between the imaging layer's codecs and the picture
// library: a codec picture of a format whose codec lives in imaging/ (JPEG,
// GIF, PNG, TIFF) reads through the codec row's reader, takes the decoded
// raster as a bitmap with its image format and resolutions, and reports
// every codec failure as one exception carrying the codec's message. The
// format's own picture adds only what is particular to it (options, its
// encoder, its header reader).
#pragma once

#include "PicFiles/VellCodecPicture.h"
#include "imaging/VellImageCodecs.h"

VELL_DECLARE_ERROR(ECodecError, EVellError) // an imaging codec's failure, with its message

class TImagingPicture : public TRasterCodecPicture {
  VELL_CLASS(TImagingPicture, TRasterCodecPicture)
public:
  // The codec row's signature test; the position is kept.
  bool CanLoadFromStream(QIODevice &stream) const override;
  // The first page, decoded by the codec row's reader from the stream's
  // position, becomes the picture (TakeRaster).
  void LoadFromStream(QIODevice &stream) override;

  // Throws ECodecError with message.
  [[noreturn]] static void Fail(const QString &message);
  // Throws ECodecError with the imaging layer's last failure unless status is Ok.
  static void Check(GpStatus status);

protected:
  explicit TImagingPicture(const TImageCodec &codec) : FCodec(codec) {}
  // The pixels, the image format they stand for (RasterFormatOf) and the
  // resolutions in whole dots per inch.
  virtual void TakeRaster(const TRaster &raster);

private:
  const TImageCodec &FCodec;
};

// Decoded pixels as a bitmap and the image format they stand for: black and
// white for a two-colour black/white table (black first), 16 colours for
// other 1-bit pixels and 4-bit palettes, 256 colours for 8-bit palettes, 256
// grey levels (8 bits on the grey ramp) for grey pixels, true colour (24
// bits, 32 with alpha) for everything else.
TImageFormatEnum RasterFormatOf(const TRaster &raster, TBitmap &bitmap);
// The bits with the two colours swapped where needed, so that black comes
// first (or white, when whiteFirst).
QImage OrderedMono(QImage mono, bool whiteFirst);
