/*
 * Wraps the TGA codec picture as a format class, reporting TGA attributes and narrowing requested
 * image formats to 256 grey levels, 256 colours or true colour.
 */
#include "PicFiles/TgaFormat.h"

#include "PicFiles/TgaCodec.h"

VELL_IMPLEMENT_CLASS(TTgaFormat, TCodecPicFormat)

TTgaFormat::TTgaFormat() : TCodecPicFormat(std::make_unique<TTgaGraphic>()) {}

const TMetaClass &TTgaFormat::GetAttrClass() const {
  return TTgaAttr::StaticClass();
}

void TTgaFormat::NewImage(int width, int height, TImageFormatEnum format) {
  const TImageFormatEnum mapped = format < ifeColor16 ? ifeGray256 : format == ifeTrueColor ? ifeTrueColor : ifeColor256;
  TCodecPicFormat::NewImage(width, height, mapped);
}
