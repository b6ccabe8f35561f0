/*
 * Decodes and encodes run-length PCX files. Loading reads the rest of the stream into memory, then
 * parses and validates the 128-byte header. It decodes each scan line of all planes through one
 * run decoder and converts the line into an indexed or 24/32-bit raster. The colour table comes
 * from the header palette, the trailing 256-colour palette or a grey ramp. Saving picks a layout
 * from the image format, splits each row into planes, run-codes each plane separately and appends
 * the trailing palette for 8-bit single-plane files.
 */
#include "PicFiles/PcxCodec.h"

#include "imaging/VellImageCodecs.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <tuple>

namespace {

constexpr const char *Codec = "PCX";
constexpr int HeaderSize = 128;
constexpr int TrailingPaletteSize = 769; // the 0x0C marker and 256 RGB triples

struct TPcxHeader {
  quint8 Version = 0;
  quint8 Encoding = 0;
  quint8 BitsPerPixel = 0;
  int Width = 0;
  int Height = 0;
  quint16 XDpi = 0;
  quint16 YDpi = 0;
  QList<QRgb> Palette16;
  quint8 Planes = 0;
  quint16 BytesPerLine = 0;

  int PlaneBits() const { return BitsPerPixel * Planes; }
  // Bytes of one decoded scan line over all planes, kept 64-bit so its product with Height in
  // LoadFromStream cannot overflow.
  qint64 RowBytes() const { return qint64(BytesPerLine) * Planes; }
};

TPcxHeader ParseHeader(TByteCursor &in) {
  TPcxHeader h;
  if (in.U8() != 10)
    in.Fail(QStringLiteral("the file does not start with a PCX header"));
  h.Version = in.U8();
  h.Encoding = in.U8();
  h.BitsPerPixel = in.U8();
  const int xMin = in.U16LE();
  const int yMin = in.U16LE();
  const int xMax = in.U16LE();
  const int yMax = in.U16LE();
  // The window is inclusive: xMin 0 and xMax 639 give a width of 640.
  h.Width = xMax - xMin + 1;
  h.Height = yMax - yMin + 1;
  h.XDpi = in.U16LE();
  h.YDpi = in.U16LE();
  const uchar *colours = in.Take(48);
  for (int i = 0; i < 16; ++i)
    h.Palette16 << qRgb(colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
  // Skips the reserved byte at offset 64; planes and bytes per line follow at 65 and 66, and the
  // rest up to offset 128 is ignored.
  in.Skip(1);
  h.Planes = in.U8();
  h.BytesPerLine = in.U16LE();
  in.Seek(HeaderSize);
  return h;
}

bool SupportedLayout(int bits, int planes) {
  return (bits == 1 && planes >= 1 && planes <= 4) || (bits == 2 && planes == 1) || (bits == 4 && planes == 1) ||
         (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
}

void Validate(const TPcxHeader &h, const TByteCursor &in) {
  // Accepts versions 0 and 2 to 5 only.
  if (h.Version > 5 || h.Version == 1)
    in.Fail(QStringLiteral("version %1 is not supported").arg(h.Version));
  if (h.Encoding != 1)
    in.Fail(QStringLiteral("encoding %1 is not supported").arg(h.Encoding));
  if (!SupportedLayout(h.BitsPerPixel, h.Planes))
    in.Fail(QStringLiteral("%1 bits in %2 planes are not supported").arg(h.BitsPerPixel).arg(h.Planes));
  CheckPictureSize(h.Width, h.Height, Codec);
  // Each plane's line must hold Width pixels rounded up to whole bytes: 641 pixels at 1 bit need
  // 81 bytes.
  if (h.BytesPerLine < (qint64(h.Width) * h.BitsPerPixel + 7) / 8)
    in.Fail(QStringLiteral("%1 bytes per line cannot hold %2 pixels").arg(h.BytesPerLine).arg(h.Width));
}

TPcxHeader ReadValidHeader(TByteCursor &in) {
  const TPcxHeader h = ParseHeader(in);
  Validate(h, in);
  return h;
}

// Run-length decoding that carries a run over from one row (and plane) to the
// next, as real files have them.
class TRunDecoder {
public:
  explicit TRunDecoder(TByteCursor &in) : FIn(in) {}
  void Fill(uchar *out, qint64 count) {
    while (count > 0) {
      if (FPending == 0) {
        const quint8 byte = FIn.U8();
        // A byte with both top bits set holds a count in its low six bits and is followed by the
        // value byte; any other byte is one literal. A count of 0 yields nothing, and the loop
        // reads again.
        if ((byte & 0xC0) == 0xC0) {
          FPending = byte & 0x3F;
          FValue = FIn.U8();
        } else {
          FPending = 1;
          FValue = byte;
        }
        continue;
      }
      // FPending and FValue persist across calls, so a run cut off at the end of one line
      // continues into the next.
      const qint64 n = std::min<qint64>(FPending, count);
      std::fill_n(out, n, FValue);
      out += n;
      count -= n;
      FPending -= int(n);
    }
  }

private:
  TByteCursor &FIn;
  int FPending = 0;
  uchar FValue = 0;
};

QImage::Format RasterFormat(const TPcxHeader &h) {
  // Bit planes and single 8-bit planes decode to indices; 8 bits in 4 planes become ARGB32, and in
  // 3 planes BGR888.
  if (h.BitsPerPixel < 8 || h.Planes == 1)
    return QImage::Format_Indexed8;
  return h.Planes == 4 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
}

// Goes by total bits per pixel: 1 bit in 3 planes gives 3 bits and so ifeColor16.
TImageFormatEnum ImageFormatOf(const TPcxHeader &h) {
  if (h.PlaneBits() == 1)
    return ifeBlackWhite;
  if (h.PlaneBits() <= 4)
    return ifeColor16;
  return h.Planes == 1 ? ifeColor256 : ifeTrueColor;
}

QList<QRgb> ColourTable(const TPcxHeader &h, const QByteArray &bytes) {
  if (h.PlaneBits() == 1)
    return GreyColourTable(2);
  // Takes the first 2^PlaneBits header entries, so 2 bits in one plane take four.
  if (h.PlaneBits() <= 4)
    return h.Palette16.mid(0, 1 << h.PlaneBits());
  // The trailing palette is the last 769 bytes of the data. It counts only when it lies past the
  // header and starts with its 0x0C marker; otherwise a 256-level grey ramp is used.
  const qsizetype at = bytes.size() - TrailingPaletteSize;
  if (at < HeaderSize || bytes[at] != 0x0C)
    return GreyColourTable(256);
  QList<QRgb> table;
  const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at + 1;
  for (int i = 0; i < 256; ++i)
    table << qRgb(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  return table;
}

// One decoded scan line (all planes) into the raster's row.
void ConvertRow(const TPcxHeader &h, const uchar *line, uchar *row) {
  const int width = h.Width;
  const int bpl = h.BytesPerLine;
  if (h.BitsPerPixel == 8) {
    if (h.Planes == 1) {
      std::copy_n(line, width, row);
      return;
    }
    const int step = h.Planes == 4 ? 4 : 3;
    // PCX planes run red, green, blue and then alpha; they are interleaved here in reverse.
    for (int x = 0; x < width; ++x) {
      row[step * x] = line[2 * bpl + x]; // blue first in BGR888 and ARGB32 memory
      row[step * x + 1] = line[bpl + x];
      row[step * x + 2] = line[x];
      if (step == 4)
        row[4 * x + 3] = line[3 * bpl + x];
    }
    return;
  }
  const int bits = h.BitsPerPixel;
  const int mask = (1 << bits) - 1;
  for (int x = 0; x < width; ++x) {
    const int bit = x * bits;
    // Pixels are packed most significant bit first: at 1 bit, x = 10 lies in byte 1 at shift 5.
    // Plane p supplies the index bits from p × bits upward.
    const int shift = 8 - bits - bit % 8;
    int index = 0;
    for (int plane = 0; plane < h.Planes; ++plane)
      index |= ((line[plane * bpl + bit / 8] >> shift) & mask) << (plane * bits);
    row[x] = uchar(index);
  }
}

void PutU16(QByteArray &out, int value) {
  out.append(char(value & 0xFF));
  out.append(char((value >> 8) & 0xFF));
}

// Run-length coding of one plane of one row into out, which has room for
// 2 × count bytes; runs stay inside the plane. Returns the end of the code.
uchar *EncodeRuns(const uchar *data, int count, uchar *out) {
  int i = 0;
  while (i < count) {
    int run = 1;
    while (i + run < count && run < 63 && data[i + run] == data[i])
      ++run;
    // A lone byte with both top bits set would read back as a count, so it is coded as a run of
    // one: 0xC5 becomes C1 C5. This is why out needs room for up to 2 × count bytes.
    if (run > 1 || (data[i] & 0xC0) == 0xC0)
      *out++ = uchar(0xC0 | run);
    *out++ = data[i];
    i += run;
  }
  return out;
}

struct TPcxLayout {
  int Bits;
  int Planes;
};

TPcxLayout LayoutFor(TImageFormatEnum format, bool alpha) {
  switch (format) {
  case ifeBlackWhite:
    return {1, 1};
  case ifeGray16:
  case ifeColor16:
    return {1, 4};
  case ifeGray256:
  case ifeColor256:
    return {8, 1};
  case ifeTrueColor:
    break;
  }
  return {8, alpha ? 4 : 3};
}

// The planes of one row of the picture, each bytesPerLine long.
void SplitRow(const QImage &pixels, int y, TPcxLayout layout, int bytesPerLine, uchar *line) {
  // Zeroed first because the bit-plane path only ORs bits in, and the padding past Width must read
  // as zero.
  std::fill_n(line, bytesPerLine * layout.Planes, 0);
  const int width = pixels.width();
  if (layout.Bits == 8 && layout.Planes == 1) {
    std::copy_n(pixels.constScanLine(y), width, line);
    return;
  }
  if (layout.Bits == 8) {
    // Each pixel is read as a 32-bit QRgb, so true-colour pixels must be in a 32-bit format here.
    const auto *argb = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      line[x] = uchar(qRed(argb[x]));
      line[bytesPerLine + x] = uchar(qGreen(argb[x]));
      line[2 * bytesPerLine + x] = uchar(qBlue(argb[x]));
      if (layout.Planes == 4)
        line[3 * bytesPerLine + x] = uchar(qAlpha(argb[x]));
    }
    return;
  }
  const uchar *indices = pixels.constScanLine(y);
  for (int x = 0; x < width; ++x)
    for (int plane = 0; plane < layout.Planes; ++plane)
      if ((indices[x] >> plane) & 1)
        line[plane * bytesPerLine + x / 8] |= uchar(0x80 >> (x % 8));
}

QByteArray EncodeHeader(const TPcxGraphic &picture, const QImage &pixels, TPcxLayout layout, int bytesPerLine) {
  QByteArray out;
  // Manufacturer 10, version 5, encoding 1 (run-length), then bits per plane.
  out.append(char(10)).append(char(5)).append(char(1)).append(char(layout.Bits));
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, picture.Width() - 1);
  PutU16(out, picture.Height() - 1);
  PutU16(out, picture.XDotsPerInch());
  PutU16(out, picture.YDotsPerInch());
  QByteArray palette(48, '\0');
  // Only bit-plane layouts carry colours in the header; 8-bit layouts leave the 48 bytes zero.
  if (layout.Bits == 1) {
    const QList<QRgb> table = pixels.colorTable();
    for (int i = 0; i < std::min<int>(16, int(table.size())); ++i) {
      palette[3 * i] = char(qRed(table[i]));
      palette[3 * i + 1] = char(qGreen(table[i]));
      palette[3 * i + 2] = char(qBlue(table[i]));
    }
  }
  out.append(palette);
  out.append(char(0));
  out.append(char(layout.Planes));
  PutU16(out, bytesPerLine);
  // Palette-info field: 2 for grey formats, 1 for the others.
  PutU16(out, picture.ImageFormat() == ifeGray256 || picture.ImageFormat() == ifeGray16 ? 2 : 1);
  out.append(QByteArray(HeaderSize - out.size(), '\0'));
  return out;
}

QByteArray EncodeTrailingPalette(const QImage &pixels) {
  QByteArray out(TrailingPaletteSize, '\0');
  out[0] = 0x0C;
  const QList<QRgb> table = pixels.colorTable();
  for (int i = 0; i < std::min<int>(256, int(table.size())); ++i) {
    out[1 + 3 * i] = char(qRed(table[i]));
    out[2 + 3 * i] = char(qGreen(table[i]));
    out[3 + 3 * i] = char(qBlue(table[i]));
  }
  return out;
}

} // namespace

VELL_IMPLEMENT_CLASS(TPcxGraphic, TRasterCodecPicture)

bool TPcxGraphic::CanLoadFromStream(QIODevice &stream) const {
  const QByteArray header = PeekBytes(stream, HeaderSize);
  // Fewer than 128 bytes cannot be a PCX file. Planes are not checked here; Validate checks them
  // on load.
  if (header.size() < HeaderSize)
    return false;
  const auto byte = [&](int at) { return quint8(header[at]); };
  const int version = byte(1);
  const int bits = byte(3);
  return byte(0) == 10 && (version == 0 || (version >= 2 && version <= 5)) && byte(2) == 1 &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

void TPcxGraphic::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  const QByteArray header = PeekBytes(stream, HeaderSize);
  // The resolutions are filled from the raw header whenever it is complete, whatever the header
  // check below finds.
  if (header.size() == HeaderSize) {
    info.XDotsPerInch = qFromLittleEndian<quint16>(header.constData() + 12);
    info.YDotsPerInch = qFromLittleEndian<quint16>(header.constData() + 14);
  }
  ReadGbmHeader(
      [&] {
        // The cursor sees only the 128 peeked bytes, so only the header checks run.
        TByteCursor in(header, Codec);
        const TPcxHeader h = ReadValidHeader(in);
        return std::tuple{h.Width, h.Height, h.PlaneBits()};
      },
      info);
}

void TPcxGraphic::LoadFromStream(QIODevice &stream) {
  const QByteArray bytes = ReadRemaining(stream, Codec);
  TByteCursor in(bytes, Codec);
  const TPcxHeader h = ReadValidHeader(in);
  // A two-byte run yields at most 63 bytes: refuse sizes the data cannot hold
  // before taking memory for them.
  if (in.Remaining() * 63 < h.RowBytes() * h.Height)
    in.Fail(QStringLiteral("the data ends too early"));
  QImage pixels = NewRaster(h.Width, h.Height, RasterFormat(h), Codec);
  if (pixels.format() == QImage::Format_Indexed8)
    pixels.setColorTable(ColourTable(h, bytes));
  TRunDecoder runs(in);
  QByteArray line(h.RowBytes(), Qt::Uninitialized);
  auto *lineData = reinterpret_cast<uchar *>(line.data());
  for (int y = 0; y < h.Height; ++y) {
    runs.Fill(lineData, line.size());
    ConvertRow(h, lineData, pixels.scanLine(y));
  }
  SetPixels(BitmapOfRaster(pixels, ImageFormatOf(h)), ImageFormatOf(h));
  SetXDotsPerInch(h.XDpi);
  SetYDotsPerInch(h.YDpi);
}

void TPcxGraphic::SaveToStream(QIODevice &stream) const {
  // The limit matches the header, which stores Width − 1 and Height − 1 in 16 bits.
  if (Empty() || Width() > 0x10000 || Height() > 0x10000)
    throw EPicCodecError(QStringLiteral("PCX: a picture of %1 × %2 pixels cannot be written").arg(Width()).arg(Height()));
  const TPcxLayout layout = LayoutFor(ImageFormat(), Pixels().Image().hasAlphaChannel());
  const QImage pixels = layout.Bits == 8 && layout.Planes > 1 ? ColourPixels(Pixels()) : IndexedPixels(Pixels());
  // Bytes per line is rounded up to an even count: 641 pixels at 1 bit take 82 bytes.
  const int bytesPerLine = int((qint64(Width()) * layout.Bits + 15) / 16 * 2);
  QByteArray out = EncodeHeader(*this, pixels, layout, bytesPerLine);
  QByteArray line(bytesPerLine * layout.Planes, Qt::Uninitialized);
  QByteArray code(2 * line.size(), Qt::Uninitialized);
  auto *lineData = reinterpret_cast<uchar *>(line.data());
  auto *codeData = reinterpret_cast<uchar *>(code.data());
  for (int y = 0; y < Height(); ++y) {
    SplitRow(pixels, y, layout, bytesPerLine, lineData);
    uchar *codeEnd = codeData;
    for (int plane = 0; plane < layout.Planes; ++plane)
      codeEnd = EncodeRuns(lineData + plane * bytesPerLine, bytesPerLine, codeEnd);
    out.append(code.constData(), codeEnd - codeData);
    // Output goes to the stream in chunks of at least 64 KiB rather than being held whole.
    if (out.size() >= (1 << 16)) {
      WriteBytes(stream, out);
      out.clear();
    }
  }
  // Only the 8-bit single-plane layout carries the trailing palette, matching what ColourTable
  // looks for on load.
  if (layout.Bits == 8 && layout.Planes == 1)
    out.append(EncodeTrailingPalette(pixels));
  WriteBytes(stream, out);
}
