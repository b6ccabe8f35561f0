/*
 * Carries each picture-format operation over to the owned codec picture: size, image format and
 * resolutions are read from and set on it, drawing and stream work are passed to it, and each
 * assignment rebuilds it with NewImage before drawing the source on its surface. Options move by
 * property name between an attribute object and a format through the helpers in the anonymous
 * namespace, which ApplyAttr, FillAttr and AssignFromFormat share. In each assignment path,
 * resolutions and options are set after the pixels are in place.
 */
#include "PicFiles/CodecPicFormat.h"

#include "PicFiles/VellBitmapEx.h"

#include <algorithm>

VELL_IMPLEMENT_CLASS(TCodecPicFormat, TBasePicFormat)

namespace {

// The declared property of an object's class with that name, letter case
// ignored (the WMF format calls its Enhanced option EnHanced).
const TPropInfo &PropertyNamed(const TObject &object, const QString &name) {
  const TPropList &properties = object.PropList();
  // A linear search where the first match wins, so of two names that differ only in letter case
  // the earlier one is returned.
  const auto found = std::find_if(properties.begin(), properties.end(), [&name](const TPropInfo *property) {
    return ComparePropNames(property->Name, name) == 0;
  });
  // Every option name is expected to exist on both objects; this assertion is the only check made.
  VELL_ASSERT(found != properties.end());
  return **found;
}

// The properties the attribute class adds to those of every attribute object.
TPropList OptionsOf(const TMetaClass &attrClass) {
  TPropList options;
  // A name the base attribute class also declares is left out, even when the attribute class
  // declares it again.
  for (const TPropInfo *property : attrClass.Properties())
    if (!TVellPicAttr::StaticClass().FindProperty(property->Name))
      options.push_back(property);
  return options;
}

void CopyOptionsBetween(const TMetaClass &attrClass, const TObject &source, TObject &target) {
  // The option list is rebuilt on each call, and each value goes through the target's own
  // property, so the target's setter runs on it.
  for (const TPropInfo *option : OptionsOf(attrClass))
    PropertyNamed(target, option->Name).Write(target, PropertyNamed(source, option->Name).Read(source));
}

} // namespace

// Every other member dereferences FPicture without a check, so a null picture is refused here.
TCodecPicFormat::TCodecPicFormat(std::unique_ptr<TCodecPicture> picture) : FPicture(std::move(picture)) {
  VELL_ASSERT(FPicture);
}

qint32 TCodecPicFormat::GetHeight() const {
  return FPicture->Height();
}
TImageFormatEnum TCodecPicFormat::GetImageFormat() const {
  return FPicture->ImageFormat();
}
qint32 TCodecPicFormat::GetWidth() const {
  return FPicture->Width();
}
quint16 TCodecPicFormat::GetXDotsPerInch() const {
  return FPicture->XDotsPerInch();
}
quint16 TCodecPicFormat::GetYDotsPerInch() const {
  return FPicture->YDotsPerInch();
}
void TCodecPicFormat::SetXDotsPerInch(quint16 value) {
  FPicture->SetXDotsPerInch(value);
}
void TCodecPicFormat::SetYDotsPerInch(quint16 value) {
  FPicture->SetYDotsPerInch(value);
}

bool TCodecPicFormat::CanLoadFromStream(QIODevice &stream) const {
  // The test runs from the stream's current position, while LoadFromStream always seeks to 0
  // first.
  return KeepingPosition(stream, [&] { return FPicture->CanLoadFromStream(stream); });
}

void TCodecPicFormat::Draw(TCanvas &canvas, int x, int y) const {
  canvas.Draw(x, y, *FPicture);
}

bool TCodecPicFormat::HasOptions() const {
  return !OptionsOf(GetAttrClass()).isEmpty();
}

void TCodecPicFormat::ApplyOptions(const TVellPicAttr &attr) {
  CopyOptionsBetween(GetAttrClass(), attr, *this);
}

void TCodecPicFormat::FillOptions(TVellPicAttr &attr) const {
  CopyOptionsBetween(GetAttrClass(), *this, attr);
}

void TCodecPicFormat::CopyOptions(const TCodecPicFormat &source) {
  CopyOptionsBetween(GetAttrClass(), source, *this);
}

// A null attr leaves the picture as it was drawn.
void TCodecPicFormat::ApplyAttr(const TVellPicAttr *attr) {
  if (!attr)
    return;
  // The class test runs only when options exist, so a format without options takes resolutions
  // from any attribute object.
  if (HasOptions())
    CheckAttrClass(*attr);
  SetXDotsPerInch(attr->XDotsPerInch);
  SetYDotsPerInch(attr->YDotsPerInch);
  if (HasOptions())
    ApplyOptions(*attr);
}

TImageFormatEnum TCodecPicFormat::WantedFormat(const TVellPicAttr *attr, TImageFormatEnum fallback) {
  return attr ? attr->ImageFormat : fallback;
}

void TCodecPicFormat::AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) {
  FPicture->Clear();
  if (bitmap.Empty())
    return;
  // Without attr the bitmap's pixel depth chooses the image format, so the picture keeps the
  // bitmap's depth; attr's ImageFormat overrides it.
  NewImage(bitmap.Width(), bitmap.Height(), WantedFormat(attr, PixelFormatToImageFormat(bitmap.PixelDepth())));
  FPicture->Surface()->Draw(0, 0, bitmap);
  ApplyAttr(attr);
}

void TCodecPicFormat::AssignFromBitmapEx(const TVellBitmapEx &bitmapEx, const TVellPicAttr *attr) {
  // Without attr the picture is true colour, whatever the source's depth.
  NewImage(bitmapEx.GetWidth(), bitmapEx.GetHeight(), WantedFormat(attr, ifeTrueColor));
  bitmapEx.DrawOn(*FPicture->Surface(), 0, 0);
  ApplyAttr(attr);
}

void TCodecPicFormat::AssignFromGraphic(const TGraphic &graphic, const TVellPicAttr *attr) {
  // The cast also sends subclasses of TBitmap down the bitmap path.
  if (const auto *bitmap = dynamic_cast<const TBitmap *>(&graphic)) {
    AssignFromBitmap(*bitmap, attr);
    return;
  }
  AssignDrawing(graphic, attr);
}

void TCodecPicFormat::AssignDrawing(const TGraphic &graphic, const TVellPicAttr *attr) {
  // DrawingFormat is virtual, so a format class can choose the image format of drawn graphics.
  NewImage(graphic.Width(), graphic.Height(), DrawingFormat(attr));
  FPicture->Surface()->Draw(0, 0, graphic);
  ApplyAttr(attr);
}

TImageFormatEnum TCodecPicFormat::DrawingFormat(const TVellPicAttr *attr) const {
  return WantedFormat(attr, ifeTrueColor);
}

void TCodecPicFormat::AssignFromFormat(const TBasePicFormat *format, const TVellPicAttr *attr) {
  if (!format) {
    FPicture->Clear();
    return;
  }
  if (attr)
    CheckAttrClass(*attr);
  // same is set only when format's class is exactly this one; a subclass or any other format goes
  // through a drawing branch.
  const auto *same =
      &format->ClassType() == &ClassType() ? dynamic_cast<const TCodecPicFormat *>(format) : nullptr;
  // attr decides image format and both resolutions together; without attr each comes from the
  // source format.
  const TImageFormatEnum wanted = attr ? attr->ImageFormat : format->GetImageFormat();
  const quint16 xdpi = attr ? attr->XDotsPerInch : format->GetXDotsPerInch();
  const quint16 ydpi = attr ? attr->YDotsPerInch : format->GetYDotsPerInch();
  // The picture is copied only when the image formats already match: a same-class source in 256
  // colours assigned with an attr asking for true colour is redrawn instead.
  if (same && same->GetImageFormat() == wanted) {
    if (same != this)
      FPicture->CopyFrom(same->Picture());
  } else if (format == this) {
    // The picture is drawn from a copy, as NewImage replaces it.
    TBitmap snapshot;
    AssignToBitmap(snapshot);
    NewImage(snapshot.Width(), snapshot.Height(), wanted);
    FPicture->Surface()->Draw(0, 0, snapshot);
  } else {
    NewImage(format->GetWidth(), format->GetHeight(), wanted);
    format->Draw(*FPicture->Surface(), 0, 0);
  }
  // Set after every branch, so the copied or redrawn picture ends with the chosen resolutions.
  SetXDotsPerInch(xdpi);
  SetYDotsPerInch(ydpi);
  // Options come from attr, else from a same-class source other than this; a source of another
  // class leaves the current options as they are.
  if (attr)
    ApplyOptions(*attr);
  else if (same && same != this)
    CopyOptions(*same);
}

void TCodecPicFormat::LoadFromStream(QIODevice &stream) {
  stream.seek(0);
  FPicture->LoadFromStream(stream);
}

void TCodecPicFormat::NewImage(int width, int height, TImageFormatEnum format) {
  FPicture->NewImage(width, height, format);
}

void TCodecPicFormat::ReadInfo(QIODevice &stream, TPicInfo &info) {
  // The base fills info first; the codec's header reader then adds its fields.
  TBasePicFormat::ReadInfo(stream, info);
  FPicture->ReadHeader(stream, info);
}

void TCodecPicFormat::SaveToStream(QIODevice &stream) {
  FPicture->SaveToStream(stream);
}

void TCodecPicFormat::StretchDraw(TCanvas &canvas, const QRect &rect, bool smooth) const {
  // Only the smooth case takes the halftone path below.
  if (!smooth) {
    canvas.StretchDraw(rect, *FPicture);
    return;
  }
  // From a copy: a surface on the picture itself would write its pixels back
  // (in a palette's nearest colours) and drop what a codec keeps beside them.
  TBitmap pixels;
  FPicture->CopyToBitmap(pixels);
  const TBitmapCanvas source(pixels);
  // The whole bitmap is the source rectangle, stretched to rect.
  HalftoneStretchBlt(canvas, rect.left(), rect.top(), rect.width(), rect.height(), source, 0, 0,
                     pixels.Width(), pixels.Height());
}

void TCodecPicFormat::AssignToBitmap(TBitmap &bitmap) const {
  // Cleared first, so an empty picture yields an empty bitmap rather than its earlier contents.
  bitmap.Clear();
  if (FPicture->Empty())
    return;
  FPicture->CopyToBitmap(bitmap);
}

void TCodecPicFormat::FillAttr(TVellPicAttr &attr) const {
  TBasePicFormat::FillAttr(attr);
  // Options are filled only when attr is of the attribute class or one derived from it; any other
  // attr gets the base fields alone.
  if (attr.InheritsFrom(GetAttrClass()))
    FillOptions(attr);
}
