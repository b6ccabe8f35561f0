/*
 * Presents PSD as a load-only format. Every assign, new-image and save call fails an assertion,
 * loading goes straight to the TPsdGraphic picture, and ReadInfo reports loading as the only
 * operation.
 */
#include "PicFiles/PsdFormat.h"

#include "PicFiles/PsdCodec.h"

VELL_IMPLEMENT_CLASS(TPsdFormat, TCodecPicFormat)

TPsdFormat::TPsdFormat() : TCodecPicFormat(std::make_unique<TPsdGraphic>()) {}

const TMetaClass &TPsdFormat::GetAttrClass() const {
  return TPSDAttr::StaticClass();
}

void TPsdFormat::AssignFromBitmap(const TBitmap &, const TVellPicAttr *) {
  VELL_ASSERT(false);
}

void TPsdFormat::AssignFromBitmapEx(const TVellBitmapEx &, const TVellPicAttr *) {
  VELL_ASSERT(false);
}

void TPsdFormat::AssignFromGraphic(const TGraphic &, const TVellPicAttr *) {
  VELL_ASSERT(false);
}

void TPsdFormat::AssignFromFormat(const TBasePicFormat *, const TVellPicAttr *) {
  VELL_ASSERT(false);
}

void TPsdFormat::NewImage(int, int, TImageFormatEnum) {
  VELL_ASSERT(false);
}

void TPsdFormat::SaveToStream(QIODevice &) {
  VELL_ASSERT(false);
}

void TPsdFormat::LoadFromStream(QIODevice &stream) {
  Picture().LoadFromStream(stream);
}

void TPsdFormat::ReadInfo(QIODevice &stream, TPicInfo &info) {
  // The base reads size and depth; the operations it set are then replaced by load alone.
  TCodecPicFormat::ReadInfo(stream, info);
  info.Operations = TPicOperations{poLoad};
}
