/*
 * Gives the raster codec picture its bitmap. NewImage builds a blank bitmap whose depth and
 * palette come from the format, and CopyFrom, CopyToBitmap and SetPixels move pixels in and out
 * through TBitmap::Assign; the resolutions change only through CopyFrom and the setters.
 */
#include "PicFiles/VellCodecPicture.h"

#include "imaging/VellImageCodecs.h"

VELL_IMPLEMENT_CLASS(TCodecPicture, TGraphic)
VELL_IMPLEMENT_CLASS(TRasterCodecPicture, TCodecPicture)

int TRasterCodecPicture::PixelDepthOf(TImageFormatEnum format) {
  // Indexed by the enumerator's value, so the entries must follow the order of TImageFormatEnum.
  static constexpr int depths[] = {1, 4, 8, 4, 8, 24};
  return depths[format];
}

QList<QRgb> TRasterCodecPicture::PaletteOf(TImageFormatEnum format) {
  switch (format) {
  case ifeBlackWhite:
    return GreyColourTable(2);
  case ifeGray16:
    return GreyColourTable(16);
  case ifeGray256:
    return GreyColourTable(256);
  case ifeColor16:
    return StandardPalette16();
  case ifeColor256:
    return HalftonePalette();
  default:
    return {};
  }
}

std::unique_ptr<TCanvas> TRasterCodecPicture::Surface() {
  return std::make_unique<TBitmapCanvas>(FBitmap);
}

// The blank bitmap then replaces FBitmap whole; the resolutions are left as they are.
void TRasterCodecPicture::NewImage(int width, int height, TImageFormatEnum format) {
  TBitmap blank;
  blank.SetPixelDepth(PixelDepthOf(format));
  blank.SetPalette(PaletteOf(format));
  blank.SetSize(width, height);
  FBitmap.Assign(&blank);
  FImageFormat = format;
}

void TRasterCodecPicture::CopyFrom(const TCodecPicture &source) {
  // A reference cast, so a source of another codec class throws std::bad_cast before anything is
  // copied.
  const auto &raster = dynamic_cast<const TRasterCodecPicture &>(source);
  FBitmap.Assign(&raster.FBitmap);
  FImageFormat = raster.FImageFormat;
  FXDotsPerInch = raster.FXDotsPerInch;
  FYDotsPerInch = raster.FYDotsPerInch;
}

void TRasterCodecPicture::CopyToBitmap(TBitmap &bitmap) const {
  bitmap.Assign(&FBitmap);
}

void TRasterCodecPicture::SetPixels(const TBitmap &bitmap, TImageFormatEnum format) {
  FBitmap.Assign(&bitmap);
  FImageFormat = format;
}
