// The imaging service's codec table: one row per file format with its
// signature test, header reader, decoder and encoder. The service's encoder
// list, its recognition of content by signature and its decoding all read
// this table, so a format has exactly one decoder and one encoder.
//
// Adding a codec: write the row in a file of its own (for example
// imaging/VellBmpCodec.cpp) as a `const TImageCodec` object, declare it below
// and put its address in place of the format's old row in the list in
// VellImageCodecs.cpp (the list's order is the order of the encoder list and
// of the signature tests). A row uses only this header and the libraries it
// wraps, never the service's API functions.
//
// Rules for every row:
// - Matches peeks at the device and leaves its position where it was;
// - the reader and the encoder work on the device from its current
//   position and report failures through RecordFailure with a message that names
//   one cause and no file (the service puts the file name in front);
// - input is hostile: sizes, counts and offsets are checked against the data,
//   and a size over the pixel limit (ExceedsPixelLimit) is refused before
//   any pixel memory is taken.
#pragma once

#include "imaging/VellGDIPAPI.h"
#include "imaging/VellResolution.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// Decoded or created pixels with what the service reports about them.
struct TRaster {
  QImage Pixels;
  float DpiX = 0;
  float DpiY = 0;
  PixelFormat Format = PixelFormatDontCare;
  QByteArray IccProfile; // the source's embedded colour profile, if any
};

// One page handed to an encoder: either a whole image, or rows of a 24-bit
// RGB page produced on demand (R, G, B bytes), so that a large page need not
// be built in memory first.
struct TEncodePage {
  const TRaster *Image = nullptr;
  QSize RowsSize;
  float RowsDpiX = 0;
  float RowsDpiY = 0;
  std::function<void(int y, uchar *rgb)> FillRgbRow;
  QByteArray IccProfile; // written with the rows

  quint32 Compression = 0; // 0 for the codec's default, else EncoderValueCompression*
  int Quality = -1;        // 0-100 for lossy codecs, -1 for the default
};

// How a page's image data is coded in its file, where another format (PDF)
// can carry the data unchanged instead of decoding it.
enum class TStoredCoding : quint8 {
  None,       // the data cannot pass through: the page is decoded
  Group3,     // CCITT Group 3, one-dimensional rows
  Group3TwoD, // CCITT Group 3 with two-dimensional rows
  Group4,     // CCITT Group 4
  Jpeg        // a complete JPEG stream, baseline or progressive
};

// A page's image data as its file stores it: the CCITT data of the whole
// page (bits most significant first), or a JPEG stream with its tables.
struct TStoredImage {
  TStoredCoding Coding = TStoredCoding::None;
  QByteArray Bytes;
  quint32 Width = 0;      // as stored, before the orientation turns it upright
  quint32 Height = 0;
  quint16 Orientation = 1; // TIFF and Exif values, 1 to 8
  int Components = 1;      // 1 bilevel or grey, 3 colour, 4 CMYK
  bool CodedBlackIsWhite = false; // CCITT: the file's 0 is black, so runs coded black show white
  bool ByteAlignedRows = false;   // CCITT Group 3: every row starts on a byte boundary
  bool JpegTransformed = false;   // JPEG colour stored as YCbCr (YCCK), to be turned into RGB (CMYK)
  bool JpegInvertedCmyk = false;  // JPEG CMYK stored inverted, as Adobe's programs write it
  QByteArray IccProfile;          // the page's colour profile, if any
};

// Writes pages into one device; Finish completes the file. A codec whose
// format holds one image refuses a second page.
class TPageEncoder {
public:
  virtual ~TPageEncoder() = default;
  virtual GpStatus AddPage(const TEncodePage &page) = 0;
  virtual GpStatus Finish() = 0;
};

// The pages of one source on a device opened once: the page count, each
// page's header and each page's pixels, read without opening the source again
// (a TIFF reader keeps libtiff's handle and walks its directories forward).
// The device stays the caller's and outlives the reader; every call may move
// its position. Failures go through RecordFailure as the rows' do.
class TImageReader {
public:
  virtual ~TImageReader() = default;
  virtual quint32 PageCount() const = 0;
  // What page (0-based) says about itself, without decoding pixels;
  // header.PageCount is the source's page count.
  virtual GpStatus ReadHeader(quint32 page, ImageHeader &header) = 0;
  virtual GpStatus Decode(quint32 page, TRaster &raster) = 0;
  // The page for display at a reduced size, no less than side pixels on its
  // longer side (a smaller page whole), decoded without holding the whole
  // page's pixels where the format allows it; the resolution is the reduced
  // pixels'. The base decodes the whole page.
  virtual GpStatus DecodeReduced(quint32 page, int side, TRaster &raster);
  // The page's data as stored, when it can pass through undecoded; the
  // coding None when it cannot (any reader of a format without such data).
  virtual GpStatus ReadStored(quint32 page, TStoredImage &stored);
};

struct TImageCodec {
  const char16_t *Name;        // "TIFF"
  const char16_t *MimeType;    // "image/tiff"
  const char16_t *Description; // codec name of the encoder list
  const char16_t *Extensions;  // "*.TIF;*.TIFF"
  CLSID Clsid;
  GUID FormatId;
  bool (*Matches)(QIODevice &device);
  // A reader of the source at the device's position, or the failure that
  // kept it from opening.
  GpStatus (*OpenReader)(QIODevice &device, std::unique_ptr<TImageReader> &reader);
  // A page encoder on the device, or null when the codec cannot write.
  std::unique_ptr<TPageEncoder> (*NewEncoder)(QIODevice &device);
};

// The rows, in order.
extern const TImageCodec VellTiffCodec;
extern const TImageCodec VellPngCodec;
extern const TImageCodec VellBmpCodec;
extern const TImageCodec VellJpegCodec;
extern const TImageCodec VellGifCodec;

// The table: every row once, in the order of the encoder list.
QList<const TImageCodec *> ImageCodecs();
// The row whose signature the device's content has, or null.
const TImageCodec *CodecForContent(QIODevice &device);
// The row whose encoder has the identifier, or null.
const TImageCodec *CodecForEncoder(const CLSID &clsid);

// Records text as the calling thread's last error (GdipLastErrorText) and
// returns status.
GpStatus RecordFailure(GpStatus status, const QString &text);
// width × height over GdipPixelLimit(), and the message saying so.
bool ExceedsPixelLimit(qint64 width, qint64 height);
QString PixelLimitText(qint64 width, qint64 height);
// Pixel formats. The service keeps pixels in these QImage formats:
// Mono (1 bpp, MSB first, two-colour table), Indexed8 (palettes up to 8 bits),
// Grayscale8, Grayscale16, BGR888, RGB32, ARGB32, ARGB32_Premultiplied,
// RGBX64, RGBA64, RGBA64_Premultiplied.
PixelFormat PixelFormatOf(const QImage &image);
PixelFormat PixelFormatOf(QImage::Format format); // PixelFormatDontCare for other formats
QImage::Format QtFormatFor(PixelFormat format);
// image converted to one of the formats above (other formats become BGR888,
// or ARGB32 when they carry alpha).
QImage ServicePixels(const QImage &image);
// A grey ramp of count levels from black to white.
QList<QRgb> GreyColourTable(int count);
// Grey pixels (Grayscale8, or Grayscale16 reduced to 8 bits) as Indexed8 on
// the 256-level grey ramp.
QImage IndexedGrey(const QImage &grey);
// Whether image's colour table is black and white (two entries); blackFirst,
// when given, tells whether index 0 is the black one.
bool IsBlackAndWhite(const QImage &image, bool *blackFirst = nullptr);

// True when the device's next bytes start with signature (position kept).
bool PeekStartsWith(QIODevice &device, QByteArrayView signature);
// A page encoder for formats that hold one image written in one go.
std::unique_ptr<TPageEncoder> NewSingleImageEncoder(QIODevice &device,
                                                    GpStatus (*write)(QIODevice &, const TEncodePage &));
// How a format of one image reads its header and its pixels from the
// device's position, and what it says when asked for a later page.
struct TSingleImageFormat {
  GpStatus (*ReadHeader)(QIODevice &device, ImageHeader &header);
  GpStatus (*Decode)(QIODevice &device, TRaster &raster);
  const char16_t *OnePageText;
  GpStatus (*ReadStored)(QIODevice &device, TStoredImage &stored) = nullptr; // none: always decoded
  GpStatus (*DecodeReduced)(QIODevice &device, int side, TRaster &raster) = nullptr; // none: decoded whole
};
// A reader of one page that reads from where the device stood when it was
// made, each call anew.
std::unique_ptr<TImageReader> NewSingleImageReader(QIODevice &device, const TSingleImageFormat &format);
// The row's OpenReader of a format of one image.
template <const TSingleImageFormat &Format>
GpStatus OpenSingleImageReader(QIODevice &device, std::unique_ptr<TImageReader> &reader) {
  reader = NewSingleImageReader(device, Format);
  return Ok;
}
// Page page of the source on the device, decoded by codec's reader.
GpStatus DecodeImagePage(const TImageCodec &codec, QIODevice &device, quint32 page, TRaster &raster);
// The image of a page, built from its rows when it has no image.
TRaster PageImage(const TEncodePage &page);
