/*
 * Implements the picture-attribute classes. Each class registers its persisted fields with the
 * class system, gives a default file extension and an open/save filter, and says which picture
 * operations it supports. The base class throws for the extension and the filter, so every
 * concrete class overrides both. RegisterPicAttrClasses then adds each concrete class to the
 * shared class list.
 */
#include "PicFiles/VellPicAttrs.h"

#include "imaging/VellColorQuantizer.h"

// Each dither kernel must have the same integer value as the dither mode of matching name, because
// DitherKernelOf converts between them by value alone. If either enum is reordered, compilation
// stops here.
static_assert(int(TDitherKernel::Nearest) == dmeNearest && int(TDitherKernel::FloydSteinberg) == dmeFloydSteinberg &&
              int(TDitherKernel::Stucki) == dmeStucki && int(TDitherKernel::Sierra) == dmeSierra &&
              int(TDitherKernel::JarvisJudiceNinke) == dmeJaJuNI &&
              int(TDitherKernel::StevensonArce) == dmeSteveArche && int(TDitherKernel::Burkes) == dmeBurkes);

// The cast relies on the asserts above. A mode value not listed there is converted unchecked.
TDitherKernel DitherKernelOf(TDitherModeEnum mode) {
  return TDitherKernel(mode);
}

// The base class persists Hint, ImageFormat and both resolutions under these names. Each subclass
// below adds its own fields in the same way.
VELL_IMPLEMENT_CLASS(TVellPicAttr, TXMLPersistent, TProp::Field("Hint", &TVellPicAttr::Hint),
                     TProp::Field("ImageFormat", &TVellPicAttr::ImageFormat),
                     TProp::Field("XDotsPerInch", &TVellPicAttr::XDotsPerInch),
                     TProp::Field("YDotsPerInch", &TVellPicAttr::YDotsPerInch))

QString TVellPicAttr::GetDefaultExt() const {
  // A class that does not override this fails at run time with EAbstractError.
  throw EAbstractError(QStringLiteral("Abstract Error"));
}

QString TVellPicAttr::GetFilter() const {
  throw EAbstractError(QStringLiteral("Abstract Error"));
}

// By default every operation is supported; of the classes here, only TPSDAttr narrows this.
bool TVellPicAttr::Supports(TPicOperation) const {
  return true;
}

// Extension and filter of an attribute class whose extension is fixed.
#define VELL_PIC_ATTR_TEXTS(Class, ext, filter)                                                              \
  QString Class::GetDefaultExt() const {                                                                     \
    return QStringLiteral(ext);                                                                              \
  }                                                                                                          \
  QString Class::GetFilter() const {                                                                         \
    return QStringLiteral(filter);                                                                           \
  }

// Each filter gives a description, then '|', then its patterns separated by ';'.
VELL_IMPLEMENT_CLASS(TBmpAttr, TVellPicAttr, TProp::Field("DitherMode", &TBmpAttr::DitherMode))
VELL_PIC_ATTR_TEXTS(TBmpAttr, ".bmp", "Windows Bitmap Files(*.bmp)|*.bmp")

VELL_IMPLEMENT_CLASS(TJpgAttr, TVellPicAttr,
                     TProp::Field("OptimizedHuffmanCodes", &TJpgAttr::OptimizedHuffmanCodes),
                     TProp::Field("SaveProgressive", &TJpgAttr::SaveProgressive),
                     TProp::Field("SaveQuality", &TJpgAttr::SaveQuality))
VELL_PIC_ATTR_TEXTS(TJpgAttr, ".jpg", "JPEG Files(*.jpeg;*.jpg;*.exif)|*.jpeg;*.jpg;*.exif")

VELL_IMPLEMENT_CLASS(TGifAttr, TVellPicAttr, TProp::Field("Compression", &TGifAttr::Compression),
                     TProp::Field("DitherMode", &TGifAttr::DitherMode))
VELL_PIC_ATTR_TEXTS(TGifAttr, ".gif", "GIF Files(*.gif)|*.gif")

VELL_IMPLEMENT_CLASS(TWmfAttr, TVellPicAttr, TProp::Field("Enhanced", &TWmfAttr::Enhanced))
QString TWmfAttr::GetDefaultExt() const {
  // The Enhanced field chooses the extension, while the filter below covers both forms.
  return Enhanced ? QStringLiteral(".emf") : QStringLiteral(".wmf");
}
QString TWmfAttr::GetFilter() const {
  return QStringLiteral("Windows Metafiles(*.emf;*.wmf)|*.emf;*.wmf");
}

VELL_IMPLEMENT_CLASS(TPpmAttr, TVellPicAttr, TProp::Field("Mode", &TPpmAttr::Mode))
QString TPpmAttr::GetDefaultExt() const {
  // Chooses the extension from ImageFormat: black and white gives .pbm, 16 or 256 grays give .pgm,
  // and any other format gives .ppm.
  switch (ImageFormat) {
  case ifeBlackWhite:
    return QStringLiteral(".pbm");
  case ifeGray16:
  case ifeGray256:
    return QStringLiteral(".pgm");
  default:
    return QStringLiteral(".ppm");
  }
}
QString TPpmAttr::GetFilter() const {
  return QStringLiteral("Portable Files(*.ppm;*.pgm;*.pbm)|*.ppm;*.pgm;*.pbm");
}

VELL_IMPLEMENT_CLASS(TTiffAttr, TVellPicAttr, TProp::Field("Compression", &TTiffAttr::Compression),
                     TProp::Field("JpegQuality", &TTiffAttr::JpegQuality))
VELL_PIC_ATTR_TEXTS(TTiffAttr, ".tif", "TIFF Files(*.tif;*.tiff;*.xif)|*.tif;*.tiff;*.xif")

VELL_IMPLEMENT_CLASS(TTgaAttr, TVellPicAttr)
VELL_PIC_ATTR_TEXTS(TTgaAttr, ".tga", "Truevision Files(*.tga;*.vst;*.afi)|*.tga;*.vst;*.afi")

VELL_IMPLEMENT_CLASS(TPcxAttr, TVellPicAttr)
VELL_PIC_ATTR_TEXTS(TPcxAttr, ".pcx", "ZSoft PC Paintbrus Files(*.pcx;*.pcc)|*.pcx;*.pcc")

VELL_IMPLEMENT_CLASS(TDcxAttr, TVellPicAttr)
VELL_PIC_ATTR_TEXTS(TDcxAttr, ".dcx", "DCX Files(*.dcx)|*.dcx")

VELL_IMPLEMENT_CLASS(TPSDAttr, TVellPicAttr)
VELL_PIC_ATTR_TEXTS(TPSDAttr, ".psd", "Photoshop Files(*.psd)|*.psd")
bool TPSDAttr::Supports(TPicOperation operation) const {
  // Photoshop files can only be loaded; every other operation reports false.
  return operation == poLoad;
}

VELL_IMPLEMENT_CLASS(TPngAttr, TVellPicAttr,
                     TProp::Field("CompressionLevel", &TPngAttr::CompressionLevel),
                     TProp::Field("InterlaceMethod", &TPngAttr::InterlaceMethod),
                     TProp::Field("NeedSaveAlpha", &TPngAttr::NeedSaveAlpha))
VELL_PIC_ATTR_TEXTS(TPngAttr, ".png", "Portable Network Graphic Files(*.png)|*.png")

TVellPicAttrClassList &PicAttrClassList() {
  // All registration goes into this single shared list.
  return TVellPicAttrClassList::Instance();
}

// Classes outside the built-in set can be added through this function as well.
void RegisterPicAttr(const TMetaClass &attrClass) {
  PicAttrClassList().Register(attrClass);
}

// Registers the eleven built-in attribute classes in the order listed.
void RegisterPicAttrClasses() {
  for (const TMetaClass *attrClass :
       {&TJpgAttr::StaticClass(), &TBmpAttr::StaticClass(), &TGifAttr::StaticClass(), &TPngAttr::StaticClass(),
        &TWmfAttr::StaticClass(), &TTiffAttr::StaticClass(), &TPpmAttr::StaticClass(), &TTgaAttr::StaticClass(),
        &TPcxAttr::StaticClass(), &TDcxAttr::StaticClass(), &TPSDAttr::StaticClass()})
    RegisterPicAttr(*attrClass);
}
