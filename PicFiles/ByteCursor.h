// Bounded reading of untrusted bytes and checked writing, for the picture
// library's own codecs (TGA, PCX, DCX, PPM, PSD, metafiles).
#pragma once

#include "Common/VellErrors.h"

#include <QByteArray>

class QIODevice;

// Bad or unsupported picture data met by one of our codecs.
VELL_DECLARE_ERROR(EPicCodecError, EVellError)

// Reads fixed-size fields from bytes that may end anywhere; every read past the
// end raises EPicCodecError "<Codec> data ends too early".
class TByteCursor {
public:
  TByteCursor(const QByteArray &bytes, const char *codec, qsizetype start = 0);
  quint8 U8() { return *Take(1); }
  quint16 U16LE();
  quint16 U16BE();
  quint32 U32LE();
  quint32 U32BE();
  // The next count bytes; the cursor moves past them.
  const uchar *Take(qint64 count) {
    if (count < 0 || count > Remaining())
      Fail(QStringLiteral("the data ends too early"));
    const auto *data = reinterpret_cast<const uchar *>(FBytes.constData()) + FPos;
    FPos += count;
    return data;
  }
  void Skip(qint64 count) { (void)Take(count); }
  void Seek(qint64 position);
  qint64 Position() const { return FPos; }
  qint64 Remaining() const { return FBytes.size() - FPos; }
  bool AtEnd() const { return FPos >= FBytes.size(); }
  [[noreturn]] void Fail(const QString &what) const;

private:
  QByteArray FBytes;
  const char *FCodec;
  qint64 FPos;
};

// Bytes at the device's position without moving it (fewer when it ends sooner).
QByteArray PeekBytes(QIODevice &device, qint64 count);
// Everything from the device's position to its end.
QByteArray ReadRemaining(QIODevice &device, const char *codec);
// Writes all bytes or raises EStreamError.
void WriteBytes(QIODevice &device, const char *data, qint64 size);
inline void WriteBytes(QIODevice &device, const QByteArray &bytes) {
  WriteBytes(device, bytes.constData(), bytes.size());
}
