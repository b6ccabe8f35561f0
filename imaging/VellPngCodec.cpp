/*
 * Reads and writes PNG files through libpng for the imaging service, and adds PNG to the service's
 * codec table. Decoding checks the start and the chunk lengths, has libpng read every chunk up to
 * the image data, picks a QImage format from the header, and sets libpng transformations so that
 * its rows land directly in that format. All rows then go into the image, or, for a reduced
 * decode, one row at a time into a TVellRowReducer. Encoding fills a TWriteSession with header,
 * palette, transparency, profile and kept chunks, and decides whether libpng takes the image's
 * scanlines or an unpacked sample buffer. The libpng calls that read or write data sit in small
 * functions with their own setjmp, and a libpng error comes back as the text it left in the
 * session.
 */
#include "imaging/VellPngCodec.h"

#include "imaging/VellImageCodecs.h"
#include "imaging/VellResample.h"

#include <QIODevice>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// libpng reports errors by calling our error function, which must not
// return: it jumps back to the setjmp of the function that called into
// libpng. Those functions keep only plain values in their own frame; the
// objects with destructors live in the session of their caller.

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "16-bit samples and BGRA pixels are laid out little-endian");

namespace {

// The eight-byte PNG signature. CanRead and ValidStart compare the start of the data with it.
constexpr QByteArrayView kSignature("\x89PNG\r\n\x1a\n", 8);
// Known ancillary chunks read as raw bytes, so that they are written back as
// they came (the transparency, physical dimensions and colour profile are
// read into the picture).
constexpr char kKeptChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0"
    "tIME\0zTXt";
// Must equal the number of names above. libpng's keep list takes five-byte entries, and each name
// is four letters and a NUL; the last NUL is the string literal's own.
constexpr int kKeptChunkCount = 15;

// libpng gets the session as its error pointer, which is how JumpBack finds Message. Message keeps
// the last error, cut to 255 characters.
struct TSession {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  QIODevice *Device = nullptr;
  char Message[256] = {};
};

// The message is passed as a "%s" argument, so any percent signs in it are copied, not read as a
// format. png_longjmp returns 1 to the setjmp of whichever function is calling libpng at that
// moment.
[[noreturn]] void JumpBack(png_structp png, png_const_charp message) {
  auto *session = static_cast<TSession *>(png_get_error_ptr(png));
  std::snprintf(session->Message, sizeof session->Message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop reading or writing.
void IgnoreWarning(png_structp, png_const_charp) {}

// A short read counts as an error, so libpng never decodes a partly filled buffer. png_error ends
// in JumpBack.
void ReadFromDevice(png_structp png, png_bytep data, size_t count) {
  auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
  if (device->read(reinterpret_cast<char *>(data), qint64(count)) != qint64(count))
    png_error(png, "the data ends early");
}

void WriteToDevice(png_structp png, png_bytep data, size_t count) {
  auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
  if (device->write(reinterpret_cast<const char *>(data), qint64(count)) != qint64(count))
    png_error(png, "cannot write to the device");
}

// libpng needs a flush function to go with the write function; nothing is flushed here.
void FlushDevice(png_structp) {}

// Png or Info may be left null when libpng cannot allocate them; callers check with Created before
// any other libpng call.
struct TReadSession : TSession {
  explicit TReadSession(QIODevice &device) {
    Device = &device;
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, JumpBack, IgnoreWarning);
    if (Png)
      Info = png_create_info_struct(Png);
    if (Info)
      png_set_read_fn(Png, &device, ReadFromDevice);
  }
  ~TReadSession() { png_destroy_read_struct(&Png, &Info, nullptr); }
  TReadSession(const TReadSession &) = delete;
  TReadSession &operator=(const TReadSession &) = delete;

  // Pointers to the scanlines of the picture being decoded. They must stay valid until ReadRows
  // returns.
  std::vector<png_bytep> Rows;
};

// Holds every value WriteAll hands to libpng, so that no object with a destructor lives in
// WriteAll's frame across its setjmp.
struct TWriteSession : TSession {
  explicit TWriteSession(QIODevice &device) {
    Device = &device;
    Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, JumpBack, IgnoreWarning);
    if (Png)
      Info = png_create_info_struct(Png);
    if (Info)
      png_set_write_fn(Png, &device, WriteToDevice, FlushDevice);
  }
  ~TWriteSession() { png_destroy_write_struct(&Png, &Info); }
  TWriteSession(const TWriteSession &) = delete;
  TWriteSession &operator=(const TWriteSession &) = delete;

  // What the writing functions hand to libpng.
  TPngHeader Header;
  TPngOptions Options;
  std::vector<png_color> Palette;
  std::vector<png_byte> PaletteAlpha;
  bool HasTransparentColor = false;
  png_color_16 TransparentColor{};
  QByteArray IccProfile;
  QByteArray IccName;
  // Each entry's data points into a chunk of the picture passed to Encode, so that picture must
  // outlive WriteAll.
  std::vector<png_unknown_chunk> Chunks;
  // How the rows are laid out: libpng's transformations of them.
  bool Bgr = false, Swap = false, StripFiller = false, Pack = false;
  // Either scanlines of the image RowsSource returned or slices of its sample buffer, one pointer
  // per row.
  std::vector<png_bytep> Rows;
};

// Every chunk's announced length fits in the rest of the data, so that no
// reader allocates for data that is not there. The position is kept.
bool ChunksFit(QIODevice &device, QString &error) {
  // Walks the chunks from the end of the signature. Each chunk takes its length plus 12 bytes
  // (length, type, CRC). For example, IHDR at offset 8 with length 13 puts the next chunk at 33.
  // In a 300-byte file, a chunk at 33 that announces 1000 bytes needs 1012 of the 267 left, so it
  // is refused.
  const qint64 start = device.pos();
  const qint64 size = device.size() - start;
  qint64 at = 8;
  bool fit = true;
  // The loop ends at the end of the data, on a failed seek, or when fewer than 8 bytes remain. A
  // cut-off tail is not an error here; libpng reports it later.
  for (QByteArray head; at < size && device.seek(start + at) && (head = device.read(8)).size() == 8;) {
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    // Lengths above 2^31 - 1 are refused as well, since PNG allows no larger chunk.
    if (length > 0x7fffffffu || qint64(length) + 12 > size - at) {
      // Both at once: a percent-encoded name holds "%" sequences of its own.
      error = QStringLiteral("damaged PNG: the %1 chunk announces %2 bytes, more than the data holds")
                  .arg(QString::fromLatin1(head.mid(4, 4).toPercentEncoding()), QString::number(length));
      fit = false;
      break;
    }
    if (head.mid(4, 4) == "IEND")
      break;
    at += qint64(length) + 12;
  }
  // The starting position is restored on both success and failure, so libpng reads from the
  // signature.
  device.seek(start);
  return fit;
}

// Only used for reading sessions; Encode reports its own creation failures.
bool Created(const TSession &session, QString &error) {
  if (!session.Png)
    error = QStringLiteral("png_create_read_struct failed");
  else if (!session.Info)
    error = QStringLiteral("png_create_info_struct failed");
  return session.Png && session.Info;
}

// Always returns false, so that callers can return its result directly.
bool Failed(const TSession &session, QString &error) {
  error = QString::fromUtf8(session.Message);
  return false;
}

// Reads the signature and every chunk up to the image data.
bool ReadInfo(TReadSession &session) {
  if (setjmp(png_jmpbuf(session.Png)))
    return false;
  // The first call keeps every chunk libpng does not know. The second marks the listed known
  // chunks the same way, so libpng stores their bytes instead of interpreting them.
  png_set_keep_unknown_chunks(session.Png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
  png_set_keep_unknown_chunks(session.Png, PNG_HANDLE_CHUNK_ALWAYS,
                              reinterpret_cast<png_const_bytep>(kKeptChunks), kKeptChunkCount);
  // Reads the signature and every chunk before the first IDAT. The device's position moves past
  // them.
  png_read_info(session.Png, session.Info);
  return true;
}

TPngHeader HeaderOf(png_structp png, png_infop info) {
  TPngHeader header;
  header.Width = png_get_image_width(png, info);
  header.Height = png_get_image_height(png, info);
  header.BitDepth = png_get_bit_depth(png, info);
  header.ColorType = png_get_color_type(png, info);
  header.Interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // Only filled when a pHYs chunk is present; HasPhys stays false otherwise.
  if (png_get_pHYs(png, info, &x, &y, &unit)) {
    header.HasPhys = true;
    header.PhysX = x;
    header.PhysY = y;
    header.PhysUnit = unit;
  }
  return header;
}

// The service pixel format a file decodes to.
QImage::Format PixelsFormatOf(const TPngHeader &header, bool hasTransparency) {
  const bool wide = header.BitDepth == 16;
  switch (header.ColorType) {
  case pctPalette:
    return QImage::Format_Indexed8;
  case pctGray:
    if (!hasTransparency)
      return header.BitDepth == 1 ? QImage::Format_Mono
                                  : (wide ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    break;
  case pctRgb:
    if (!hasTransparency)
      return wide ? QImage::Format_RGBX64 : QImage::Format_BGR888;
    break;
  default:
    break;
  }
  return wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
}

// The transformations that turn the file's rows into pixels of format, then
// the layout libpng now gives; false on a libpng error.
bool PrepareRows(TReadSession &session, QImage::Format format, int colorType) {
  png_structp png = session.Png;
  if (setjmp(png_jmpbuf(png)))
    return false;
  switch (format) {
  // libpng's 1-bit rows already have the leftmost pixel in the high bit, as Format_Mono does.
  case QImage::Format_Mono:
    break;
  case QImage::Format_Indexed8:
    // Spreads 1, 2 and 4-bit indices to one byte each.
    png_set_packing(png);
    break;
  case QImage::Format_Grayscale8:
    png_set_expand_gray_1_2_4_to_8(png);
    break;
  case QImage::Format_Grayscale16:
    // PNG stores 16-bit samples big-endian, and the static_assert above fixes the pixels as
    // little-endian.
    png_set_swap(png);
    break;
  case QImage::Format_BGR888:
    png_set_bgr(png);
    break;
  case QImage::Format_RGBX64:
    png_set_swap(png);
    // The RGB samples get a fourth, opaque 16-bit sample, which gives RGBX64's four words per
    // pixel.
    png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
    break;
  default: // ARGB32 or RGBA64 from grey or RGB with alpha or a transparent colour
    // Expands palettes and low-depth grey to 8 bits. A tRNS colour or palette alpha becomes an
    // alpha channel, and grey is copied to three channels. ARGB32 is stored B, G, R, A in memory
    // on little-endian, hence the BGR order.
    png_set_expand(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA))
      png_set_tRNS_to_alpha(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR))
      png_set_gray_to_rgb(png);
    if (format == QImage::Format_ARGB32)
      png_set_bgr(png);
    else
      png_set_swap(png);
    break;
  }
  // Lets png_read_image fill interlaced rows over all seven passes. png_read_update_info applies
  // the transformations, so the row size Decode checks afterwards is the transformed one.
  png_set_interlace_handling(png);
  png_read_update_info(png, session.Info);
  return true;
}

bool ReadRows(TReadSession &session) {
  if (setjmp(png_jmpbuf(session.Png)))
    return false;
  png_read_image(session.Png, session.Rows.data());
  // Reading the end also reads the chunks after the image data, so ReadKeptChunks sees them.
  png_read_end(session.Png, session.Info);
  return true;
}

// Reads the rows one at a time into the one-row image row and reduces them
// as they come; false on a libpng error.
bool ReadReducedRows(TReadSession &session, QImage &row, TVellRowReducer &reducer, quint32 height) {
  if (setjmp(png_jmpbuf(session.Png)))
    return false;
  for (quint32 y = 0; y < height; ++y) {
    // Each row overwrites the single scanline, so the reducer must take it before the next row is
    // read.
    png_read_row(session.Png, row.scanLine(0), nullptr);
    reducer.AddRow(row);
  }
  png_read_end(session.Png, session.Info);
  return true;
}

// Bytes per row of the pixels as libpng lays them out.
qsizetype RowBytesOf(const QImage &pixels) {
  // Unpadded row size, as libpng counts it; QImage's bytesPerLine is padded to four bytes. For
  // example, Mono 10 wide gives (10 + 7) / 8 = 2 bytes, and BGR888 10 wide gives 30.
  return (qsizetype(pixels.width()) * pixels.depth() + 7) / 8;
}

QList<QRgb> PaletteOf(png_structp png, png_infop info, int bitDepth) {
  png_colorp colors = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colors, &count);
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p unused = nullptr;
  png_get_tRNS(png, info, &alpha, &alphaCount, &unused);
  // Every index the depth allows has an entry, so no pixel reads past the table.
  QList<QRgb> table(1 << bitDepth, qRgb(0, 0, 0));
  for (int i = 0; i < std::min<int>(count, int(table.size())); ++i)
    table[i] = qRgba(colors[i].red, colors[i].green, colors[i].blue, i < alphaCount ? alpha[i] : 255);
  return table;
}

void ReadTables(png_structp png, png_infop info, TPngPicture &picture) {
  const TPngHeader &header = picture.Header;
  // Called on the freshly made image, so the colour table belongs to the image libpng fills, even
  // when it is one row tall.
  if (header.ColorType == pctPalette) {
    picture.Pixels.setColorTable(PaletteOf(png, info, header.BitDepth));
  } else if (header.ColorType == pctGray && header.BitDepth == 1 &&
             picture.Pixels.format() == QImage::Format_Mono) {
    picture.Pixels.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  }
  png_color_16p color = nullptr;
  // Palette files carry transparency as palette alpha, already in the colour table, so only grey
  // and RGB files record a tRNS colour. Grey keeps its value in TransparentRed.
  if (!(header.ColorType & PNG_COLOR_MASK_PALETTE) && png_get_tRNS(png, info, nullptr, nullptr, &color) &&
      color) {
    picture.HasTransparentColor = true;
    picture.TransparentRed = header.ColorType == pctGray ? color->gray : color->red;
    picture.TransparentGreen = color->green;
    picture.TransparentBlue = color->blue;
  }
  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  int compression = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
    picture.IccName = QByteArray(name);
    picture.IccProfile = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(length));
  }
}

// An after-data bit wins. Otherwise a chunk read after PLTE sits before the data, and any other
// chunk sits before the palette.
TPngChunk::TPlace PlaceOf(int location) {
  if (location & PNG_AFTER_IDAT)
    return TPngChunk::AfterData;
  return (location & PNG_HAVE_PLTE) ? TPngChunk::BeforeData : TPngChunk::BeforePalette;
}

void ReadKeptChunks(png_structp png, png_infop info, TPngPicture &picture) {
  png_unknown_chunkp chunks = nullptr;
  const int count = png_get_unknown_chunks(png, info, &chunks);
  for (int i = 0; i < count; ++i) {
    const QByteArray type(reinterpret_cast<const char *>(chunks[i].name), 4);
    // Bit 0x20 of the first letter is set for ancillary chunks (lower case); a chunk with an
    // upper-case first letter is critical and is not copied.
    if (!(type[0] & 0x20))
      continue; // an unknown critical chunk is not ours to copy
    picture.Chunks.append(
        {type, QByteArray(reinterpret_cast<const char *>(chunks[i].data), qsizetype(chunks[i].size)),
         PlaceOf(chunks[i].location)});
  }
  // Records the layout the chunks were read with, so SetChunks can tell whether bKGD, sBIT and
  // hIST still fit on writing.
  picture.ChunksColorType = picture.Header.ColorType;
  picture.ChunksBitDepth = picture.Header.BitDepth;
}

// The PNG pairs of colour type and depth. For example, a 16-bit palette or 4-bit RGB is invalid.
bool ValidLayout(const TPngHeader &header) {
  const int depth = header.BitDepth;
  switch (header.ColorType) {
  case pctGray:
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  case pctPalette:
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
  case pctRgb:
  case pctGrayAlpha:
  case pctRgbAlpha:
    return depth == 8 || depth == 16;
  default:
    return false;
  }
}

// The signature, and a header chunk whose bit depth and colour type go
// together (libpng would only say the header is invalid).
bool ValidStart(QIODevice &device, QString &error) {
  // peek leaves the position where it is. 29 bytes cover the signature, IHDR's length and type,
  // and its 13 data bytes; the type sits at offset 12, the bit depth at 24 and the colour type at
  // 25.
  const QByteArray start = device.peek(8 + 8 + 13);
  if (!start.startsWith(kSignature)) {
    error = QStringLiteral("PNG file is not valid or corrupted");
    return false;
  }
  if (start.size() < 8 + 8 + 13 || start.mid(12, 4) != "IHDR")
    return true; // libpng's message says what is wrong
  TPngHeader header;
  header.BitDepth = uchar(start[24]);
  header.ColorType = uchar(start[25]);
  const int depth = header.BitDepth;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
    error = QStringLiteral("Invalid bit depth");
  else if (!ValidLayout(header))
    error = QStringLiteral("Invalid color type for bit depth");
  return error.isEmpty();
}

bool ReadHeaderInto(TReadSession &session, TPngHeader &header, bool &hasTransparency, QString &error) {
  // The order matters: cheap checks on peeked bytes come first, then the session, then the chunk
  // walk, so libpng only reads data whose chunk lengths fit.
  if (!ValidStart(*session.Device, error) || !Created(session, error) || !ChunksFit(*session.Device, error))
    return false;
  if (!ReadInfo(session))
    return Failed(session, error);
  header = HeaderOf(session.Png, session.Info);
  // Any tRNS, palette alpha or transparent colour, is enough to make PixelsFormatOf choose a
  // format with alpha.
  hasTransparency = png_get_valid(session.Png, session.Info, PNG_INFO_tRNS) != 0;
  return true;
}

// Writing.

int SampleCount(int colorType) {
  switch (colorType) {
  case pctGray:
  case pctPalette:
    return 1;
  case pctGrayAlpha:
    return 2;
  case pctRgb:
    return 3;
  default:
    // Covers grey with alpha is 2 and RGB with alpha falls to the default of 4.
    return 4;
  }
}

quint16 GreyOf(const QRgba64 &pixel) {
  // Equal channels are kept exactly. Otherwise the weights are 11, 16 and 5 out of 32; for
  // example, red 32768 with no green or blue gives 32768 * 11 / 32 = 11264.
  if (pixel.red() == pixel.green() && pixel.green() == pixel.blue())
    return pixel.red();
  return quint16((quint32(pixel.red()) * 11 + quint32(pixel.green()) * 16 + quint32(pixel.blue()) * 5) / 32);
}

// A 16-bit sample at the depth: 16 bits kept, 8 bits its high byte, fewer
// bits rounded.
quint16 AtDepth(quint16 value, int depth) {
  if (depth == 16)
    return value;
  const quint32 eight = value >> 8;
  // For example, 0xABCD at 8 bits is 0xAB. Its high byte 128 at 2 bits gives (128 * 3 + 127) / 255
  // = 2, and 255 at 4 bits gives 3952 / 255 = 15.
  return depth == 8 ? quint16(eight) : quint16((eight * ((1u << depth) - 1) + 127) / 255);
}

// The rows as unpacked samples (one byte each up to 8 bits, big-endian
// 16-bit words at 16), from any pixels, for the layouts libpng cannot take
// straight from a service format.
QByteArray SampleRows(const QImage &pixels, const TPngHeader &header) {
  // Everything goes through RGBA64 first, so one loop serves every source format. The buffer holds
  // width * height * samples * bytes with no padding, which is why Encode can slice it into rows
  // of equal size.
  const QImage wide = pixels.convertToFormat(QImage::Format_RGBA64);
  const int samples = SampleCount(header.ColorType);
  const int bytes = header.BitDepth == 16 ? 2 : 1;
  QByteArray rows(qsizetype(wide.width()) * wide.height() * samples * bytes, Qt::Uninitialized);
  uchar *out = reinterpret_cast<uchar *>(rows.data());
  for (int y = 0; y < wide.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgba64 *>(wide.constScanLine(y));
    for (int x = 0; x < wide.width(); ++x) {
      const QRgba64 &p = line[x];
      quint16 values[4];
      if (header.ColorType & PNG_COLOR_MASK_COLOR) {
        values[0] = p.red();
        values[1] = p.green();
        values[2] = p.blue();
        values[3] = p.alpha();
      } else {
        values[0] = GreyOf(p);
        // Only the first SampleCount values are written, so grey without alpha uses values[0]
        // alone.
        values[1] = p.alpha();
      }
      for (int s = 0; s < samples; ++s) {
        const quint16 v = AtDepth(values[s], header.BitDepth);
        if (bytes == 2) {
          qToBigEndian(v, out);
          out += 2;
        } else {
          *out++ = uchar(v);
        }
      }
    }
  }
  return rows;
}

// The palette pixels as one index byte each, and a palette that covers every
// index used.
QImage IndexPixels(const QImage &pixels, int bitDepth) {
  QImage indexed =
      pixels.format() == QImage::Format_Indexed8 ? pixels : pixels.convertToFormat(QImage::Format_Indexed8);
  QList<QRgb> table = indexed.colorTable();
  int used = 0;
  for (int y = 0; y < indexed.height(); ++y) {
    const uchar *line = indexed.constScanLine(y);
    // Finds the highest index used in each row, plus one.
    used = std::max<int>(used, *std::max_element(line, line + indexed.width()) + 1);
  }
  // The table grows to cover every index used, is at least one entry long, and is at most what the
  // depth can hold. For example, at 4 bits a 3-colour table with index 5 in use becomes 6 entries,
  // and a 40-colour table becomes 16.
  table.resize(std::clamp<qsizetype>(std::max<qsizetype>(table.size(), used), 1, qsizetype(1) << bitDepth),
               qRgb(0, 0, 0));
  indexed.setColorTable(table);
  return indexed;
}

void SetPalette(TWriteSession &session, const QImage &indexed) {
  const QList<QRgb> table = indexed.colorTable();
  int lastTranslucent = -1;
  for (int i = 0; i < table.size(); ++i) {
    session.Palette.push_back(
        {png_byte(qRed(table[i])), png_byte(qGreen(table[i])), png_byte(qBlue(table[i]))});
    session.PaletteAlpha.push_back(png_byte(qAlpha(table[i])));
    if (qAlpha(table[i]) < 255)
      lastTranslucent = i;
  }
  // tRNS only runs up to the last translucent entry. For example, alphas 255, 0, 255, 255 give two
  // tRNS entries, and an opaque palette gives none, so WriteAll writes no tRNS.
  session.PaletteAlpha.resize(size_t(lastTranslucent + 1));
}

// The pixels libpng is given, and the transformations that lay them out.
QImage RowsSource(TWriteSession &session, const QImage &pixels, QByteArray &samples) {
  const TPngHeader &header = session.Header;
  const int depth = header.BitDepth;
  const QImage::Format format = pixels.format();
  auto direct = [&](QImage::Format wanted) { return format == wanted; };
  // Palette writing always goes through an Indexed8 copy. Below 8 bits, libpng packs its one-byte
  // indices.
  if (header.ColorType == pctPalette) {
    const QImage indexed = IndexPixels(pixels, depth);
    SetPalette(session, indexed);
    session.Pack = depth < 8;
    return indexed;
  }
  // The six cases below pass the image's scanlines straight to libpng, with the flags WriteAll
  // turns into transformations. The flags undo the same byte orders PrepareRows sets up on
  // reading.
  if (header.ColorType == pctGray && depth == 8 && direct(QImage::Format_Grayscale8))
    return pixels;
  if (header.ColorType == pctGray && depth == 16 && direct(QImage::Format_Grayscale16)) {
    session.Swap = true;
    return pixels;
  }
  if (header.ColorType == pctRgb && depth == 8 && direct(QImage::Format_BGR888)) {
    session.Bgr = true;
    return pixels;
  }
  if (header.ColorType == pctRgbAlpha && depth == 8 && direct(QImage::Format_ARGB32)) {
    session.Bgr = true;
    return pixels;
  }
  if (header.ColorType == pctRgb && depth == 16 && direct(QImage::Format_RGBX64)) {
    // On writing, the filler transformation drops the fourth 16-bit word of each RGBX64 pixel.
    session.Swap = session.StripFiller = true;
    return pixels;
  }
  if (header.ColorType == pctRgbAlpha && depth == 16 && direct(QImage::Format_RGBA64)) {
    session.Swap = true;
    return pixels;
  }
  // Every other pairing, including premultiplied formats and 1-bit grey from Mono, uses unpacked
  // samples. The null image returned tells Encode to point its rows into samples.
  samples = SampleRows(pixels, header);
  session.Pack = depth < 8;
  return {};
}

bool DependsOnLayout(const QByteArray &type) {
  // bKGD and sBIT are laid out by colour type and depth, and hIST has one entry per palette
  // colour.
  return type == "bKGD" || type == "sBIT" || type == "hIST";
}

// The inverse of PlaceOf, as libpng's location bits.
int LocationOf(TPngChunk::TPlace place) {
  switch (place) {
  case TPngChunk::BeforePalette:
    return PNG_HAVE_IHDR;
  case TPngChunk::BeforeData:
    return PNG_HAVE_PLTE;
  default:
    return PNG_AFTER_IDAT;
  }
}

void SetChunks(TWriteSession &session, const TPngPicture &picture) {
  const bool sameLayout = picture.ChunksColorType == session.Header.ColorType &&
                          picture.ChunksBitDepth == session.Header.BitDepth;
  for (const TPngChunk &chunk : picture.Chunks) {
    // Chunks whose type is not four bytes are skipped. Layout-bound chunks are dropped when the
    // colour type or depth changed; for example, a palette file written as RGB loses bKGD, sBIT
    // and hIST but keeps tEXt.
    if (chunk.Type.size() != 4 || (!sameLayout && DependsOnLayout(chunk.Type)))
      continue;
    // hIST describes a palette, so it is dropped for other colour types even when the layout
    // matches.
    if (chunk.Type == "hIST" && session.Header.ColorType != pctPalette)
      continue;
    png_unknown_chunk entry{};
    std::memcpy(entry.name, chunk.Type.constData(), 4);
    entry.data = reinterpret_cast<png_bytep>(const_cast<char *>(chunk.Data.constData()));
    entry.size = size_t(chunk.Data.size());
    entry.location = png_byte(LocationOf(chunk.Place));
    session.Chunks.push_back(entry);
  }
}

void SetTransparentColor(TWriteSession &session, const TPngPicture &picture) {
  const int colorType = session.Header.ColorType;
  // Only grey and RGB carry a tRNS colour; palette transparency goes through PaletteAlpha.
  if (!picture.HasTransparentColor || (colorType != pctGray && colorType != pctRgb))
    return;
  // The stored value is masked, not scaled. For example, 0x1234 read from a 16-bit file and
  // written at 8 bits becomes 0x34.
  const quint16 mask = quint16((1u << session.Header.BitDepth) - 1);
  session.HasTransparentColor = true;
  session.TransparentColor.gray = picture.TransparentRed & mask;
  session.TransparentColor.red = picture.TransparentRed & mask;
  session.TransparentColor.green = picture.TransparentGreen & mask;
  session.TransparentColor.blue = picture.TransparentBlue & mask;
}

bool WriteAll(TWriteSession &session) {
  png_structp png = session.Png;
  png_infop info = session.Info;
  if (setjmp(png_jmpbuf(png)))
    return false;
  // An invalid colour profile is left out rather than failing the picture.
  png_set_benign_errors(png, 1);
  const TPngHeader &header = session.Header;
  // Width and height come from the pixels being written, set in Encode.
  png_set_IHDR(png, info, header.Width, header.Height, header.BitDepth, header.ColorType,
               session.Options.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Levels outside 0 to 9 are pinned to the nearest end.
  png_set_compression_level(png, std::clamp(session.Options.Level, 0, 9));
  if (!session.Palette.empty())
    png_set_PLTE(png, info, session.Palette.data(), int(session.Palette.size()));
  // PaletteAlpha is only filled for palettes and HasTransparentColor only for grey and RGB, so at
  // most one of the two tRNS calls runs.
  if (!session.PaletteAlpha.empty())
    png_set_tRNS(png, info, session.PaletteAlpha.data(), int(session.PaletteAlpha.size()), nullptr);
  if (session.HasTransparentColor)
    png_set_tRNS(png, info, nullptr, 0, &session.TransparentColor);
  if (header.HasPhys)
    png_set_pHYs(png, info, header.PhysX, header.PhysY, header.PhysUnit);
  if (!session.IccProfile.isEmpty())
    png_set_iCCP(png, info, session.IccName.isEmpty() ? "ICC profile" : session.IccName.constData(),
                 PNG_COMPRESSION_TYPE_BASE, reinterpret_cast<png_const_bytep>(session.IccProfile.constData()),
                 png_uint_32(session.IccProfile.size()));
  // Needed so that the chunks given to png_set_unknown_chunks are written rather than skipped.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
  if (!session.Chunks.empty())
    png_set_unknown_chunks(png, info, session.Chunks.data(), int(session.Chunks.size()));
  png_write_info(png, info);
  // The transformations are set after png_write_info, and apply only to the rows.
  if (session.Bgr)
    png_set_bgr(png);
  if (session.Swap)
    png_set_swap(png);
  if (session.StripFiller)
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  if (session.Pack)
    png_set_packing(png);
  // With Adam7 chosen, png_write_image writes all seven passes from the same full rows.
  png_set_interlace_handling(png);
  png_write_image(png, session.Rows.data());
  png_write_end(png, info);
  return true;
}

} // namespace

bool TVellPngCodec::CanRead(QIODevice &device) {
  return PeekStartsWith(device, kSignature);
}

bool TVellPngCodec::ReadHeader(QIODevice &device, TPngHeader &header, QString &error) {
  // The device is left past the chunks libpng read, unless a check failed before reading.
  TReadSession session(device);
  bool hasTransparency = false;
  return ReadHeaderInto(session, header, hasTransparency, error);
}

bool TVellPngCodec::Decode(QIODevice &device, TPngPicture &picture, QString &error, int side) {
  TReadSession session(device);
  // Work goes into a local picture, so picture is only replaced when decoding succeeds.
  TPngPicture read;
  bool hasTransparency = false;
  if (!ReadHeaderInto(session, read.Header, hasTransparency, error))
    return false;
  const TPngHeader &header = read.Header;
  // Checked before the QImage is made, so no pixel memory is taken for a refused size.
  if (ExceedsPixelLimit(header.Width, header.Height)) {
    error = PixelLimitText(header.Width, header.Height);
    return false;
  }
  const QImage::Format format = PixelsFormatOf(header, hasTransparency);
  // An interlaced file's rows come in seven passes: it is decoded whole.
  const int factor =
      header.Interlaced ? 1 : TVellRowReducer::FactorFor(QSize(int(header.Width), int(header.Height)), side);
  // When reducing, the image is one row tall and serves as ReadReducedRows' row buffer.
  read.Pixels = QImage(int(header.Width), factor > 1 ? 1 : int(header.Height), format);
  if (read.Pixels.isNull()) {
    error = QStringLiteral("not enough memory for %1 × %2 pixels").arg(header.Width).arg(header.Height);
    return false;
  }
  ReadTables(session.Png, session.Info, read);
  if (!PrepareRows(session, format, header.ColorType))
    return Failed(session, error);
  // Each scanline pointer is filled with libpng's row size, so the transformed layout must match
  // the format exactly. For example, 8-bit RGB 10 wide gives 30 bytes on both sides.
  if (png_get_rowbytes(session.Png, session.Info) != size_t(RowBytesOf(read.Pixels))) {
    error = QStringLiteral("unexpected row layout");
    return false;
  }
  if (factor > 1) {
    TVellRowReducer reducer(int(header.Width), int(header.Height), factor);
    if (!ReadReducedRows(session, read.Pixels, reducer, header.Height))
      return Failed(session, error);
    read.Pixels = reducer.Result();
  } else {
    session.Rows.resize(header.Height);
    for (quint32 y = 0; y < header.Height; ++y)
      session.Rows[y] = read.Pixels.scanLine(int(y));
    if (!ReadRows(session))
      return Failed(session, error);
  }
  // Runs after png_read_end, so chunks placed after the image data are included.
  ReadKeptChunks(session.Png, session.Info, read);
  picture = std::move(read);
  return true;
}

bool TVellPngCodec::Encode(const TPngPicture &picture, const TPngOptions &options, QIODevice &device,
                           QString &error) {
  const QImage &pixels = picture.Pixels;
  if (pixels.isNull()) {
    error = QStringLiteral("there is no picture to write");
    return false;
  }
  TWriteSession session(device);
  if (!session.Png || !session.Info) {
    error = QString::fromLatin1(!session.Png ? "png_create_write_struct failed"
                                             : "png_create_info_struct failed");
    return false;
  }
  // The header's colour type and depth are taken from the picture, and its size from the pixels.
  session.Header = picture.Header;
  session.Header.Width = quint32(pixels.width());
  session.Header.Height = quint32(pixels.height());
  // Refuses pairs libpng would reject, such as a 16-bit palette, before anything is written.
  if (!ValidLayout(session.Header)) {
    error = QStringLiteral("Invalid color type for bit depth");
    return false;
  }
  session.Options = options;
  session.IccProfile = picture.IccProfile;
  session.IccName = picture.IccName;
  SetTransparentColor(session, picture);
  SetChunks(session, picture);
  QByteArray samples;
  const QImage source = RowsSource(session, pixels, samples);
  session.Rows.resize(size_t(pixels.height()));
  // The sample buffer has no padding, so its size divided by the height is one row. The max guards
  // a zero height.
  const qsizetype sampleStride = samples.size() / std::max(1, pixels.height());
  for (int y = 0; y < pixels.height(); ++y)
    session.Rows[size_t(y)] = source.isNull() ? reinterpret_cast<png_bytep>(samples.data()) + y * sampleStride
                                              : const_cast<png_bytep>(source.constScanLine(y));
  if (!WriteAll(session))
    return Failed(session, error);
  return true;
}

TPngPicture TVellPngCodec::PictureOf(const QImage &pixels) {
  TPngPicture picture;
  picture.Pixels = pixels;
  TPngHeader &header = picture.Header;
  header.Width = quint32(pixels.width());
  header.Height = quint32(pixels.height());
  switch (pixels.format()) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB:
    header.ColorType = pctPalette;
    header.BitDepth = 1;
    break;
  case QImage::Format_Indexed8: {
    const qsizetype colors = pixels.colorCount();
    header.ColorType = pctPalette;
    // The smallest palette depth that holds the colours. For example, 3 colours give 2 bits and 17
    // give 8.
    header.BitDepth = colors <= 2 ? 1 : colors <= 4 ? 2 : colors <= 16 ? 4 : 8;
    break;
  }
  case QImage::Format_Grayscale8:
    header.ColorType = pctGray;
    break;
  case QImage::Format_Grayscale16:
    header.ColorType = pctGray;
    header.BitDepth = 16;
    break;
  case QImage::Format_RGBX64:
  case QImage::Format_RGBA64:
  case QImage::Format_RGBA64_Premultiplied:
    // RGBA64 with alpha is passed straight to libpng; RGBX64 and premultiplied RGBA64 go through
    // SampleRows, since RowsSource matches only those two formats directly.
    header.ColorType = pixels.hasAlphaChannel() ? pctRgbAlpha : pctRgb;
    header.BitDepth = 16;
    break;
  default:
    header.ColorType = pixels.hasAlphaChannel() ? pctRgbAlpha : pctRgb;
    break;
  }
  return picture;
}

// The codec table's row.
namespace {

float DpiOf(const TPngHeader &header, quint32 perUnit) {
  // Only a unit of metres gives a resolution; an unknown unit or no pHYs gives 0.
  return header.HasPhys && header.PhysUnit == PNG_RESOLUTION_METER ? DpiFromDotsPerMetre(perUnit) : 0.0f;
}

GpStatus ReadPngHeader(QIODevice &device, ImageHeader &header) {
  TReadSession session(device);
  TPngHeader png;
  bool hasTransparency = false;
  QString error;
  if (!ReadHeaderInto(session, png, hasTransparency, error))
    return RecordFailure(UnknownImageFormat, QStringLiteral("cannot read the PNG header (%1)").arg(error));
  header.Width = png.Width;
  header.Height = png.Height;
  // The format is worked out as Decode would choose it, without decoding any pixels.
  header.PixelFormat = PixelFormatOf(PixelsFormatOf(png, hasTransparency));
  header.Palette = png.ColorType == pctPalette;
  header.DpiX = DpiOf(png, png.PhysX);
  header.DpiY = DpiOf(png, png.PhysY);
  return Ok;
}

// The image whole (side 0), or reduced for side pixels on its longer side.
GpStatus DecodePngFor(QIODevice &device, int side, TRaster &raster) {
  TPngPicture picture;
  QString error;
  if (!TVellPngCodec::Decode(device, picture, error, side))
    return RecordFailure(error.contains(QStringLiteral("exceeds the limit")) ? ValueOverflow
                                                                             : UnknownImageFormat,
                         QStringLiteral("cannot decode the PNG image (%1)").arg(error));
  raster.Pixels = picture.Pixels;
  raster.Format = PixelFormatOf(raster.Pixels);
  // A reduced picture scales its resolution with its width. For example, 300 dpi read from 4000
  // pixels down to 1000 gives 75 dpi, so the physical size stays the same.
  const float scale = float(picture.Pixels.width()) / float(picture.Header.Width);
  raster.DpiX = DpiOf(picture.Header, picture.Header.PhysX) * scale;
  raster.DpiY = DpiOf(picture.Header, picture.Header.PhysY) * scale;
  raster.IccProfile = picture.IccProfile;
  return Ok;
}

GpStatus DecodePng(QIODevice &device, TRaster &raster) {
  return DecodePngFor(device, 0, raster);
}

GpStatus DecodePngReduced(QIODevice &device, int side, TRaster &raster) {
  // At least 1, since a side of 0 would mean decoding the whole image.
  return DecodePngFor(device, std::max(side, 1), raster);
}

GpStatus WritePng(QIODevice &device, const TEncodePage &page) {
  const TRaster raster = PageImage(page);
  TPngPicture picture = TVellPngCodec::PictureOf(ServicePixels(raster.Pixels));
  // A bilevel page as 1-bit grey rather than a palette of two colours.
  if (picture.Pixels.depth() == 1 && IsBlackAndWhite(picture.Pixels))
    picture.Header.ColorType = pctGray;
  if (raster.DpiX > 0 || raster.DpiY > 0) {
    picture.Header.HasPhys = true;
    // The resolution is written in the only physical unit PNG defines, dots per metre.
    picture.Header.PhysUnit = PNG_RESOLUTION_METER;
    picture.Header.PhysX = DotsPerMetreFromDpi(raster.DpiX);
    picture.Header.PhysY = DotsPerMetreFromDpi(raster.DpiY);
  }
  picture.IccProfile = raster.IccProfile;
  QString error;
  if (!TVellPngCodec::Encode(picture, TPngOptions{}, device, error))
    return RecordFailure(Win32Error, QStringLiteral("cannot write the PNG image (%1)").arg(error));
  return Ok;
}

std::unique_ptr<TPageEncoder> NewPngEncoder(QIODevice &device) {
  return NewSingleImageEncoder(device, WritePng);
}

const TSingleImageFormat PngImage{ReadPngHeader, DecodePng, u"the PNG image has one page only", nullptr,
                                  DecodePngReduced};

} // namespace

// Identifiers as the platform service has them.
const TImageCodec VellPngCodec{
    u"PNG",
    u"image/png",
    u"Built-in PNG Codec",
    u"*.PNG",
    QUuid(0x557cf406, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    QUuid(0xb96b3caf, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    TVellPngCodec::CanRead,
    OpenSingleImageReader<PngImage>,
    NewPngEncoder};
