/*
 * Wraps the flat Gdip calls in small classes, each holding one native handle that it releases in
 * its destructor, and each recording the outcome of its calls through TGdiplusStatus. Constructors
 * and the Rect form of CloneArea record through SetCreationStatus, which always overwrites the
 * last status. Other calls use SetStatus, which keeps only failures, so an error stays visible
 * after later successful calls. Readers, page writers and bitmaps decoded from a reader hand their
 * work to the codec functions, GetEncoderClsid finds an encoder by MIME type, and startup and
 * shutdown share a module token guarded by a mutex.
 */
#include "imaging/VellGDIPOBJ.h"

#include <mutex>
#include <vector>

// Ok leaves the earlier failure and its text in place: an InvalidParameter followed by an Ok call
// still reports InvalidParameter. The text is copied at once, so later failures elsewhere do not
// change it.
GpStatus TGdiplusStatus::SetStatus(GpStatus status) {
  if (status != Ok) {
    FLastStatus = status;
    FLastErrorText = GdipLastErrorText();
  }
  return status;
}

// Always overwrites, clearing the text on Ok, so a freshly made object reports exactly how its
// creation went.
GpStatus TGdiplusStatus::SetCreationStatus(GpStatus status) {
  FLastStatus = status;
  FLastErrorText = status == Ok ? QString() : GdipLastErrorText();
  return status;
}

// The wrapper owns native and disposes of it in the destructor.
TVellImage::TVellImage(GpImage *native) : FNativeImage(native) {}

TVellImage::~TVellImage() {
  GdipDisposeImage(FNativeImage);
}

// Each getter returns 0, or PixelFormatDontCare, when the call fails, while SetStatus keeps the
// failure for GetLastStatus.
quint32 TVellImage::GetWidth() {
  quint32 width = 0;
  return SetStatus(GdipGetImageWidth(FNativeImage, &width)) == Ok ? width : 0;
}

quint32 TVellImage::GetHeight() {
  quint32 height = 0;
  return SetStatus(GdipGetImageHeight(FNativeImage, &height)) == Ok ? height : 0;
}

float TVellImage::GetHorizontalResolution() {
  float resolution = 0;
  return SetStatus(GdipGetImageHorizontalResolution(FNativeImage, &resolution)) == Ok ? resolution : 0;
}

float TVellImage::GetVerticalResolution() {
  float resolution = 0;
  return SetStatus(GdipGetImageVerticalResolution(FNativeImage, &resolution)) == Ok ? resolution : 0;
}

PixelFormat TVellImage::GetPixelFormat() {
  PixelFormat format = PixelFormatDontCare;
  return SetStatus(GdipGetImagePixelFormat(FNativeImage, &format)) == Ok ? format : PixelFormatDontCare;
}

GpStatus TVellImage::Save(const QString &fileName, const CLSID &encoder, const EncoderParameters *params) {
  return SetStatus(GdipSaveImageToFile(FNativeImage, fileName, &encoder, params));
}

GpStatus TVellImage::SaveFittedPage(const QString &fileName, int pageWidth, int pageHeight, const Rect &draw,
                                    float dpiX, float dpiY) {
  // Written as TIFF by the codec side, whatever the file name's extension.
  return SetStatus(GdipSaveFittedPage(FNativeImage, pageWidth, pageHeight, draw, dpiX, dpiY, fileName));
}

// Adopts native, which is null when creation failed, and records the status as the creation
// status.
GpStatus TVellBitmap::Create(GpStatus status, GpBitmap *native) {
  SetNativeImage(native);
  return SetCreationStatus(status);
}

TVellBitmap::TVellBitmap(const QString &fileName, bool useEmbeddedColorManagement) {
  GpBitmap *native = nullptr;
  // Either call decodes page 0 of the file.
  const GpStatus status = useEmbeddedColorManagement ? GdipCreateBitmapFromFileICM(fileName, &native)
                                                     : GdipCreateBitmapFromFile(fileName, &native);
  Create(status, native);
}

TVellBitmap::TVellBitmap(const TFilePage &source) {
  GpBitmap *native = nullptr;
  const GpStatus status = GdipCreateBitmapFromFilePage(source.FileName, source.Page, &native);
  Create(status, native);
}

// A sequential stream is read to its end by the decode.
TVellBitmap::TVellBitmap(QIODevice *stream, quint32 page) {
  GpBitmap *native = nullptr;
  const GpStatus status = GdipCreateBitmapFromStream(stream, page, &native);
  Create(status, native);
}

TVellImageReader::TVellImageReader(QIODevice *stream) {
  // On failure FNativeReader is left null by the create call, so the destructor skips the delete.
  SetCreationStatus(GdipCreateImageReader(stream, &FNativeReader));
}

TVellImageReader::TVellImageReader(const QString &fileName) {
  SetCreationStatus(GdipCreateImageReaderFromFile(fileName, &FNativeReader));
}

TVellImageReader::~TVellImageReader() {
  if (FNativeReader)
    GdipDeleteImageReader(FNativeReader);
}

quint32 TVellImageReader::GetPageCount() {
  quint32 count = 0;
  // count starts at 0 and is only written on success, so a failed call returns 0.
  SetStatus(GdipImageReaderGetPageCount(FNativeReader, &count));
  return count;
}

GpStatus TVellImageReader::GetHeader(quint32 page, ImageHeader &header) {
  return SetStatus(GdipImageReaderGetHeader(FNativeReader, page, &header));
}

GpStatus TVellImageReader::DecodeRaster(quint32 page, TRaster &raster) {
  return SetStatus(GdipImageReaderDecodeRaster(FNativeReader, page, &raster));
}

GpStatus TVellImageReader::DecodeReduced(quint32 page, int side, TRaster &raster) {
  return SetStatus(GdipImageReaderDecodeReduced(FNativeReader, page, side, &raster));
}

GpStatus TVellImageReader::ReadStored(quint32 page, TStoredImage &stored) {
  return SetStatus(GdipImageReaderReadStored(FNativeReader, page, &stored));
}

// Decodes one page from an already open reader without opening the file again.
TVellBitmap::TVellBitmap(TVellImageReader &reader, quint32 page) {
  GpBitmap *native = nullptr;
  const GpStatus status = GdipImageReaderDecodePage(reader.NativeReader(), page, &native);
  Create(status, native);
}

TVellPageWriter::TVellPageWriter(const QString &fileName, const CLSID &encoder) {
  SetCreationStatus(GdipCreatePageWriter(fileName, &encoder, &FNativeWriter));
}

TVellPageWriter::TVellPageWriter(QIODevice *stream, const CLSID &encoder) {
  SetCreationStatus(GdipCreatePageWriterOnStream(stream, &encoder, &FNativeWriter));
}

// Deleting a writer that was never committed discards its temporary file, so Commit must come
// first for the file to replace its target.
TVellPageWriter::~TVellPageWriter() {
  GdipDeletePageWriter(FNativeWriter);
}

GpStatus TVellPageWriter::AddImage(TVellImage *image, const EncoderParameters *params) {
  // A null image is passed on as a null pointer for the call's own check to reject.
  return SetStatus(GdipPageWriterAddImage(FNativeWriter, image ? image->NativeImage() : nullptr, params));
}

GpStatus TVellPageWriter::AddFittedPage(TVellImage *image, int pageWidth, int pageHeight, const Rect &draw,
                                        float dpiX, float dpiY, const EncoderParameters *params, FittedPageKind kind) {
  return SetStatus(GdipPageWriterAddFittedPage(FNativeWriter, image ? image->NativeImage() : nullptr,
                                               pageWidth, pageHeight, draw, dpiX, dpiY, params, kind));
}

GpStatus TVellPageWriter::Commit() {
  return SetStatus(GdipPageWriterCommit(FNativeWriter));
}

TVellBitmap::TVellBitmap(int width, int height, PixelFormat format) {
  GpBitmap *native = nullptr;
  const GpStatus status = GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &native);
  Create(status, native);
}

TVellBitmap::TVellBitmap(const QImage &platformBitmap) {
  GpBitmap *native = nullptr;
  const GpStatus status = GdipCreateBitmapFromHBITMAP(platformBitmap, &native);
  Create(status, native);
}

// Adopts an existing native bitmap and records Ok as its creation status.
TVellBitmap::TVellBitmap(GpBitmap *native) {
  Create(Ok, native);
}

std::unique_ptr<TVellBitmap> TVellBitmap::CloneArea(const RectF &rect, PixelFormat format) {
  GpBitmap *clone = nullptr;
  SetStatus(GdipCloneBitmapArea(rect.X, rect.Y, rect.Width, rect.Height, format, NativeBitmap(), &clone));
  if (GetLastStatus() != Ok) {
    GdipDisposeImage(clone);
    return nullptr;
  }
  return std::make_unique<TVellBitmap>(clone);
}

std::unique_ptr<TVellBitmap> TVellBitmap::CloneArea(const Rect &rect, PixelFormat format) {
  GpBitmap *clone = nullptr;
  // The clone's result is recorded as a creation status, replacing any earlier failure; on success
  // the new wrapper owns the clone.
  const GpStatus status = SetCreationStatus(
      GdipCloneBitmapAreaI(rect.X, rect.Y, rect.Width, rect.Height, format, NativeBitmap(), &clone));
  if (status != Ok)
    return nullptr;
  return std::make_unique<TVellBitmap>(clone);
}

// The data filled in here must later be handed back to UnlockBits.
GpStatus TVellBitmap::LockBits(const Rect *rect, quint32 flags, PixelFormat format, BitmapData *data) {
  return SetStatus(GdipBitmapLockBits(NativeBitmap(), rect, flags, format, data));
}

GpStatus TVellBitmap::UnlockBits(BitmapData *data) {
  return SetStatus(GdipBitmapUnlockBits(NativeBitmap(), data));
}

GpStatus TVellBitmap::SetResolution(float xdpi, float ydpi) {
  return SetStatus(GdipBitmapSetResolution(NativeBitmap(), xdpi, ydpi));
}

// With a null image no graphics is created and no status is recorded.
TVellGraphics::TVellGraphics(TVellImage *image) {
  if (image)
    SetCreationStatus(GdipGetImageGraphicsContext(image->NativeImage(), &FNativeGraphics));
}

TVellGraphics::TVellGraphics(QPaintDevice *device) {
  SetCreationStatus(GdipCreateFromHDC(device, &FNativeGraphics));
}

TVellGraphics::~TVellGraphics() {
  GdipDeleteGraphics(FNativeGraphics);
}

// The painter returned must be handed back to ReleaseHDC; nullptr comes back when the call fails.
QPainter *TVellGraphics::GetHDC() {
  QPainter *dc = nullptr;
  return SetStatus(GdipGetDC(FNativeGraphics, &dc)) == Ok ? dc : nullptr;
}

void TVellGraphics::ReleaseHDC(QPainter *dc) {
  SetStatus(GdipReleaseDC(FNativeGraphics, dc));
}

GpStatus TVellGraphics::SetInterpolationMode(InterpolationMode mode) {
  return SetStatus(GdipSetInterpolationMode(FNativeGraphics, mode));
}

// Maps smoothing onto the interpolation mode, not the smoothing mode: on gives high-quality
// bilinear, off gives nearest neighbour.
GpStatus TVellGraphics::SetSmoothing(bool on) {
  return SetInterpolationMode(on ? InterpolationModeHighQualityBilinear : InterpolationModeNearestNeighbor);
}

GpStatus TVellGraphics::Clear(ARGB colour) {
  return SetStatus(GdipGraphicsClear(FNativeGraphics, colour));
}

GpStatus TVellGraphics::DrawImage(TVellImage *image, int x, int y) {
  return SetStatus(GdipDrawImageI(FNativeGraphics, image ? image->NativeImage() : nullptr, x, y));
}

GpStatus TVellGraphics::DrawImage(TVellImage *image, int x, int y, int width, int height) {
  return SetStatus(
      GdipDrawImageRectI(FNativeGraphics, image ? image->NativeImage() : nullptr, x, y, width, height));
}

GpStatus TVellGraphics::DrawImage(TVellImage *image, const Rect &dest, int srcx, int srcy, int srcwidth,
                                  int srcheight, Unit srcUnit, GpImageAttributes *attributes) {
  return SetStatus(GdipDrawImageRectRectI(FNativeGraphics, image ? image->NativeImage() : nullptr, dest.X,
                                          dest.Y, dest.Width, dest.Height, srcx, srcy, srcwidth, srcheight,
                                          srcUnit, attributes));
}

GpStatus TVellGraphics::SetSmoothingMode(SmoothingMode mode) {
  return SetStatus(GdipSetSmoothingMode(FNativeGraphics, mode));
}

GpStatus TVellGraphics::DrawLine(const TVellPen *pen, const PointF &from, const PointF &to) {
  return SetStatus(
      GdipDrawLine(FNativeGraphics, pen ? pen->NativePen() : nullptr, from.X, from.Y, to.X, to.Y));
}

GpStatus TVellGraphics::DrawLines(const TVellPen *pen, const PointF *points, int count) {
  return SetStatus(GdipDrawLines(FNativeGraphics, pen ? pen->NativePen() : nullptr, points, count));
}

TVellGraphicsPath::TVellGraphicsPath(FillMode fillMode) {
  SetCreationStatus(GdipCreatePath(fillMode, &FNativePath));
}

TVellGraphicsPath::~TVellGraphicsPath() {
  GdipDeletePath(FNativePath);
}

GpStatus TVellGraphicsPath::StartFigure() {
  return SetStatus(GdipStartPathFigure(FNativePath));
}

GpStatus TVellGraphicsPath::CloseFigure() {
  return SetStatus(GdipClosePathFigure(FNativePath));
}

GpStatus TVellGraphicsPath::AddLine(const PointF &from, const PointF &to) {
  return SetStatus(GdipAddPathLine(FNativePath, from.X, from.Y, to.X, to.Y));
}

GpStatus TVellGraphicsPath::AddLines(const PointF *points, int count) {
  return SetStatus(GdipAddPathLine2(FNativePath, points, count));
}

GpStatus TVellGraphicsPath::AddArc(const RectF &rect, float startAngle, float sweepAngle) {
  return SetStatus(
      GdipAddPathArc(FNativePath, rect.X, rect.Y, rect.Width, rect.Height, startAngle, sweepAngle));
}

GpStatus TVellGraphicsPath::AddRectangle(const RectF &rect) {
  return SetStatus(GdipAddPathRectangle(FNativePath, rect.X, rect.Y, rect.Width, rect.Height));
}

GpStatus TVellGraphicsPath::AddEllipse(const RectF &rect) {
  return SetStatus(GdipAddPathEllipse(FNativePath, rect.X, rect.Y, rect.Width, rect.Height));
}

GpStatus TVellGraphicsPath::AddPie(const RectF &rect, float startAngle, float sweepAngle) {
  return SetStatus(
      GdipAddPathPie(FNativePath, rect.X, rect.Y, rect.Width, rect.Height, startAngle, sweepAngle));
}

GpStatus TVellGraphicsPath::AddPolygon(const PointF *points, int count) {
  return SetStatus(GdipAddPathPolygon(FNativePath, points, count));
}

TVellCustomLineCap::TVellCustomLineCap(const TVellGraphicsPath *fillPath, const TVellGraphicsPath *strokePath,
                                       LineCap baseCap, float baseInset) {
  SetCreationStatus(GdipCreateCustomLineCap(fillPath ? fillPath->NativePath() : nullptr,
                                            strokePath ? strokePath->NativePath() : nullptr, baseCap,
                                            baseInset, &FNativeCap));
}

TVellCustomLineCap::~TVellCustomLineCap() {
  GdipDeleteCustomLineCap(FNativeCap);
}

TVellPen::TVellPen(ARGB colour, float width) {
  SetCreationStatus(GdipCreatePen1(colour, width, UnitPixel, &FNativePen));
}

TVellPen::~TVellPen() {
  GdipDeletePen(FNativePen);
}

// An empty pattern switches the pen back to solid lines, while any other pattern becomes its dash
// array with the pattern's length as count.
GpStatus TVellPen::SetDashPattern(const QVector<float> &pattern) {
  if (pattern.isEmpty())
    return SetStatus(GdipSetPenDashStyle(FNativePen, DashStyleSolid));
  return SetStatus(GdipSetPenDashArray(FNativePen, pattern.constData(), int(pattern.size())));
}

GpStatus TVellPen::SetCustomStartCap(const TVellCustomLineCap *cap) {
  return SetStatus(GdipSetPenCustomStartCap(FNativePen, cap ? cap->NativeCap() : nullptr));
}

GpStatus TVellPen::SetCustomEndCap(const TVellCustomLineCap *cap) {
  return SetStatus(GdipSetPenCustomEndCap(FNativePen, cap ? cap->NativeCap() : nullptr));
}

// Returns the index of the encoder whose MIME type matches, comparing local 8-bit forms exactly,
// and sets clsid; it returns -1, leaving clsid untouched, when nothing matches or the list cannot
// be read. The loop does not stop at a match, so the last match wins: a match at index 2 returns
// 2.
int GetEncoderClsid(const QString &mimeType, CLSID &clsid) {
  quint32 count = 0, size = 0;
  // A size of 0 means no encoders, so the lookup stops before allocating the list.
  if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0)
    return -1;
  std::vector<ImageCodecInfo> encoders(count);
  if (GdipGetImageEncoders(count, size, encoders.data()) != Ok)
    return -1;
  const QByteArray wanted = mimeType.toLocal8Bit();
  int result = -1;
  for (quint32 i = 0; i < count; ++i)
    if (QString::fromUtf16(encoders[i].MimeType).toLocal8Bit() == wanted) {
      clsid = encoders[i].Clsid;
      result = int(i);
    }
  return result;
}

namespace {
// Guards gModuleToken, so concurrent startup and shutdown calls run one after another.
std::mutex gModuleMutex;
quintptr gModuleToken = 0;
} // namespace

void VellGdiplusStartup() {
  std::lock_guard lock(gModuleMutex);
  // Startup runs only while no token is held, so repeated calls do nothing.
  if (gModuleToken == 0) {
    const GdiplusStartupInput input;
    GdiplusStartup(&gModuleToken, &input, nullptr);
  }
}

// Not counted: a single shutdown ends the module for every caller, and clearing the token lets a
// later startup run again.
void VellGdiplusShutdown() {
  std::lock_guard lock(gModuleMutex);
  if (gModuleToken != 0)
    GdiplusShutdown(gModuleToken);
  gModuleToken = 0;
}
