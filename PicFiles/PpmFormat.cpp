/*
 * Connects the PPM codec picture to the format layer, publishes its Mode as the property "Mode",
 * and fills it from a bitmap by drawing onto a new image.
 */
#include "PicFiles/PpmFormat.h"

#include "PicFiles/EnPpmGr.h"

VELL_IMPLEMENT_CLASS(TPpmFormat, TCodecPicFormat, TProp::Accessor("Mode", &TPpmFormat::GetMode, &TPpmFormat::SetMode))

TPpmFormat::TPpmFormat() : TCodecPicFormat(std::make_unique<TPpmGraphic>()) {}

const TMetaClass &TPpmFormat::GetAttrClass() const {
  return TPpmAttr::StaticClass();
}

TPpmGraphic &TPpmFormat::Ppm() const {
  return static_cast<TPpmGraphic &>(Picture());
}

TPpmModeEnum TPpmFormat::GetMode() const {
  return Ppm().Mode;
}

void TPpmFormat::SetMode(TPpmModeEnum mode) {
  Ppm().Mode = mode;
}

void TPpmFormat::AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) {
  // WantedFormat takes the format from the attributes, else the one matching the bitmap's depth.
  NewImage(bitmap.Width(), bitmap.Height(), WantedFormat(attr, PixelFormatToImageFormat(bitmap.PixelDepth())));
  Picture().Surface()->Draw(0, 0, bitmap);
  ApplyAttr(attr);
}
