/*
 * Implements the bounded byte reader and the device helpers. Every multi-byte read takes its bytes
 * through Take, which checks the bounds, and every failure is raised as an error prefixed by the
 * codec's name.
 */
#include "PicFiles/ByteCursor.h"

#include <QIODevice>

TByteCursor::TByteCursor(const QByteArray &bytes, const char *codec, qsizetype start)
    : FBytes(bytes), FCodec(codec), FPos(start) {}

void TByteCursor::Fail(const QString &what) const {
  throw EPicCodecError(QStringLiteral("%1: %2").arg(QLatin1String(FCodec), what));
}

void TByteCursor::Seek(qint64 position) {
  // A position equal to the size is allowed; the cursor then stands at the end.
  if (position < 0 || position > FBytes.size())
    Fail(QStringLiteral("an offset points outside the data"));
  FPos = position;
}

quint16 TByteCursor::U16LE() {
  const uchar *p = Take(2);
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  return quint16(p[0] | p[1] << 8);
}

quint16 TByteCursor::U16BE() {
  const uchar *p = Take(2);
  return quint16(p[0] << 8 | p[1]);
}

quint32 TByteCursor::U32LE() {
  const uchar *p = Take(4);
  // Each byte is widened to quint32 before shifting, so the top byte cannot overflow an int.
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 TByteCursor::U32BE() {
  const uchar *p = Take(4);
  return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

QByteArray PeekBytes(QIODevice &device, qint64 count) { return device.peek(count); }

QByteArray ReadRemaining(QIODevice &device, const char *codec) {
  if (!device.isReadable())
    throw EPicCodecError(QStringLiteral("%1: the stream cannot be read").arg(QLatin1String(codec)));
  return device.readAll();
}

void WriteBytes(QIODevice &device, const char *data, qint64 size) {
  // An empty write is skipped; a short write raises EStreamError with the device's reason.
  if (size > 0 && device.write(data, size) != size)
    throw EStreamError(QStringLiteral("Stream write error: %1").arg(device.errorString()));
}
