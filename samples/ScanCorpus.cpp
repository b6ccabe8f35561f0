/*
 * Generates the benchmark corpus: a fixed list of scan specs, and a writer that renders each spec
 * line by line into a TIFF. Every pixel is derived from the spec's seed through Hash, so the same
 * spec always yields the same pixels. TCorpusPainter combines TTextLayout, which marks where glyph
 * strokes fall, with TPhotoField or a paper tone for the background, blurs the ink with a 3 × 3
 * kernel and adds noise. Bilevel pages take the unblurred coverage directly. WriteCorpusScan sets
 * the tags before sizing its row buffer, and WriteScanCorpus writes the specs two at a time while
 * counting failures.
 */
#include "samples/ScanCorpus.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Integer hash finalizer: the xor-shifts and multiplications spread every input bit over the
// result. Unsigned overflow wraps modulo 2^32.
quint32 Mix(quint32 value) {
  value ^= value >> 16;
  value *= 0x7feb352dU;
  value ^= value >> 15;
  value *= 0x846ca68bU;
  value ^= value >> 16;
  return value;
}

// Combines three values into one well-mixed number. Callers pass (seed, position, purpose), so
// different purposes at the same place draw independent values.
quint32 Hash(quint32 a, quint32 b, quint32 c) {
  return Mix(a * 0x9e3779b9U ^ Mix(b + 0x85ebca6bU * c));
}

// Text set in lines of stroke "glyphs" (verticals, bars and diagonals, as
// letters are made of), in paragraphs, inside the page margins.
class TTextLayout {
public:
  TTextLayout(int width, int height, float dpi, quint32 seed)
      : Seed(seed), Left(Mm(dpi, 22)), Right(width - Mm(dpi, 20)), Top(Mm(dpi, 25)),
        Bottom(height - Mm(dpi, 25)), LineHeight(std::max(6, Mm(dpi, 5.2))),
        XHeight(std::max(3, Mm(dpi, 2.0))), GlyphWidth(std::max(3, Mm(dpi, 2.1))),
        Stroke(std::max(1, Mm(dpi, 0.33))) {}

  // Marks the inked pixels of row y with 1 in coverage (one byte per pixel).
  void Row(int y, std::vector<uchar> &coverage) const {
    if (y < Top || y >= Bottom)
      return;
    // The line index is also the key for the paragraph-gap and short-line choices, so all rows of
    // one line agree.
    const int line = (y - Top) / LineHeight;
    if (Hash(Seed, line, 7) % 9 == 0) // paragraph gap
      return;
    // The x-height ends at 70 percent of the line. At 300 dpi, dy is 0 at row 18 of a 61-row line,
    // and the x-height covers rows 18 to 41.
    const int baseline = LineHeight * 7 / 10;
    const int inLine = (y - Top) % LineHeight;
    const int glyphs = (Right - Left) / GlyphWidth;
    // About one line in six is cut to 20 to 89 percent of the full glyph count. At a width of 2400
    // and 300 dpi a full line holds 76 glyphs.
    const int lineGlyphs =
        Hash(Seed, line, 8) % 6 == 0 ? glyphs * int(Hash(Seed, line, 9) % 70 + 20) / 100 : glyphs;
    for (int g = 0; g < lineGlyphs; ++g)
      GlyphRow(line, g, inLine - (baseline - XHeight), Left + g * GlyphWidth, coverage);
  }

private:
  // Rounds mm * dpi / 25.4 to the nearest pixel: 22 mm at 300 dpi is 259.8, giving 260.
  static int Mm(float dpi, double mm) { return int(std::lround(mm * dpi / 25.4)); }

  const quint32 Seed;
  const int Left, Right, Top, Bottom, LineHeight, XHeight, GlyphWidth, Stroke;

  // Row dy (0 = top of the x-height) of glyph g of a line; spaces between words.
  void GlyphRow(int line, int g, int dy, int x0, std::vector<uchar> &coverage) const {
    // The line is multiplied by 4096 so that glyph indices below 4096 never share a key with
    // another line's glyphs. The shape bits then pick stems, diagonal, bars and ascender, and one
    // shape in six is a space.
    const quint32 shape = Hash(Seed, line * 4096 + g, 11);
    if (shape % 6 == 0)
      return;
    // The inner width leaves a gap before the next glyph. At 300 dpi it is 20 pixels, which puts
    // the right stem at x0 + 16.
    const int inner = GlyphWidth - Stroke - 1;
    // One glyph in five gets stems reaching three quarters of the x-height above it. At 300 dpi
    // that is 18 rows, up to the top row of the line.
    const int ascent = (shape >> 4) % 5 == 0 ? XHeight * 3 / 4 : 0;
    // Clamps both the start and the length to the row, so glyphs near or past the right edge never
    // write outside coverage.
    const auto span = [&](int from, int length) {
      std::fill_n(coverage.begin() + std::clamp(from, 0, int(coverage.size())),
                  std::clamp(length, 0, int(coverage.size()) - std::clamp(from, 0, int(coverage.size()))), 1);
    };
    if (dy >= -ascent && dy < XHeight) {
      if (shape & 0x100)
        span(x0, Stroke);
      if (shape & 0x200)
        span(x0 + inner - Stroke, Stroke);
      // A diagonal is drawn only when bits 10 to 12 are exactly 001. It runs from the left stem at
      // dy 0 towards the right stem at the bottom, one pixel wider than a stem so that its steps
      // join.
      if ((shape & 0x1c00) == 0x400 && dy >= 0)
        span(x0 + (inner - Stroke) * dy / XHeight, Stroke + 1);
    }
    // Bars sit at the top, the middle and the bottom of the x-height, each Stroke rows thick and
    // inner pixels wide.
    const auto bar = [&](int at) { return dy >= at && dy < at + Stroke; };
    if ((shape & 0x2000 && bar(0)) || (shape & 0x4000 && bar(XHeight / 2)) ||
        (shape & 0x8000 && bar(XHeight - Stroke)))
      span(x0, inner);
  }
};

// A smooth photo-like field per channel, separable so that a row costs a few
// additions per pixel: a(x) + b(y) + c(x) * d(y).
class TPhotoField {
public:
  // Each channel gets four tables from its own four hash keys, so the channels differ. The C
  // table's amplitude of 1 keeps C * D within about ±50.
  TPhotoField(int width, int height, quint32 seed) {
    for (int c = 0; c < 3; ++c) {
      Fill(A[c], width, seed, c * 4 + 0, 60);
      Fill(B[c], height, seed, c * 4 + 1, 60);
      Fill(C[c], width, seed, c * 4 + 2, 1);
      Fill(D[c], height, seed, c * 4 + 3, 50);
    }
  }

  // The result is 128 plus up to 60 + 60 + 50 either way, so values run from about -42 to 298 and
  // must be clamped. x and y must lie within the width and height given to the constructor.
  int Value(int c, int x, int y) const { return int(128 + A[c][x] + B[c][y] + C[c][x] * D[c][y]); }

private:
  std::vector<float> A[3], B[3], C[3], D[3];

  static void Fill(std::vector<float> &table, int size, quint32 seed, int which, float amplitude) {
    table.resize(size);
    // Each table gets its own frequencies, 1 to 5 and 3 to 11 whole periods over its length, and
    // phases from 0 to 6.27 radians. Whole periods make each table wrap smoothly.
    const double f1 = 1.0 + Hash(seed, which, 1) % 5, f2 = 3.0 + Hash(seed, which, 2) % 9;
    const double p1 = Hash(seed, which, 3) % 628 / 100.0, p2 = Hash(seed, which, 4) % 628 / 100.0;
    for (int i = 0; i < size; ++i) {
      const double t = 2 * M_PI * i / size;
      table[i] = float(amplitude * (0.7 * std::sin(f1 * t + p1) + 0.3 * std::sin(f2 * t + p2)));
    }
  }
};

uchar Clamp8(int value) {
  return uchar(std::clamp(value, 0, 255));
}

// Scanner noise of about +-3 levels.
int Noise(quint32 seed, int x, int y) {
  // Hash % 7 gives 0 to 6, so the noise is -3 to +3 and is fixed for a given seed and pixel.
  return int(Hash(seed, x, y) % 7) - 3;
}

// Produces the pixel rows of one scan.
class TCorpusPainter {
public:
  // Coverage holds three rows for the blur: the one above, the current one and the one below.
  explicit TCorpusPainter(const TCorpusScan &spec)
      : Spec(spec), Text(spec.Width, spec.Height, spec.Dpi, spec.Seed),
        Photo(spec.Width, spec.Height, spec.Seed), Coverage(3, std::vector<uchar>(spec.Width)) {
    // Grey forms carry a photo in the upper half now and then; colour pages always do.
    const bool photo = spec.Kind == TScanKind::Rgb || Hash(spec.Seed, 0, 5) % 2 == 0;
    // Without a photo, PhotoBox keeps its zero size and InPhoto is false everywhere. A photo box
    // spans from W/8 to 7W/8 and from H/8 to H/2.
    if (photo)
      PhotoBox = {spec.Width / 8, spec.Height / 8, spec.Width * 3 / 4, spec.Height * 3 / 8};
  }

  // Row y in the file's sample layout: packed bits (1 = black), grey bytes or RGB triples.
  void Row(int y, uchar *out) {
    // Bilevel rows skip the blur, the background and the noise entirely.
    if (Spec.Kind == TScanKind::Bilevel)
      return BilevelRow(y, out);
    SoftCoverage(y);
    for (int x = 0; x < Spec.Width; ++x) {
      const int ink = Soft[x];
      // Grey pages take channel 1 of the background. RGB channels use seeds offset by the channel,
      // so their noise differs.
      if (Spec.Kind == TScanKind::Grey)
        out[x] = Clamp8(Inked(Background(1, x, y), ink) + Noise(Spec.Seed, x, y));
      else
        for (int c = 0; c < 3; ++c)
          out[3 * x + c] = Clamp8(Inked(Background(c, x, y), ink) + Noise(Spec.Seed + c, x, y));
    }
  }

private:
  struct TBox {
    int X = 0, Y = 0, W = 0, H = 0;
  };

  // Held by reference, so the spec must outlive the painter, as it does inside WriteCorpusScan.
  const TCorpusScan &Spec;
  TTextLayout Text;
  TPhotoField Photo;
  TBox PhotoBox;
  std::vector<std::vector<uchar>> Coverage;
  std::vector<int> Soft;

  bool InPhoto(int x, int y) const {
    return x >= PhotoBox.X && x < PhotoBox.X + PhotoBox.W && y >= PhotoBox.Y && y < PhotoBox.Y + PhotoBox.H;
  }
  // Slightly yellowish paper, darker towards the bottom, or the photo.
  int Background(int c, int x, int y) const {
    // Paper is 234 + 2c at the top and loses up to 8 levels towards the bottom row. Grey paper
    // therefore runs from 236 down to 229.
    return InPhoto(x, y) ? Photo.Value(c, x, y) : 234 + 2 * c - 8 * y / std::max(1, Spec.Height);
  }
  // ink is 0..16; full ink is level 40.
  static int Inked(int background, int ink) { return (background * (16 - ink) + 40 * ink) / 16; }

  // Whole rows whose middle pixel lies in the photo get no text, so text stops above the photo box
  // and resumes below it, never beside it.
  void TextRow(int y, std::vector<uchar> &coverage) const {
    std::fill(coverage.begin(), coverage.end(), 0);
    if (!InPhoto(Spec.Width / 2, y))
      Text.Row(y, coverage);
  }

  // Ink coverage blurred by [1 2 1] in both directions, as scanner optics soften edges.
  void SoftCoverage(int y) {
    // Fetches rows y-1, y and y+1, repeating the first or last row at the page edges.
    for (int k = 0; k < 3; ++k)
      TextRow(std::clamp(y - 1 + k, 0, Spec.Height - 1), Coverage[k]);
    Soft.assign(Spec.Width, 0);
    for (int x = 0; x < Spec.Width; ++x) {
      const int l = std::max(0, x - 1), r = std::min(Spec.Width - 1, x + 1);
      for (int k = 0; k < 3; ++k) {
        // Weights of 1-2-1 across rows times 1-2-1 across columns sum to 16, so fully inked
        // surroundings give 16, the top of Inked's range. At the edges the clamped neighbour
        // counts twice. For example, ink 8 on paper 234 gives (234 * 8 + 40 * 8) / 16 = 137.
        const int rowWeight = k == 1 ? 2 : 1;
        Soft[x] += rowWeight * (Coverage[k][l] + 2 * Coverage[k][x] + Coverage[k][r]);
      }
    }
  }

  void BilevelRow(int y, uchar *out) {
    TextRow(y, Coverage[0]);
    const int bytes = (Spec.Width + 7) / 8;
    std::fill_n(out, bytes, 0);
    for (int x = 0; x < Spec.Width; ++x) {
      // About one pixel in 40000 becomes a black speck, always at the same places for a given
      // seed.
      const bool speck = Hash(Spec.Seed, x, y) % 40000 == 0;
      if (Coverage[0][x] || speck)
        out[x >> 3] |= uchar(0x80 >> (x & 7));
    }
  }
};

// Lets unique_ptr close the TIFF on every return path, including the early failure returns.
struct TTiffCloser {
  void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

// Photometric follows the compression, not the kind. Group 4 is min-is-white, while JPEG and LZW
// are min-is-black for one sample and YCbCr or RGB for three.
void SetScanTags(TIFF *tiff, const TCorpusScan &spec) {
  const bool bilevel = spec.Kind == TScanKind::Bilevel;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, spec.Width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, spec.Height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.Kind == TScanKind::Rgb ? 3 : 1);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, spec.Dpi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, spec.Dpi);
  // Compression is set before JPEG quality, colour mode and predictor, because libtiff only
  // accepts those codec tags once the codec is chosen.
  switch (spec.Compression) {
  case TCorpusCompression::Group4:
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    break;
  case TCorpusCompression::Jpeg:
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 spec.Kind == TScanKind::Rgb ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 85);
    // RGB colour mode lets the JPEG codec take RGB rows and convert them to YCbCr itself, so the
    // painter writes the same RGB rows for LZW and JPEG.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    break;
  case TCorpusCompression::Lzw:
  case TCorpusCompression::LzwPredictor:
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 spec.Kind == TScanKind::Rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // Predictor 2 stores horizontal differences before LZW; 1 stores the samples as they are.
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, spec.Compression == TCorpusCompression::LzwPredictor ? 2 : 1);
    break;
  }
  // Bilevel pages are one strip of the whole height; all others use 64-row strips.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, bilevel ? spec.Height : 64);
}

// The corpus: office letters, grey forms, colour pages, landscape and exact-A4
// pages and four large drawings.
void AddOfficePages(std::vector<TCorpusScan> &specs) {
  // Near-A4 and US letter sizes at 300 dpi, as office scanners deliver them.
  const int sizes[][2] = {{2400, 3300}, {2550, 3300}, {2460, 3480}, {2520, 3560}, {2448, 3440}};
  // Forty letters in five batches of eight, cycling through the five sizes. For example, i = 13
  // becomes batch-02/page-06 at 2520 × 3560 with seed 113.
  for (int i = 0; i < 40; ++i)
    specs.push_back({QStringLiteral("office/letters/batch-%1/page-%2.tif")
                         .arg(i / 8 + 1, 2, 10, QChar('0'))
                         .arg(i % 8 + 1, 2, 10, QChar('0')),
                     sizes[i % 5][0], sizes[i % 5][1], 300, TScanKind::Bilevel, TCorpusCompression::Group4,
                     quint32(100 + i)});
  for (int i = 0; i < 20; ++i) {
    // Every fourth form is at 200 dpi, with its size scaled by 2/3 and truncated: i = 3 gives 1680
    // × 2373. Forms alternate between plain LZW and LZW with predictor.
    const float dpi = i % 4 == 3 ? 200 : 300;
    specs.push_back({QStringLiteral("office/forms/form-%1.tif").arg(i + 1, 2, 10, QChar('0')),
                     int(sizes[i % 5][0] * dpi / 300), int(sizes[i % 5][1] * dpi / 300), dpi, TScanKind::Grey,
                     i % 2 ? TCorpusCompression::LzwPredictor : TCorpusCompression::Lzw, quint32(200 + i)});
  }
  for (int i = 0; i < 20; ++i) {
    // The first ten colour pages go to photos/lzw and the last ten to photos/jpeg, both numbered
    // page-01 to page-10. Every fifth page is at 200 dpi.
    const bool jpeg = i >= 10;
    const float dpi = i % 5 == 4 ? 200 : 300;
    specs.push_back({QStringLiteral("photos/%1/page-%2.tif")
                         .arg(jpeg ? "jpeg" : "lzw")
                         .arg(i % 10 + 1, 2, 10, QChar('0')),
                     int(sizes[i % 5][0] * dpi / 300), int(sizes[i % 5][1] * dpi / 300), dpi, TScanKind::Rgb,
                     jpeg ? TCorpusCompression::Jpeg : TCorpusCompression::LzwPredictor, quint32(300 + i)});
  }
}

// Landscape and exact-A4 pages, and large drawings.
const TCorpusScan SpecialPages[] = {
    {"misc/landscape/chart.tif", 3300, 2400, 300, TScanKind::Bilevel, TCorpusCompression::Group4, 401},
    {"misc/landscape/table.tif", 3508, 2450, 300, TScanKind::Grey, TCorpusCompression::Lzw, 402},
    {"misc/landscape/poster.tif", 3400, 2400, 300, TScanKind::Rgb, TCorpusCompression::Jpeg, 403},
    {"misc/exact-a4/memo.tif", 2480, 3508, 300, TScanKind::Bilevel, TCorpusCompression::Group4, 411},
    {"misc/exact-a4/form.tif", 2480, 3508, 300, TScanKind::Grey, TCorpusCompression::LzwPredictor, 412},
    {"misc/exact-a4/flyer.tif", 1654, 2339, 200, TScanKind::Rgb, TCorpusCompression::LzwPredictor, 413},
    // Slightly off A3 and A2 at 400 to 600 dpi; the A2 pages are capped to 200 dpi.
    {"large/a3-600dpi-drawing.tif", 6900, 9800, 600, TScanKind::Bilevel, TCorpusCompression::Group4, 501},
    {"large/a2-400dpi-plan.tif", 6450, 9150, 400, TScanKind::Grey, TCorpusCompression::LzwPredictor, 502},
    {"large/a3-500dpi-poster.tif", 5700, 8100, 500, TScanKind::Rgb, TCorpusCompression::Jpeg, 503},
    {"large/a2-400dpi-map.tif", 6500, 9200, 400, TScanKind::Rgb, TCorpusCompression::LzwPredictor, 504},
};

} // namespace

// Ninety specs in all: the 80 office and photo pages followed by the ten special pages.
std::vector<TCorpusScan> CorpusScans() {
  std::vector<TCorpusScan> specs;
  AddOfficePages(specs);
  specs.insert(specs.end(), std::begin(SpecialPages), std::end(SpecialPages));
  return specs;
}

bool WriteCorpusScan(const QString &root, const TCorpusScan &spec) {
  // root must end with a separator, since the relative path is simply appended.
  const QString path = root + spec.RelativePath;
  // Creates the nested folders first. If that fails, TIFFOpen fails and is reported below.
  QDir().mkpath(QFileInfo(path).path());
  std::unique_ptr<TIFF, TTiffCloser> tiff(TIFFOpen(QFile::encodeName(path).constData(), "w"));
  if (!tiff) {
    std::fprintf(stderr, "pt-make-scans: cannot create %s\n", qPrintable(path));
    return false;
  }
  SetScanTags(tiff.get(), spec);
  TCorpusPainter painter(spec);
  // Sized by libtiff after the tags are set, so it matches what the painter writes: a packed
  // bilevel row, Width grey bytes or 3 * Width RGB bytes.
  std::vector<uchar> row(TIFFScanlineSize(tiff.get()));
  for (int y = 0; y < spec.Height; ++y) {
    painter.Row(y, row.data());
    // TIFFWriteScanline returns -1 on error, and the unique_ptr closes the file on this early
    // return too.
    if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0) {
      std::fprintf(stderr, "pt-make-scans: cannot write %s\n", qPrintable(path));
      return false;
    }
  }
  return true;
}

int WriteScanCorpus(const QString &root) {
  const std::vector<TCorpusScan> specs = CorpusScans();
  // A pool of its own caps the work at two scans at a time without touching the global pool.
  QThreadPool pool;
  pool.setMaxThreadCount(2);
  // Atomic because the lambda runs on pool threads. root and failures may be captured by reference
  // because blockingMap returns only when every spec is done.
  std::atomic<int> failures = 0;
  QtConcurrent::blockingMap(&pool, specs, [&](const TCorpusScan &spec) {
    if (!WriteCorpusScan(root, spec))
      ++failures;
  });
  // The number of scans that could not be written; 0 means every scan was written.
  return failures;
}
