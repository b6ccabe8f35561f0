/*
 * Starts the imaging service and fills the attribute and format registries at start-up, and frees
 * both registries at shut-down.
 */
#include "PicFiles/PicFilesStartup.h"

#include "PicFiles/BasePicFormat.h"
#include "PicFiles/BmpFormat.h"
#include "PicFiles/DcxFormat.h"
#include "PicFiles/GifFormat.h"
#include "PicFiles/JpgFormat.h"
#include "PicFiles/PcxFormat.h"
#include "PicFiles/PngFormat.h"
#include "PicFiles/PpmFormat.h"
#include "PicFiles/PsdFormat.h"
#include "PicFiles/TgaFormat.h"
#include "PicFiles/TiffFormat.h"
#include "PicFiles/VellPicAttrs.h"
#include "PicFiles/WmfFormat.h"
#include "imaging/VellGDIPOBJ.h"

void PicFilesStartup() {
  VellGdiplusStartup();
  // Attribute classes are registered before the format classes that name them through
  // GetAttrClass.
  RegisterPicAttrClasses();
  // The format classes, in registration order.
  for (const TMetaClass *formatClass :
       {&TBmpFormat::StaticClass(), &TJpgFormat::StaticClass(), &TGifFormat::StaticClass(),
        &TTiffFormat::StaticClass(), &TWmfFormat::StaticClass(), &TTgaFormat::StaticClass(),
        &TPcxFormat::StaticClass(), &TPpmFormat::StaticClass(), &TPsdFormat::StaticClass(),
        &TDcxFormat::StaticClass(), &TPngFormat::StaticClass()})
    RegisterPicFormat(*formatClass);
}

void PicFilesShutdown() {
  // Formats are freed before the attribute classes their GetAttrClass returns.
  TPicFormatClassList::Free();
  TVellPicAttrClassList::Free();
}
