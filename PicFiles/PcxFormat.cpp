/*
 * Binds the PCX codec picture to its format class and the PCX attribute class.
 */
#include "PicFiles/PcxFormat.h"

#include "PicFiles/PcxCodec.h"

VELL_IMPLEMENT_CLASS(TPcxFormat, TCodecPicFormat)

TPcxFormat::TPcxFormat() : TCodecPicFormat(std::make_unique<TPcxGraphic>()) {}

const TMetaClass &TPcxFormat::GetAttrClass() const {
  return TPcxAttr::StaticClass();
}
