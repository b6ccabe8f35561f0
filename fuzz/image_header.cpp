// Reads the headers of arbitrary bytes from a buffer through one reader of the
// imaging service (every codec, chosen by signature): the pages in order
// (up to 256, walking a TIFF's directories forward), then the first again. Failures are expected; crashes,
// hangs, leaks and sanitizer reports are findings, and so is a header that contradicts itself.
#include "fuzz/FuzzImagingStart.h"
#include "imaging/VellGDIPAPI.h"

#include <QBuffer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
  if (!condition)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  StartImagingFuzzer(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TFuzzSource source(data, size);
  TVellImageReader &reader = source.Reader;
  if (reader.GetLastStatus() != Ok)
    return 0;
  const quint32 pageCount = reader.GetPageCount();
  for (quint32 page = 0; page < std::min(pageCount, 256u); ++page) {
    ImageHeader header;
    if (reader.GetHeader(page, header) != Ok)
      continue;
    Check(header.PageCount == pageCount && header.PageCount >= 1 && header.MimeType != nullptr);
    Check(header.Orientation >= 1 && header.Orientation <= 8);
  }
  ImageHeader first;
  if (pageCount > 1 && reader.GetHeader(0, first) == Ok)
    Check(first.PageCount == pageCount);
  return 0;
}
