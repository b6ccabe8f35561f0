/*
 * Writes small synthetic TIFF scans through libtiff for the samples and tests. WriteScan picks the
 * bit layout and compression from the scan kind with LayoutOf, sets the tags with WriteTags, then
 * fills and writes one scanline at a time with FillRow. FillRow asks DocumentInk what lies at each
 * pixel, or uses the text ink everywhere for solid content. The ink is one index shared by the
 * grey table, the palette and the RGB table, so one picture is drawn the same way in every kind.
 * WriteManyPageTiff instead writes many tiny bilevel pages, one directory each.
 */
#include "samples/SampleScans.h"

#include <QFile>

#include <tiffio.h>

#include <array>
#include <vector>

namespace {

// Ink indices. Their values 0, 1 and 2 index GreyOf and RgbOf and are written directly as palette
// indices, so their order must match those tables.
enum TInk : quint8 { inkPaper, inkText, inkAccent };

// What lies at (x, y) of a document page of w × h pixels.
TInk DocumentInk(int x, int y, int w, int h) {
  // Everything scales with the page. For a 1240 × 1754 page the margin is 31 pixels and the frame
  // 4 pixels thick, and the maximums keep both visible on tiny pages.
  const int margin = std::max(2, w / 40);
  const int frame = std::max(1, w / 300);
  const bool inFrame = x >= margin && y >= margin && x < w - margin && y < h - margin;
  const bool onFrame = inFrame && (x < margin + frame || y < margin + frame || x >= w - margin - frame ||
                                   y >= h - margin - frame);
  if (onFrame)
    return inkText;
  // The title bar spans 8 to 12 percent of the height and 15 to 85 percent of the width. It is
  // tested before the text area because it lies above it, where the next test would return paper.
  if (y > h * 8 / 100 && y < h * 12 / 100 && x > w * 15 / 100 && x < w * 85 / 100)
    return inkAccent;
  // Text fills the rows from 18 to 90 percent of the height. At a height of 1754, lines are 48
  // pixels tall starting at row 315, and each is inked in its upper 24 rows.
  const int lineHeight = std::max(4, h / 36);
  if (y < h * 18 / 100 || y > h * 90 / 100 || x < w / 10 || x > w * 9 / 10)
    return inkPaper;
  const int line = (y - h * 18 / 100) / lineHeight;
  const bool inLine = (y - h * 18 / 100) % lineHeight < lineHeight / 2;
  const int word = std::max(6, w / 16);
  // Words repeat every max(6, w / 16) pixels and are inked over three quarters of that, and
  // shifting by 37 pixels per line staggers the gaps. At w = 1240 a word is 77 pixels, inked where
  // (x + line * 37) % 77 < 57.
  const bool inWord = (x + line * 37) % word < word * 3 / 4;
  return inLine && inWord ? inkText : inkPaper;
}

struct TLayout {
  quint16 Samples, Bits, Photometric, Compression;
};

// Rgb, and any value not listed, falls through to three uncompressed 8-bit samples.
TLayout LayoutOf(TScanKind kind) {
  switch (kind) {
  case TScanKind::Bilevel:
    return {1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4};
  case TScanKind::Grey:
    return {1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW};
  case TScanKind::Palette:
    return {1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS};
  case TScanKind::Rgb:
    break;
  }
  return {3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE};
}

// Samples of each ink per kind: grey levels, palette indices, RGB triples.
constexpr std::array<quint8, 3> GreyOf{240, 0, 110};
// Paper, text and accent colours in that order. WritePalette copies them into the first three
// palette entries.
constexpr std::array<std::array<quint8, 3>, 3> RgbOf{{{250, 248, 240}, {0, 0, 0}, {200, 30, 30}}};

void WritePalette(TIFF *tif) {
  // TIFF colormaps hold 16-bit values, and multiplying by 257 maps 255 to 65535 and 0 to 0. Only
  // the first three entries are set; the rest stay black.
  std::vector<quint16> red(256, 0), green(256, 0), blue(256, 0);
  for (int i = 0; i < 3; ++i) {
    red[size_t(i)] = quint16(RgbOf[size_t(i)][0] * 257);
    green[size_t(i)] = quint16(RgbOf[size_t(i)][1] * 257);
    blue[size_t(i)] = quint16(RgbOf[size_t(i)][2] * 257);
  }
  TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

void FillRow(std::vector<quint8> &row, const TScanSpec &spec, int y) {
  // Bilevel rows are ORed bit by bit, so the buffer must start at zero for every row.
  std::fill(row.begin(), row.end(), 0);
  for (int x = 0; x < spec.Width; ++x) {
    const TInk ink =
        spec.Content == TScanContent::Solid ? inkText : DocumentInk(x, y, spec.Width, spec.Height);
    switch (spec.Kind) {
    case TScanKind::Bilevel:
      // Bit 7 of each byte is the leftmost pixel. With min-is-white a set bit is black, so text
      // and accent both print black.
      if (ink != inkPaper)
        row[size_t(x / 8)] |= quint8(0x80 >> (x % 8));
      break;
    case TScanKind::Grey:
      row[size_t(x)] = GreyOf[ink];
      break;
    case TScanKind::Palette:
      row[size_t(x)] = ink;
      break;
    case TScanKind::Rgb:
      std::copy(RgbOf[ink].begin(), RgbOf[ink].end(), row.begin() + 3 * x);
      break;
    }
  }
}

void WriteTags(TIFF *tif, const TScanSpec &spec, const TLayout &layout) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, quint32(spec.Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, quint32(spec.Height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.Samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.Bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.Photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.Compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Set after width, samples and bits, because the default strip size is computed from the
  // scanline size they determine.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (spec.Kind == TScanKind::Palette)
    WritePalette(tif);
  if (spec.Dpi > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.Dpi);
    // A DpiY of zero or less falls back to Dpi, giving square pixels.
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.DpiY > 0 ? spec.DpiY : spec.Dpi);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
}

} // namespace

bool WriteScan(const QString &path, const TScanSpec &spec) {
  const TLayout layout = LayoutOf(spec.Kind);
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif)
    return false;
  WriteTags(tif, spec, layout);
  // Packed bytes per row, rounded up: 2550 bilevel pixels need 319 bytes and 1240 RGB pixels need
  // 3720. The 64-bit product keeps large widths from overflowing int.
  std::vector<quint8> row(size_t((qint64(spec.Width) * layout.Samples * layout.Bits + 7) / 8));
  bool ok = true;
  // Stops at the first scanline libtiff refuses; the file is still closed below.
  for (int y = 0; y < spec.Height && ok; ++y) {
    FillRow(row, spec, y);
    ok = TIFFWriteScanline(tif, row.data(), quint32(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

bool WriteManyPageTiff(const QString &path, int pages) {
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif)
    return false;
  // Sixteen bytes cover the widest page, 97 pixels in 13 bytes, and both rows of every page reuse
  // them.
  const quint8 row[16] = {0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A,
                          0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A};
  bool ok = true;
  // Each page ends with TIFFWriteDirectory, which starts the next page. A count of zero or less
  // writes no page and returns true.
  for (int page = 0; page < pages && ok; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, quint32(ManyPageWidth(page)));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    ok = TIFFWriteScanline(tif, const_cast<quint8 *>(row), 0, 0) == 1 &&
         TIFFWriteScanline(tif, const_cast<quint8 *>(row), 1, 0) == 1 && TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  return ok;
}
