/*
 * Reads and writes BMP files and bare DIBs as QImages, and offers them to the imaging service as
 * its BMP codec. Decoding reads the device lazily through TSource: ReadHeaders or ReadInfoHeader
 * fill a THeaders, then DecodePixels checks it, reads the palette, pulls in the rest of the data,
 * picks a QImage format from the bit count and masks, and runs DecodeRows or DecodeRle before
 * CoverIndices. Encoding first turns the picture into a format stored as it is (LayoutOf). It then
 * writes the file header, a 40-byte info header with any masks and colour table, and the rows
 * bottom-up. The service functions at the end map headers, pixels and error texts onto
 * ImageHeader, TRaster and GpStatus.
 */
#include "imaging/VellBmpCodec.h"

#include "imaging/VellImageCodecs.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The file header holds "BM", the file size, reserved words and, at offset 10, the offset of the
// pixel data.
constexpr qint64 FileHeaderSize = 14;
constexpr quint32 BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3, BiAlphaBitfields = 6;

quint16 U16(const uchar *p) {
  return qFromLittleEndian<quint16>(p);
}
quint32 U32(const uchar *p) {
  return qFromLittleEndian<quint32>(p);
}
qint32 S32(const uchar *p) {
  return qFromLittleEndian<qint32>(p);
}

// Everything a decoder needs from the headers.
struct THeaders {
  TBmpHeader Info;
  quint32 PixelOffset = 0;
  std::array<quint32, 4> Masks{}; // red, green, blue, alpha
  bool TopDown = false;
  int PaletteEntrySize = 4;
  qint64 PaletteStart = 0;
};

// The bytes of a file from its first byte, read as far as needed.
class TSource {
public:
  explicit TSource(QIODevice &device) : FDevice(device) {}
  // Makes the first count bytes available; false when the data is shorter.
  bool Need(qint64 count) {
    // Only the missing tail is read: after Need(18), a Need(54) reads 36 more bytes.
    if (count <= FBytes.size())
      return true;
    FBytes += FDevice.read(count - FBytes.size());
    return count <= FBytes.size();
  }
  // Used before the pixels are decoded, so that DecodeRows and DecodeRle can test their reads
  // against Size alone.
  void ReadRest() { FBytes += FDevice.readAll(); }
  const uchar *At(qint64 offset) const { return reinterpret_cast<const uchar *>(FBytes.constData()) + offset; }
  qint64 Size() const { return FBytes.size(); }

private:
  QIODevice &FDevice;
  QByteArray FBytes;
};

bool Fail(QString &error, const QString &text) {
  error = text;
  return false;
}

// The info header (with its masks) that starts at offset start.
bool ReadInfoHeader(TSource &source, qint64 start, THeaders &h, QString &error) {
  if (!source.Need(start + 4))
    return Fail(error, QStringLiteral("BMP: the file is shorter than its headers"));
  const quint32 size = U32(source.At(start));
  h.Info.HeaderSize = size;
  // A 12-byte core header has 16-bit width and height and 3-byte palette entries; any size outside
  // the accepted list is refused.
  const bool core = size == 12;
  if (!(core || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
        size == 124))
    return Fail(error, QStringLiteral("BMP: unknown info header size %1").arg(size));
  if (!source.Need(start + size))
    return Fail(error, QStringLiteral("BMP: the file is shorter than its headers"));
  const uchar *p = source.At(start);
  if (core) {
    h.Info.Width = U16(p + 4);
    h.Info.Height = U16(p + 6);
    h.Info.BitCount = U16(p + 10);
    h.PaletteEntrySize = 3;
  } else {
    h.Info.Width = S32(p + 4);
    h.Info.Height = S32(p + 8);
    h.Info.BitCount = U16(p + 14);
    // Compression, resolution and colours used exist only from 40 bytes on; shorter headers leave
    // these fields as TBmpHeader starts them.
    if (size >= 40) {
      h.Info.Compression = U32(p + 16);
      h.Info.XPelsPerMeter = S32(p + 24);
      h.Info.YPelsPerMeter = S32(p + 28);
      h.Info.ColorsUsed = U32(p + 32);
    }
    // Masks sit inside headers of 52 bytes (red, green, blue) and of 56 or more (with alpha); a
    // 64-byte header is excluded, so its masks stay zero.
    if (size >= 52 && size != 64)
      for (int i = 0; i < (size >= 56 ? 4 : 3); ++i)
        h.Masks[i] = U32(p + 40 + 4 * i);
  }
  h.PaletteStart = start + size;
  // Masks that follow an info header of 40 bytes.
  if (size == 40 && (h.Info.Compression == BiBitfields || h.Info.Compression == BiAlphaBitfields)) {
    const int count = h.Info.Compression == BiAlphaBitfields ? 4 : 3;
    if (!source.Need(h.PaletteStart + 4 * count))
      return Fail(error, QStringLiteral("BMP: the file is shorter than its colour masks"));
    for (int i = 0; i < count; ++i)
      h.Masks[i] = U32(source.At(h.PaletteStart + 4 * i));
    h.PaletteStart += 4 * count;
  }
  // Core heights are read unsigned, so only longer headers can be top-down.
  h.TopDown = h.Info.Height < 0;
  return true;
}

bool ReadHeaders(TSource &source, THeaders &h, QString &error) {
  if (!source.Need(FileHeaderSize + 4))
    return Fail(error, QStringLiteral("BMP: the file is shorter than its headers"));
  // Need(18) covers the signature, the pixel offset at 10 and the size field at 14 that
  // ReadInfoHeader reads first.
  if (std::memcmp(source.At(0), "BM", 2) != 0)
    return Fail(error, QStringLiteral("BMP: the file does not start with \"BM\""));
  h.PixelOffset = U32(source.At(10));
  return ReadInfoHeader(source, FileHeaderSize, h, error);
}

// Where the bits of a packed DIB start: after the colour table of as many
// entries as the header says (2^bits for 8 bits and fewer when it says none).
qint64 PackedDibBitsOffset(const THeaders &h) {
  const quint32 bits = h.Info.BitCount;
  // For example, an 8-bit picture with a 40-byte header at 0 and ColorsUsed 0 has 256 four-byte
  // entries, so its bits start at 40 + 1024 = 1064; a 24-bit one with ColorsUsed 0 has no table.
  // Core headers ignore ColorsUsed.
  const qint64 colours = h.Info.HeaderSize != 12 && h.Info.ColorsUsed ? h.Info.ColorsUsed
                         : bits <= 8                                 ? qint64(1) << bits
                                                                     : 0;
  return h.PaletteStart + colours * h.PaletteEntrySize;
}

bool CheckHeaders(const THeaders &h, QString &error) {
  const TBmpHeader &info = h.Info;
  // The absolute height is taken in 64 bits so that the most negative height still gives a
  // positive value.
  const qint64 width = info.Width, height = qAbs(qint64(info.Height));
  if (width <= 0 || height <= 0)
    return Fail(error, QStringLiteral("BMP: invalid size %1 x %2").arg(info.Width).arg(info.Height));
  const quint16 bits = info.BitCount;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, QStringLiteral("BMP: unsupported bit count %1").arg(bits));
  const quint32 c = info.Compression;
  // Run-length coding is accepted only with its own bit count, and bit fields only with 16 or 32
  // bits.
  const bool fits = c == BiRgb || (c == BiRle8 && bits == 8) || (c == BiRle4 && bits == 4) ||
                    ((c == BiBitfields || c == BiAlphaBitfields) && (bits == 16 || bits == 32));
  if (!fits)
    return Fail(error, QStringLiteral("BMP: unsupported compression %1 with %2 bits").arg(c).arg(bits));
  if ((c == BiRle8 || c == BiRle4) && h.TopDown)
    return Fail(error, QStringLiteral("BMP: run-length data cannot have top-down rows"));
  // Checked here so that an oversized header is refused before any image is allocated.
  if (ExceedsPixelLimit(width, height))
    return Fail(error, QStringLiteral("BMP: ") + PixelLimitText(width, height));
  return true;
}

// The palette: as many entries as the header says (all 2^bits when it says
// none), no more than fit before the pixel data.
QList<QRgb> ReadPalette(TSource &source, const THeaders &h) {
  QList<QRgb> palette;
  if (h.Info.BitCount > 8)
    return palette;
  const qint64 full = qint64(1) << h.Info.BitCount;
  // For example, a 4-bit picture with ColorsUsed 0, PaletteStart 54 and PixelOffset 102 wants 16
  // entries, but only (102 - 54) / 4 = 12 are kept; a zero pixel offset sets no cap.
  qint64 count = h.Info.ColorsUsed && h.Info.ColorsUsed < full ? h.Info.ColorsUsed : full;
  if (h.PixelOffset > h.PaletteStart)
    count = std::min(count, (qint64(h.PixelOffset) - h.PaletteStart) / h.PaletteEntrySize);
  // Need's result is not checked; the next line caps the count at the bytes actually present,
  // which may leave fewer entries or none.
  source.Need(h.PaletteStart + count * h.PaletteEntrySize);
  count = std::min(count, (source.Size() - h.PaletteStart) / h.PaletteEntrySize);
  for (qint64 i = 0; i < count; ++i) {
    const uchar *e = source.At(h.PaletteStart + i * h.PaletteEntrySize);
    // Entries are stored blue, green, red; the fourth byte of 4-byte entries is ignored.
    palette.append(qRgb(e[2], e[1], e[0]));
  }
  return palette;
}

// A bit-field channel: shift to its lowest bit and its width.
struct TChannel {
  quint32 Mask = 0;
  int Shift = 0;
  int Bits = 0;
  // For example, mask 0x07E0 gives Shift 5 and Bits 6; a zero mask leaves both 0 and Value returns
  // 0.
  explicit TChannel(quint32 mask) : Mask(mask) {
    if (mask) {
      Shift = std::countr_zero(mask);
      Bits = std::popcount(mask >> Shift);
    }
  }
  // The channel's value scaled to 0..255.
  int Value(quint32 pixel) const {
    if (!Bits)
      return 0;
    const quint32 v = (pixel & Mask) >> Shift;
    // Scaled with rounding: a 5-bit value of 16 gives (16 * 255 + 15) / 31 = 132.
    const quint32 max = Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    return int((quint64(v) * 255 + max / 2) / max);
  }
};

// Without bit-field compression, 16 bits mean 5-5-5 and 24 or 32 bits mean 8-bit red, green and
// blue with no alpha mask.
std::array<quint32, 4> EffectiveMasks(const THeaders &h) {
  const bool bitfields = h.Info.Compression == BiBitfields || h.Info.Compression == BiAlphaBitfields;
  if (bitfields)
    return h.Masks;
  if (h.Info.BitCount == 16)
    return {0x7C00, 0x03E0, 0x001F, 0};
  return {0xFF0000, 0xFF00, 0xFF, 0};
}

// A QImage format whose rows hold the stored bytes unchanged is chosen where one exists; any other
// layout falls back to ARGB32 when there is an alpha mask, else BGR888, filled channel by channel.
QImage::Format FormatFor(const THeaders &h, const std::array<quint32, 4> &masks) {
  switch (h.Info.BitCount) {
  case 1:
    return QImage::Format_Mono;
  case 2: // Windows CE
  case 4:
  case 8:
    return QImage::Format_Indexed8;
  case 24:
    return QImage::Format_BGR888;
  case 16:
    if (masks == std::array<quint32, 4>{0x7C00, 0x03E0, 0x001F, 0})
      return QImage::Format_RGB555;
    if (masks == std::array<quint32, 4>{0xF800, 0x07E0, 0x001F, 0})
      return QImage::Format_RGB16;
    break;
  default:
    if (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF && (masks[3] == 0 || masks[3] == 0xFF000000))
      return masks[3] ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  }
  return masks[3] ? QImage::Format_ARGB32 : QImage::Format_BGR888;
}

// One stored row into an image row of the chosen format.
void UnpackRow(const uchar *in, uchar *out, int width, const THeaders &h, QImage::Format format,
               const std::array<TChannel, 4> &channels) {
  const int bits = h.Info.BitCount;
  if (bits == 2 || bits == 4) {
    // Two- and four-bit pixels become one index byte each, highest bits first: at 4 bits, x = 3
    // takes the low nibble of in[1] (shift 8 - 4 - 4 = 0).
    const int perByte = 8 / bits, largest = (1 << bits) - 1;
    for (int x = 0; x < width; ++x)
      out[x] = uchar(in[x / perByte] >> (8 - bits - bits * (x % perByte)) & largest);
    return;
  }
  // In these cases the stored row already has the image's layout, so only its width * bits / 8
  // bytes, rounded up, are copied and the padding is left out.
  const bool direct = (bits == 1 || bits == 8 || bits == 24) || format == QImage::Format_RGB555 ||
                      format == QImage::Format_RGB16 || format == QImage::Format_RGB32 ||
                      (format == QImage::Format_ARGB32 && bits == 32 && channels[3].Mask == 0xFF000000 &&
                       channels[0].Mask == 0xFF0000 && channels[1].Mask == 0xFF00 && channels[2].Mask == 0xFF);
  if (direct) {
    std::memcpy(out, in, size_t((qint64(width) * bits + 7) / 8));
    // RGB32 pixels must have 0xFF in their unused byte, whatever the file stored there.
    if (format == QImage::Format_RGB32)
      for (int x = 0; x < width; ++x)
        out[4 * x + 3] = 0xFF;
    return;
  }
  // Every remaining layout goes through the channels, into ARGB32 pixels or blue, green, red byte
  // triples.
  for (int x = 0; x < width; ++x) {
    const quint32 pixel = bits == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
    const int r = channels[0].Value(pixel), g = channels[1].Value(pixel), b = channels[2].Value(pixel);
    if (format == QImage::Format_ARGB32)
      reinterpret_cast<QRgb *>(out)[x] = qRgba(r, g, b, channels[3].Value(pixel));
    else {
      out[3 * x] = uchar(b);
      out[3 * x + 1] = uchar(g);
      out[3 * x + 2] = uchar(r);
    }
  }
}

bool DecodeRows(TSource &source, const THeaders &h, qint64 start, QImage &image, QString &error) {
  const int width = image.width(), height = image.height();
  // Rows are padded to whole 4-byte words: 10 pixels at 24 bits give (240 + 31) / 32 * 4 = 32
  // bytes, not 30.
  const qint64 stride = (qint64(width) * h.Info.BitCount + 31) / 32 * 4;
  // The whole pixel area is checked at once, so that no row read in the loop goes past the bytes
  // held.
  if (source.Size() - start < stride * height)
    return Fail(error, QStringLiteral("BMP: the pixel data ends early (%1 of %2 bytes)")
                           .arg(std::max<qint64>(0, source.Size() - start))
                           .arg(stride * height));
  const auto masks = EffectiveMasks(h);
  const std::array<TChannel, 4> channels{TChannel(masks[0]), TChannel(masks[1]), TChannel(masks[2]),
                                         TChannel(masks[3])};
  for (int y = 0; y < height; ++y) {
    // Bottom-up files store the image's last row first.
    const int row = h.TopDown ? y : height - 1 - y;
    UnpackRow(source.At(start + y * stride), image.scanLine(row), width, h, image.format(), channels);
  }
  return true;
}

// Run-length data (RLE8 or RLE4) into palette indices; pixels the data skips
// keep index 0.
bool DecodeRle(TSource &source, const THeaders &h, qint64 start, QImage &image, QString &error) {
  const bool four = h.Info.Compression == BiRle4;
  const int width = image.width(), height = image.height();
  // Pixels that the run-length data never reaches keep index 0.
  image.fill(0);
  qint64 pos = start;
  const qint64 end = source.Size();
  int x = 0, y = 0; // y counts rows from the bottom
  // Pixels beyond the right edge or the top are dropped, but x still advances; y counts from the
  // bottom, so row y is scan line height - 1 - y.
  auto put = [&](int index) {
    if (x < width && y < height)
      image.scanLine(height - 1 - y)[x] = uchar(index);
    ++x;
  };
  const QString early = QStringLiteral("BMP: the run-length data ends early");
  while (true) {
    if (end - pos < 2)
      return Fail(error, early);
    // A nonzero count repeats value that many times; in RLE4 value holds two indices used in turn,
    // high nibble first, so count 5 with 0x12 gives 1, 2, 1, 2, 1.
    const int count = *source.At(pos), value = *source.At(pos + 1);
    pos += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i)
        put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    // A zero count makes value an escape code.
    if (value == 0) { // end of line
      x = 0;
      ++y;
    } else if (value == 1) { // end of bitmap
      return true;
    } else if (value == 2) { // delta
      // A delta moves right by its first byte and up by its second.
      if (end - pos < 2)
        return Fail(error, early);
      x += *source.At(pos);
      y += *source.At(pos + 1);
      pos += 2;
    } else { // a literal run of value pixels, padded to whole words
      // A literal run of value pixels takes value bytes, or half that rounded up for RLE4, padded
      // to an even length: 5 pixels in RLE4 take 3 bytes and advance pos by 4.
      const qint64 bytes = four ? (value + 1) / 2 : value;
      if (end - pos < bytes)
        return Fail(error, early);
      for (int i = 0; i < value; ++i) {
        const int byte = *source.At(pos + (four ? i / 2 : i));
        put(four ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
      }
      pos += (bytes + 1) & ~qint64(1);
    }
    // Decoding also ends without the end-of-bitmap code once the rows run past the top; running
    // out of data is an error.
    if (y >= height)
      return true;
  }
}

// Indices that point past the palette get black entries, so that every pixel
// has a colour.
void CoverIndices(QImage &image) {
  if (image.format() != QImage::Format_Indexed8)
    return;
  int highest = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar *row = image.constScanLine(y);
    highest = std::max<int>(highest, *std::max_element(row, row + image.width()));
  }
  QList<QRgb> table = image.colorTable();
  while (table.size() <= highest)
    table.append(qRgb(0, 0, 0));
  image.setColorTable(table);
}

void PutU16(QByteArray &out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}
void PutU32(QByteArray &out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

// The image in a format the writer stores as it is, with its bit count.
QImage WritablePixels(const TBmpPicture &picture, int &bits) {
  // Four bits are written only when the picture says 4 and has at most 16 colours; grey images go
  // through IndexedGrey and are written with 8 bits and that image's colour table.
  const QImage &in = picture.Pixels;
  switch (in.format()) {
  case QImage::Format_Mono:
    bits = 1;
    return in;
  case QImage::Format_MonoLSB:
    bits = 1;
    return in.convertToFormat(QImage::Format_Mono);
  case QImage::Format_Indexed8:
    bits = picture.BitsPerPixel == 4 && in.colorCount() <= 16 ? 4 : 8;
    return in;
  case QImage::Format_Grayscale8:
    bits = 8;
    return IndexedGrey(in);
  case QImage::Format_RGB555:
  case QImage::Format_RGB16:
    bits = 16;
    return in;
  case QImage::Format_RGB32:
  case QImage::Format_ARGB32:
    bits = 32;
    return in;
  default:
    bits = 24;
    return in.convertToFormat(QImage::Format_BGR888);
  }
}

// The pixels that the headers describe.
bool DecodePixels(TSource &source, const THeaders &h, TBmpPicture &picture, QString &error) {
  // The order matters: headers are checked before anything is read, and the palette is read before
  // ReadRest pulls in all remaining bytes.
  if (!CheckHeaders(h, error))
    return false;
  const QList<QRgb> palette = ReadPalette(source, h);
  if (h.Info.BitCount <= 8 && palette.isEmpty())
    return Fail(error, QStringLiteral("BMP: the palette is missing"));
  source.ReadRest();
  // Without a pixel offset the bits follow the palette: PaletteStart 54 with 16 four-byte entries
  // gives 118.
  const qint64 start = h.PixelOffset ? h.PixelOffset : h.PaletteStart + palette.size() * h.PaletteEntrySize;
  const auto masks = EffectiveMasks(h);
  QImage image(h.Info.Width, int(qAbs(qint64(h.Info.Height))), FormatFor(h, masks));
  if (image.isNull())
    return Fail(error, QStringLiteral("BMP: out of memory for %1 x %2 pixels").arg(h.Info.Width).arg(qAbs(h.Info.Height)));
  // The table is set before decoding so that CoverIndices can extend it afterwards.
  if (!palette.isEmpty())
    image.setColorTable(palette);
  const bool rle = h.Info.Compression == BiRle8 || h.Info.Compression == BiRle4;
  if (!(rle ? DecodeRle(source, h, start, image, error) : DecodeRows(source, h, start, image, error)))
    return false;
  CoverIndices(image);
  picture.Pixels = image;
  // The file's bit count is kept (4 for an image held as Indexed8), and WritablePixels uses it to
  // write 4 bits again.
  picture.BitsPerPixel = h.Info.BitCount;
  picture.XPelsPerMeter = h.Info.XPelsPerMeter;
  picture.YPelsPerMeter = h.Info.YPelsPerMeter;
  return true;
}

// How a picture is written: the pixels, their bit count, the row stride, the
// 5-6-5 masks of 16-bit pictures and the colour table.
struct TDibLayout {
  QImage Image;
  int Bits = 0;
  qint64 Stride = 0;
  bool Masks = false;
  QList<QRgb> Palette;

  // For example, a 4-bit picture with 16 colours has 40 + 16 * 4 = 104 bytes of headers, so with
  // the file header its bits start at 118.
  qint64 HeaderSize() const { return 40 + (Masks ? 12 : 0) + 4 * qint64(Palette.size()); }
  qint64 BitsSize() const { return Stride * Image.height(); }
};

TDibLayout LayoutOf(const TBmpPicture &picture) {
  TDibLayout layout;
  layout.Image = WritablePixels(picture, layout.Bits);
  layout.Stride = (qint64(layout.Image.width()) * layout.Bits + 31) / 32 * 4;
  // Only 5-6-5 pictures need masks; 5-5-5 ones are written without them, which readers take as the
  // 16-bit default.
  layout.Masks = layout.Image.format() == QImage::Format_RGB16;
  if (layout.Bits <= 8)
    layout.Palette = layout.Image.colorTable();
  // A 1-bit picture without exactly two colours is written black and white.
  if (layout.Bits == 1 && layout.Palette.size() != 2)
    layout.Palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  return layout;
}

// The 40-byte info header with the masks and the colour table.
QByteArray InfoHeader(const TDibLayout &layout, const TBmpPicture &picture) {
  QByteArray out;
  PutU32(out, 40);
  PutU32(out, quint32(layout.Image.width()));
  // The height is written positive, so readers expect rows bottom-up, as WriteRows writes them.
  PutU32(out, quint32(layout.Image.height()));
  PutU16(out, 1);
  PutU16(out, quint16(layout.Bits));
  PutU32(out, layout.Masks ? BiBitfields : BiRgb);
  PutU32(out, quint32(layout.BitsSize()));
  PutU32(out, quint32(picture.XPelsPerMeter));
  PutU32(out, quint32(picture.YPelsPerMeter));
  PutU32(out, quint32(layout.Palette.size()));
  // The important-colours field is zero; the colours-used field above it gives the table's length.
  PutU32(out, 0);
  if (layout.Masks)
    for (quint32 mask : {0xF800u, 0x07E0u, 0x001Fu})
      PutU32(out, mask);
  for (QRgb colour : layout.Palette)
    PutU32(out, colour & 0xFFFFFF);
  return out;
}

// The rows bottom-up, each padded to the stride.
bool WriteRows(const TDibLayout &layout, QIODevice &device, QString &error) {
  const QImage &image = layout.Image;
  // The row buffer is reused; only its leading bytes are overwritten, so its padding stays zero.
  // Four-bit rows are cleared first because their nibbles are ORed in.
  QByteArray row(int(layout.Stride), '\0');
  for (int y = image.height() - 1; y >= 0; --y) {
    const uchar *in = image.constScanLine(y);
    if (layout.Bits == 4) {
      row.fill('\0');
      for (int x = 0; x < image.width(); ++x)
        row[x / 2] = char(row[x / 2] | ((in[x] & 0x0F) << ((x & 1) ? 0 : 4)));
    } else {
      std::memcpy(row.data(), in, size_t((qint64(image.width()) * layout.Bits + 7) / 8));
    }
    if (device.write(row) != row.size())
      return Fail(error, QStringLiteral("BMP: cannot write: %1").arg(device.errorString()));
  }
  return true;
}

} // namespace

// peek leaves the bytes in the device for the decoder.
bool TVellBmpCodec::CanRead(QIODevice &device) {
  return device.peek(2) == "BM";
}

// The header bytes are consumed from the device; ReadBmpHeader seeks back afterwards.
bool TVellBmpCodec::ReadHeader(QIODevice &device, TBmpHeader &header, QString &error) {
  TSource source(device);
  THeaders h;
  if (!ReadHeaders(source, h, error))
    return false;
  header = h.Info;
  return true;
}

bool TVellBmpCodec::Decode(QIODevice &device, TBmpPicture &picture, QString &error) {
  TSource source(device);
  THeaders h;
  return ReadHeaders(source, h, error) && DecodePixels(source, h, picture, error);
}

bool TVellBmpCodec::DecodeDib(const TBmpDib &dib, TBmpPicture &picture, QString &error) {
  QBuffer buffer;
  // Header and bits are joined so that offsets count from the info header's first byte, and the
  // pixel offset is the header's length, so the bits start right after it and the palette is
  // capped to fit before them.
  buffer.setData(dib.Header + dib.Bits);
  buffer.open(QIODevice::ReadOnly);
  TSource source(buffer);
  THeaders h;
  if (!ReadInfoHeader(source, 0, h, error))
    return false;
  h.PixelOffset = quint32(dib.Header.size());
  return DecodePixels(source, h, picture, error);
}

bool TVellBmpCodec::DecodePackedDib(const QByteArray &dib, TBmpPicture &picture, QString &error) {
  QBuffer buffer;
  buffer.setData(dib);
  buffer.open(QIODevice::ReadOnly);
  TSource source(buffer);
  THeaders h;
  if (!ReadInfoHeader(source, 0, h, error))
    return false;
  // A packed DIB has no pixel offset; it is derived from the colour table the header implies and
  // refused when it lies beyond the data.
  const qint64 bits = PackedDibBitsOffset(h);
  if (bits > dib.size())
    return Fail(error, QStringLiteral("BMP: the bitmap is shorter than its colour table"));
  h.PixelOffset = quint32(bits);
  return DecodePixels(source, h, picture, error);
}

bool TVellBmpCodec::Encode(const TBmpPicture &picture, QIODevice &device, QString &error) {
  if (picture.Pixels.isNull())
    return Fail(error, QStringLiteral("BMP: there is no picture to write"));
  const TDibLayout layout = LayoutOf(picture);
  const qint64 headers = FileHeaderSize + layout.HeaderSize();
  const qint64 total = headers + layout.BitsSize();
  // The file header's size field has 32 bits, so larger files cannot be described.
  if (total > 0xFFFFFFFFll)
    return Fail(error, QStringLiteral("BMP: %1 x %2 pixels do not fit in a BMP file")
                           .arg(layout.Image.width())
                           .arg(layout.Image.height()));
  QByteArray out;
  out.reserve(int(headers));
  out.append("BM");
  // File size, a zero reserved word, and the pixel offset, which equals the length of all headers.
  PutU32(out, quint32(total));
  PutU32(out, 0);
  PutU32(out, quint32(headers));
  out.append(InfoHeader(layout, picture));
  if (device.write(out) != out.size())
    return Fail(error, QStringLiteral("BMP: cannot write: %1").arg(device.errorString()));
  return WriteRows(layout, device, error);
}

bool TVellBmpCodec::EncodeDib(const TBmpPicture &picture, TBmpDib &dib, QString &error) {
  if (picture.Pixels.isNull())
    return Fail(error, QStringLiteral("BMP: there is no picture to write"));
  const TDibLayout layout = LayoutOf(picture);
  if (layout.HeaderSize() + layout.BitsSize() > 0xFFFFFFFFll)
    return Fail(error, QStringLiteral("BMP: %1 x %2 pixels do not fit in a bitmap")
                           .arg(layout.Image.width())
                           .arg(layout.Image.height()));
  // A DIB gets the same info header and rows as a file but no file header; the rows go into
  // dib.Bits through a QBuffer.
  dib.Header = InfoHeader(layout, picture);
  dib.Bits.clear();
  QBuffer bits(&dib.Bits);
  bits.open(QIODevice::WriteOnly);
  return WriteRows(layout, bits, error);
}

// ---- the imaging service's BMP row ----

namespace {

// The service keeps colour without alpha as 24-bit RGB.
QImage ServiceKept(const QImage &pixels) {
  // 16-bit and RGB32 pixels become 24-bit; ARGB32, indexed and other formats are passed on
  // unchanged.
  switch (pixels.format()) {
  case QImage::Format_RGB555:
  case QImage::Format_RGB16:
  case QImage::Format_RGB32:
    return pixels.convertToFormat(QImage::Format_BGR888);
  default:
    return pixels;
  }
}

QImage::Format ServiceFormatOf(const TBmpHeader &header) {
  switch (header.BitCount) {
  case 1:
    return QImage::Format_Mono;
  case 2:
  case 4:
  case 8:
    return QImage::Format_Indexed8;
  case 32:
    // A 32-bit picture without compression is reported as 24-bit, as decoding hands the service
    // 24-bit pixels for it.
    return header.Compression == 0 ? QImage::Format_BGR888 : QImage::Format_ARGB32;
  default:
    return QImage::Format_BGR888;
  }
}

float Dpi(qint32 pelsPerMetre) {
  // A zero or negative resolution is reported as 0 dpi.
  return pelsPerMetre > 0 ? DpiFromDotsPerMetre(quint32(pelsPerMetre)) : 0.0f;
}

GpStatus Refused(const QString &error) {
  return RecordFailure(UnknownImageFormat, error);
}

GpStatus ReadBmpHeader(QIODevice &device, ImageHeader &header) {
  const qint64 start = device.pos();
  TBmpHeader bmp;
  QString error;
  const bool read = TVellBmpCodec::ReadHeader(device, bmp, error);
  // The device goes back to where it was, whether or not the header was read, so a later decode
  // starts from the same byte.
  device.seek(start);
  if (!read)
    return Refused(error);
  // Checked here because ReadHeader does not run CheckHeaders.
  if (bmp.Width <= 0 || bmp.Height == 0)
    return Refused(QStringLiteral("BMP: invalid size %1 x %2").arg(bmp.Width).arg(bmp.Height));
  header.Width = quint32(bmp.Width);
  header.Height = quint32(qAbs(qint64(bmp.Height)));
  header.DpiX = Dpi(bmp.XPelsPerMeter);
  header.DpiY = Dpi(bmp.YPelsPerMeter);
  header.PixelFormat = PixelFormatOf(ServiceFormatOf(bmp));
  header.Palette = ServiceFormatOf(bmp) == QImage::Format_Indexed8;
  return Ok;
}

GpStatus DecodeBmp(QIODevice &device, TRaster &raster) {
  TBmpPicture picture;
  QString error;
  if (!TVellBmpCodec::Decode(device, picture, error))
    return RecordFailure(error.contains(QStringLiteral("limit")) ? ValueOverflow : UnknownImageFormat, error);
  raster.Pixels = ServiceKept(picture.Pixels);
  raster.Format = PixelFormatOf(raster.Pixels);
  raster.DpiX = Dpi(picture.XPelsPerMeter);
  raster.DpiY = Dpi(picture.YPelsPerMeter);
  return Ok;
}

qint32 PelsPerMetre(float dpi) {
  return qint32(DotsPerMetreFromDpi(dpi));
}

GpStatus WriteBmp(QIODevice &device, const TEncodePage &page) {
  const TRaster raster = PageImage(page);
  // A bit count of 0 means WritablePixels never picks 4 bits, so indexed pages are written with 8.
  const TBmpPicture picture{raster.Pixels, 0, PelsPerMetre(raster.DpiX), PelsPerMetre(raster.DpiY)};
  QString error;
  if (!TVellBmpCodec::Encode(picture, device, error))
    return RecordFailure(Win32Error, error);
  return Ok;
}

std::unique_ptr<TPageEncoder> NewBmpEncoder(QIODevice &device) {
  return NewSingleImageEncoder(device, WriteBmp);
}

bool IsBmp(QIODevice &device) {
  return TVellBmpCodec::CanRead(device);
}

// The single-page reader reads the header and decodes with the functions above; the text is for
// requests beyond the first page.
const TSingleImageFormat BmpImage{ReadBmpHeader, DecodeBmp, u"the BMP image has one page only"};

} // namespace

// Identifiers as the platform service has them.
const TImageCodec VellBmpCodec{
    u"BMP",
    u"image/bmp",
    u"Built-in BMP Codec",
    u"*.BMP;*.DIB;*.RLE",
    QUuid(0x557cf400, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    QUuid(0xb96b3cab, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    IsBmp,
    OpenSingleImageReader<BmpImage>,
    NewBmpEncoder};
