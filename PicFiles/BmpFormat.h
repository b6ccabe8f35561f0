// Windows bitmaps: the BMP codec picture, a host device-independent bitmap
// that does its own colour-depth conversions (grey levels, black and white,
// the fixed palettes and an adaptive palette), those conversions, and the
// format class around it.
#pragma once

#include "PicFiles/CodecPicFormat.h"

// Every pixel becomes its grey level 0.299 R + 0.587 G + 0.114 B (rounded
// half to even) in all three channels; the bitmap is 24 bits afterwards.
void MakeGray(TBitmap &bitmap);
// Grey levels up to 127 become black, the others white; the bitmap is 1 bit
// afterwards.
void MakeBlackWhite(TBitmap &bitmap);
// An 8-bit bitmap: with quantise an adaptive palette of at most 256 colours,
// mapped with ditherMode; without, the halftone palette.
void ReduceColors(TBitmap &bitmap, bool quantise, TDitherModeEnum ditherMode);

// Pixels per metre to dots per inch and back, rounded half to even.
quint16 BmpDotsPerInch(qint32 pixelsPerMetre);
qint32 BmpPixelsPerMetre(quint16 dotsPerInch);

// The bitmap as the BMP codec reads and writes it, with the image format
// last asked for by a conversion (loading and NewImage keep it). A fresh
// picture has no resolution (0 × 0 dots per inch).
class TBmpGraphic : public TRasterCodecPicture {
  VELL_CLASS(TBmpGraphic, TRasterCodecPicture)
public:
  TBmpGraphic();
  TDitherModeEnum DitherMode = dmeFloydSteinberg;

  // The pixels become a copy of bitmap as it is; the image format stays.
  void TakeBitmap(const TBitmap &bitmap);
  // Stores format and converts the pixels to it.
  void ConvertImageFormat(TImageFormatEnum format);

  // A blank 24-bit picture; the image format stays.
  void NewImage(int width, int height, TImageFormatEnum format) override;
  // With the resolutions of the info header.
  void LoadFromStream(QIODevice &stream) override;
  // The file with the two resolutions; the position is left after the file.
  void SaveToStream(QIODevice &stream) const override;
  // "BM" at offset 0; the position is 0 afterwards.
  bool CanLoadFromStream(QIODevice &stream) const override;
  // Size as stored, bit count and resolutions of the file at offset 0.
  void ReadHeader(QIODevice &stream, TPicInfo &info) const override;
};

// Unlike the other codec formats, BMP takes a picture's pixels as they come
// and then converts them to the wanted image format.
class TBmpFormat : public TCodecPicFormat {
  VELL_CLASS(TBmpFormat, TCodecPicFormat)
public:
  TBmpFormat();
  const TMetaClass &GetAttrClass() const override { return TBmpAttr::StaticClass(); }

  TDitherModeEnum GetDitherMode() const { return Bmp().DitherMode; }
  void SetDitherMode(TDitherModeEnum value) { Bmp().DitherMode = value; }

  // The bitmap's depth, or attr's image format, becomes the picture's.
  void AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) override;
  void AssignFromBitmapEx(const TVellBitmapEx &bitmapEx, const TVellPicAttr *attr) override;
  // Another BMP format's bitmap is copied whatever its image format; any
  // other format is drawn. Then the wanted image format is made.
  void AssignFromFormat(const TBasePicFormat *format, const TVellPicAttr *attr) override;
  // bitmap becomes a copy, in the picture's depth, even of an empty picture.
  void AssignToBitmap(TBitmap &bitmap) const override;
  // The container takes the bitmap, which is 32 bits afterwards; the image
  // format stays.
  void AssignToBitmapEx(TVellBitmapEx &bitmapEx) override;

  // Stores format and converts the bitmap to it.
  void ConvertImageFormat(TImageFormatEnum format) { Bmp().ConvertImageFormat(format); }

protected:
  // Drawn in true colour, then converted to attr's image format (without
  // attr it stays true colour).
  void AssignDrawing(const TGraphic &graphic, const TVellPicAttr *attr) override;

private:
  // With attr (after its class test): its options and resolutions, then its
  // image format; without: the fallback image format.
  void TakeAttr(const TVellPicAttr *attr, TImageFormatEnum fallback);

  TBmpGraphic &Bmp() const { return static_cast<TBmpGraphic &>(Picture()); }
};
