/*
 * Keeps a PNG as two things: a TPngPicture (FPng) with the header, transparency and pHYs data and,
 * after a load, the decoded pixels at their own depth, plus the raster bitmap that drawing and
 * conversion use. Loading decodes into FPng and builds the bitmap from its pixels. Saving encodes
 * FPng with the decoded pixels while they are still kept, else with the bitmap's. Surface,
 * TakeBitmap, NewImage and Clear drop the decoded pixels, so later saves use the bitmap.
 * TPngFormat wraps the picture and maps level, interlace and alpha to properties and the pHYs
 * chunk to dots per inch.
 */
#include "PicFiles/PngFormat.h"

#include "PicFiles/VellBitmapEx.h"

#include <QIODevice>

#include <algorithm>

VELL_IMPLEMENT_CLASS(TPngGraphic, TImagingPicture)

namespace {

// Colour type bit: 0|4 gives 4 (grey with alpha), 2|4 gives 6 (RGB with alpha).
constexpr int kAlphaBit = 4;  // of the colour type
// The PNG pHYs unit value that means metres; only this unit is read as a resolution.
constexpr int kUnitMetre = 1; // of the pHYs chunk

// Decoded pixels as a bitmap: grey as 8 bits with the grey ramp, 16-bit
// samples reduced to 8.
TBitmap BitmapOf(const QImage &pixels) {
  QImage drawn = pixels;
  // Grey images go to an indexed grey bitmap, 64-bit images to 24-bit BGR or 32-bit ARGB with
  // 8-bit samples, and every other format is taken as decoded.
  switch (pixels.format()) {
  case QImage::Format_Grayscale8:
  case QImage::Format_Grayscale16:
    drawn = IndexedGrey(pixels);
    break;
  case QImage::Format_RGBX64:
    drawn = pixels.convertToFormat(QImage::Format_BGR888);
    break;
  case QImage::Format_RGBA64:
    drawn = pixels.convertToFormat(QImage::Format_ARGB32);
    break;
  default:
    break;
  }
  TBitmap bitmap;
  bitmap.SetImage(drawn);
  return bitmap;
}

// Sets the alpha byte of each entry to 255 and keeps its RGB; the list is taken by value, so the
// caller's table is not changed.
QList<QRgb> Opaque(QList<QRgb> table) {
  for (QRgb &entry : table)
    entry |= 0xff000000u;
  return table;
}

// pixels with an alpha channel (every pixel opaque) or without one.
QImage WithAlpha(const QImage &pixels, bool alpha) {
  // Indexed and mono images keep their indices, so only the palette can change; when alpha is
  // asked for, the palette is left as it is.
  if (pixels.format() == QImage::Format_Indexed8 || pixels.format() == QImage::Format_Mono) {
    QImage copy = pixels;
    if (!alpha)
      copy.setColorTable(Opaque(copy.colorTable()));
    return copy;
  }
  // 16-bit grey and 64-bit images stay at 16 bits per sample; all others become 8-bit.
  const bool wide = pixels.depth() == 64 || pixels.format() == QImage::Format_Grayscale16;
  if (alpha)
    return pixels.convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
  QImage opaque = pixels;
  if (opaque.hasAlphaChannel()) {
    // Dropping the alpha keeps the colours as they are.
    opaque = opaque.convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    // reinterpretAsFormat only relabels the same bytes, so each stored colour stays and its alpha
    // byte is then ignored; the last conversion packs 8-bit images to 24-bit BGR.
    opaque.reinterpretAsFormat(wide ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    opaque = opaque.convertToFormat(wide ? QImage::Format_RGBX64 : QImage::Format_BGR888);
  }
  return opaque;
}

// The pixels with alpha 0 where they have the transparent colour, 255 elsewhere.
QImage KeyedAlpha(const QImage &pixels, QRgb transparent) {
  // Only the low 24 bits (RGB) are compared. A key of qRgb(255,0,255) makes every magenta pixel
  // 0x00ff00ff, and all other pixels get alpha 255.
  QImage keyed = pixels.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = transparent & 0xffffffu;
  for (int y = 0; y < keyed.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      row[x] = (row[x] & 0xffffffu) == key ? row[x] & 0xffffffu : row[x] | 0xff000000u;
  }
  return keyed;
}

// Bits reported by ReadHeader: depth 1 gives 1, depths 2 and 4 give 4, and depth 8 or 16 gives 8
// for grey, palette and grey with alpha, 32 for RGB with alpha and 24 otherwise. A 16-bit RGB file
// gives 24, as its bitmap has 8-bit samples.
int BitsPerPixel(const TPngHeader &header) {
  switch (header.BitDepth) {
  case 1:
    return 1;
  case 2:
  case 4:
    return 4;
  case 8:
  case 16:
    switch (header.ColorType) {
    case pctGray:
    case pctPalette:
    case pctGrayAlpha:
      return 8;
    case pctRgbAlpha:
      return 32;
    default:
      return 24;
    }
  default:
    return 24;
  }
}

} // namespace

// Grey and palette may keep depths 1, 2 or 4; any other colour type gets a depth below 8 raised to
// 8, while 16 is kept. A 4-bit grey picture given alpha becomes type 4 at depth 8.
void TPngGraphic::SetColorType(int colorType) {
  FPng.Header.ColorType = colorType;
  if (colorType != pctPalette && colorType != pctGray)
    FPng.Header.BitDepth = std::max(FPng.Header.BitDepth, 8);
}

void TPngGraphic::AddAlpha() {
  // The type is read before SetColorType, so the palette test below sees the type as it was.
  const int type = ColorType();
  if (type == pctGray || type == pctRgb)
    SetColorType(type | kAlphaBit);
  // Every non-palette picture gets a 32-bit bitmap, even one whose type already had alpha; palette
  // pictures keep their palette bitmap.
  if (type != pctPalette) {
    TBitmap bitmap = Pixels();
    bitmap.SetPixelDepth(32);
    SetPixels(bitmap, ImageFormat());
  }
  // The kept decoded pixels are converted too, or a later save would write them without alpha.
  if (!FPng.Pixels.isNull())
    FPng.Pixels = WithAlpha(FPng.Pixels, true);
}

void TPngGraphic::RemoveTransparency() {
  const int type = ColorType();
  if (type == pctGrayAlpha || type == pctRgbAlpha)
    SetColorType(type & ~kAlphaBit);
  // Also drops the single transparent colour, so no colour key survives.
  FPng.HasTransparentColor = false;
  TBitmap bitmap = Pixels();
  if (type == pctPalette)
    bitmap.SetPalette(Opaque(bitmap.Palette()));
  else if (bitmap.PixelDepth() == 32)
    bitmap.SetPixelDepth(24);
  SetPixels(bitmap, ImageFormat());
  if (!FPng.Pixels.isNull())
    FPng.Pixels = WithAlpha(FPng.Pixels, false);
}

QRgb TPngGraphic::TransparentColor() const {
  // Reduced to 8 bits as the pixels are (16 bits rounded); a value beyond the
  // depth keeps its low bits, as libpng applies it.
  const int depth = FPng.Header.BitDepth;
  // At depth 16, 32896/257 rounds to 128. At depth 4, the value 0x13 is masked to 3, and 3*255/15
  // gives 51.
  auto level = [depth](quint16 value) {
    if (depth == 16)
      return int(std::lround(value / 257.0));
    const int largest = (1 << depth) - 1;
    return (value & largest) * 255 / largest;
  };
  // A grey file's key is one sample, stored in TransparentRed.
  if (FPng.Header.ColorType == pctGray)
    return qRgb(level(FPng.TransparentRed), level(FPng.TransparentRed), level(FPng.TransparentRed));
  return qRgb(level(FPng.TransparentRed), level(FPng.TransparentGreen), level(FPng.TransparentBlue));
}

void TPngGraphic::TakeBitmap(const TBitmap &bitmap) {
  // PictureOf builds the header from the bitmap; interlace and pHYs are no bitmap properties, so
  // they are copied back from the old header.
  const TPngHeader kept = FPng.Header;
  FPng = TVellPngCodec::PictureOf(bitmap.Image());
  // Without this the save would take the decoded pixels and not the bitmap's.
  FPng.Pixels = QImage();
  FPng.Header.Interlaced = kept.Interlaced;
  FPng.Header.HasPhys = kept.HasPhys;
  FPng.Header.PhysUnit = kept.PhysUnit;
  FPng.Header.PhysX = kept.PhysX;
  FPng.Header.PhysY = kept.PhysY;
  SetPixels(bitmap, ImageFormat());
}

// Adds an empty pHYs chunk (0 by 0, metres) when there is none; FPng is mutable, so the const
// getters can call this.
void TPngGraphic::EnsurePhys() const {
  if (FPng.Header.HasPhys)
    return;
  FPng.Header.HasPhys = true;
  FPng.Header.PhysX = FPng.Header.PhysY = 0;
  FPng.Header.PhysUnit = kUnitMetre;
}

quint16 TPngGraphic::XDotsPerInch() const {
  EnsurePhys();
  // Forces metres even when the chunk had another unit, so the stored values are then read and
  // saved as dots per metre.
  FPng.Header.PhysUnit = kUnitMetre;
  return WholeDpiFromDotsPerMetre(FPng.Header.PhysX);
}

quint16 TPngGraphic::YDotsPerInch() const {
  EnsurePhys();
  FPng.Header.PhysUnit = kUnitMetre;
  return WholeDpiFromDotsPerMetre(FPng.Header.PhysY);
}

// Stores whole dots per inch as dots per metre in a chunk that is created on demand.
void TPngGraphic::SetXDotsPerInch(quint16 value) {
  EnsurePhys();
  FPng.Header.PhysUnit = kUnitMetre;
  FPng.Header.PhysX = DotsPerMetreFromWholeDpi(value);
}

void TPngGraphic::SetYDotsPerInch(quint16 value) {
  EnsurePhys();
  FPng.Header.PhysUnit = kUnitMetre;
  FPng.Header.PhysY = DotsPerMetreFromWholeDpi(value);
}

TImageFormatEnum TPngGraphic::ImageFormat() const {
  // Palette pictures count as true colour, like RGB.
  return ColorType() == pctGray || ColorType() == pctGrayAlpha ? ifeGray256 : ifeTrueColor;
}

std::unique_ptr<TCanvas> TPngGraphic::Surface() {
  // Drawing would make the decoded copy stale; without it, SavedPixels and ArgbPixels take the
  // bitmap.
  FPng.Pixels = QImage(); // what is drawn is in the bitmap only
  return TRasterCodecPicture::Surface();
}

void TPngGraphic::NewImage(int width, int height, TImageFormatEnum format) {
  // Formats ordered before ifeColor16 give an 8-bit grey picture, all others 8-bit RGB.
  const bool grey = format < ifeColor16;
  TRasterCodecPicture::NewImage(width, height, grey ? ifeGray256 : ifeTrueColor);
  FPng.Pixels = QImage();
  FPng.HasTransparentColor = false;
  FPng.Header.Width = quint32(width);
  FPng.Header.Height = quint32(height);
  FPng.Header.BitDepth = 8;
  // Called last, so the colour type is set with the depth already at 8.
  SetColorType(grey ? pctGray : pctRgb);
}

void TPngGraphic::CopyFrom(const TCodecPicture &source) {
  TRasterCodecPicture::CopyFrom(source);
  // The reference dynamic_cast throws std::bad_cast when the source is no TPngGraphic.
  const auto &png = dynamic_cast<const TPngGraphic &>(source);
  // The decoded pixels, header and zlib level are copied as well.
  FPng = png.FPng;
  Level = png.Level;
}

void TPngGraphic::Clear() {
  TRasterCodecPicture::Clear();
  FPng.Pixels = QImage();
}

// Decodes into a local picture; FPng is replaced only after the Decode call.
void TPngGraphic::LoadFromStream(QIODevice &stream) {
  TPngPicture picture;
  QString error;
  if (!TVellPngCodec::Decode(stream, picture, error))
    Fail(error);
  FPng = std::move(picture);
  SetPixels(BitmapOf(FPng.Pixels), ImageFormat());
}

QImage TPngGraphic::ArgbPixels() const {
  // Decoded pixels with an alpha channel come first, since they carry the alpha libpng applied at
  // the file's own depth.
  if (!FPng.Pixels.isNull() && FPng.Pixels.hasAlphaChannel())
    return FPng.Pixels.convertToFormat(QImage::Format_ARGB32);
  const QImage pixels = Pixels().Image();
  // The bitmap is taken once it has been drawn on: keyed with the transparent colour if there is
  // one, else opaque.
  return HasTransparentColor() ? KeyedAlpha(pixels, TransparentColor())
                               : pixels.convertToFormat(QImage::Format_ARGB32);
}

QImage TPngGraphic::SavedPixels() const {
  return FPng.Pixels.isNull() ? Pixels().Image() : FPng.Pixels;
}

void TPngGraphic::SaveToStream(QIODevice &stream) const {
  // A copy, so the const save can change the header to fit the pixels.
  TPngPicture picture = FPng;
  picture.Pixels = SavedPixels();
  // After drawing, a palette picture's pixels are no longer indexed; the header becomes RGB (with
  // alpha if the pixels have it) at depth 8 to match.
  if (picture.Header.ColorType == pctPalette && picture.Pixels.format() != QImage::Format_Indexed8 &&
      picture.Pixels.format() != QImage::Format_Mono) {
    picture.Header.ColorType = picture.Pixels.hasAlphaChannel() ? pctRgbAlpha : pctRgb;
    picture.Header.BitDepth = 8;
  }
  QString error;
  // The zlib level and the interlace flag go to the encoder as its options.
  if (!TVellPngCodec::Encode(picture, {Level, FPng.Header.Interlaced}, stream, error))
    Fail(error);
}

void TPngGraphic::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  TPngHeader header;
  QString error;
  // Only the header is read; the resolutions in info are not set.
  if (!TVellPngCodec::ReadHeader(stream, header, error))
    Fail(error);
  info.Width = qint32(header.Width);
  info.Height = qint32(header.Height);
  info.BitsPerPixel = BitsPerPixel(header);
}

// Publishes the three getter and setter pairs as the properties CompressionLevel, InterlaceMethod
// and NeedSaveAlpha.
VELL_IMPLEMENT_CLASS(
    TPngFormat, TCodecPicFormat,
    TProp::Accessor("CompressionLevel", &TPngFormat::GetCompressionLevel, &TPngFormat::SetCompressionLevel),
    TProp::Accessor("InterlaceMethod", &TPngFormat::GetInterlaceMethod, &TPngFormat::SetInterlaceMethod),
    TProp::Accessor("NeedSaveAlpha", &TPngFormat::GetNeedSaveAlpha, &TPngFormat::SetNeedSaveAlpha))

TPngFormat::TPngFormat() : TCodecPicFormat(std::make_unique<TPngGraphic>()) {}

void TPngFormat::LoadFromStream(QIODevice &stream) {
  // Decoding always starts at byte 0, whatever the stream's position.
  stream.seek(0);
  Png().LoadFromStream(stream);
  const TPngHeader &header = Png().Header();
  // A chunk in any other unit gives 0 for both resolutions.
  const bool metres = header.HasPhys && header.PhysUnit == kUnitMetre;
  const quint32 x = metres ? header.PhysX : 0, y = metres ? header.PhysY : 0;
  // Writing the values back through the setters also stores them in the picture, in metres.
  SetXDotsPerInch(WholeDpiFromDotsPerMetre(x));
  SetYDotsPerInch(WholeDpiFromDotsPerMetre(y));
}

void TPngFormat::NewImage(int width, int height, TImageFormatEnum format) {
  // Read before Png().NewImage, which resets the colour type to one without alpha.
  const bool alpha = GetNeedSaveAlpha();
  Png().NewImage(width, height, format);
  // Formats beyond ifeTrueColor skip the alpha step.
  if (format > ifeTrueColor)
    return;
  if (alpha)
    Png().AddAlpha();
  else
    Png().RemoveTransparency();
}

void TPngFormat::AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) {
  // Cleared first, so an empty bitmap leaves an empty picture.
  Png().Clear();
  if (bitmap.Empty())
    return;
  // The attributes are checked before the picture is replaced.
  if (attr)
    CheckAttrClass(*attr);
  Png().TakeBitmap(bitmap);
  ApplyAttr(attr);
}

// The bitmap path runs first, so the attributes decide the colour type. If that type has alpha,
// the container's alpha is copied onto a 32-bit copy that is taken again. TakeBitmap rebuilds the
// header, so the attributes are applied once more.
void TPngFormat::AssignFromBitmapEx(const TVellBitmapEx &bitmapEx, const TVellPicAttr *attr) {
  Png().Clear();
  if (bitmapEx.IsEmpty())
    return;
  TBitmap pixels;
  bitmapEx.AssignToBitmap(pixels); // 32 bits, the container's alpha included
  AssignFromBitmap(pixels, attr);
  ApplyAttr(attr);
  if (!GetNeedSaveAlpha())
    return;
  TBitmap withAlpha = Png().Pixels();
  withAlpha.SetPixelDepth(32);
  bitmapEx.CopyAlphaTo(withAlpha);
  Png().TakeBitmap(withAlpha);
  ApplyAttr(attr);
}

void TPngFormat::AssignToBitmap(TBitmap &bitmap) const {
  bitmap.Clear();
  if (Png().Empty())
    return;
  // A transparent-colour picture is returned at its own depth with the alpha dropped and the key
  // set, not drawn onto 24 bits.
  if (Png().HasTransparentColor()) {
    // The transparent pixels keep their colour, which the key then names.
    bitmap.SetImage(WithAlpha(Png().ArgbPixels(), false));
    bitmap.Transparent = true;
    bitmap.TransparentColor = Png().TransparentColor();
    return;
  }
  // Every other picture is drawn onto a new 24-bit bitmap, so alpha is lost.
  bitmap.SetPixelDepth(24);
  bitmap.SetSize(Png().Width(), Png().Height());
  TBitmapCanvas(bitmap).Draw(0, 0, Png());
}

void TPngFormat::AssignToBitmapEx(TVellBitmapEx &bitmapEx) {
  bitmapEx.Clear();
  if (Png().Empty())
    return;
  bitmapEx.SetSize(Png().Width(), Png().Height());
  bitmapEx.Paint([this](TCanvas &canvas) { canvas.Draw(0, 0, Png()); });
  // Alpha is taken only from types 4 and 6 or from a transparent colour; an opaque picture keeps
  // the container's default.
  if (Png().ColorType() & kAlphaBit || Png().HasTransparentColor())
    bitmapEx.TakeAlpha(Png().ArgbPixels());
}

TPngCompressionLevelEnum TPngFormat::GetCompressionLevel() const {
  // Levels 0 to 3 read as low, 4 to 6 as medium and 7 to 9 as high, so the default 6 reads as
  // medium.
  const int level = Png().Level;
  return level <= 3 ? pceLow : level <= 6 ? pceMedium : pceHigh;
}

void TPngFormat::SetCompressionLevel(TPngCompressionLevelEnum value) {
  // Each enum value stores one fixed level, so a level set to medium reads back as 5.
  static constexpr int levels[] = {0, 5, 9};
  // Values above pceHigh leave the level unchanged.
  if (value <= pceHigh)
    Png().Level = levels[value];
}

bool TPngFormat::GetNeedSaveAlpha() const {
  // Only colour types 4 and 6 count, so a palette picture with transparency reads false.
  return Png().ColorType() == pctGrayAlpha || Png().ColorType() == pctRgbAlpha;
}

void TPngFormat::SetNeedSaveAlpha(bool value) {
  if (value)
    Png().AddAlpha();
  else
    Png().RemoveTransparency();
}
