/*
 * Implements the test codec's reading and writing of its small "TPIC" form, its header reader, and
 * the gradient picture and in-memory save that the format tests share. LoadFromStream and
 * ReadHeader read the same seven-byte header, so a file SaveToStream writes can be read back by
 * either. The byte after width and height carries the image format through a save and load. Saved
 * runs any format's SaveToStream into a QBuffer and returns the bytes.
 */
#include "PicFormatTestSupport.h"

#include "Common/VellErrors.h"

#include <QBuffer>

VELL_IMPLEMENT_CLASS(TTestGraphic, TRasterCodecPicture)
VELL_IMPLEMENT_CLASS(TTestFormat, TCodecPicFormat, TProp::Field("DitherMode", &TTestFormat::DitherMode))
VELL_IMPLEMENT_CLASS(TPlainTestFormat, TCodecPicFormat)

void TTestGraphic::LoadFromStream(QIODevice &stream) {
  // The header is "TPIC", one byte each for width and height, then one byte of image format; a
  // short read or a wrong tag is refused before any pixel data is read.
  const QByteArray header = stream.read(7);
  if (header.size() != 7 || !header.startsWith("TPIC"))
    throw EStreamError(QStringLiteral("not a test picture"));
  // quint8 keeps sizes from 128 to 255 positive where char is signed, e.g. a width byte 0xC8 reads
  // as 200 rather than -56.
  const int width = quint8(header[4]), height = quint8(header[5]);
  const QByteArray pixels = stream.read(qint64(width) * height * 3);
  // A stream that ends early gives fewer bytes than width × height × 3, which this check refuses.
  if (pixels.size() != width * height * 3)
    throw EStreamError(QStringLiteral("short test picture"));
  // The QImage wraps the bytes without copying, with width × 3 bytes per line and no padding;
  // copy() below detaches the pixels before `pixels` goes out of scope.
  QImage image(reinterpret_cast<const uchar *>(pixels.constData()), width, height, width * 3,
               QImage::Format_RGB888);
  TBitmap bitmap;
  bitmap.SetImage(image.copy());
  // The stored format byte goes to SetPixels unchanged, so the image format written by
  // SaveToStream comes back on load.
  SetPixels(bitmap, TImageFormatEnum(header[6]));
}

void TTestGraphic::SaveToStream(QIODevice &stream) const {
  // With FailEncoding set, the four tag bytes are already in the stream when the exception leaves.
  if (FailEncoding) {
    stream.write("TPIC");
    throw EStreamError(QStringLiteral("encoding failed"));
  }
  QByteArray out("TPIC");
  // Each of width, height and format is kept in one byte, so only values up to 255 come back
  // unchanged.
  out.append(char(Width())).append(char(Height())).append(char(ImageFormat()));
  const QImage rgb = Pixels().Image().convertToFormat(QImage::Format_RGB888);
  // Rows are copied one by one, width × 3 bytes each, leaving out the padding Qt adds to each
  // scanline, e.g. width 7 uses 21 bytes of a 24-byte line.
  for (int y = 0; y < rgb.height(); ++y)
    out.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
  stream.write(out);
}

// The tag is not checked here, and bits per pixel is always given as 24 whatever the stored format
// byte says.
void TTestGraphic::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  const QByteArray header = stream.read(7);
  if (header.size() != 7)
    throw EStreamError(QStringLiteral("short test picture"));
  info.Width = quint8(header[4]);
  info.Height = quint8(header[5]);
  info.BitsPerPixel = 24;
}

QRgb GradientColour(int x, int y) {
  // qRgb keeps only the low eight bits of each channel; for the 7 × 5 gradient x × 40 reaches 240
  // and y × 40 reaches 160, so nothing wraps.
  return qRgb(x * 40, y * 40, 200);
}

TBitmap GradientBitmap(int width, int height, int depth) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, GradientColour(x, y));
  TBitmap bitmap;
  // The picture is drawn in RGB32 and handed to the bitmap as BGR888; SetPixelDepth then sets the
  // declared depth, 24 unless asked otherwise.
  bitmap.SetImage(image.convertToFormat(QImage::Format_BGR888));
  bitmap.SetPixelDepth(depth);
  return bitmap;
}

QByteArray Saved(TBasePicFormat &format) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  format.SaveToStream(buffer);
  return buffer.data();
}
