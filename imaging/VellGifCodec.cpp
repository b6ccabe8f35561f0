/*
 * Writes one GIF image through giflib onto a QIODevice and supplies the codec table's encoder for
 * it. Encode checks the size, IndexedPixels brings the picture to 8-bit indices, and WriteIndexed
 * then writes the screen descriptor, an optional graphic control block, the image descriptor and
 * the rows, in that order. The picture's colour table becomes the global colour table. Failures
 * come back as giflib's text, or through RecordFailure for the encoder row.
 */
#include "imaging/VellGifCodec.h"

#include "imaging/VellImageCodecs.h"

#include <QIODevice>

#include <algorithm>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace {

// giflib's output callback: UserData is the device handed to EGifOpen, and the byte count that
// write returns (negative on a device error) goes back to giflib.
int WriteToDevice(GifFileType *file, const GifByteType *buffer, int count) {
  return int(static_cast<QIODevice *>(file->UserData)->write(reinterpret_cast<const char *>(buffer), count));
}

// Pixels as 8-bit indices into a colour table.
QImage IndexedPixels(const QImage &pixels, TDitherKernel kernel) {
  if (pixels.format() == QImage::Format_Indexed8)
    return pixels;
  // Either bit order of a 1-bit image becomes 8-bit indices over its two-entry table.
  if (pixels.format() == QImage::Format_Mono || pixels.format() == QImage::Format_MonoLSB)
    return pixels.convertToFormat(QImage::Format_Indexed8);
  return ReduceColors(pixels, kernel);
}

struct TCloseWriter {
  void operator()(GifFileType *file) const { EGifCloseFile(file, nullptr); }
};
struct TFreeMap {
  void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};

bool WriteIndexed(const QImage &indexed, QIODevice &device, QString &error) {
  QList<QRgb> colours = indexed.colorTable();
  if (colours.isEmpty())
    colours = GreyColourTable(256);
  // A GIF colour table holds a power of two entries, so 3 colours give GifBitSize 2 and a 4-entry
  // map; the max keeps at least 2 entries for a single colour.
  const int bits = std::max(1, GifBitSize(int(colours.size())));
  const std::unique_ptr<ColorMapObject, TFreeMap> map(GifMakeMapObject(1 << bits, nullptr));
  if (!map) {
    error = QStringLiteral("out of memory");
    return false;
  }
  for (qsizetype i = 0; i < colours.size(); ++i)
    map->Colors[i] = {GifByteType(qRed(colours[i])), GifByteType(qGreen(colours[i])),
                      GifByteType(qBlue(colours[i]))};
  // Only the first entry with alpha 0 is marked transparent.
  const auto transparent =
      std::find_if(colours.begin(), colours.end(), [](QRgb c) { return qAlpha(c) == 0; });

  int code = 0;
  std::unique_ptr<GifFileType, TCloseWriter> file(EGifOpen(&device, WriteToDevice, &code));
  if (!file) {
    error = GifLibraryMessage(code);
    return false;
  }
  const int width = indexed.width(), height = indexed.height();
  // A transparent colour needs a graphic control extension, so the GIF89a signature is requested
  // only then.
  EGifSetGifVersion(file.get(), transparent != colours.end());
  // The map goes in as the global table with background index 0, so the image descriptor below
  // carries no local map.
  bool written = EGifPutScreenDesc(file.get(), width, height, bits, 0, map.get()) != GIF_ERROR;
  if (written && transparent != colours.end()) {
    // No disposal, no user input and no delay; the transparent index is the entry's position, e.g.
    // the alpha-0 entry at position 5 gives index 5.
    const GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, int(transparent - colours.begin())};
    GifByteType block[4];
    EGifGCBToExtension(&control, block);
    written = EGifPutExtension(file.get(), GRAPHICS_EXT_FUNC_CODE, 4, block) != GIF_ERROR;
  }
  written = written && EGifPutImageDesc(file.get(), 0, 0, width, height, false, nullptr) != GIF_ERROR;
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y = 0; written && y < height; ++y) {
    std::copy_n(indexed.constScanLine(y), width, line.begin()); // giflib masks the line in place
    written = EGifPutLine(file.get(), line.data(), width) != GIF_ERROR;
  }
  if (!written) {
    // file->Error holds giflib's code for the call that failed; the deleter then closes the file
    // without checking that close.
    error = GifLibraryMessage(file->Error);
    return false;
  }
  code = 0;
  // Released so that the deleter does not close the file a second time; closing writes the
  // trailer, so its failure still fails the write.
  if (EGifCloseFile(file.release(), &code) == GIF_ERROR) {
    error = GifLibraryMessage(code);
    return false;
  }
  return true;
}

} // namespace

QString GifLibraryMessage(int code) {
  const char *text = GifErrorString(code);
  // A code that giflib has no text for is reported by its number.
  return text ? QString::fromLatin1(text) : QStringLiteral("giflib error %1").arg(code);
}

bool TVellGifCodec::Encode(const QImage &pixels, TDitherKernel kernel, QIODevice &device, QString &error) {
  // GIF stores width and height in 16 bits, so 65535 is the largest; a null image has no size to
  // write.
  if (pixels.isNull() || pixels.width() > 65535 || pixels.height() > 65535) {
    error = QStringLiteral("a GIF image is 1 to 65535 pixels wide and high");
    return false;
  }
  return WriteIndexed(IndexedPixels(pixels, kernel), device, error);
}

// The codec table's row.
namespace {

GpStatus WriteGif(QIODevice &device, const TEncodePage &page) {
  QString error;
  // Reductions made through the codec table always use Floyd–Steinberg, and any failure is
  // recorded as Win32Error with giflib's text.
  if (!TVellGifCodec::Encode(PageImage(page).Pixels, TDitherKernel::FloydSteinberg, device, error))
    return RecordFailure(Win32Error, QStringLiteral("cannot write the GIF image (%1)").arg(error));
  return Ok;
}

std::unique_ptr<TPageEncoder> NewGifEncoder(QIODevice &device) {
  return NewSingleImageEncoder(device, WriteGif);
}

} // namespace

// Identifiers as the platform service has them.
const TImageCodec VellGifCodec{
    u"GIF",
    u"image/gif",
    u"Built-in GIF Codec",
    u"*.GIF",
    QUuid(0x557cf402, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    QUuid(0xb96b3cb0, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    TVellGifCodec::CanRead,
    OpenGifReader,
    NewGifEncoder};
