// The preview's decode of a large scan: the time and the peak resident memory
// of decoding a page whole and of decoding it reduced for a preview of 1024
// pixels (what the desktop program shows), one mode per process so that each
// peak is its own. Makes the scan too: an A0 page at 600 dpi, LZW-compressed.
//
//   bench_preview make FILE grey|rgb|bilevel
//   bench_preview whole|reduced FILE
#include "imaging/VellGDIPOBJ.h"
#include "imaging/VellImageCodecs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr quint32 A0Width = 19866, A0Height = 28087; // 841 x 1189 mm at 600 dpi

// A soft pattern that LZW keeps small: bands of grey or colour, a grid of lines.
int MakeScan(const char *file, const QByteArray &kind) {
  const int samples = kind == "rgb" ? 3 : 1;
  const int bits = kind == "bilevel" ? 1 : 8;
  TIFF *tif = TIFFOpen(file, "w8");
  if (!tif)
    return 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, A0Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, A0Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bits == 1 ? A0Height : 16u);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 600.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 600.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uchar> row(size_t(TIFFScanlineSize(tif)));
  for (quint32 y = 0; y < A0Height; ++y) {
    const bool line = y % 600 < 6;
    for (quint32 x = 0; x < A0Width; ++x) {
      const bool dark = line || x % 600 < 6;
      if (bits == 1) {
        if (x % 8 == 0)
          row[x / 8] = 0;
        if (dark)
          row[x / 8] |= uchar(0x80 >> (x % 8));
      } else {
        for (int c = 0; c < samples; ++c)
          row[size_t(x) * samples + c] = dark ? 0 : uchar((x / 1000 * 40 + y / 1000 * 20 + c * 60) % 256);
      }
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
      return 1;
  }
  TIFFClose(tif);
  return 0;
}

long PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

int Decode(const QString &file, bool reduced) {
  TVellImageReader reader(file);
  QElapsedTimer clock;
  clock.start();
  TRaster raster;
  const GpStatus status = reduced ? reader.DecodeReduced(0, 1024, raster) : reader.DecodeRaster(0, raster);
  if (status != Ok) {
    std::fprintf(stderr, "%s\n", qPrintable(reader.GetLastErrorText()));
    return 1;
  }
  std::printf("%s: %d x %d pixels in %.2f s, peak RSS %ld MiB\n", reduced ? "reduced" : "whole",
              raster.Pixels.width(), raster.Pixels.height(), clock.elapsed() / 1000.0, PeakMiB());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "make") == 0)
    return MakeScan(argv[2], argv[3]);
  if (argc != 3 || (std::strcmp(argv[1], "whole") != 0 && std::strcmp(argv[1], "reduced") != 0)) {
    std::fprintf(stderr, "usage: bench_preview make FILE grey|rgb|bilevel | bench_preview whole|reduced FILE\n");
    return 2;
  }
  VellGdiplusStartup();
  return Decode(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[1], "reduced") == 0);
}
