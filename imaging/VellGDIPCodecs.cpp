// The imaging service's file side: decoding files and streams through the
// codec table (each source opened once, the codec chosen by signature), header
// reads, the encoder list, and saving one or several pages.
#include "imaging/VellGDIPPrivate.h"
#include "imaging/VellResample.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <new>

namespace {

// Puts the file's name in front of the failure text the codec recorded.
GpStatus NamedFailure(GpStatus status, const QString &fileName) {
  // Ok passes through untouched, and a stream reader (empty name) keeps the codec's text as it is;
  // otherwise the text the codec just recorded is recorded again under the same status with the
  // name in front, so "scan.tif" plus a codec text T becomes "scan.tif: T".
  if (status == Ok || fileName.isEmpty())
    return status;
  return RecordFailure(status, fileName + QStringLiteral(": ") + GdipLastErrorText());
}

// Joins the codec names in table order for the "no signature" message: names A, B and C give "A, B
// or C".
QString KnownFormats() {
  QStringList names;
  for (const TImageCodec *codec : ImageCodecs())
    names.append(QString::fromUtf16(codec->Name));
  const QString last = names.takeLast();
  return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// Runs work, turning an allocation failure into a status.
template <typename Work> GpStatus Guarded(Work work) {
  // Only std::bad_alloc is caught; any other exception leaves the call, and work itself must
  // return a GpStatus.
  try {
    return work();
  } catch (const std::bad_alloc &) {
    return RecordFailure(OutOfMemory, QStringLiteral("out of memory while decoding"));
  }
}

} // namespace

// A source opened once: the file (or a copy of a sequential stream), the
// codec its content has, and that codec's reader on it.
struct GpImageReader {
  // Put in front of failure texts by NamedFailure; failures of a stream reader carry no prefix.
  QString Name; // the file's, or empty for a stream
  // Opened read-only by the file form of OpenReader and kept open for as long as the reader lives.
  QFile File;
  // Holds the whole content of a sequential stream; it stays unused for files and seekable
  // streams.
  QBuffer Buffered;
  // Set by the chosen codec's OpenReader; every page call on the handle goes through it.
  std::unique_ptr<TImageReader> Reader;
  // The chosen codec's own pointer, stamped into each header that GdipImageReaderGetHeader
  // returns.
  const char16_t *MimeType = nullptr;
};

namespace {

// A seekable stream is used as it is, with no copy; a sequential one is first drained with readAll
// into Buffered, so the caller's stream ends up read to its end.
GpStatus OpenReader(GpImageReader &reader, QIODevice &stream) {
  QIODevice *device = &stream;
  if (stream.isSequential()) { // libtiff and the signature tests seek
    reader.Buffered.setData(stream.readAll());
    reader.Buffered.open(QIODevice::ReadOnly);
    device = &reader.Buffered;
  }
  // The check runs before the signature test, so an empty source gets its own message; for a
  // seekable stream it tests the current position, so a stream already at its end also counts as
  // empty.
  if (device->atEnd())
    return RecordFailure(UnknownImageFormat, QStringLiteral("the file is empty"));
  // The codec is chosen by the content's signature, not by any name or extension.
  const TImageCodec *codec = CodecForContent(*device);
  if (!codec)
    return RecordFailure(UnknownImageFormat,
                         QStringLiteral("not an image (no %1 signature)").arg(KnownFormats()));
  reader.MimeType = codec->MimeType;
  // A bad_alloc thrown while the codec opens its reader becomes OutOfMemory instead of leaving the
  // call.
  return Guarded([&] { return codec->OpenReader(*device, reader.Reader); });
}

// The messages for a missing file, a non-file path or a refused open already hold the name, so
// they return directly; only failures from the content checks go through NamedFailure.
GpStatus OpenReader(GpImageReader &reader, const QString &fileName) {
  const QFileInfo info(fileName);
  if (fileName.isEmpty() || !info.exists())
    return RecordFailure(FileNotFound, QStringLiteral("%1: file not found").arg(fileName));
  if (!info.isFile())
    return RecordFailure(FileNotFound, QStringLiteral("%1: not a file").arg(fileName));
  // Set before opening so that later page failures can be prefixed with the name.
  reader.Name = fileName;
  reader.File.setFileName(fileName);
  if (!reader.File.open(QIODevice::ReadOnly))
    return RecordFailure(AccessDenied,
                         QStringLiteral("%1: cannot open (%2)").arg(fileName, reader.File.errorString()));
  return NamedFailure(OpenReader(reader, reader.File), fileName);
}

// A reader on source (a file name or a device) handed out, or none.
template <typename Source> GpStatus CreateReader(Source &source, GpImageReader **reader) {
  // The out-pointer is checked and nulled first, so the caller sees null on any failure; the
  // half-built reader is freed by the unique_ptr and released only on Ok, after which it belongs
  // to the caller until GdipDeleteImageReader.
  if (GpStatus status = GdipCheckCall(reader); status != Ok)
    return status;
  *reader = nullptr;
  auto created = std::make_unique<GpImageReader>();
  if (GpStatus status = OpenReader(*created, source); status != Ok)
    return status;
  *reader = created.release();
  return Ok;
}

// Runs work on a reader of source that lives for the call.
template <typename Source, typename Work> GpStatus WithReader(Source &source, Work work) {
  // The reader lives on the stack and is destroyed, with its file and any buffered copy, as soon
  // as work returns, so work must not keep the pointer.
  GpImageReader reader;
  if (GpStatus status = OpenReader(reader, source); status != Ok)
    return status;
  return work(&reader);
}

} // namespace

GpStatus GdipCreateImageReader(QIODevice *stream, GpImageReader **reader) {
  // The stream is checked here because CreateReader dereferences it before its own checks run.
  if (GpStatus status = GdipCheckCall(stream); status != Ok)
    return status;
  return CreateReader(*stream, reader);
}

GpStatus GdipCreateImageReaderFromFile(const QString &fileName, GpImageReader **reader) {
  return CreateReader(fileName, reader);
}

GpStatus GdipImageReaderGetPageCount(GpImageReader *reader, quint32 *count) {
  if (GpStatus status = GdipCheckCall(reader, count); status != Ok)
    return status;
  *count = reader->Reader->PageCount();
  return Ok;
}

// The header is read into a local copy, so *header stays as it was on failure; the MimeType stamp
// comes after the codec's read and replaces anything the codec wrote there.
GpStatus GdipImageReaderGetHeader(GpImageReader *reader, quint32 page, ImageHeader *header) {
  if (GpStatus status = GdipCheckCall(reader, header); status != Ok)
    return status;
  ImageHeader read;
  const GpStatus status = Guarded([&] { return reader->Reader->ReadHeader(page, read); });
  if (status != Ok)
    return NamedFailure(status, reader->Name);
  read.MimeType = reader->MimeType;
  *header = read;
  return Ok;
}

// GIF files count as one page whatever their header says, and any other header counts as at least
// one page: a header reporting 3 pages gives 3, one reporting 0 gives 1. The test compares
// MimeType pointers, not text, so it relies on the pointer that GdipImageReaderGetHeader stamped.
quint32 DocumentPageCount(const ImageHeader &header) {
  if (header.MimeType == VellGifCodec.MimeType)
    return 1;
  return std::max<quint32>(header.PageCount, 1);
}

// The raster is decoded and then moved into a new handed-out bitmap; both steps run inside
// Guarded, so a bad_alloc in either becomes OutOfMemory, and failures carry the file name.
GpStatus GdipImageReaderDecodePage(GpImageReader *reader, quint32 page, GpBitmap **bitmap) {
  if (GpStatus status = GdipCheckCall(reader, bitmap); status != Ok)
    return status;
  *bitmap = nullptr;
  return NamedFailure(Guarded([&] {
                        TRaster raster;
                        if (GpStatus status = reader->Reader->Decode(page, raster); status != Ok)
                          return status;
                        return HandOutBitmap(std::move(raster), bitmap);
                      }),
                      reader->Name);
}

// Decodes straight into the caller's raster, with no local copy as in GdipImageReaderGetHeader;
// the reduced and stored reads below follow the same pattern with their own codec calls.
GpStatus GdipImageReaderDecodeRaster(GpImageReader *reader, quint32 page, TRaster *raster) {
  if (GpStatus status = GdipCheckCall(reader, raster); status != Ok)
    return status;
  return NamedFailure(Guarded([&] { return reader->Reader->Decode(page, *raster); }), reader->Name);
}

GpStatus GdipImageReaderDecodeReduced(GpImageReader *reader, quint32 page, int side, TRaster *raster) {
  if (GpStatus status = GdipCheckCall(reader, raster); status != Ok)
    return status;
  return NamedFailure(Guarded([&] { return reader->Reader->DecodeReduced(page, side, *raster); }),
                      reader->Name);
}

GpStatus GdipImageReaderReadStored(GpImageReader *reader, quint32 page, TStoredImage *stored) {
  if (GpStatus status = GdipCheckCall(reader, stored); status != Ok)
    return status;
  return NamedFailure(Guarded([&] { return reader->Reader->ReadStored(page, *stored); }), reader->Name);
}

// Deleting the reader closes its file and frees any buffered stream copy.
GpStatus GdipDeleteImageReader(GpImageReader *reader) {
  if (GpStatus status = GdipCheckCall(reader); status != Ok)
    return status;
  delete reader;
  return Ok;
}

// A one-shot decode: the file is opened, one page is decoded, and the reader is closed again
// before returning.
GpStatus GdipCreateBitmapFromFilePage(const QString &fileName, quint32 page, GpBitmap **bitmap) {
  if (GpStatus status = GdipCheckCall(bitmap); status != Ok)
    return status;
  *bitmap = nullptr;
  return WithReader(fileName,
                    [&](GpImageReader *reader) { return GdipImageReaderDecodePage(reader, page, bitmap); });
}

// A sequential stream is read to its end by this call even when the decode fails.
GpStatus GdipCreateBitmapFromStream(QIODevice *stream, quint32 page, GpBitmap **bitmap) {
  if (GpStatus status = GdipCheckCall(stream, bitmap); status != Ok)
    return status;
  *bitmap = nullptr;
  return WithReader(*stream,
                    [&](GpImageReader *reader) { return GdipImageReaderDecodePage(reader, page, bitmap); });
}

GpStatus GdipCreateBitmapFromFile(const QString &fileName, GpBitmap **bitmap) {
  return GdipCreateBitmapFromFilePage(fileName, 0, bitmap);
}

// Decoding applies no colour profile to grey and RGB pixels (the profile is
// kept with the bitmap), so both calls decode alike.
GpStatus GdipCreateBitmapFromFileICM(const QString &fileName, GpBitmap **bitmap) {
  return GdipCreateBitmapFromFilePage(fileName, 0, bitmap);
}

GpStatus GdipReadImageHeader(const QString &fileName, quint32 page, ImageHeader *header) {
  if (GpStatus status = GdipCheckCall(header); status != Ok)
    return status;
  return WithReader(fileName,
                    [&](GpImageReader *reader) { return GdipImageReaderGetHeader(reader, page, header); });
}

GpStatus GdipReadImageHeaderFromStream(QIODevice *stream, quint32 page, ImageHeader *header) {
  if (GpStatus status = GdipCheckCall(stream, header); status != Ok)
    return status;
  return WithReader(*stream,
                    [&](GpImageReader *reader) { return GdipImageReaderGetHeader(reader, page, header); });
}

// The encoder list: the rows that can write, in table order.
GpStatus GdipGetImageEncodersSize(quint32 *numEncoders, quint32 *size) {
  // Only codecs with an encoder factory are counted. The size covers the structs alone, since
  // their strings point into the codec table: 3 writable codecs give 3 times
  // sizeof(ImageCodecInfo).
  if (GpStatus status = GdipCheckCall(numEncoders, size); status != Ok)
    return status;
  quint32 count = 0;
  for (const TImageCodec *codec : ImageCodecs())
    count += codec->NewEncoder ? 1 : 0;
  *numEncoders = count;
  *size = quint32(sizeof(ImageCodecInfo)) * count;
  return Ok;
}

GpStatus GdipGetImageEncoders(quint32 numEncoders, quint32 size, ImageCodecInfo *encoders) {
  if (GpStatus status = GdipCheckCall(encoders); status != Ok)
    return status;
  quint32 count = 0, expected = 0;
  GdipGetImageEncodersSize(&count, &expected);
  // The count must match exactly, while the buffer may be larger; entries are filled in the same
  // table order that the count was taken in.
  if (numEncoders != count || size < expected)
    return RecordFailure(InsufficientBuffer, QStringLiteral("the encoder buffer is too small"));
  for (const TImageCodec *codec : ImageCodecs())
    if (codec->NewEncoder)
      *encoders++ = ImageCodecInfo{codec->Clsid, codec->FormatId,   codec->Description, nullptr,
                                   codec->Name,  codec->Extensions, codec->MimeType,    0x10007,
                                   1};
  return Ok;
}

// A file that replaces its target only when committed, and that encoders can
// read back what they wrote (libtiff links each new page into the last one).
// The temporary file beneath is opened for reading and writing alike.
class TReadableSaveFile final : public QSaveFile {
public:
  // QSaveFile is opened write-only, and only the mode flag is then widened, so QIODevice no longer
  // refuses the encoder's reads.
  bool OpenForWriting() {
    if (!open(QIODevice::WriteOnly))
      return false;
    setOpenMode(QIODevice::ReadWrite);
    return true;
  }
};

// The writer behind a GpPageWriter handle: the codec's page encoder on a
// stream, or on a file that replaces its target only when committed.
struct GpPageWriter {
  // Put in front of failure texts; left empty for a stream writer.
  QString Name; // the file's, or empty for a stream
  // Null for a stream writer, in which case Commit only finishes the encoder.
  std::unique_ptr<TReadableSaveFile> File;
  std::unique_ptr<TPageEncoder> Encoder;
  // Set by the first failed page and by Commit; once set, AddPage and Commit refuse with
  // WrongState.
  bool Failed = false;
};

namespace {

// The first long value of the parameter with the given identifier, or fallback.
qint64 ParameterValue(const EncoderParameters *params, const GUID &id, qint64 fallback) {
  // Null params give the fallback. At most Count entries are scanned, and never more than the
  // Parameter array holds; a match needs at least one value and a non-null pointer, and its first
  // value is read as a byte when typed Byte and as a 32-bit unsigned value otherwise. A byte
  // quality of 80 gives 80.
  for (quint32 i = 0; params && i < params->Count && i < std::size(params->Parameter); ++i) {
    const EncoderParameter &parameter = params->Parameter[i];
    if (parameter.Guid == id && parameter.NumberOfValues > 0 && parameter.Value)
      return parameter.Type == EncoderParameterValueTypeByte ? *static_cast<const quint8 *>(parameter.Value)
                                                             : *static_cast<const quint32 *>(parameter.Value);
  }
  return fallback;
}

// The page with the compression and quality params give.
TEncodePage &WithParameters(TEncodePage &page, const EncoderParameters *params) {
  // Compression defaults to 0. An absent quality gives -1, and a quality above 100 is cut to 100,
  // so 250 becomes 100.
  page.Compression = quint32(ParameterValue(params, EncoderCompression, 0));
  page.Quality = int(std::clamp<qint64>(ParameterValue(params, EncoderQuality, -1), -1, 100));
  return page;
}

// Adds a page; a failed page spoils the whole file.
GpStatus AddPage(GpPageWriter &writer, const TEncodePage &page) {
  // Once a page has failed the encoder is not called again.
  if (writer.Failed)
    return RecordFailure(WrongState, QStringLiteral("%1: an earlier page failed").arg(writer.Name));
  GpStatus status;
  try {
    status = writer.Encoder->AddPage(page);
  } catch (const std::bad_alloc &) {
    status = RecordFailure(OutOfMemory, QStringLiteral("out of memory while writing"));
  }
  // Failed can only turn from false to true here, because the early return above skips this line
  // once it is set.
  writer.Failed = status != Ok;
  return NamedFailure(status, writer.Name);
}

// The bitmap's raster with a resolution: the screen's when it has none.
TRaster ResolvedRaster(const TBitmapObject &bitmap) {
  // A zero or negative resolution on either axis is replaced by the screen's, so DpiX 0 with DpiY
  // 300 becomes the screen value and 300.
  TRaster raster = bitmap.Raster();
  const float screen = VellScreenResolution();
  raster.DpiX = raster.DpiX > 0 ? raster.DpiX : screen;
  raster.DpiY = raster.DpiY > 0 ? raster.DpiY : screen;
  return raster;
}

} // namespace

namespace {

GpStatus NoEncoder(const CLSID &encoder) {
  return RecordFailure(FileNotFound, QStringLiteral("no encoder has the identifier %1").arg(encoder.toString()));
}

} // namespace

// An empty name gives InvalidParameter, an unknown encoder FileNotFound and a file that cannot be
// opened Win32Error. Nothing reaches the target until Commit; deleting an uncommitted QSaveFile
// discards its temporary file, leaving the target as it was.
GpStatus GdipCreatePageWriter(const QString &fileName, const CLSID *encoder, GpPageWriter **writer) {
  if (GpStatus status = GdipCheckCall(encoder, writer); status != Ok)
    return status;
  *writer = nullptr;
  if (fileName.isEmpty())
    return RecordFailure(InvalidParameter, QStringLiteral("no file name was given"));
  const TImageCodec *codec = CodecForEncoder(*encoder);
  if (!codec)
    return NoEncoder(*encoder);
  auto created = std::make_unique<GpPageWriter>();
  created->Name = fileName;
  created->File = std::make_unique<TReadableSaveFile>();
  created->File->setFileName(fileName);
  if (!created->File->OpenForWriting())
    return RecordFailure(Win32Error,
                         QStringLiteral("cannot create %1: %2").arg(fileName, created->File->errorString()));
  // The encoder is built only once the temporary file is open, and it writes into that file rather
  // than the target.
  created->Encoder = codec->NewEncoder(*created->File);
  *writer = created.release();
  return Ok;
}

// No file and no name here, so messages carry no prefix and Commit only finishes the encoder on
// the caller's stream.
GpStatus GdipCreatePageWriterOnStream(QIODevice *stream, const CLSID *encoder, GpPageWriter **writer) {
  if (GpStatus status = GdipCheckCall(stream, encoder, writer); status != Ok)
    return status;
  *writer = nullptr;
  const TImageCodec *codec = CodecForEncoder(*encoder);
  if (!codec)
    return NoEncoder(*encoder);
  auto created = std::make_unique<GpPageWriter>();
  created->Encoder = codec->NewEncoder(*stream);
  *writer = created.release();
  return Ok;
}

GpStatus GdipPageWriterAddImage(GpPageWriter *writer, GpImage *image, const EncoderParameters *params) {
  if (GpStatus status = GdipCheckCall(writer, image); status != Ok)
    return status;
  // page.Image points at this local raster, so it is valid only during the AddPage call below.
  const TRaster raster = ResolvedRaster(*TBitmapObject::From(image));
  TEncodePage page;
  page.Image = &raster;
  return AddPage(*writer, WithParameters(page, params));
}

namespace {

constexpr ARGB OpaqueWhite = 0xFFFFFFFF;

// The fitted page built as a bitmap: for images the row scaler does not take.
GpStatus AddBuiltPage(GpPageWriter &writer, GpImage *image, int pageWidth, int pageHeight, const Rect &draw,
                      float dpiX, float dpiY, const EncoderParameters *params) {
  // Builds a 24-bit page, sets its resolution, clears it white and draws the image scaled into
  // draw. Each step runs only after the previous one succeeded, and any failure before encoding
  // marks the writer failed, as AddPage does for encoding failures.
  GpBitmap *page = nullptr;
  GpStatus status = GdipCreateBitmapFromScan0(pageWidth, pageHeight, 0, PixelFormat24bppRGB, nullptr, &page);
  if (status != Ok) {
    writer.Failed = true;
    return NamedFailure(status, writer.Name);
  }
  GpGraphics *graphics = nullptr;
  status = GdipBitmapSetResolution(page, dpiX, dpiY);
  if (status == Ok)
    status = GdipGetImageGraphicsContext(page, &graphics);
  if (status == Ok)
    status = GdipGraphicsClear(graphics, OpaqueWhite);
  if (status == Ok)
    status = GdipDrawImageRectI(graphics, image, draw.X, draw.Y, draw.Width, draw.Height);
  // The graphics is deleted on every path once it has been created, before the page's raster is
  // taken.
  if (graphics)
    GdipDeleteGraphics(graphics);
  if (status == Ok) {
    TRaster raster = TBitmapObject::From(page)->Raster();
    // The source image's colour profile travels with the built page.
    raster.IccProfile = TBitmapObject::From(image)->IccProfile;
    TEncodePage encoded;
    encoded.Image = &raster;
    status = AddPage(writer, WithParameters(encoded, params));
  } else {
    writer.Failed = true;
  }
  // The page bitmap is disposed on both paths; its raster has already been consumed by AddPage.
  GdipDisposeImage(page);
  return status;
}

} // namespace

// Takes one of three paths. A kept image from FittedPageOfImageKind is encoded directly with the
// given resolution. A page that is not drawable, or pixels the resampler does not handle, go
// through AddBuiltPage. Anything else is encoded row by row through FittedPageRows. drawable needs
// a non-empty page within the pixel limit and a non-empty draw rect lying wholly inside it: a 2480
// by 3508 page with draw (100, 100, 2280, 3308) qualifies, while draw starting at x = -10 does
// not.
GpStatus GdipPageWriterAddFittedPage(GpPageWriter *writer, GpImage *image, int pageWidth, int pageHeight,
                                     const Rect &draw, float dpiX, float dpiY, const EncoderParameters *params,
                                     FittedPageKind kind) {
  if (GpStatus status = GdipCheckCall(writer, image); status != Ok)
    return status;
  const TBitmapObject &bitmap = *TBitmapObject::From(image);
  const QImage &pixels = *bitmap.Pixels;
  const QRect page(0, 0, pageWidth, pageHeight), target(draw.X, draw.Y, draw.Width, draw.Height);
  const bool drawable =
      !page.isEmpty() && !ExceedsPixelLimit(pageWidth, pageHeight) && !target.isEmpty() && page.contains(target);
  try {
    if (drawable && kind == FittedPageImageKind)
      if (const QImage kept = FittedPageOfImageKind(pixels, page.size(), target); !kept.isNull()) {
        const TRaster raster{kept, dpiX, dpiY, PixelFormatOf(kept), bitmap.IccProfile};
        TEncodePage encoded;
        encoded.Image = &raster;
        return AddPage(*writer, WithParameters(encoded, params));
      }
    if (!drawable || !TVellResample::Handles(pixels))
      return AddBuiltPage(*writer, image, pageWidth, pageHeight, draw, dpiX, dpiY, params);
    TEncodePage rows = FittedPageRows(pixels, page.size(), target, dpiX, dpiY);
    rows.IccProfile = bitmap.IccProfile;
    return AddPage(*writer, WithParameters(rows, params));
  } catch (const std::bad_alloc &) {
    writer->Failed = true;
    return RecordFailure(OutOfMemory, QStringLiteral("%1: out of memory while writing").arg(writer->Name));
  }
}

GpStatus GdipPageWriterCommit(GpPageWriter *writer) {
  if (GpStatus status = GdipCheckCall(writer); status != Ok)
    return status;
  if (writer->Failed)
    return RecordFailure(WrongState, QStringLiteral("%1: a page failed").arg(writer->Name));
  // Set before Finish, so a second Commit, or a page added later, gets WrongState whether or not
  // this commit succeeds.
  writer->Failed = true; // committed once
  if (GpStatus status = writer->Encoder->Finish(); status != Ok)
    return NamedFailure(status, writer->Name);
  // A stream writer has no file; for a file writer, commit moves the temporary file onto the
  // target, and if Finish failed this step is never reached, so the target stays as it was.
  if (writer->File && !writer->File->commit())
    return RecordFailure(Win32Error,
                         QStringLiteral("cannot write %1: %2").arg(writer->Name, writer->File->errorString()));
  return Ok;
}

GpStatus GdipDeletePageWriter(GpPageWriter *writer) {
  if (GpStatus status = GdipCheckCall(writer); status != Ok)
    return status;
  // The encoder is destroyed before the file it writes into; an uncommitted file is discarded
  // along with the writer.
  writer->Encoder.reset();
  delete writer;
  return Ok;
}

namespace {

// A file of one page written by a fresh page writer.
template <typename Add> GpStatus SaveOnePage(const QString &fileName, const CLSID &encoder, Add add) {
  // Creates, adds the page, commits and deletes, stopping at the first failure and returning it;
  // the writer is deleted on every path once it exists, so a failed save leaves the target
  // untouched.
  GpPageWriter *writer = nullptr;
  GpStatus status = GdipCreatePageWriter(fileName, &encoder, &writer);
  if (status == Ok)
    status = add(writer);
  if (status == Ok)
    status = GdipPageWriterCommit(writer);
  if (writer)
    GdipDeletePageWriter(writer);
  return status;
}

const CLSID &TiffEncoder() {
  return VellTiffCodec.Clsid;
}

} // namespace

GpStatus GdipSaveImageToFile(GpImage *image, const QString &fileName, const CLSID *encoder,
                             const EncoderParameters *params) {
  if (GpStatus status = GdipCheckCall(image, encoder); status != Ok)
    return status;
  return SaveOnePage(fileName, *encoder,
                     [&](GpPageWriter *writer) { return GdipPageWriterAddImage(writer, image, params); });
}

GpStatus GdipSaveFittedPage(GpImage *image, int pageWidth, int pageHeight, const Rect &draw, float dpiX,
                            float dpiY, const QString &fileName) {
  if (GpStatus status = GdipCheckCall(image); status != Ok)
    return status;
  // Fitted pages are always written as TIFF, whatever the file name says, with the default
  // parameters and page kind that GdipPageWriterAddFittedPage declares.
  return SaveOnePage(fileName, TiffEncoder(), [&](GpPageWriter *writer) {
    return GdipPageWriterAddFittedPage(writer, image, pageWidth, pageHeight, draw, dpiX, dpiY);
  });
}
