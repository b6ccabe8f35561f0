/*
 * Implements GIF as a codec picture and a format: the picture is always kept in ifeColor256,
 * reduced from a bitmap with the kernel of its DitherMode, and encoded or decoded by
 * TVellGifCodec, with any codec error raised through Fail. The format sends drawings, extended
 * bitmaps and formats of other classes through AssignFromBitmap, while another GIF format's
 * picture is copied as it is.
 */
#include "PicFiles/GifFormat.h"

#include "PicFiles/VellBitmapEx.h"
#include "imaging/VellGifCodec.h"


#include <QIODevice>

VELL_IMPLEMENT_CLASS(TGifGraphic, TImagingPicture)

namespace {

bool StartsWithGif(const QByteArray &bytes) {
  // The comparison ignores letter case, so "gif" also matches.
  return bytes.size() >= 3 && bytes.left(3).compare("GIF", Qt::CaseInsensitive) == 0;
}

} // namespace

void TGifGraphic::TakeBitmap(const TBitmap &bitmap) {
  TBitmap reduced;
  // DitherMode must be set before this call; AssignFromBitmap sets it first.
  reduced.SetImage(ReduceColors(bitmap.Image(), DitherKernelOf(DitherMode)));
  SetPixels(reduced, ifeColor256);
}

void TGifGraphic::NewImage(int width, int height, TImageFormatEnum) {
  // The requested image format is ignored.
  TRasterCodecPicture::NewImage(width, height, ifeColor256);
}

void TGifGraphic::SaveToStream(QIODevice &stream) const {
  QString error;
  if (!TVellGifCodec::Encode(Pixels().Image(), DitherKernelOf(DitherMode), stream, error))
    Fail(error);
}

void TGifGraphic::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  // The whole picture is decoded to learn its size and depth.
  TGifPicture picture;
  QString error;
  if (!TVellGifCodec::Decode(stream, picture, error))
    Fail(error);
  info.Width = picture.Pixels.width();
  info.Height = picture.Pixels.height();
  info.BitsPerPixel = picture.BitsPerPixel;
}

VELL_IMPLEMENT_CLASS(TGifFormat, TCodecPicFormat,
                     TProp::Accessor("Compression", &TGifFormat::GetCompression, &TGifFormat::SetCompression),
                     TProp::Accessor("DitherMode", &TGifFormat::GetDitherMode, &TGifFormat::SetDitherMode))

TGifFormat::TGifFormat() : TCodecPicFormat(std::make_unique<TGifGraphic>()) {}

bool TGifFormat::CanLoadFromStream(QIODevice &stream) const {
  // The signature is accepted at offset 0 or at offset 4; the position is restored afterwards.
  return KeepingPosition(stream, [&] {
    stream.seek(0);
    if (StartsWithGif(stream.read(6)))
      return true;
    stream.seek(4);
    return StartsWithGif(stream.read(6));
  });
}

void TGifFormat::NewImage(int width, int height, TImageFormatEnum) {
  Gif().NewImage(width, height, ifeColor256);
}

void TGifFormat::AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) {
  Gif().Clear();
  if (bitmap.Empty())
    return;
  if (attr)
    CheckAttrClass(*attr);
  // A fresh picture: the dither mode asked for (else the current one), LZW.
  Gif().DitherMode = attr ? static_cast<const TGifAttr *>(attr)->DitherMode : GetDitherMode();
  Gif().Compression = gceLZW;
  Gif().TakeBitmap(bitmap);
  // Applied after TakeBitmap, so attr's options replace the fresh settings once the reduction has
  // used the dither mode.
  if (attr)
    ApplyOptions(*attr);
}

void TGifFormat::AssignFromBitmapEx(const TVellBitmapEx &bitmapEx, const TVellPicAttr *attr) {
  Gif().Clear();
  if (bitmapEx.IsEmpty())
    return;
  TBitmap pixels;
  bitmapEx.AssignToBitmap(pixels);
  AssignFromBitmap(pixels, attr);
}

void TGifFormat::AssignDrawing(const TGraphic &graphic, const TVellPicAttr *attr) {
  // Drawn onto a 24-bit bitmap, which is then reduced like any other bitmap.
  TBitmap drawn(graphic.Width(), graphic.Height(), 24);
  TBitmapCanvas(drawn).Draw(0, 0, graphic);
  AssignFromBitmap(drawn, attr);
}

void TGifFormat::AssignFromFormat(const TBasePicFormat *format, const TVellPicAttr *attr) {
  if (!format) {
    Gif().Clear();
    return;
  }
  if (attr)
    CheckAttrClass(*attr);
  // Unlike the base class's exact class test, the cast also accepts subclasses of TGifFormat.
  const auto *same = dynamic_cast<const TGifFormat *>(format);
  if (!same) {
    TBitmap pixels;
    format->AssignToBitmap(pixels);
    AssignFromBitmap(pixels, attr);
    return;
  }
  // A GIF source is copied without reduction, and attr's image format is not used.
  if (same != this)
    Gif().CopyFrom(same->Picture());
  if (attr)
    ApplyOptions(*attr);
  else
    CopyOptions(*same);
}
