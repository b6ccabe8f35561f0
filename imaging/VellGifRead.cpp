// Reading GIF files: the images of a file walked in order with giflib, the
// first one for the codec's Decode and ReadHeader, and every one as a page of
// the codec row's reader.
#include "imaging/VellGifCodec.h"

#include "imaging/VellImageCodecs.h"

#include <QIODevice>
#include <QRect>

#include <algorithm>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace {

int ReadFromDevice(GifFileType *file, GifByteType *buffer, int count) {
  return int(static_cast<QIODevice *>(file->UserData)->read(reinterpret_cast<char *>(buffer), count));
}

struct TCloseReader {
  void operator()(GifFileType *file) const { DGifCloseFile(file, nullptr); }
};

bool Fail(QString &error, const QString &text) {
  error = text;
  return false;
}

// The LZW minimum code size that follows the image descriptor (and its
// colour table) at the device's position; -1 when the data ends before it.
int LzwCodeSizeAhead(QIODevice &device) {
  constexpr qint64 DescriptorSize = 9;
  const QByteArray descriptor = device.peek(DescriptorSize);
  if (descriptor.size() < DescriptorSize)
    return -1;
  const uchar flags = uchar(descriptor[8]);
  const qint64 table = flags & 0x80 ? 3 << ((flags & 7) + 1) : 0;
  const QByteArray ahead = device.peek(DescriptorSize + table + 1);
  return ahead.size() == DescriptorSize + table + 1 ? uchar(ahead.back()) : -1;
}

// Rows in the order the file stores them.
std::vector<int> RowOrder(int height, bool interlaced) {
  using TPass = std::pair<int, int>; // first row, step
  const std::vector<TPass> passes = interlaced ? std::vector<TPass>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                               : std::vector<TPass>{{0, 1}};
  std::vector<int> rows;
  for (const auto &[start, step] : passes)
    for (int y = start; y < height; y += step)
      rows.push_back(y);
  return rows;
}

// The images of a file in order: each positioned on its descriptor, with
// the graphic control block that came before it, then its pixels read or
// skipped before the next.
class TGifImages {
public:
  bool Open(QIODevice &device, QString &error) {
    int code = 0;
    FDevice = &device;
    FFile.reset(DGifOpen(&device, ReadFromDevice, &code));
    return FFile || Fail(error, GifLibraryMessage(code));
  }

  // false with error empty when the file holds no further image.
  bool Next(QString &error) {
    error.clear();
    FControl = {0, false, 0, NO_TRANSPARENT_COLOR};
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
      if (DGifGetRecordType(FFile.get(), &record) == GIF_ERROR)
        return Fail(error, GifLibraryMessage(FFile->Error));
      if (record == EXTENSION_RECORD_TYPE && !ReadExtension())
        return Fail(error, GifLibraryMessage(FFile->Error));
      if (record == TERMINATE_RECORD_TYPE)
        return false;
    } while (record != IMAGE_DESC_RECORD_TYPE);
    // giflib refuses a code size past 8 as a failed read; say what it is.
    FCodeSize = LzwCodeSizeAhead(*FDevice);
    if (FCodeSize == 0 || FCodeSize > 8)
      return Fail(error, QStringLiteral("the image's LZW minimum code size is %1, outside 1 to 8").arg(FCodeSize));
    if (DGifGetImageDesc(FFile.get()) == GIF_ERROR)
      return Fail(error, GifLibraryMessage(FFile->Error));
    const GifImageDesc &image = FFile->Image;
    if (image.Width <= 0 || image.Height <= 0 || image.Left < 0 || image.Top < 0)
      return Fail(error, QStringLiteral("the image has no pixels"));
    if (image.Left + image.Width > 65535 || image.Top + image.Height > 65535)
      return Fail(error, QStringLiteral("the image reaches past 65535 pixels"));
    return true;
  }

  // The logical screen, grown to hold the image where it reaches past it.
  QRect Canvas() const {
    const GifImageDesc &image = FFile->Image;
    return QRect(0, 0, std::max(FFile->SWidth, image.Left + image.Width),
                 std::max(FFile->SHeight, image.Top + image.Height));
  }
  // Bits per pixel of the colour table (of the code size without one).
  int TableBits() const {
    const ColorMapObject *map = ColorMap();
    return map ? std::max(1, map->BitsPerPixel) : std::clamp(FCodeSize, 1, 8);
  }

  // The image on its screen: what it leaves is its transparent colour (else
  // the background colour), which has alpha 0.
  bool ReadPixels(QImage &canvas, QString &error) {
    const GifImageDesc &image = FFile->Image;
    const int transparent = FControl.TransparentColor;
    const int background = transparent >= 0 ? transparent : FFile->SBackGroundColor;
    canvas.fill(uint(std::clamp(background, 0, 255)));
    int highest = background;
    std::vector<GifPixelType> line(size_t(image.Width));
    for (const int row : RowOrder(image.Height, image.Interlace)) {
      if (DGifGetLine(FFile.get(), line.data(), image.Width) == GIF_ERROR)
        return Fail(error, GifLibraryMessage(FFile->Error));
      std::copy(line.begin(), line.end(), canvas.scanLine(image.Top + row) + image.Left);
      highest = std::max<int>(highest, *std::max_element(line.begin(), line.end()));
    }
    canvas.setColorTable(Colours(highest));
    return true;
  }

  // Passes over the image's pixels without decoding them.
  bool SkipPixels(QString &error) {
    int size = 0;
    GifByteType *block = nullptr;
    bool read = DGifGetCode(FFile.get(), &size, &block) != GIF_ERROR;
    while (read && block)
      read = DGifGetCodeNext(FFile.get(), &block) != GIF_ERROR;
    return read || Fail(error, GifLibraryMessage(FFile->Error));
  }

private:
  bool ReadExtension() {
    int code = 0;
    GifByteType *block = nullptr;
    bool read = DGifGetExtension(FFile.get(), &code, &block) != GIF_ERROR;
    if (read && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
      DGifExtensionToGCB(block[0], block + 1, &FControl);
    while (read && block)
      read = DGifGetExtensionNext(FFile.get(), &block) != GIF_ERROR;
    return read;
  }

  const ColorMapObject *ColorMap() const {
    return FFile->Image.ColorMap ? FFile->Image.ColorMap : FFile->SColorMap;
  }

  // The image's table; without one the indices the code size allows show a
  // grey ramp, black to white. Indices past it show black, as other readers
  // show them.
  QList<QRgb> Colours(int highest) const {
    const ColorMapObject *map = ColorMap();
    QList<QRgb> colours;
    if (!map)
      colours = GreyColourTable(1 << std::clamp(FCodeSize, 1, 8));
    for (int i = 0; map && i < map->ColorCount; ++i)
      colours.append(qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    while (colours.size() <= highest)
      colours.append(qRgb(0, 0, 0));
    const int transparent = FControl.TransparentColor;
    if (transparent >= 0 && transparent < colours.size())
      colours[transparent] &= 0x00FFFFFF;
    return colours;
  }

  QIODevice *FDevice = nullptr;
  std::unique_ptr<GifFileType, TCloseReader> FFile;
  GraphicsControlBlock FControl{0, false, 0, NO_TRANSPARENT_COLOR};
  int FCodeSize = 8;
};

// The file opened on its first image.
bool OpenFirstImage(QIODevice &device, TGifImages &images, QString &error) {
  if (!images.Open(device, error))
    return false;
  return images.Next(error) || Fail(error, error.isEmpty() ? QStringLiteral("the file holds no image") : error);
}

// The image's pixels on its screen, within the pixel limit.
bool DecodeCurrent(TGifImages &images, QImage &pixels, QString &error) {
  const QRect canvas = images.Canvas();
  if (ExceedsPixelLimit(canvas.width(), canvas.height()))
    return Fail(error, PixelLimitText(canvas.width(), canvas.height()));
  pixels = QImage(canvas.size(), QImage::Format_Indexed8);
  if (pixels.isNull())
    return Fail(error, QStringLiteral("not enough memory for %1 × %2 pixels").arg(canvas.width()).arg(canvas.height()));
  return images.ReadPixels(pixels, error);
}

} // namespace

bool TVellGifCodec::CanRead(QIODevice &device) {
  return PeekStartsWith(device, "GIF87a") || PeekStartsWith(device, "GIF89a");
}

bool TVellGifCodec::ReadHeader(QIODevice &device, TGifHeader &header, QString &error) {
  TGifImages images;
  if (!OpenFirstImage(device, images, error))
    return false;
  header.Width = images.Canvas().width();
  header.Height = images.Canvas().height();
  header.BitsPerPixel = images.TableBits();
  return true;
}

bool TVellGifCodec::Decode(QIODevice &device, TGifPicture &picture, QString &error) {
  TGifImages images;
  if (!OpenFirstImage(device, images, error) || !DecodeCurrent(images, picture.Pixels, error))
    return false;
  picture.BitsPerPixel = images.TableBits();
  return true;
}

namespace {

// Every image of a file as a page, each on its own screen as the first is
// read (a frame is not composed over the ones before it). Opening walks the
// file once, noting each image's screen and passing over its pixels; a page
// is decoded by reading on from the last page decoded, from the start again
// only for an earlier page. Images after a damaged part are not counted.
class TGifReader final : public TImageReader {
public:
  explicit TGifReader(QIODevice &device) : FDevice(device), FStart(device.pos()) {}

  GpStatus Open() {
    TGifImages images;
    QString error;
    if (!OpenFirstImage(FDevice, images, error))
      return RecordFailure(UnknownImageFormat, QStringLiteral("cannot read the GIF header (%1)").arg(error));
    do
      FScreens.push_back(images.Canvas().size());
    while (images.SkipPixels(error) && images.Next(error));
    return Ok;
  }

  quint32 PageCount() const override { return quint32(FScreens.size()); }

  GpStatus ReadHeader(quint32 page, ImageHeader &header) override {
    if (page >= PageCount())
      return NoSuchPage();
    header.Width = quint32(FScreens[page].width());
    header.Height = quint32(FScreens[page].height());
    header.PixelFormat = PixelFormat8bppIndexed;
    header.Palette = true;
    header.PageCount = PageCount();
    return Ok;
  }

  GpStatus Decode(quint32 page, TRaster &raster) override {
    if (page >= PageCount())
      return NoSuchPage();
    QString error;
    if (!ReachPage(page, error) || !DecodeCurrent(*FImages, raster.Pixels, error)) {
      FImages.reset(); // the walk starts again at the next call
      return RecordFailure(UnknownImageFormat, QStringLiteral("cannot decode the GIF image (%1)").arg(error));
    }
    ++FNext;
    raster.Format = PixelFormat8bppIndexed;
    return Ok;
  }

private:
  GpStatus NoSuchPage() const {
    return RecordFailure(InvalidParameter, QStringLiteral("the GIF file holds %1 images").arg(PageCount()));
  }

  // The walk positioned on page's descriptor. Decoding a page reads its
  // pixels to their end, so the walk goes on from there.
  bool ReachPage(quint32 page, QString &error) {
    if (!FImages || FNext > page) {
      FImages = std::make_unique<TGifImages>();
      FNext = 0;
      if (!FDevice.seek(FStart) || !FImages->Open(FDevice, error))
        return Fail(error, error.isEmpty() ? QStringLiteral("cannot return to the start of the file") : error);
    }
    for (; FNext < page; ++FNext)
      if (!FImages->Next(error) || !FImages->SkipPixels(error))
        return false;
    return FImages->Next(error) || Fail(error, error.isEmpty() ? QStringLiteral("the image is missing") : error);
  }

  QIODevice &FDevice;
  qint64 FStart;
  std::vector<QSize> FScreens;
  std::unique_ptr<TGifImages> FImages;
  quint32 FNext = 0; // the page whose descriptor the walk reads next
};

} // namespace

GpStatus OpenGifReader(QIODevice &device, std::unique_ptr<TImageReader> &reader) {
  auto gif = std::make_unique<TGifReader>(device);
  if (GpStatus status = gif->Open(); status != Ok)
    return status;
  reader = std::move(gif);
  return Ok;
}
