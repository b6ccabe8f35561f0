// Reads arbitrary bytes as a scan (every codec of the imaging service, chosen
// by signature) and makes what the batch run makes of up to three of its
// pages as PDF: each page's stored data where it passes through (CCITT strips,
// JPEG streams with the file's tables), else its decoded pixels, placed on
// its paper and written with qpdf into memory. Failures are expected;
// crashes, hangs, leaks and sanitizer reports are findings.
#include "app/PdfPages.h"
#include "fuzz/FuzzImagingStart.h"
#include "fuzz/FuzzPixelLimit.h"

#include <QBuffer>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  StartImagingFuzzer(argc, argv);
  LimitPixelsForFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TFuzzSource source(data, size);
  TVellImageReader &reader = source.Reader;
  if (reader.GetLastStatus() != Ok)
    return 0;
  TPdfDocument document({QStringLiteral("fuzz"), QDateTime::fromSecsSinceEpoch(0), size % 2 == 0});
  for (quint32 page = 0; page < std::min(reader.GetPageCount(), 3u); ++page) {
    ImageHeader header;
    if (reader.GetHeader(page, header) != Ok)
      break;
    bool passedThrough = false;
    QString error;
    document.AddScanPage(reader, page, PlanPage(header, {}), passedThrough, error);
  }
  QBuffer output;
  output.open(QIODevice::WriteOnly);
  QString error;
  document.Write(output, error);
  return 0;
}
