/*
 * Registers the EnHanced property through the metafile's accessors and draws the picture by
 * stretching the metafile into the rectangle.
 */
#include "PicFiles/WmfFormat.h"

VELL_IMPLEMENT_CLASS(TWmfFormat, TCodecPicFormat,
                     TProp::Accessor("EnHanced", &TWmfFormat::GetEnHanced, &TWmfFormat::SetEnHanced))

TWmfFormat::TWmfFormat() : TCodecPicFormat(std::make_unique<TMetafile>()) {}

void TWmfFormat::StretchDraw(TCanvas &canvas, const QRect &rect, bool) const {
  canvas.StretchDraw(rect, Metafile());
}
