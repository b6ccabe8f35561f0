/*
 * Implements the record builder and the header that a recorded metafile starts with. Every append
 * goes through U16, which writes the low byte first, so U32 writes its low half before its high
 * half and Float writes the bit pattern of the float as a U32. PutU16 and PutU32 overwrite bytes
 * already appended instead of growing the array, so a field can be filled in after the fields that
 * follow it.
 */
#include "PicFiles/VellMetafileRecords.h"

#include <cmath>
#include <cstring>

TRecordBuilder &TRecordBuilder::U16(quint32 value) {
  FBytes.append(char(value & 0xFF)).append(char(value >> 8 & 0xFF));
  return *this;
}

TRecordBuilder &TRecordBuilder::U32(quint32 value) {
  return U16(value & 0xFFFF).U16(value >> 16);
}

TRecordBuilder &TRecordBuilder::Float(float value) {
  quint32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  return U32(bits);
}

TRecordBuilder &TRecordBuilder::Bytes(const QByteArray &bytes) {
  FBytes.append(bytes);
  return *this;
}

// Appends zero bytes until the size is a multiple of 4: a size of 6 gets two zeros, and a size of
// 8 gets none.
TRecordBuilder &TRecordBuilder::PadTo4() {
  while (FBytes.size() % 4)
    FBytes.append('\0');
  return *this;
}

void TRecordBuilder::PutU32(qsizetype offset, quint32 value) {
  PutU16(offset, value & 0xFFFF);
  PutU16(offset + 2, value >> 16);
}

void TRecordBuilder::PutU16(qsizetype offset, quint32 value) {
  // The offset and offset + 1 must already lie within the bytes appended so far.
  FBytes[offset] = char(value & 0xFF);
  FBytes[offset + 1] = char(value >> 8 & 0xFF);
}

TMetafileHeader MetafileRecordingHeader(int width, int height) {
  TMetafileHeader header;
  // The corners (0, 0) and (-1, -1) mark that nothing has been drawn yet.
  header.Bounds = QRect(QPoint(0, 0), QPoint(-1, -1));
  // Converts pixels at 96 per inch to 0.01 mm: a width of 96 gives 96 * 2540 / 96 = 2540, which is
  // 25.4 mm, rounded to the nearest unit.
  header.Frame = QRect(QPoint(0, 0), QPoint(int(std::lround(width * double(HundredthsMmPerInch) / MetafilePixelsPerInch)),
                                             int(std::lround(height * double(HundredthsMmPerInch) / MetafilePixelsPerInch))));
  // A reference device of exactly 96 dots per inch: 960 pixels in 254 mm.
  header.DevicePixels = QSize(960, 960);
  header.DeviceMillimeters = QSize(254, 254);
  header.Box = QRect(0, 0, width, height);
  header.UnitsPerInch = MetafilePixelsPerInch;
  return header;
}
