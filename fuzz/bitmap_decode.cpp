// Decodes arbitrary bytes from a buffer into TVellBitmaps (every codec of the
// imaging service, chosen by signature; up to three pages of a multi-page
// file, read through one reader, the first also reduced for a preview whose
// size the last byte picks) and, when that succeeds, does what the batch
// run does with them: writes the pages as loaded and drawn scaled onto small
// 24-bit pages into one TIFF each, in memory. Decoding failures are expected;
// crashes, hangs, leaks and sanitizer reports are findings.
#include "fuzz/FuzzImagingStart.h"
#include "fuzz/FuzzPixelLimit.h"
#include "imaging/VellImageCodecs.h"

#include <QBuffer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void ConvertLikeTheBatchRun(std::vector<std::unique_ptr<TVellBitmap>> &pages, const CLSID &tiff) {
  QBuffer unchanged, fitted;
  unchanged.open(QIODevice::ReadWrite);
  fitted.open(QIODevice::ReadWrite);
  TVellPageWriter asLoaded(&unchanged, tiff), onPages(&fitted, tiff);
  for (auto &image : pages) {
    (void)image->GetPixelFormat();
    asLoaded.AddImage(image.get());
    onPages.AddFittedPage(image.get(), 64, 90, Rect{3, 5, 58, 80}, image->GetHorizontalResolution(),
                          image->GetVerticalResolution());
  }
  asLoaded.Commit();
  onPages.Commit();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  StartImagingFuzzer(argc, argv);
  LimitPixelsForFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static CLSID tiff;
  static const bool haveEncoder = GetEncoderClsid(QStringLiteral("image/tiff"), tiff) >= 0;
  TFuzzSource source(data, size);
  TVellImageReader &reader = source.Reader;
  if (reader.GetLastStatus() != Ok)
    return 0;
  const quint32 pageCount = reader.GetPageCount();
  std::vector<std::unique_ptr<TVellBitmap>> pages;
  for (quint32 page = 0; page < std::min(pageCount, 3u); ++page) {
    auto image = std::make_unique<TVellBitmap>(reader, page);
    if (image->GetLastStatus() == Ok)
      pages.push_back(std::move(image));
  }
  if (pageCount > 0 && size > 0) {
    TRaster preview;
    reader.DecodeReduced(0, 1 + data[size - 1] % 128, preview);
  }
  if (!pages.empty() && haveEncoder)
    ConvertLikeTheBatchRun(pages, tiff);
  return 0;
}
