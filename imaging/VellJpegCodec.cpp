/*
 * Wraps libjpeg to read and write JPEG streams on a QIODevice, and supplies the JPEG row of the
 * codec table. Reading goes through a TReadSession whose source manager pulls 64 KiB blocks from
 * the device. ReadHeaderInto, then ScaleOutput, then ReadPixelsInto must run in that order on one
 * session; each catches libjpeg errors with its own setjmp and leaves the message in the session.
 * Writing mirrors this with TWriteSession, a destination manager and WriteInto. The TVellJpegCodec
 * methods turn session failures into error text, and the row's functions turn that text into
 * RecordFailure statuses and TRaster or TStoredImage results for the single-image reader and
 * encoder.
 */
#include "imaging/VellJpegCodec.h"

#include "imaging/VellImageCodecs.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg reports errors by calling error_exit, which must not return: ours
// jumps back to the setjmp of the function that called into libjpeg. Every
// such function keeps only plain values in its own frame; the objects with
// destructors live in the session of its caller.

namespace {

// Size of each block the source reads from the device and of each block the destination writes to
// it.
constexpr size_t kBufferSize = 64 * 1024;
// Progressive files may hold any number of scans, each a pass over the
// whole picture; more than any encoder writes (they write about 10) is refused.
constexpr int kMaxScans = 100;

// libjpeg sees only Manager. Because Manager is the first member, the pointer libjpeg keeps in
// info->err is also this object's address, so JumpBack and RefuseEndlessScans can cast it back to
// reach Jump and Message.
struct TErrorManager {
  jpeg_error_mgr Manager{};
  std::jmp_buf Jump{};
  char Message[JMSG_LENGTH_MAX] = {};
};

// Formats libjpeg's message into Message before jumping, so the function whose setjmp returns 1
// can hand that text to its caller.
[[noreturn]] void JumpBack(j_common_ptr info) {
  auto *error = reinterpret_cast<TErrorManager *>(info->err);
  (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Warnings are ignored except the end of the data before the picture is
// complete: libjpeg would fill the rest with grey.
void EmitMessage(j_common_ptr info, int level) {
  // libjpeg passes -1 for warnings and 0 or more for trace messages, so only the premature
  // end-of-data warning abandons the work.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
    JumpBack(info);
}

// Runs in the session constructors, before the create call in ReadHeaderInto or WriteInto, because
// libjpeg needs err in place before jpeg_create_* is called.
void InstallErrorManager(j_common_ptr info, TErrorManager &error) {
  info->err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JumpBack;
  error.Manager.emit_message = EmitMessage;
}

// Manager comes first so that info->src can be cast back to reach Device and Buffer.
struct TDeviceSource {
  jpeg_source_mgr Manager{};
  QIODevice *Device = nullptr;
  std::array<JOCTET, kBufferSize> Buffer{};
};

void InitSource(j_decompress_ptr) {}

// libjpeg calls this whenever the buffer is used up; each call reads up to 64 KiB from the
// device's current position.
boolean FillInputBuffer(j_decompress_ptr info) {
  auto *source = reinterpret_cast<TDeviceSource *>(info->src);
  const qint64 count = source->Device->read(reinterpret_cast<char *>(source->Buffer.data()), kBufferSize);
  // A failed read (-1) is treated the same as the end of the data.
  if (count <= 0) {
    // A fake end-of-image marker; the warning ends the decoding.
    WARNMS(info, JWRN_JPEG_EOF);
    source->Buffer[0] = 0xFF;
    source->Buffer[1] = JPEG_EOI;
    source->Manager.bytes_in_buffer = 2;
  } else {
    source->Manager.bytes_in_buffer = size_t(count);
  }
  source->Manager.next_input_byte = source->Buffer.data();
  return TRUE;
}

// Skips count bytes, refilling the buffer as often as needed. For example, count 70000 with 1000
// bytes buffered: 1000 are dropped, the refill brings 65536, and the remaining 3464 are skipped
// inside it. A count of zero or less changes nothing.
void SkipInputData(j_decompress_ptr info, long count) {
  jpeg_source_mgr &manager = *info->src;
  while (count > long(manager.bytes_in_buffer)) {
    count -= long(manager.bytes_in_buffer);
    FillInputBuffer(info);
  }
  if (count > 0) {
    manager.next_input_byte += count;
    manager.bytes_in_buffer -= size_t(count);
  }
}

void TermSource(j_decompress_ptr) {}

// Installed as the progress monitor, which libjpeg calls during decompression. input_scan_number
// counts the scans read so far. Past kMaxScans it writes its own message and jumps through the
// same target as errors, so the caller sees an ordinary failure carrying this text.
void RefuseEndlessScans(j_common_ptr info) {
  const auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxScans) {
    auto *error = reinterpret_cast<TErrorManager *>(info->err);
    std::snprintf(error->Message, sizeof error->Message, "more than %d scans", kMaxScans);
    std::longjmp(error->Jump, 1);
  }
}

// A decompressor reading the device, destroyed with the session.
struct TReadSession {
  // Wires up the error, progress and source managers only. The decompressor itself is created
  // later, in ReadHeaderInto, under a setjmp.
  explicit TReadSession(QIODevice &device) {
    InstallErrorManager(reinterpret_cast<j_common_ptr>(&Info), Error);
    Progress.progress_monitor = RefuseEndlessScans;
    Source.Device = &device;
    Source.Manager.init_source = InitSource;
    Source.Manager.fill_input_buffer = FillInputBuffer;
    Source.Manager.skip_input_data = SkipInputData;
    Source.Manager.resync_to_restart = jpeg_resync_to_restart;
    Source.Manager.term_source = TermSource;
  }
  // Because the session lives in the caller's frame, this destructor also runs after a longjmp out
  // of a session function.
  ~TReadSession() { jpeg_destroy_decompress(&Info); }
  // Copying is refused because libjpeg holds pointers into Error, Progress and Source.
  TReadSession(const TReadSession &) = delete;
  TReadSession &operator=(const TReadSession &) = delete;

  jpeg_decompress_struct Info{};
  TErrorManager Error;
  jpeg_progress_mgr Progress{};
  TDeviceSource Source;
  // Header, Pixels and CmykRow live here rather than in the setjmp functions, so a longjmp never
  // skips their destructors.
  TJpegHeader Header;
  QImage Pixels;
  std::vector<JSAMPLE> CmykRow;
};

TJpegColorSpace ColorSpaceOf(J_COLOR_SPACE space) {
  switch (space) {
  case JCS_GRAYSCALE:
    return TJpegColorSpace::Gray;
  case JCS_RGB:
    return TJpegColorSpace::Rgb;
  case JCS_YCbCr:
    return TJpegColorSpace::YCbCr;
  case JCS_CMYK:
    return TJpegColorSpace::Cmyk;
  case JCS_YCCK:
    return TJpegColorSpace::Ycck;
  default:
    return TJpegColorSpace::Other;
  }
}

// The header, and the output colour space set from it. False after a
// libjpeg error (the message is in the session).
bool ReadHeaderInto(TReadSession &session) {
  jpeg_decompress_struct &info = session.Info;
  if (setjmp(session.Error.Jump))
    return false;
  jpeg_create_decompress(&info);
  // Source and progress are attached only after jpeg_create_decompress, because the create call
  // resets the struct.
  info.src = &session.Source.Manager;
  info.progress = &session.Progress;
  // With TRUE, a stream that holds only tables and no image is treated as an error.
  jpeg_read_header(&info, TRUE);
  TJpegHeader &header = session.Header;
  header.ColorSpace = ColorSpaceOf(info.jpeg_color_space);
  header.Components = info.num_components;
  header.DensityUnit = info.density_unit;
  header.XDensity = info.X_density;
  header.YDensity = info.Y_density;
  header.AdobeMarker = info.saw_Adobe_marker;
  // RGB and YCbCr decode to JCS_EXT_BGR, so rows land directly in BGR888 scan lines. CMYK and YCCK
  // decode to CMYK and are converted row by row in ReadPixelsInto. Other keeps libjpeg's default,
  // and Decode refuses it.
  switch (header.ColorSpace) {
  case TJpegColorSpace::Gray:
    info.out_color_space = JCS_GRAYSCALE;
    break;
  case TJpegColorSpace::Rgb:
  case TJpegColorSpace::YCbCr:
    info.out_color_space = JCS_EXT_BGR;
    break;
  case TJpegColorSpace::Cmyk:
  case TJpegColorSpace::Ycck:
    info.out_color_space = JCS_CMYK;
    break;
  case TJpegColorSpace::Other:
    break;
  }
  // Runs at the default 1/1 scale, so Width and Height are the full size. DecodeJpegFor compares
  // the scaled width against this to derive the resolution.
  jpeg_calc_output_dimensions(&info);
  header.Width = int(info.output_width);
  header.Height = int(info.output_height);
  return true;
}

// Sets libjpeg's DCT scaling to the smallest M/8 of the image whose longer
// side still has side pixels. False after a libjpeg error.
bool ScaleOutput(TReadSession &session, int side) {
  jpeg_decompress_struct &info = session.Info;
  if (setjmp(session.Error.Jump))
    return false;
  const quint64 longer = std::max(info.image_width, info.image_height);
  unsigned eighths = 1;
  // Example: longer side 4000 and side 1000. At 1/8 the longer side is 500, which is less than
  // 1000, so eighths becomes 2; 2/8 gives 1000, which is enough. A side of 5000 runs up to 8/8,
  // the whole image.
  while (eighths < 8 && (longer * eighths + 7) / 8 < quint64(side))
    ++eighths;
  info.scale_num = eighths;
  info.scale_denom = 8;
  jpeg_calc_output_dimensions(&info);
  return true;
}

// RGB from CMYK. Adobe's files store the inks inverted (255 = no ink).
void CmykToBgr(const JSAMPLE *cmyk, uchar *bgr, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    // Non-inverted values are complemented so that k and ink become brightness factors, 255
    // meaning no ink. Inverted files already store them that way.
    const int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const int ink = inverted ? cmyk[c] : 255 - cmyk[c];
      // c runs cyan, magenta, yellow, which map to red, green and blue; in BGR order those sit at
      // offsets 2, 1 and 0. Example: ink 255 and k 128 give (255*128+127)/255 = 128.
      bgr[2 - c] = uchar((ink * k + 127) / 255);
    }
  }
}

// Needs Pixels already allocated at the output size and, for CMYK output, CmykRow holding width*4
// samples. Each row is decoded straight into its scan line, or into CmykRow first when it must be
// converted.
bool ReadPixelsInto(TReadSession &session) {
  jpeg_decompress_struct &info = session.Info;
  if (setjmp(session.Error.Jump))
    return false;
  jpeg_start_decompress(&info);
  const bool cmyk = info.out_color_space == JCS_CMYK;
  while (info.output_scanline < info.output_height) {
    uchar *row = session.Pixels.scanLine(int(info.output_scanline));
    JSAMPROW target = cmyk ? session.CmykRow.data() : row;
    jpeg_read_scanlines(&info, &target, 1);
    if (cmyk)
      CmykToBgr(session.CmykRow.data(), row, int(info.output_width), info.saw_Adobe_marker);
  }
  // Reads on to the end-of-image marker, so a stream cut short after its last row still fails
  // through the end-of-data warning.
  jpeg_finish_decompress(&info);
  return true;
}

QString LibraryMessage(const TReadSession &session) {
  return QString::fromLatin1(session.Error.Message);
}

// A compressor writing the device.
struct TDeviceDestination {
  jpeg_destination_mgr Manager{};
  QIODevice *Device = nullptr;
  std::array<JOCTET, kBufferSize> Buffer{};
};

// Called by jpeg_start_compress and again after each flush, so the whole buffer is free for the
// next bytes.
void InitDestination(j_compress_ptr info) {
  auto *destination = reinterpret_cast<TDeviceDestination *>(info->dest);
  destination->Manager.next_output_byte = destination->Buffer.data();
  destination->Manager.free_in_buffer = kBufferSize;
}

void WriteOut(j_compress_ptr info, size_t count) {
  auto *destination = reinterpret_cast<TDeviceDestination *>(info->dest);
  // A short or failed write raises JERR_FILE_WRITE, which jumps back to WriteInto.
  if (destination->Device->write(reinterpret_cast<const char *>(destination->Buffer.data()), qint64(count)) !=
      qint64(count))
    ERREXIT(info, JERR_FILE_WRITE);
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  // libjpeg calls this only when the buffer is full, so all kBufferSize bytes are written.
  WriteOut(info, kBufferSize);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  // Flushes what was used of the last block. Example: with 1200 bytes still free, 64336 bytes are
  // written.
  WriteOut(info, kBufferSize - info->dest->free_in_buffer);
}

struct TWriteSession {
  // Pixels is held by reference, so the caller's rows must outlive the session.
  explicit TWriteSession(QIODevice &device, const QImage &pixels) : Pixels(pixels) {
    InstallErrorManager(reinterpret_cast<j_common_ptr>(&Info), Error);
    Destination.Device = &device;
    Destination.Manager.init_destination = InitDestination;
    Destination.Manager.empty_output_buffer = EmptyOutputBuffer;
    Destination.Manager.term_destination = TermDestination;
  }
  ~TWriteSession() { jpeg_destroy_compress(&Info); }
  TWriteSession(const TWriteSession &) = delete;
  TWriteSession &operator=(const TWriteSession &) = delete;

  jpeg_compress_struct Info{};
  TErrorManager Error;
  TDeviceDestination Destination;
  const QImage &Pixels; // Grayscale8 or BGR888
};

bool WriteInto(TWriteSession &session, const TJpegOptions &options) {
  jpeg_compress_struct &info = session.Info;
  if (setjmp(session.Error.Jump))
    return false;
  jpeg_create_compress(&info);
  info.dest = &session.Destination.Manager;
  info.image_width = JDIMENSION(session.Pixels.width());
  info.image_height = JDIMENSION(session.Pixels.height());
  const bool grey = session.Pixels.format() == QImage::Format_Grayscale8;
  info.input_components = grey ? 1 : 3;
  // in_color_space and input_components must be set before jpeg_set_defaults, which reads them.
  // The settings after it come later because jpeg_set_defaults overwrites them.
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  // The quality is clamped, so 0 becomes 1 and 150 becomes 100. TRUE forces baseline quantization
  // tables.
  jpeg_set_quality(&info, std::clamp(options.Quality, 1, 100), TRUE);
  if (options.Progressive)
    jpeg_simple_progression(&info);
  info.optimize_coding = options.OptimizeHuffman ? TRUE : FALSE;
  info.write_JFIF_header = TRUE;
  // A density unit of 1 makes the JFIF header carry the resolution in dots per inch.
  info.density_unit = 1;
  info.X_density = options.XDotsPerInch;
  info.Y_density = options.YDotsPerInch;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The cast is needed because libjpeg's row type is not const.
    auto row = const_cast<JSAMPROW>(session.Pixels.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

} // namespace

bool TVellJpegCodec::CanRead(QIODevice &device) {
  // Peeks three bytes, so the reader still starts from the unchanged position.
  return PeekStartsWith(device, "\xFF\xD8\xFF");
}

bool TVellJpegCodec::ReadHeader(QIODevice &device, TJpegHeader &header, QString &error) {
  // Each call builds its own session. It is destroyed on return, after a failure as well.
  TReadSession session(device);
  if (!ReadHeaderInto(session)) {
    error = LibraryMessage(session);
    return false;
  }
  header = session.Header;
  return true;
}

bool TVellJpegCodec::Decode(QIODevice &device, TJpegPicture &picture, QString &error, int side) {
  TReadSession session(device);
  if (!ReadHeaderInto(session)) {
    error = LibraryMessage(session);
    return false;
  }
  const TJpegHeader &header = session.Header;
  // Refused before any pixel memory is taken.
  if (header.ColorSpace == TJpegColorSpace::Other) {
    error = QStringLiteral("Unsupported color space");
    return false;
  }
  // The limit is checked against the full size even when a reduced size is asked for, and before
  // the allocation below.
  if (ExceedsPixelLimit(header.Width, header.Height)) {
    error = PixelLimitText(header.Width, header.Height);
    return false;
  }
  if (side > 0 && !ScaleOutput(session, side)) {
    error = LibraryMessage(session);
    return false;
  }
  const int width = int(session.Info.output_width);
  const int height = int(session.Info.output_height);
  const bool grey = header.ColorSpace == TJpegColorSpace::Gray;
  // CMYK pictures also end up in BGR888, through CmykToBgr.
  session.Pixels = QImage(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
  if (session.Pixels.isNull()) {
    // A null image here means the allocation failed.
    error = QStringLiteral("not enough memory for %1 × %2 pixels").arg(width).arg(height);
    return false;
  }
  if (session.Info.out_color_space == JCS_CMYK)
    session.CmykRow.resize(size_t(width) * 4);
  if (!ReadPixelsInto(session)) {
    error = LibraryMessage(session);
    return false;
  }
  picture.Pixels = session.Pixels;
  picture.Header = header;
  return true;
}

bool TVellJpegCodec::Encode(const QImage &pixels, const TJpegOptions &options, QIODevice &device,
                            QString &error) {
  // Any other format is converted to BGR888. For example, ARGB32 loses its alpha, and Indexed8 is
  // written as colour.
  const QImage rows =
      pixels.format() == QImage::Format_Grayscale8 ? pixels : pixels.convertToFormat(QImage::Format_BGR888);
  TWriteSession session(device, rows);
  if (!WriteInto(session, options)) {
    // Bytes already flushed to the device before the failure stay there.
    error = QString::fromLatin1(session.Error.Message);
    return false;
  }
  return true;
}

// The codec table's row.
namespace {

float DotsPerInch(const TJpegHeader &header, quint16 density) {
  // Unit 1 is dots per inch and unit 2 dots per centimetre; any other unit, such as 0 for an
  // aspect ratio only, gives 0.
  return header.DensityUnit == 1 ? float(density) : header.DensityUnit == 2 ? DpiFromDotsPerCentimetre(density) : 0.0f;
}

GpStatus ReadJpegHeader(QIODevice &device, ImageHeader &header) {
  TJpegHeader jpeg;
  QString error;
  if (!TVellJpegCodec::ReadHeader(device, jpeg, error))
    return RecordFailure(UnknownImageFormat, QStringLiteral("cannot read the JPEG header (%1)").arg(error));
  header.Width = quint32(jpeg.Width);
  header.Height = quint32(jpeg.Height);
  // Grey is reported as 8bpp indexed, which matches PixelFormatOf for the Grayscale8 pixels that
  // Decode produces.
  header.PixelFormat =
      jpeg.ColorSpace == TJpegColorSpace::Gray ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
  header.DpiX = DotsPerInch(jpeg, jpeg.XDensity);
  header.DpiY = DotsPerInch(jpeg, jpeg.YDensity);
  return Ok;
}

// The image whole (side 0), or scaled by libjpeg for side pixels on its longer side.
GpStatus DecodeJpegFor(QIODevice &device, int side, TRaster &raster) {
  TJpegPicture picture;
  QString error;
  if (!TVellJpegCodec::Decode(device, picture, error, side))
    return RecordFailure(UnknownImageFormat, QStringLiteral("cannot decode the JPEG image (%1)").arg(error));
  raster.Pixels = picture.Pixels;
  raster.Format = PixelFormatOf(raster.Pixels);
  // The header holds the full width, so scaling reduces the resolution in proportion. Example:
  // 4000 pixels at 300 dpi decoded to 1000 pixels gives 75 dpi.
  const float scale = float(picture.Pixels.width()) / float(picture.Header.Width);
  raster.DpiX = DotsPerInch(picture.Header, picture.Header.XDensity) * scale;
  raster.DpiY = DotsPerInch(picture.Header, picture.Header.YDensity) * scale;
  return Ok;
}

GpStatus DecodeJpeg(QIODevice &device, TRaster &raster) {
  return DecodeJpegFor(device, 0, raster);
}

GpStatus DecodeJpegReduced(QIODevice &device, int side, TRaster &raster) {
  // The side is raised to at least 1 because 0 asks DecodeJpegFor for the whole image. A side of 1
  // gives the smallest scale, 1/8.
  return DecodeJpegFor(device, std::max(side, 1), raster);
}

quint16 DensityOf(float dpi) {
  // Example: 300.4 dpi gives 300, and any negative value gives 0.
  return quint16(std::clamp(std::lround(dpi), 0L, 65535L));
}

GpStatus WriteJpeg(QIODevice &device, const TEncodePage &page) {
  // May throw std::bad_alloc when rows cannot be built into an image.
  const TRaster raster = PageImage(page);
  TJpegOptions options;
  // -1 keeps the quality that TJpegOptions starts with.
  if (page.Quality >= 0)
    options.Quality = page.Quality;
  options.XDotsPerInch = DensityOf(raster.DpiX);
  options.YDotsPerInch = DensityOf(raster.DpiY);
  QString error;
  if (!TVellJpegCodec::Encode(raster.Pixels, options, device, error))
    return RecordFailure(Win32Error, QStringLiteral("cannot write the JPEG image (%1)").arg(error));
  return Ok;
}

std::unique_ptr<TPageEncoder> NewJpegEncoder(QIODevice &device) {
  return NewSingleImageEncoder(device, WriteJpeg);
}

// The whole file is the stream another format embeds.
GpStatus ReadStoredJpeg(QIODevice &device, TStoredImage &stored) {
  // The start is remembered because ReadHeader consumes bytes from the device.
  const qint64 start = device.pos();
  TJpegHeader jpeg;
  QString error;
  if (!TVellJpegCodec::ReadHeader(device, jpeg, error))
    return RecordFailure(UnknownImageFormat, QStringLiteral("cannot read the JPEG header (%1)").arg(error));
  stored = {};
  // With coding left at None, the page is decoded rather than passed through, and Ok is still
  // returned.
  if (jpeg.ColorSpace == TJpegColorSpace::Other)
    return Ok;
  if (!device.seek(start))
    return RecordFailure(Win32Error, QStringLiteral("cannot return to the start of the image"));
  // Reads from the start to the end of the device, so any bytes after the stream are included.
  stored.Bytes = device.readAll();
  if (stored.Bytes.isEmpty())
    return RecordFailure(Win32Error, QStringLiteral("cannot read the JPEG data (%1)").arg(device.errorString()));
  stored.Coding = TStoredCoding::Jpeg;
  stored.Width = quint32(jpeg.Width);
  stored.Height = quint32(jpeg.Height);
  stored.Components = jpeg.Components;
  // YCbCr and YCCK data must be converted when the stream is embedded; a CMYK stream with an Adobe
  // marker stores its inks inverted.
  stored.JpegTransformed = jpeg.ColorSpace == TJpegColorSpace::YCbCr || jpeg.ColorSpace == TJpegColorSpace::Ycck;
  stored.JpegInvertedCmyk = jpeg.Components == 4 && jpeg.AdobeMarker;
  return Ok;
}

// Supplying ReadStored and DecodeReduced makes TSingleImageReader call them instead of its
// fallbacks to no stored data and a whole decode.
const TSingleImageFormat JpegImage{ReadJpegHeader, DecodeJpeg, u"the JPEG image has one page only",
                                   ReadStoredJpeg, DecodeJpegReduced};

} // namespace

// Identifiers as the platform service has them.
const TImageCodec VellJpegCodec{
    u"JPEG",
    u"image/jpeg",
    u"Built-in JPEG Codec",
    u"*.JPG;*.JPEG;*.JPE;*.JFIF",
    QUuid(0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    QUuid(0xb96b3cae, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    TVellJpegCodec::CanRead,
    OpenSingleImageReader<JpegImage>,
    NewJpegEncoder};
