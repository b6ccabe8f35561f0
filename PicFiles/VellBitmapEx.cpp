/*
 * Holds a picture as a 32bpp ARGB TVellBitmap with a TVellGraphics drawing on it, and moves it to
 * and from bitmaps, graphics, the clipboard, streams and XML. Install adopts each new bitmap: it
 * ends any lock, converts to 32bpp ARGB when needed, rebuilds the graphics and calls OnChange.
 * Pixel access goes through LockBits, ScanLine and UnlockBits, with TLockGuard pairing the first
 * and last. WriteData and ReadData share a binary record, a 24-byte header followed by four bytes
 * per pixel; ReadData also accepts a record that starts with only width and height.
 */
#include "PicFiles/VellBitmapEx.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>

VELL_IMPLEMENT_CLASS(TVellBitmapEx, TXMLPersistent)

namespace {

// 8 magic bytes, a 32-bit 1, a 32-bit 0, then width and height as 32-bit little-endian values.
constexpr int HeaderSize = 24;
constexpr char Magic[] = "VLBMPEX0";

// Unlocks on every way out of a scope.
class TLockGuard {
public:
  explicit TLockGuard(TVellBitmapEx &picture) : FPicture(picture), FData(picture.LockBits()) {}
  ~TLockGuard() { FPicture.UnlockBits(); }
  BitmapData *Data() const { return FData; }

private:
  TVellBitmapEx &FPicture;
  BitmapData *FData;
};

} // namespace

TVellBitmapEx::TVellBitmapEx() {
  SetSize(0, 0);
}

// The lock is ended while the bitmap still exists, and the graphics are dropped before the bitmap
// they draw on.
TVellBitmapEx::~TVellBitmapEx() {
  UnlockBits();
  FGraphics.reset();
  FBitmap.reset();
}

int TVellBitmapEx::GetWidth() const {
  return FBitmap ? int(FBitmap->GetWidth()) : 0;
}

int TVellBitmapEx::GetHeight() const {
  return FBitmap ? int(FBitmap->GetHeight()) : 0;
}

const QImage *TVellBitmapEx::Pixels() const {
  return FBitmap && !IsEmpty() ? GdipImagePixels(FBitmap->NativeImage()) : nullptr;
}

void TVellBitmapEx::Install(std::unique_ptr<TVellBitmap> bitmap) {
  // FBitmapData belongs to the current bitmap, so any lock is ended before the bitmap is replaced.
  UnlockBits();
  FGraphics.reset();
  FBitmap = std::move(bitmap);
  // Bitmaps of another pixel format are cloned into 32bpp ARGB, which ScanLine, SetAlpha and
  // WriteData rely on; zero-width bitmaps are kept as they are.
  if (FBitmap && FBitmap->GetWidth() > 0 && FBitmap->GetPixelFormat() != PixelFormat32bppARGB)
    FBitmap = FBitmap->CloneArea(Rect{0, 0, int(FBitmap->GetWidth()), int(FBitmap->GetHeight())},
                                 PixelFormat32bppARGB);
  if (FBitmap)
    FGraphics = std::make_unique<TVellGraphics>(FBitmap.get());
  if (OnChange)
    OnChange(this);
}

void TVellBitmapEx::SetSize(int width, int height, bool keepContent, bool smooth) {
  // Without kept content, or from an empty picture, a fresh blank is installed, and a zero width
  // or height installs an empty bitmap.
  if (IsEmpty() || !keepContent) {
    FGraphics.reset();
    FBitmap.reset();
    if (width == 0 || height == 0) {
      Install(std::make_unique<TVellBitmap>(nullptr));
      return;
    }
    auto blank = std::make_unique<TVellBitmap>(width, height, PixelFormat32bppARGB);
    // Without the imaging service the container would stay empty whatever
    // comes in: say so instead.
    if (blank->GetLastStatus() == GdiplusNotInitialized)
      throw EVellError(QStringLiteral("Cannot make a %1 × %2 picture: %3")
                           .arg(width)
                           .arg(height)
                           .arg(GdipStatusText(blank->GetLastStatus())));
    Install(std::move(blank));
    return;
  }
  TVellBitmapEx temporary;
  // Shrinking stretches this picture into a temporary and copies that back; growing copies into a
  // temporary first and stretches it into this one. Going from 100 × 100 to 50 × 50, 2500 < 10000
  // picks the first path.
  if (quint32(width) * quint32(height) < quint32(GetWidth()) * quint32(GetHeight())) {
    StretchInto(temporary, width, height, smooth);
    AssignFromImage(temporary.Bitmap());
  } else {
    temporary.AssignFromImage(FBitmap.get());
    temporary.StretchInto(*this, width, height, smooth);
  }
}

void TVellBitmapEx::StretchInto(TVellBitmapEx &dest, int width, int height, bool smooth) const {
  // Resizing dest discards its old content before drawing.
  dest.SetSize(width, height);
  if (!dest.Graphics() || !FBitmap)
    return;
  dest.Graphics()->SetSmoothing(smooth);
  // The source rectangle is one pixel smaller than the picture each way, but
  // never empty: a picture one pixel wide or high keeps that pixel.
  dest.Graphics()->DrawImage(FBitmap.get(), Rect{0, 0, dest.GetWidth(), dest.GetHeight()}, 0, 0,
                             std::max(GetWidth() - 1, 1), std::max(GetHeight() - 1, 1), UnitPixel);
}

// Locks the whole picture for reading and writing as 32bpp ARGB. FLocked is set only when the lock
// succeeds, and null is returned for an empty picture or a failed lock.
BitmapData *TVellBitmapEx::LockBits() {
  if (IsEmpty())
    return nullptr;
  const Rect area{0, 0, GetWidth(), GetHeight()};
  if (FBitmap->LockBits(&area, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &FBitmapData) != Ok)
    return nullptr;
  FLocked = true;
  return &FBitmapData;
}

void TVellBitmapEx::UnlockBits() {
  if (!FLocked)
    return;
  FBitmap->UnlockBits(&FBitmapData);
  FLocked = false;
}

// Needs a lock. The offset is row times stride, rounded down to a multiple of 4 bytes, which
// changes nothing when the stride is already a multiple of 4.
uchar *TVellBitmapEx::ScanLine(int row) const {
  VELL_ASSERT(FLocked);
  return static_cast<uchar *>(FBitmapData.Scan0) + qint64(row) * FBitmapData.Stride / 4 * 4;
}

void TVellBitmapEx::SetAlpha(quint8 alpha, bool keepTransparent) {
  if (IsEmpty())
    return;
  // Every alpha maps to alpha. With keepTransparent, alpha 0 stays 0 and others become at least 1,
  // so SetAlpha(0, true) turns visible pixels to alpha 1 and keeps them apart from transparent
  // ones.
  std::array<quint8, 256> table;
  table.fill(keepTransparent ? std::max<quint8>(alpha, 1) : alpha);
  if (keepTransparent)
    table[0] = 0;
  TLockGuard lock(*this);
  if (!lock.Data())
    return;
  for (int y = 0; y < GetHeight(); ++y) {
    uchar *row = ScanLine(y);
    for (int x = 0; x < GetWidth(); ++x)
      row[4 * x + 3] = table[row[4 * x + 3]];
  }
}

void TVellBitmapEx::TakeAlpha(const QImage &pixels) {
  // Copies only alpha, one pixel at a time over this picture's width and height; colours stay as
  // they are.
  const QImage source = pixels.convertToFormat(QImage::Format_ARGB32);
  TLockGuard lock(*this);
  if (!lock.Data())
    return;
  for (int y = 0; y < GetHeight(); ++y) {
    uchar *row = ScanLine(y);
    const auto *from = reinterpret_cast<const QRgb *>(source.constScanLine(y));
    for (int x = 0; x < GetWidth(); ++x)
      row[4 * x + 3] = uchar(qAlpha(from[x]));
  }
}

void TVellBitmapEx::CopyAlphaTo(TBitmap &bitmap) const {
  const QImage *pixels = Pixels();
  if (!pixels)
    return;
  // Runs over the target bitmap's size, reading this picture's pixels row by row.
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uchar *from = pixels->constScanLine(y);
    uchar *to = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      to[4 * x + 3] = from[4 * x + 3];
  }
}

bool TVellBitmapEx::SameAs(const TVellBitmapEx &other) const {
  // Sizes are compared first; two empty pictures of equal size count as the same.
  if (GetWidth() != other.GetWidth() || GetHeight() != other.GetHeight())
    return false;
  if (IsEmpty())
    return true;
  const QImage *mine = Pixels(), *theirs = other.Pixels();
  if (!mine || !theirs)
    return mine == theirs;
  // Only width × 4 bytes of each row are compared, so any scan line padding does not matter.
  const size_t rowBytes = size_t(GetWidth()) * 4;
  for (int y = 0; y < GetHeight(); ++y)
    if (std::memcmp(mine->constScanLine(y), theirs->constScanLine(y), rowBytes) != 0)
      return false;
  return true;
}

void TVellBitmapEx::AssignFromImage(TVellImage *image) {
  // A null or zero-sized image clears the picture.
  if (!image || image->GetWidth() == 0 || image->GetHeight() == 0) {
    Clear();
    return;
  }
  const auto *pixels = GdipImagePixels(image->NativeImage());
  std::unique_ptr<TVellBitmap> copy;
  // When the image has no pixels, a null bitmap is installed and OnChange still fires.
  if (pixels)
    copy = std::make_unique<TVellBitmap>(pixels->convertToFormat(QImage::Format_ARGB32));
  FGraphics.reset();
  FBitmap.reset();
  Install(std::move(copy));
}

void TVellBitmapEx::AssignFromBitmap(TBitmap *bitmap) {
  if (!bitmap || bitmap->Empty()) {
    Clear();
    return;
  }
  FGraphics.reset();
  FBitmap.reset();
  // Changes the argument's pixel depth, which is why Assign hands it a copy.
  bitmap->SetPixelDepth(32);
  Install(std::make_unique<TVellBitmap>(bitmap->Image()));
}

void TVellBitmapEx::AssignFromGraphic(const TGraphic &graphic) {
  TBitmap temporary;
  temporary.SetPixelDepth(32);
  temporary.Assign(&graphic);
  AssignFromBitmap(&temporary);
}

void TVellBitmapEx::AssignFromPicture(TPicture *picture) {
  TBitmap temporary;
  if (picture && picture->Graphic())
    temporary.Assign(picture->Graphic());
  AssignFromBitmap(&temporary);
}

void TVellBitmapEx::AssignFromClipboard() {
  TBitmap temporary;
  Clipboard().GetBitmap(temporary);
  AssignFromBitmap(&temporary);
}

void TVellBitmapEx::AssignToBitmap(TBitmap &bitmap) const {
  bitmap.Clear();
  // The pixels are copied, so the bitmap does not share memory with this picture.
  if (const QImage *pixels = Pixels())
    bitmap.SetImage(pixels->copy());
}

void TVellBitmapEx::AssignToClipboard() const {
  if (IsEmpty())
    return;
  TBitmap temporary;
  AssignToBitmap(temporary);
  Clipboard().SetBitmap(temporary);
}

void TVellBitmapEx::WriteData(QIODevice &stream) const {
  const QImage *pixels = Pixels();
  // Nothing is written for a picture without pixels.
  if (!pixels)
    return;
  char header[HeaderSize];
  std::memcpy(header, Magic, 8);
  qToLittleEndian<quint32>(1, header + 8);
  qToLittleEndian<quint32>(0, header + 12);
  qToLittleEndian<qint32>(GetWidth(), header + 16);
  qToLittleEndian<qint32>(GetHeight(), header + 20);
  // The pixels are written as one block of width × height × 4 bytes from constBits, and a short
  // write of header or pixels throws.
  const qint64 bytes = qint64(GetWidth()) * GetHeight() * 4;
  if (stream.write(header, HeaderSize) != HeaderSize ||
      stream.write(reinterpret_cast<const char *>(pixels->constBits()), bytes) != bytes)
    throw EStreamError(QStringLiteral("Stream write error"));
}

void TVellBitmapEx::ReadData(QIODevice &stream) {
  const qint64 size = stream.size();
  // Reads width × height × 4 bytes straight into the locked pixels. The lock ends before OnChange,
  // so handlers see an unlocked picture.
  auto fill = [this, &stream] {
    if (IsEmpty())
      return;
    {
      TLockGuard lock(*this);
      if (!lock.Data())
        return;
      stream.read(static_cast<char *>(lock.Data()->Scan0), qint64(GetWidth()) * GetHeight() * 4);
    }
    if (OnChange)
      OnChange(this);
  };
  // A record with the full header is taken when its size fits the pixel count exactly: width 2 and
  // height 3 need 24 + 2 × 3 × 4 = 48 bytes. Records of 8 bytes or fewer clear the picture.
  if (size > HeaderSize) {
    char header[HeaderSize];
    if (stream.read(header, HeaderSize) == HeaderSize) {
      const qint32 width = qFromLittleEndian<qint32>(header + 16), height = qFromLittleEndian<qint32>(header + 20);
      // The product wraps at 32 bits, as the record's writer computed it.
      if (quint64(quint32(width) * quint32(height) * 4u) == quint64(size - HeaderSize)) {
        SetSize(width, height);
        fill();
        return;
      }
    }
  } else if (size <= 8) {
    Clear();
    return;
  }
  // Otherwise the first 8 bytes of the stream are read as width and height, and the pixels follow
  // them.
  stream.seek(0);
  char sizes[8];
  if (stream.read(sizes, 8) != 8)
    throw EStreamError(QStringLiteral("Stream read error"));
  SetSize(qFromLittleEndian<qint32>(sizes), qFromLittleEndian<qint32>(sizes + 4));
  fill();
}

void TVellBitmapEx::DrawOn(TCanvas &canvas, int x, int y) const {
  if (const QImage *pixels = Pixels())
    canvas.Handle().drawImage(x, y, *pixels);
}

void TVellBitmapEx::Paint(const std::function<void(TCanvas &)> &paint) {
  // Does nothing without graphics or a device context to paint on.
  if (!FGraphics)
    return;
  QPainter *dc = FGraphics->GetHDC();
  if (!dc)
    return;
  struct TRelease {
    TVellGraphics &Graphics;
    QPainter *Dc;
    // Releases the device context on every way out, including an exception from paint.
    ~TRelease() { Graphics.ReleaseHDC(Dc); }
  } release{*FGraphics, dc};
  TCanvas canvas(*dc);
  paint(canvas);
}

void TVellBitmapEx::Assign(const TPersistent *source) {
  // The casts are tried in this order and the first match wins. A null source clears the picture,
  // and assigning a container to itself does nothing.
  if (!source) {
    Clear();
  } else if (const auto *container = dynamic_cast<const TVellBitmapEx *>(source)) {
    if (container != this)
      AssignFromImage(container->Bitmap());
  } else if (const auto *bitmap = dynamic_cast<const TBitmap *>(source)) {
    TBitmap copy;
    // Works on a copy because AssignFromBitmap changes the depth of the bitmap it receives.
    copy.Assign(bitmap);
    AssignFromBitmap(&copy);
  } else if (const auto *graphic = dynamic_cast<const TGraphic *>(source)) {
    AssignFromGraphic(*graphic);
  } else if (const auto *picture = dynamic_cast<const TPicture *>(source)) {
    AssignFromPicture(const_cast<TPicture *>(picture));
  } else if (dynamic_cast<const TClipboard *>(source)) {
    AssignFromClipboard();
  } else {
    TPersistent::Assign(source);
  }
}

void TVellBitmapEx::AssignTo(TPersistent *dest) const {
  // Casts are tried in this order; destinations none of them match go to the base class.
  if (auto *container = dynamic_cast<TVellBitmapEx *>(dest))
    container->AssignFromImage(FBitmap.get());
  else if (auto *bitmap = dynamic_cast<TBitmap *>(dest))
    AssignToBitmap(*bitmap);
  else if (auto *picture = dynamic_cast<TPicture *>(dest))
    AssignToBitmap(picture->Bitmap());
  else if (dynamic_cast<TClipboard *>(dest))
    AssignToClipboard();
  else
    TXMLPersistent::AssignTo(dest);
}

void TVellBitmapEx::AssignXML(const TXMLPersistent *source) {
  // Only a source of the same class name and a different object is copied.
  if (!source || source->ClassName() != ClassName() || source == this)
    return;
  AssignFromImage(static_cast<const TVellBitmapEx *>(source)->Bitmap());
}

std::unique_ptr<TXMLPersistent> TVellBitmapEx::Clone() const {
  return CloneByAssign(*this);
}

void TVellBitmapEx::LoadFromFile(const QString &fileName) {
  QFile file(fileName);
  // A file that cannot be opened throws with the file's own error text.
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  LoadFromStream(&file);
}

void TVellBitmapEx::LoadFromStream(QIODevice *stream) {
  VELL_ASSERT(stream);
  ReadData(*stream);
}

void TVellBitmapEx::SaveToFile(const QString &fileName) const {
  SaveFileAtomically(fileName, [this](QIODevice *stream) { SaveToStream(stream); });
}

void TVellBitmapEx::SaveToStream(QIODevice *stream) const {
  VELL_ASSERT(stream);
  WriteData(*stream);
}

void TVellBitmapEx::SaveToXML(const IXMLNodePtr &element) const {
  // Base data first, then the binary record; the stream is rewound so the record is saved from its
  // start.
  TXMLPersistent::SaveToXML(element);
  TXMLMemoryStream record(true);
  WriteData(record.Stream());
  record.Stream().seek(0);
  record.SaveToXML(element);
}

void TVellBitmapEx::LoadFromXML(const IXMLNodePtr &element) {
  TXMLMemoryStream record(true);
  record.LoadFromXML(element);
  // Cleared first, so an empty record leaves an empty picture.
  Clear();
  if (record.Stream().size() > 0) {
    record.Stream().seek(0);
    ReadData(record.Stream());
  }
}
