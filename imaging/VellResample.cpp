/*
 * Scales images in one top-to-bottom pass with separable fixed-point filters, and shrinks streamed
 * rows by block averaging. MakeTaps turns each axis's area or linear weights into quantised
 * windows. TSourceRows turns each source row into grey bytes or colour triples. TScaledRowRing
 * scales those rows horizontally into 16-bit values held in a ring as deep as the vertical window,
 * and TVellRowScaler::NextRow blends one window into one output row. ScaleInto drives a scaler
 * into a BGR888 rectangle, while TVellRowReducer sums premultiplied pixels band by band and writes
 * each band's means when it fills.
 */
#include "imaging/VellResample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Cloned for AVX2 and SSSE3, whose byte shuffles the vectoriser uses here.
// Defined before its first use: clang takes target_clones only there. Kept
// inside this file: clang 14 names the clones' dispatcher so that calls from
// other files do not find it.
__attribute__((target_clones("avx2", "ssse3", "default"))) void SwapRedBlueRows(const uchar *in, uchar *out,
                                                                                size_t pixels) {
  for (size_t x = 0; x < pixels; ++x, in += 3, out += 3) {
    // The first byte is saved before out[0] is written, so the swap also works when in and out are
    // the same buffer.
    const uchar first = in[0];
    out[1] = in[1];
    out[0] = in[2];
    out[2] = first;
  }
}

} // namespace

// The plain entry point other files call; from here the call reaches the clones' dispatcher.
void TVellResample::SwapRedBlue(const uchar *in, uchar *out, size_t pixels) {
  SwapRedBlueRows(in, out, pixels);
}

namespace {

// Weights are 2.14 fixed point; horizontally scaled rows keep 6 fraction bits
// (255 << 6 fits 16 bits), so the vertical sum of products fits 32 bits.
constexpr int WeightBits = 14;
constexpr int WeightOne = 1 << WeightBits;
constexpr int RowShift = 8;
// 2 × 14 − 8 = 20: a blended sum carries 28 fraction bits from the two weights less the 8 dropped
// after the horizontal pass. For example, 16384 × (255 << 6) = 267,386,880 = 255 × 2^20.
constexpr int BlendShift = 2 * WeightBits - RowShift;

// Per output position: the first source index and TapCount weights.
struct TAxisTaps {
  // TapCount is the widest window any output needs, and narrower windows are padded with zero
  // weights. First has destSize entries and Weights has destSize × TapCount.
  int TapCount = 1;
  std::vector<int> First;
  std::vector<qint16> Weights;
};

using TTapList = std::vector<std::pair<int, double>>;

// Output i covers [i*S, (i+1)*S) and source pixel k covers [k*D, (k+1)*D), in
// units of 1/D source pixel; each weight is the exact share of the overlap.
TTapList AreaTaps(int i, int sourceSize, int destSize) {
  const qint64 begin = qint64(i) * sourceSize, end = begin + sourceSize;
  TTapList taps;
  // For 5 source pixels to 2 outputs, output 0 covers [0,5) in halves, and pixels 0, 1 and 2
  // overlap it by 2, 2 and 1, giving 0.4, 0.4 and 0.2. Output 1 covers [5,10) and takes pixels 2,
  // 3 and 4 at 0.2, 0.4 and 0.4.
  for (qint64 k = begin / destSize; k * destSize < end; ++k) {
    const qint64 overlap = std::min(end, (k + 1) * destSize) - std::max(begin, k * destSize);
    taps.emplace_back(int(k), double(overlap) / sourceSize);
  }
  return taps;
}

// Linear interpolation between the two source pixel centres around the output centre.
TTapList LinearTaps(int i, int sourceSize, int destSize) {
  // For 2 source pixels to 4 outputs, output 1's centre is 0.25, so pixel 0 weighs 0.75 and pixel
  // 1 weighs 0.25. Output 0's centre is −0.25, both ends clamp to pixel 0, and one tap of 1 is
  // returned.
  const double centre = (i + 0.5) * sourceSize / destSize - 0.5;
  const int left = int(std::floor(centre));
  const double t = centre - left;
  const int a = std::clamp(left, 0, sourceSize - 1), b = std::clamp(left + 1, 0, sourceSize - 1);
  if (a == b)
    return {{a, 1.0}};
  return {{a, 1.0 - t}, {b, t}};
}

TTapList TapsOf(int i, int sourceSize, int destSize) {
  // Reducing averages areas, the same size copies, and enlarging interpolates.
  if (destSize < sourceSize)
    return AreaTaps(i, sourceSize, destSize);
  if (destSize == sourceSize)
    return {{i, 1.0}};
  return LinearTaps(i, sourceSize, destSize);
}

// Quantises the weights so that each output's weights sum to exactly WeightOne.
TAxisTaps MakeTaps(int sourceSize, int destSize) {
  std::vector<TTapList> lists(destSize);
  TAxisTaps axis;
  for (int i = 0; i < destSize; ++i) {
    lists[i] = TapsOf(i, sourceSize, destSize);
    axis.TapCount = std::max(axis.TapCount, int(lists[i].size()));
  }
  // The cap keeps a window from asking for more pixels than the source has.
  axis.TapCount = std::min(axis.TapCount, sourceSize);
  axis.First.resize(destSize);
  axis.Weights.assign(size_t(destSize) * axis.TapCount, 0);
  for (int i = 0; i < destSize; ++i) {
    // Pulling first back keeps the window inside the source; since every index is below
    // sourceSize, its offset from first stays below TapCount.
    const int first = std::min(lists[i].front().first, sourceSize - axis.TapCount);
    qint16 *weights = &axis.Weights[size_t(i) * axis.TapCount];
    int sum = 0, largest = 0;
    for (const auto &[index, weight] : lists[i]) {
      const int offset = index - first;
      weights[offset] = qint16(weights[offset] + std::lround(weight * WeightOne));
      sum += int(std::lround(weight * WeightOne));
      if (weights[offset] > weights[largest])
        largest = offset;
    }
    // The rounding error goes to the largest weight. Three thirds each round to 5461 and sum to
    // 16383, so the largest becomes 5462 and the window sums to exactly 16384, leaving flat areas
    // unchanged.
    weights[largest] = qint16(weights[largest] + WeightOne - sum);
    axis.First[i] = first;
  }
  return axis;
}

// How the rows handed to the horizontal pass are laid out.
enum class TLayout { Grey, Bgr24, Rgb24, Bgr32 };

// Bgr32 carries 3 channels too; its fourth byte is never read.
int ChannelsOf(TLayout layout) {
  return layout == TLayout::Grey ? 1 : 3;
}

bool IsGrey(QRgb colour) {
  return qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour);
}

bool OpaqueTable(const QList<QRgb> &table) {
  return std::all_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; });
}

bool NeedsExpanding(QImage::Format format) {
  return format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
         format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale16;
}

// Hands out source rows as grey bytes or 8-bit colour triples, expanding
// bilevel, palette and 16-bit rows into a scratch row.
class TSourceRows {
public:
  // Bilevel and palette images take their layout from the colour table in BuildPalette. Only the
  // formats NeedsExpanding names get a scratch row; the others are read in place.
  explicit TSourceRows(const QImage &image) : Image(image) {
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
      Layout = TLayout::Grey;
      break;
    case QImage::Format_BGR888:
      Layout = TLayout::Bgr24;
      break;
    case QImage::Format_RGB888:
      Layout = TLayout::Rgb24;
      break;
    case QImage::Format_RGB32:
      Layout = TLayout::Bgr32;
      break;
    default:
      BuildPalette();
    }
    if (NeedsExpanding(image.format()))
      Scratch.resize(size_t(image.width()) * ChannelsOf(Layout));
  }

  TLayout Layout = TLayout::Grey;

  // For expanded formats the pointer is into Scratch, so it holds only until the next call.
  const uchar *Row(int y) {
    const uchar *line = Image.constScanLine(y);
    switch (Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      ExpandBits(line);
      return Scratch.data();
    case QImage::Format_Indexed8:
      ExpandIndexes(line);
      return Scratch.data();
    case QImage::Format_Grayscale16:
      NarrowGrey(reinterpret_cast<const quint16 *>(line));
      return Scratch.data();
    default:
      return line;
    }
  }

private:
  // Held by reference, so the image must outlive this object.
  const QImage &Image;
  std::vector<uchar> Scratch;
  // Value-initialised, so an index past the colour table reads as zero.
  std::array<std::array<uchar, 3>, 256> Palette{};  // B, G, R per index
  // Filled only for grey bilevel images, so that a whole source byte expands with one copy.
  std::array<std::array<uchar, 8>, 256> BitBytes{}; // grey of 8 pixels per bilevel byte

  void BuildPalette() {
    const QList<QRgb> table = Image.colorTable();
    // An all-grey table lets palette and bilevel images be scaled as one channel instead of three.
    const bool grey = std::all_of(table.begin(), table.end(), IsGrey);
    Layout = grey ? TLayout::Grey : TLayout::Bgr24;
    for (int i = 0; i < table.size() && i < 256; ++i)
      Palette[i] = {uchar(qBlue(table[i])), uchar(qGreen(table[i])), uchar(qRed(table[i]))};
    if (Image.depth() == 1 && grey)
      for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
          BitBytes[byte][bit] = Palette[BitIndex(byte, bit)][0];
  }

  int BitIndex(int byte, int bit) const {
    // Format_Mono keeps the leftmost pixel in the top bit, and MonoLSB keeps it in the bottom bit.
    return Image.format() == QImage::Format_Mono ? (byte >> (7 - bit)) & 1 : (byte >> bit) & 1;
  }

  void ExpandBits(const uchar *line) {
    const int width = Image.width();
    if (Layout == TLayout::Grey) {
      for (int x = 0; x < width; x += 8)
        std::memcpy(&Scratch[x], BitBytes[line[x >> 3]].data(), std::min(8, width - x));
      return;
    }
    for (int x = 0; x < width; ++x)
      std::memcpy(&Scratch[size_t(x) * 3], Palette[BitIndex(line[x >> 3], x & 7)].data(), 3);
  }

  void ExpandIndexes(const uchar *line) {
    const int width = Image.width();
    if (Layout == TLayout::Grey)
      for (int x = 0; x < width; ++x)
        Scratch[x] = Palette[line[x]][0];
    else
      for (int x = 0; x < width; ++x)
        std::memcpy(&Scratch[size_t(x) * 3], Palette[line[x]].data(), 3);
  }

  void NarrowGrey(const quint16 *line) {
    for (int x = 0; x < Image.width(); ++x)
      Scratch[x] = uchar((line[x] * 255u + 32767u) / 65535u);
  }
};

// One source row scaled horizontally: Channels values per output pixel from
// pixels Stride bytes apart; FixedTaps > 0 lets the compiler unroll the taps.
template <int Channels, int Stride, int FixedTaps>
void ScaleRowWith(const uchar *source, quint16 *out, const TAxisTaps &taps) {
  const int tapCount = FixedTaps > 0 ? FixedTaps : taps.TapCount;
  const qint16 *weights = taps.Weights.data();
  const size_t count = taps.First.size();
  for (size_t x = 0; x < count; ++x, weights += tapCount) {
    // Stride is 4 for RGB32, so its fourth byte is skipped.
    const uchar *pixel = source + size_t(taps.First[x]) * Stride;
    int sums[Channels] = {};
    for (int t = 0; t < tapCount; ++t)
      for (int c = 0; c < Channels; ++c)
        sums[c] += weights[t] * pixel[t * Stride + c];
    for (int c = 0; c < Channels; ++c)
      out[x * Channels + c] = quint16((sums[c] + (1 << (RowShift - 1))) >> RowShift);
  }
}

template <int Channels, int Stride>
void ScaleRowTaps(const uchar *source, quint16 *out, const TAxisTaps &taps) {
  // Windows of 1 to 3 taps get an instantiation with a fixed count; wider windows use the runtime
  // count.
  switch (taps.TapCount) {
  case 1:
    return ScaleRowWith<Channels, Stride, 1>(source, out, taps);
  case 2:
    return ScaleRowWith<Channels, Stride, 2>(source, out, taps);
  case 3:
    return ScaleRowWith<Channels, Stride, 3>(source, out, taps);
  default:
    return ScaleRowWith<Channels, Stride, 0>(source, out, taps);
  }
}

void ScaleRow(TLayout layout, const uchar *source, quint16 *out, const TAxisTaps &taps) {
  switch (layout) {
  case TLayout::Grey:
    return ScaleRowTaps<1, 1>(source, out, taps);
  case TLayout::Bgr24:
  case TLayout::Rgb24:
    return ScaleRowTaps<3, 3>(source, out, taps);
  case TLayout::Bgr32:
    return ScaleRowTaps<3, 4>(source, out, taps);
  }
}

// The weighted sum of scaled rows, rounded to bytes. Plain loops over
// contiguous arrays, which the compiler vectorises.
__attribute__((target_clones("avx2", "default"))) void BlendRows(const quint16 *const *rows,
                                                                 const qint16 *weights, int tapCount,
                                                                 size_t count, quint32 *sums, uchar *out) {
  // The first tap sets the sums, so Sums needs no clearing between rows.
  for (size_t i = 0; i < count; ++i)
    sums[i] = quint32(weights[0]) * rows[0][i];
  for (int t = 1; t < tapCount; ++t) {
    const quint16 *row = rows[t];
    const quint32 weight = quint32(weights[t]);
    for (size_t i = 0; i < count; ++i)
      sums[i] += weight * row[i];
  }
  for (size_t i = 0; i < count; ++i)
    out[i] = uchar((sums[i] + (1u << (BlendShift - 1))) >> BlendShift);
}

// Source values of one row as 8-bit triples in the asked order.
__attribute__((target_clones("avx2", "default"))) void
WritePixels(TLayout layout, TVellChannelOrder order, const uchar *values, size_t pixels, uchar *out) {
  // Each grey value is repeated into all three bytes of its output pixel.
  if (layout == TLayout::Grey) {
    for (size_t x = 0; x < pixels; ++x)
      out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = values[x];
    return;
  }
  // Bgr24 and Bgr32 values are in B,G,R order and Rgb24 values in R,G,B; bytes are swapped only
  // when that order differs from the one asked for.
  if ((layout == TLayout::Rgb24) != (order == TVellChannelOrder::Rgb))
    TVellResample::SwapRedBlue(values, out, pixels);
  else
    std::memcpy(out, values, pixels * 3);
}

bool BlendsInPlace(TLayout layout, TVellChannelOrder order) {
  // When this holds, the blended values are already triples in the asked order, so NextRow blends
  // straight into the output row.
  return layout != TLayout::Grey && (layout == TLayout::Rgb24) == (order == TVellChannelOrder::Rgb);
}

// The horizontally scaled rows the current output row needs, kept in a ring
// indexed by source row; every source row is scaled exactly once.
class TScaledRowRing {
public:
  // Capacity is the vertical window size. Window starts never decrease from one output row to the
  // next, so row r's slot is reused by row r + capacity only once windows begin after r.
  TScaledRowRing(TSourceRows &source, const TAxisTaps &horizontal, int capacity)
      : Source(source), Horizontal(horizontal), Capacity(capacity),
        RowValues(horizontal.First.size() * ChannelsOf(source.Layout)), Storage(RowValues * capacity) {}

  __attribute__((target_clones("avx2", "default"))) const quint16 *Row(int y) {
    // Every source row up to y is scaled, in order. Storage never reallocates, so earlier slot
    // pointers stay valid until their slot is reused.
    for (; Produced <= y; ++Produced)
      ScaleRow(Source.Layout, Source.Row(Produced), Slot(Produced), Horizontal);
    return Slot(y);
  }

private:
  TSourceRows &Source;
  const TAxisTaps &Horizontal;
  const int Capacity;
  const size_t RowValues;
  std::vector<quint16> Storage;
  int Produced = 0;

  quint16 *Slot(int y) { return &Storage[size_t(y % Capacity) * RowValues]; }
};

} // namespace

struct TVellRowScaler::TState {
  // Members initialise in declaration order: Ring needs Rows, Horizontal and Vertical, and Sums
  // and Blended need Values, so those must stay declared above them.
  TState(const QImage &source, int width, int height, TVellChannelOrder order)
      : Rows(source), Order(order), Horizontal(MakeTaps(source.width(), width)),
        Vertical(MakeTaps(source.height(), height)), Ring(Rows, Horizontal, Vertical.TapCount),
        Values(size_t(width) * ChannelsOf(Rows.Layout)), Sums(Values),
        Blended(BlendsInPlace(Rows.Layout, order) ? 0 : Values), TapRows(Vertical.TapCount) {}

  TSourceRows Rows;
  const TVellChannelOrder Order;
  const TAxisTaps Horizontal, Vertical;
  TScaledRowRing Ring;
  // Channel values per output row: width for grey, 3 × width for colour.
  const size_t Values;
  std::vector<quint32> Sums;
  std::vector<uchar> Blended;
  std::vector<const quint16 *> TapRows;
  // The next output row; Vertical holds height windows, so the scaler serves height calls of
  // NextRow.
  int Y = 0;
};

TVellRowScaler::TVellRowScaler(const QImage &source, int width, int height, TVellChannelOrder order)
    : State(std::make_unique<TState>(source, width, height, order)) {}

TVellRowScaler::~TVellRowScaler() = default;

void TVellRowScaler::NextRow(uchar *out) {
  TState &s = *State;
  const int taps = s.Vertical.TapCount;
  // The window is fetched in ascending order, so producing a later row only reuses slots of rows
  // above the window's first.
  for (int t = 0; t < taps; ++t)
    s.TapRows[t] = s.Ring.Row(s.Vertical.First[s.Y] + t);
  const qint16 *weights = &s.Vertical.Weights[size_t(s.Y) * taps];
  BlendRows(s.TapRows.data(), weights, taps, s.Values, s.Sums.data(),
            s.Blended.empty() ? out : s.Blended.data());
  if (!s.Blended.empty())
    WritePixels(s.Rows.Layout, s.Order, s.Blended.data(), s.Horizontal.First.size(), out);
  ++s.Y;
}

bool TVellResample::Handles(const QImage &source) {
  if (source.isNull())
    return false;
  switch (source.format()) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB:
    // Bilevel images need exactly two colours. Every accepted table must be fully opaque, because
    // the scaler copies only the B, G and R of each entry.
    return source.colorCount() == 2 && OpaqueTable(source.colorTable());
  case QImage::Format_Indexed8:
    return source.colorCount() > 0 && OpaqueTable(source.colorTable());
  case QImage::Format_Grayscale8:
  case QImage::Format_Grayscale16:
  case QImage::Format_RGB888:
  case QImage::Format_BGR888:
  case QImage::Format_RGB32:
    return true;
  default:
    return false;
  }
}

bool TVellResample::ScaleInto(const QImage &source, QImage &target, const QRect &dest) {
  if (!Handles(source) || target.format() != QImage::Format_BGR888 || dest.isEmpty() ||
      !target.rect().contains(dest))
    return false;
  // Bgr order matches BGR888's byte order, so output rows go straight into the target.
  TVellRowScaler scaler(source, dest.width(), dest.height(), TVellChannelOrder::Bgr);
  for (int y = dest.top(); y <= dest.bottom(); ++y)
    scaler.NextRow(target.scanLine(y) + size_t(dest.x()) * 3);
  return true;
}

TVellRowReducer::TVellRowReducer(int width, int height, int factor)
    : FWidth(width), FFactor(std::max(factor, 1)),
      FSums(size_t((width + FFactor - 1) / FFactor) * 4),
      FReduced((width + FFactor - 1) / FFactor, (height + FFactor - 1) / FFactor,
               QImage::Format_ARGB32_Premultiplied) {
  // A null image of non-empty size means allocation failed; an empty size is allowed.
  if (FReduced.isNull() && width > 0 && height > 0)
    throw std::bad_alloc();
}

int TVellRowReducer::FactorFor(QSize size, int side) {
  // Floor division keeps the reduced longer side at least side: 1000 × 600 with side 300 gives
  // factor 3 and 334 pixels. A side of 0 or below gives 1.
  return side > 0 ? std::max(1, std::max(size.width(), size.height()) / side) : 1;
}

void TVellRowReducer::AddRow(const QImage &row) {
  // Rows beyond what the reduced image can hold are ignored.
  if (FOutY >= FReduced.height())
    return;
  // The flag only turns on, so one row with alpha makes the result ARGB32.
  FAlpha = FAlpha || row.hasAlphaChannel();
  // Summing premultiplied values weights each colour by its alpha, so transparent pixels add no
  // colour to the mean.
  const QImage pixels = row.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const auto *in = reinterpret_cast<const QRgb *>(pixels.constScanLine(0));
  quint64 *sum = FSums.data();
  for (int left = 0; left < FWidth; left += FFactor, sum += 4)
    for (int x = left, end = std::min(left + FFactor, FWidth); x < end; ++x) {
      sum[0] += qBlue(in[x]);
      sum[1] += qGreen(in[x]);
      sum[2] += qRed(in[x]);
      sum[3] += qAlpha(in[x]);
    }
  if (++FRowsInBand == FFactor)
    EmitRow();
}

void TVellRowReducer::EmitRow() {
  auto *out = reinterpret_cast<QRgb *>(FReduced.scanLine(FOutY++));
  const quint64 *sum = FSums.data();
  for (int left = 0, x = 0; left < FWidth; left += FFactor, ++x, sum += 4) {
    // Divides by the pixels actually summed. With width 10, factor 3 and a last band of 2 rows,
    // the last block averages 1 × 2 pixels, not 9.
    const quint64 count = quint64(std::min(FFactor, FWidth - left)) * quint64(FRowsInBand);
    const auto mean = [count](quint64 total) { return int((total + count / 2) / count); };
    // Sums are stored B,G,R,A and reordered here for qRgba; means of premultiplied values remain
    // valid premultiplied colours.
    out[x] = qRgba(mean(sum[2]), mean(sum[1]), mean(sum[0]), mean(sum[3]));
  }
  // Clearing the sums starts the next band.
  std::fill(FSums.begin(), FSums.end(), 0);
  FRowsInBand = 0;
}

QImage TVellRowReducer::Result() {
  // Flushes a band left short at the bottom.
  if (FRowsInBand > 0)
    EmitRow();
  // Converting from premultiplied undoes the alpha weighting; without alpha, BGR888 drops the
  // alpha byte.
  return FReduced.convertToFormat(FAlpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
}
