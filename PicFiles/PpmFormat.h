// Portable bitmaps, graymaps and pixmaps through the PPM codec picture, in
// text or binary form (Mode).
#pragma once

#include "PicFiles/CodecPicFormat.h"

class TPpmGraphic;

class TPpmFormat : public TCodecPicFormat {
  VELL_CLASS(TPpmFormat, TCodecPicFormat)
public:
  TPpmFormat();
  const TMetaClass &GetAttrClass() const override;

  TPpmModeEnum GetMode() const;
  void SetMode(TPpmModeEnum mode);

  // The picture is replaced even by an empty bitmap.
  void AssignFromBitmap(const TBitmap &bitmap, const TVellPicAttr *attr) override;
protected:
  // A graphic that is no bitmap always becomes true colour.
  TImageFormatEnum DrawingFormat(const TVellPicAttr *) const override { return ifeTrueColor; }

private:
  TPpmGraphic &Ppm() const;
};
