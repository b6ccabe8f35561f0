// GIF pictures: the GIF codec picture on the imaging layer's GIF codec, which
// reduces what it takes to an adaptive palette with the chosen dither
// kernel, and the format class around it.
#pragma once

#include "PicFiles/CodecPicFormat.h"
#include "PicFiles/ImagingPicture.h"
#include "PicFiles/VellPicAttrs.h"

using EGIFError = ECodecError; // the GIF codec's failures

// An 8-bit palette picture: the first image of a file as its screen shows
// it. Pictures that come in through TakeBitmap are reduced to an adaptive
// palette of at most 256 colours, mapped with the dither mode given. The
// image data is saved LZW-coded whatever Compression says (gceRLE is kept as
// a setting only).
class TGifGraphic : public TImagingPicture {
  VELL_CLASS(TGifGraphic, TImagingPicture)
public:
  TGifGraphic() : TImagingPicture(VellGifCodec) {}
  TGIFCompressionEnum Compression = gceLZW;
  TDitherModeEnum DitherMode = dmeFloydSteinberg;

  // The bitmap's colours reduced to an adaptive palette with DitherMode.
  void TakeBitmap(const TBitmap &bitmap);

  // Always an 8-bit picture with the halftone palette.
  void NewImage(int width, int height, TImageFormatEnum format) override;
  void SaveToStream(QIODevice &stream) const override;
  // Decodes the whole file: size and colour-table depth; the resolutions
  // are left alone.
  void ReadHeader(QIODevice &stream, TPicInfo &info) const override;
};

class TGifFormat : public TCodecPicFormat {
  VELL_CLASS(TGifFormat, TCodecPicFormat)
public:
  TGifFormat();
  const TMetaClass &GetAttrClass() const override { return TGifAttr::StaticClass(); }
  TImageFormatEnum GetImageFormat() const override { return ifeColor256; }
  // GIF files carry no resolution: 0, and writes are ignored.
  quint16 GetXDotsPerInch() const override { return 0; }
  quint16 GetYDotsPerInch() const override { return 0; }
  void SetXDotsPerInch(quint16) override {}
  void SetYDotsPerInch(quint16) override {}
  // "GIF" (any case) at offset 0, else at offset 4; the position is kept.
  bool CanLoadFromStream(QIODevice &stream) const override;
  // A width × height picture; the format is ignored.
  void NewImage(int width, int height, TImageFormatEnum format) override;
  // The colours are reduced with attr's dither mode, else the current one;
  // a picture taken without attr starts with the default compression.
  void AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) override;
  void AssignFromBitmapEx(const TVellBitmapEx &bitmapEx, const TVellPicAttr *attr) override;
  void AssignFromFormat(const TBasePicFormat *format, const TVellPicAttr *attr) override;

  TGIFCompressionEnum GetCompression() const { return Gif().Compression; }
  void SetCompression(TGIFCompressionEnum value) { Gif().Compression = value; }
  TDitherModeEnum GetDitherMode() const { return Gif().DitherMode; }
  void SetDitherMode(TDitherModeEnum value) { Gif().DitherMode = value; }

protected:
  // Drawn in true colour, then reduced as a bitmap is.
  void AssignDrawing(const TGraphic &graphic, const TVellPicAttr *attr) override;

private:
  TGifGraphic &Gif() const { return static_cast<TGifGraphic &>(Picture()); }
};
