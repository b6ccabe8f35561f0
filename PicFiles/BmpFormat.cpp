/*
 * Converts BMP pictures between colour depths and connects the host bitmap to the codec-picture
 * framework. The grey conversions use precomputed per-channel weight tables. MakeGray,
 * MakeBlackWhite and ReduceColors rewrite a TBitmap in place, and TBmpGraphic::ConvertImageFormat
 * picks one of them by image format. TBmpGraphic holds the pixels, loads and saves them through
 * the host bitmap, reads headers through the BMP codec, and converts pixels per metre to dots per
 * inch. TBmpFormat forwards to it; when it takes a picture, it copies the pixels first and
 * converts to the wanted image format last.
 */
#include "PicFiles/BmpFormat.h"

#include "PicFiles/VellBitmapEx.h"
#include "imaging/VellBmpCodec.h"
#include "imaging/VellColorQuantizer.h"
#include "imaging/VellResolution.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The weights of the grey level, each product stored in single precision.
struct TGrayTables {
  // One table per channel, indexed by the byte value 0 to 255.
  std::array<float, 256> Red, Green, Blue;
};

const TGrayTables &GrayTables() {
  // Filled once, on first use; a function-local static is initialised only once, even across
  // threads.
  static const TGrayTables tables = [] {
    TGrayTables t;
    for (int i = 0; i < 256; ++i) {
      // The product is formed in long double and then rounded to float, so each entry is the float
      // nearest to i times the weight.
      t.Red[size_t(i)] = float(i * 0.299L);
      t.Green[size_t(i)] = float(i * 0.587L);
      t.Blue[size_t(i)] = float(i * 0.114L);
    }
    return t;
  }();
  return tables;
}

// The grey level of the pixel at bgr (bytes B, G, R), summed in extended
// precision and rounded half to even.
uchar GrayOf(const uchar *bgr) {
  const TGrayTables &t = GrayTables();
  // Worked case: white (255, 255, 255) sums about 76.245 + 149.685 + 29.07, roughly 255.0, and
  // gives 255. The clamp keeps a sum that lands a rounding step above 255 from wrapping.
  const long double sum =
      (long double)t.Red[bgr[2]] + (long double)t.Green[bgr[1]] + (long double)t.Blue[bgr[0]];
  // nearbyintl rounds in the current rounding mode, which is to nearest with ties to even by
  // default, and raises no inexact exception.
  return uchar(std::clamp(std::nearbyintl(sum), 0.0L, 255.0L));
}

// The bitmap at 24 bits with every pixel's grey level, passed through level,
// in all three bytes.
template <typename Level> void ReplaceByGray(TBitmap &bitmap, Level level) {
  // The bitmap is made 24-bit first, so every scan line holds three bytes per pixel in B, G, R
  // order.
  bitmap.SetPixelDepth(24);
  for (int y = 0; y < bitmap.Height(); ++y) {
    uchar *pixel = bitmap.ScanLine(y);
    // GrayOf reads the pixel before fill_n overwrites its three bytes, because the argument is
    // evaluated before the call.
    for (int x = 0; x < bitmap.Width(); ++x, pixel += 3)
      std::fill_n(pixel, 3, level(GrayOf(pixel)));
  }
}

} // namespace

void MakeGray(TBitmap &bitmap) {
  ReplaceByGray(bitmap, [](uchar gray) { return gray; });
}

void MakeBlackWhite(TBitmap &bitmap) {
  // The pixels hold only 0 or 255 before the depth drops to 1 bit: grey 127 becomes black and 128
  // becomes white.
  ReplaceByGray(bitmap, [](uchar gray) { return uchar(gray < 128 ? 0 : 255); });
  bitmap.SetPixelDepth(1);
}

void ReduceColors(TBitmap &bitmap, bool quantise, TDitherModeEnum ditherMode) {
  // An empty bitmap skips the quantiser but is still set to 8 bits.
  if (quantise && !bitmap.Empty()) {
    TBitmap reduced;
    // The quantised image goes into a fresh bitmap, which is then assigned over the original.
    reduced.SetImage(ReduceColors(bitmap.Image(), DitherKernelOf(ditherMode)));
    bitmap.Assign(&reduced);
  }
  bitmap.SetPixelDepth(8);
}

quint16 BmpDotsPerInch(qint32 pixelsPerMetre) {
  return WholeDpiFromDotsPerMetre(pixelsPerMetre);
}

qint32 BmpPixelsPerMetre(quint16 dotsPerInch) {
  return qint32(DotsPerMetreFromWholeDpi(dotsPerInch));
}

VELL_IMPLEMENT_CLASS(TBmpGraphic, TRasterCodecPicture)

TBmpGraphic::TBmpGraphic() {
  SetXDotsPerInch(0);
  SetYDotsPerInch(0);
}

void TBmpGraphic::TakeBitmap(const TBitmap &bitmap) {
  // The current image format is passed back, so taking pixels never changes it.
  SetPixels(bitmap, ImageFormat());
}

void TBmpGraphic::ConvertImageFormat(TImageFormatEnum format) {
  // Works on a copy of the pixels, which is stored back with the new format at the end.
  TBitmap bitmap = Pixels();
  switch (format) {
  case ifeBlackWhite:
    MakeBlackWhite(bitmap);
    break;
  case ifeGray16:
    MakeGray(bitmap);
    // Grey levels go to 8 bits before the drop to 4 bits.
    bitmap.SetPixelDepth(8);
    bitmap.SetPixelDepth(4);
    break;
  case ifeGray256:
    MakeGray(bitmap);
    bitmap.SetPixelDepth(8);
    break;
  case ifeColor16:
    // 16 colours: an adaptive palette at 8 bits first, then reduced to 4 bits.
    ReduceColors(bitmap, true, DitherMode);
    bitmap.SetPixelDepth(4);
    break;
  case ifeColor256:
    // ReduceColors already leaves the bitmap at 8 bits.
    ReduceColors(bitmap, true, DitherMode);
    break;
  case ifeTrueColor:
    bitmap.SetPixelDepth(24);
    break;
  }
  SetPixels(bitmap, format);
}

void TBmpGraphic::NewImage(int width, int height, TImageFormatEnum) {
  // Starts from a copy of the current bitmap, made 24-bit and cleared before resizing, so the new
  // area is blank.
  TBitmap blank = Pixels();
  blank.SetPixelDepth(24);
  blank.Clear();
  blank.SetSize(width, height);
  SetPixels(blank, ImageFormat());
}

void TBmpGraphic::LoadFromStream(QIODevice &stream) {
  TBitmap bitmap = Pixels();
  // Loaded into a copy of the current bitmap, which is then taken with the image format kept.
  bitmap.LoadFromStream(stream);
  TakeBitmap(bitmap);
  // The resolutions come from the loaded bitmap's header fields, after the pixels are stored.
  SetXDotsPerInch(BmpDotsPerInch(bitmap.XPelsPerMeter));
  SetYDotsPerInch(BmpDotsPerInch(bitmap.YPelsPerMeter));
}

void TBmpGraphic::SaveToStream(QIODevice &stream) const {
  // The resolutions go into the header as the file is written, so the file
  // may start anywhere in the stream.
  TBitmap file = Pixels();
  // Set on the local bitmap, so the stored pixels keep their own header fields.
  file.XPelsPerMeter = BmpPixelsPerMetre(XDotsPerInch());
  file.YPelsPerMeter = BmpPixelsPerMetre(YDotsPerInch());
  file.SaveToStream(stream);
}

bool TBmpGraphic::CanLoadFromStream(QIODevice &stream) const {
  // Always tests from offset 0, whatever the stream's position.
  stream.seek(0);
  return TVellBmpCodec::CanRead(stream);
}

void TBmpGraphic::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  stream.seek(0);
  TBmpHeader header;
  QString error;
  // The codec's error text becomes an EStreamError.
  if (!TVellBmpCodec::ReadHeader(stream, header, error))
    throw EStreamError(error);
  info.Width = header.Width;
  // The height is kept as stored, so a top-down BMP gives a negative value.
  info.Height = header.Height;
  info.BitsPerPixel = header.BitCount;
  info.XDotsPerInch = BmpDotsPerInch(header.XPelsPerMeter);
  info.YDotsPerInch = BmpDotsPerInch(header.YPelsPerMeter);
}

VELL_IMPLEMENT_CLASS(TBmpFormat, TCodecPicFormat,
                     TProp::Accessor("DitherMode", &TBmpFormat::GetDitherMode, &TBmpFormat::SetDitherMode))

TBmpFormat::TBmpFormat() : TCodecPicFormat(std::make_unique<TBmpGraphic>()) {}

void TBmpFormat::TakeAttr(const TVellPicAttr *attr, TImageFormatEnum fallback) {
  // Without attr only the image format changes; options and resolutions stay as they are.
  if (!attr) {
    ConvertImageFormat(fallback);
    return;
  }
  CheckAttrClass(*attr);
  // Options and resolutions are set before the conversion, so the conversion runs with attr's
  // options already applied.
  ApplyOptions(*attr);
  SetXDotsPerInch(attr->XDotsPerInch);
  SetYDotsPerInch(attr->YDotsPerInch);
  ConvertImageFormat(attr->ImageFormat);
}

void TBmpFormat::AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) {
  Bmp().TakeBitmap(bitmap);
  // The bitmap's own depth picks the fallback: 1-bit gives black and white, 8-bit gives 256
  // colours.
  TakeAttr(attr, PixelFormatToImageFormat(bitmap.PixelDepth()));
}

void TBmpFormat::AssignFromBitmapEx(const TVellBitmapEx &bitmapEx, const TVellPicAttr *attr) {
  // The container writes into a copy of the current pixels, which are then stored back.
  TBitmap pixels = Bmp().Pixels();
  bitmapEx.AssignToBitmap(pixels);
  Bmp().TakeBitmap(pixels);
  // A container gives true colour when no attr asks for another format.
  TakeAttr(attr, ifeTrueColor);
}

void TBmpFormat::AssignDrawing(const TGraphic &graphic, const TVellPicAttr *attr) {
  TCodecPicFormat::AssignDrawing(graphic, attr);
  // Without attr the drawing stays true colour.
  if (attr)
    ConvertImageFormat(attr->ImageFormat);
}

void TBmpFormat::AssignFromFormat(const TBasePicFormat *format, const TVellPicAttr *attr) {
  if (!format) {
    Picture().Clear();
    return;
  }
  if (attr)
    CheckAttrClass(*attr);
  const auto *same = dynamic_cast<const TBmpFormat *>(format);
  // The image format and resolutions come from attr when given, otherwise from the source, and are
  // read before this picture changes.
  const TImageFormatEnum wanted = attr ? attr->ImageFormat : format->GetImageFormat();
  const quint16 xdpi = attr ? attr->XDotsPerInch : format->GetXDotsPerInch();
  const quint16 ydpi = attr ? attr->YDotsPerInch : format->GetYDotsPerInch();
  if (same) {
    // A BMP source is copied pixel for pixel, whatever its depth.
    Bmp().TakeBitmap(same->Bmp().Pixels());
  } else {
    // Any other source is drawn onto a blank of its size.
    NewImage(format->GetWidth(), format->GetHeight(), wanted);
    format->Draw(*Picture().Surface(), 0, 0);
  }
  // The options come from attr, or else from a BMP source; for any other source without attr, this
  // format keeps its own.
  if (attr)
    ApplyOptions(*attr);
  else if (same)
    CopyOptions(*same);
  SetXDotsPerInch(xdpi);
  SetYDotsPerInch(ydpi);
  // The conversion runs last, on the copied or drawn pixels.
  ConvertImageFormat(wanted);
}

void TBmpFormat::AssignToBitmap(TBitmap &bitmap) const {
  Picture().CopyToBitmap(bitmap);
}

void TBmpFormat::AssignToBitmapEx(TVellBitmapEx &bitmapEx) {
  TBitmap pixels = Bmp().Pixels();
  // The container is given a pointer to the local copy, which it may change; the copy is then
  // stored back as the picture.
  bitmapEx.AssignFromBitmap(&pixels);
  Bmp().TakeBitmap(pixels);
}
