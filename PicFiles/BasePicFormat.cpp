/*
 * Gives the abstract picture format its shared behaviour. Each format-specific operation throws
 * EAbstractError in the base. Assign, GetEmpty, file load and save, the conversions to bitmaps and
 * ARGB images, and FillAttr are built on the virtual operations GetWidth, GetHeight, Draw,
 * LoadFromStream and SaveToStream. Loading a file opens it with OpenPictureFile and passes the
 * stream to LoadFromStream; saving passes SaveToStream to an atomic file writer. Format classes go
 * into a registry singleton through RegisterPicFormat.
 */
#include "PicFiles/BasePicFormat.h"

#include "PicFiles/CodecRaster.h"
#include "PicFiles/VellBitmapEx.h"

#include <QFile>

// Publishes the size and image format as read-only properties, and the two resolutions with both a
// getter and a setter.
VELL_IMPLEMENT_CLASS(TBasePicFormat, TPersistent, TProp::Getter("Empty", &TBasePicFormat::GetEmpty),
                     TProp::Getter("Height", &TBasePicFormat::GetHeight),
                     TProp::Getter("ImageFormat", &TBasePicFormat::GetImageFormat),
                     TProp::Getter("Width", &TBasePicFormat::GetWidth),
                     TProp::Accessor("XDotsPerInch", &TBasePicFormat::GetXDotsPerInch,
                                     &TBasePicFormat::SetXDotsPerInch),
                     TProp::Accessor("YDotsPerInch", &TBasePicFormat::GetYDotsPerInch,
                                     &TBasePicFormat::SetYDotsPerInch))

namespace {
// [[noreturn]] lets the abstract getters below end without a return statement.
[[noreturn]] void AbstractError() {
  throw EAbstractError(QStringLiteral("Abstract Error"));
}
} // namespace

void TBasePicFormat::Assign(const TPersistent *source) {
  // The first cast that matches picks the path, so a format source is handled as a format before
  // the container and bitmap tests are tried.
  if (!source)
    NewImage(0, 0, ifeTrueColor);
  else if (const auto *format = dynamic_cast<const TBasePicFormat *>(source))
    AssignFromFormat(format, nullptr);
  else if (const auto *bitmapEx = dynamic_cast<const TVellBitmapEx *>(source))
    AssignFromBitmapEx(*bitmapEx, nullptr);
  else if (const auto *bitmap = dynamic_cast<const TBitmap *>(source))
    AssignFromBitmap(*bitmap, nullptr);
  else
    TPersistent::Assign(source);
}

bool TBasePicFormat::GetEmpty() const {
  return GetWidth() == 0 || GetHeight() == 0;
}

qint32 TBasePicFormat::GetHeight() const {
  AbstractError();
}
TImageFormatEnum TBasePicFormat::GetImageFormat() const {
  AbstractError();
}
qint32 TBasePicFormat::GetWidth() const {
  AbstractError();
}
quint16 TBasePicFormat::GetXDotsPerInch() const {
  AbstractError();
}
quint16 TBasePicFormat::GetYDotsPerInch() const {
  AbstractError();
}
void TBasePicFormat::SetXDotsPerInch(quint16) {
  AbstractError();
}
void TBasePicFormat::SetYDotsPerInch(quint16) {
  AbstractError();
}
bool TBasePicFormat::IsFeatureSupported() const {
  AbstractError();
}
bool TBasePicFormat::CanLoadFromStream(QIODevice &) const {
  AbstractError();
}
void TBasePicFormat::Draw(TCanvas &, int, int) const {
  AbstractError();
}
void TBasePicFormat::AssignFromBitmap(const TBitmap &, const TVellPicAttr *) {
  AbstractError();
}
void TBasePicFormat::AssignFromBitmapEx(const TVellBitmapEx &, const TVellPicAttr *) {
  AbstractError();
}
void TBasePicFormat::AssignFromGraphic(const TGraphic &, const TVellPicAttr *) {
  AbstractError();
}
void TBasePicFormat::AssignFromFormat(const TBasePicFormat *, const TVellPicAttr *) {
  VELL_ASSERT(false);
}
const TMetaClass &TBasePicFormat::GetAttrClass() const {
  AbstractError();
}
void TBasePicFormat::LoadFromStream(QIODevice &) {
  AbstractError();
}
void TBasePicFormat::NewImage(int, int, TImageFormatEnum) {
  AbstractError();
}
void TBasePicFormat::SaveToStream(QIODevice &) {
  AbstractError();
}
void TBasePicFormat::StretchDraw(TCanvas &, const QRect &, bool) const {
  AbstractError();
}

void TBasePicFormat::LoadFromFile(const QString &fileName) {
  QFile file(fileName);
  OpenPictureFile(file);
  // The QFile closes when it leaves scope, also when LoadFromStream throws.
  LoadFromStream(file);
}

bool KeepingPosition(QIODevice &stream, const std::function<bool()> &test) {
  const qint64 position = stream.pos();
  const bool accepted = test();
  // The position is restored whatever test read, whether it accepted the stream or not.
  stream.seek(position);
  return accepted;
}

void OpenPictureFile(QFile &file) {
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
}

void TBasePicFormat::SaveToFile(const QString &fileName) {
  // The writer calls back with its own stream, and this format's SaveToStream writes into it.
  SaveFileAtomically(fileName, [this](QIODevice *stream) { SaveToStream(*stream); });
}

void TBasePicFormat::ReadInfo(QIODevice &, TPicInfo &info) {
  // Operations is replaced whole; the size, depth and resolutions keep what the caller put there.
  info.Operations = {poLoad, poSave};
}

void TBasePicFormat::AssignToBitmap(TBitmap &bitmap) const {
  // The size is set before the canvas is made, so the drawing lands on the resized bitmap.
  bitmap.SetSize(GetWidth(), GetHeight());
  TBitmapCanvas canvas(bitmap);
  Draw(canvas, 0, 0);
}

void TBasePicFormat::AssignToBitmapEx(TVellBitmapEx &bitmapEx) {
  bitmapEx.SetSize(GetWidth(), GetHeight());
  // Every pixel is made fully opaque before the picture is drawn over it.
  bitmapEx.SetAlpha(255, false);
  bitmapEx.Paint([this](TCanvas &canvas) { Draw(canvas, 0, 0); });
}

QImage TBasePicFormat::ArgbPixels() const {
  // An empty picture returns before the size check, so a 0 by N picture never raises.
  if (GetEmpty())
    return {};
  // The size is checked before the 32-bit bitmap is allocated.
  CheckPictureSize(GetWidth(), GetHeight(), "Picture");
  TBitmap pixels(GetWidth(), GetHeight(), 32); // transparent black
  {
    TBitmapCanvas canvas(pixels);
    Draw(canvas, 0, 0);
  }
  return pixels.Image().convertToFormat(QImage::Format_ARGB32);
}

void TBasePicFormat::FillAttr(TVellPicAttr &attr) const {
  // Only the two resolutions and the image format are filled; format options are left to
  // overrides.
  attr.XDotsPerInch = GetXDotsPerInch();
  attr.YDotsPerInch = GetYDotsPerInch();
  attr.ImageFormat = GetImageFormat();
}

void TBasePicFormat::CheckAttrClass(const TVellPicAttr &attr) const {
  VELL_ASSERT(attr.InheritsFrom(GetAttrClass()));
}

TImageFormatEnum TBasePicFormat::PixelFormatToImageFormat(int pixelDepth) {
  // Depths not listed here, such as 2, 16, 24 or 32, give true colour.
  switch (pixelDepth) {
  case 1:
    return ifeBlackWhite;
  case 4:
    return ifeColor16;
  case 8:
    return ifeColor256;
  default:
    return ifeTrueColor;
  }
}

TPicFormatClassList &PicFormatClassList() {
  // Instance() returns the one list shared by every caller, and RegisterPicFormat appends to it.
  return TPicFormatClassList::Instance();
}

void RegisterPicFormat(const TMetaClass &formatClass) {
  PicFormatClassList().Register(formatClass);
}
