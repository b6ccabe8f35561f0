/*
 * Reads, draws and writes enhanced and Windows metafiles, kept as a list of raw records with a
 * TMetafileHeader. LoadFromStream picks the reader from the first 32-bit value; each reader splits
 * the bytes into records, works out the pixel size at 96 dots per inch, refuses oversized frames
 * and installs the records through SetRecords. Draw replays the records with PlayMetafile, and
 * Surface records new ones. SaveToStream writes the form FEnhanced asks for, first replaying
 * records of the other form into a fresh recording.
 */
#include "PicFiles/VellMetafile.h"

#include "PicFiles/CodecRaster.h"
#include "PicFiles/VellMetafileCanvas.h"
#include "PicFiles/VellMetafilePlayer.h"
#include "imaging/VellImageCodecs.h"

#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <optional>

VELL_IMPLEMENT_CLASS(TMetafile, TCodecPicture)

namespace {

constexpr quint32 EmfSignature = 0x464D4520; // " EMF"
constexpr qsizetype EmfMinHeaderSize = 88;
constexpr qsizetype EmfHeaderSize = 108; // with the pixel-format fields and the size in micrometres
constexpr quint32 EmfVersion = 0x10000;

constexpr quint32 PlaceableKey = 0x9AC6CDD7;
constexpr qsizetype PlaceableHeaderSize = 22;
constexpr qsizetype WmfHeaderSize = 18;


// Pixels at 96 dots per inch of a length in units per inch.
int PixelsOf(qint64 length, double unitsPerInch) {
  return int(std::lround(double(qAbs(length)) * MetafilePixelsPerInch / unitsPerInch));
}

QRect ReadRect(TByteCursor &cursor) {
  const qint32 left = qint32(cursor.U32LE());
  const qint32 top = qint32(cursor.U32LE());
  const qint32 right = qint32(cursor.U32LE());
  const qint32 bottom = qint32(cursor.U32LE());
  // Built from two corners, the rectangle keeps right and bottom as stored, and AppendRect writes
  // them back unchanged.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

QSize ReadSize(TByteCursor &cursor) {
  const qint32 width = qint32(cursor.U32LE());
  const qint32 height = qint32(cursor.U32LE());
  return QSize(width, height);
}

// Millimetres in micrometres, as far as 32 bits hold them.
qint32 Micrometres(qint32 millimetres) {
  // Clamped, not wrapped: 320 mm becomes 320000, while anything past 2147483 mm stops at the
  // 32-bit limit.
  return qint32(qBound(qint64(INT32_MIN), qint64(millimetres) * 1000, qint64(INT32_MAX)));
}

qint16 S16(TByteCursor &cursor) { return qint16(cursor.U16LE()); }

// A metafile is drawn at its own size on every copy into pixels: a frame
// that makes more pixels than the limit (one declared in metres) is refused
// when read.
void CheckDrawingSize(int width, int height, const char *form) {
  // The empty cursor only lends its failure, labelled with form, since the declared size is at
  // fault and not any byte.
  if (ExceedsPixelLimit(width, height))
    TByteCursor(QByteArray(), form)
        .Fail(QStringLiteral("drawn at the size its frame declares, %1").arg(PixelLimitText(width, height)));
}

void AppendRect(TRecordBuilder &out, const QRect &rect) {
  out.I32(rect.left()).I32(rect.top()).I32(rect.right()).I32(rect.bottom());
}

// The first 32-bit value of a Windows metafile without the placeable header:
// the kind (1 in memory, 2 on disk) and the header size of 9 words.
bool IsWindowsHeader(quint32 first) {
  // This parses as (18 / 2) << 16, putting 9 in the upper half, which a little-endian read takes
  // from the second 16-bit field; so 0x00090001 and 0x00090002 pass.
  constexpr quint32 headerWords = WmfHeaderSize / 2 << 16;
  return first == (headerWords | 1) || first == (headerWords | 2);
}

// The records of a Windows metafile whose header starts at offset; the
// header's object count goes into header.
QList<TMetaRecord> ReadWindowsRecords(const QByteArray &bytes, qsizetype offset, TMetafileHeader &header) {
  TByteCursor cursor(bytes, "WMF");
  cursor.Seek(offset);
  const quint16 kind = cursor.U16LE();
  const quint16 headerWords = cursor.U16LE();
  if ((kind != 1 && kind != 2) || headerWords != WmfHeaderSize / 2)
    cursor.Fail(QStringLiteral("the metafile header is damaged"));
  // Offset 10 lies past kind, header size, a 16-bit field and a 32-bit field (2 + 2 + 2 + 4
  // bytes).
  cursor.Seek(offset + 10);
  header.ObjectCount = cursor.U16LE();

  QList<TMetaRecord> records;
  cursor.Seek(offset + WmfHeaderSize);
  while (!cursor.AtEnd()) {
    const qint64 start = cursor.Position();
    const quint32 words = cursor.U32LE();
    const quint32 function = cursor.U16LE();
    // Every record holds at least its 32-bit size and 16-bit function, three words.
    if (words < 3)
      cursor.Fail(QStringLiteral("a record has a wrong size"));
    // Rewinding and skipping the declared length steps over any record, and bytes.mid keeps its
    // size and function along with its parameters.
    cursor.Seek(start);
    cursor.Skip(qint64(words) * 2);
    // The end record is not stored; WritePlaceable appends its own.
    if (function == WmfRecord::Eof)
      break;
    records.append({function, bytes.mid(start, qint64(words) * 2)});
  }
  return records;
}

// Units per inch of a mapping mode: the metric and English modes fix them,
// the others count pixels.
int UnitsPerInchOfMapMode(quint16 mode) {
  switch (mode) {
  case 2: // MM_LOMETRIC, 0.1 mm
    return 254;
  case 3: // MM_HIMETRIC, 0.01 mm
    return 2540;
  case 4: // MM_LOENGLISH, 0.01 inch
    return 100;
  case 5: // MM_HIENGLISH, 0.001 inch
    return 1000;
  case 6: // MM_TWIPS
    return 1440;
  default:
    return MetafilePixelsPerInch;
  }
}

// The first two 16-bit parameters of the first record of a type, or null.
std::optional<std::pair<qint16, qint16>> FirstParameters(const QList<TMetaRecord> &records, quint32 type) {
  for (const TMetaRecord &record : records)
    if (record.Type == type && record.Bytes.size() >= 10) {
      TByteCursor cursor(record.Bytes, "WMF");
      cursor.Seek(6);
      const qint16 first = S16(cursor);
      return std::pair{first, S16(cursor)};
    }
  return std::nullopt;
}

// The size a Windows metafile without the placeable header gives in its
// records: the window of its first SETWINDOWORG and SETWINDOWEXT (y before x
// in both), in the units of its first SETMAPMODE. The box stays empty
// without a window extent.
void SizeFromRecords(const QList<TMetaRecord> &records, TMetafileHeader &header) {
  const auto extent = FirstParameters(records, WmfRecord::SetWindowExt);
  if (!extent)
    return;
  const auto origin = FirstParameters(records, WmfRecord::SetWindowOrg).value_or(std::pair<qint16, qint16>{0, 0});
  // The first parameter is y, so SETWINDOWEXT (600, 800) with SETWINDOWORG (-10, 20) gives a box
  // at (20, -10), 800 wide and 600 high; negative extents count by magnitude.
  header.Box = QRect(QPoint(origin.second, origin.first), QSize(qAbs(extent->second), qAbs(extent->first)));
  // Stays at pixels unless a SETMAPMODE record says otherwise; only the first one counts.
  header.UnitsPerInch = MetafilePixelsPerInch;
  for (const TMetaRecord &record : records)
    if (record.Type == WmfRecord::SetMapMode && record.Bytes.size() >= 8) {
      header.UnitsPerInch = UnitsPerInchOfMapMode(quint16(qFromLittleEndian<qint16>(record.Bytes.constData() + 6)));
      break;
    }
}
} // namespace

void TMetafile::Draw(QPainter &painter, const QRect &rect) const {
  PlayMetafile(FForm, FHeader, FRecords, painter, QRectF(rect));
}

std::unique_ptr<TCanvas> TMetafile::Surface() {
  // The surface records at the current size and form; its callback installs the records and holds
  // this, so the surface must not outlive the picture.
  return std::make_unique<TMetafileCanvas>(FEnhanced, QSize(FWidth, FHeight), [this](const TMetafileHeader &header, QList<TMetaRecord> records) {
    SetRecords(FEnhanced ? TMetafileForm::Enhanced : TMetafileForm::Windows, header, std::move(records));
  });
}

void TMetafile::NewImage(int width, int height, TImageFormatEnum) {
  // The format is ignored. The form None marks a picture without records, whose header the writers
  // rebuild; FEnhanced stays and negative sizes become 0.
  SetRecords(TMetafileForm::None, RecordingHeader(width, height), {});
  FWidth = qMax(0, width);
  FHeight = qMax(0, height);
}

void TMetafile::CopyFrom(const TCodecPicture &source) {
  const auto &metafile = dynamic_cast<const TMetafile &>(source);
  // Copying onto itself would change nothing, so it returns early.
  if (&metafile == this)
    return;
  FWidth = metafile.FWidth;
  FHeight = metafile.FHeight;
  FEnhanced = metafile.FEnhanced;
  FForm = metafile.FForm;
  FHeader = metafile.FHeader;
  FRecords = metafile.FRecords;
}

void TMetafile::CopyToBitmap(TBitmap &bitmap) const {
  // Checked first, since the bitmap is made as large as the metafile's own size.
  CheckPictureSize(FWidth, FHeight, "Metafile");
  bitmap.SetSize(FWidth, FHeight);
  TBitmapCanvas canvas(bitmap);
  // Areas the records leave unpainted come out white, not transparent.
  canvas.Handle().fillRect(QRect(0, 0, FWidth, FHeight), Qt::white);
  canvas.Draw(0, 0, *this);
}

void TMetafile::Clear() {
  NewImage(0, 0, ifeTrueColor);
}

void TMetafile::SetRecords(TMetafileForm form, const TMetafileHeader &header, QList<TMetaRecord> records) {
  FForm = form;
  FHeader = header;
  FRecords = std::move(records);
}


bool TMetafile::CanLoadFromStream(QIODevice &stream) const {
  // Peeking leaves the stream's position where it was.
  const QByteArray head = PeekBytes(stream, 100);
  TByteCursor cursor(head, "Metafile");
  if (head.size() < 4)
    return false;
  const quint32 first = cursor.U32LE();
  // Only the placeable key, or an enhanced header record with the signature at offset 40 (44 bytes
  // needed), is accepted here.
  if (first == PlaceableKey)
    return true;
  if (first != EmfRecord::Header || head.size() < 44)
    return false;
  cursor.Seek(40);
  return cursor.U32LE() == EmfSignature;
}

void TMetafile::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  TMetafile probe;
  // The whole metafile is parsed just to learn its size, so a damaged file raises the readers'
  // failures here; the depth reported is always 24.
  probe.LoadFromStream(stream);
  info.Width = probe.Width();
  info.Height = probe.Height();
  info.BitsPerPixel = 24;
}

void TMetafile::LoadFromStream(QIODevice &stream) {
  const QByteArray bytes = ReadRemaining(stream, "Metafile");
  TByteCursor cursor(bytes, "Metafile");
  // With fewer than 4 bytes nothing is read and first is 0.
  const quint32 first = bytes.size() >= 4 ? cursor.U32LE() : 0;
  if (first == PlaceableKey)
    ReadPlaceable(bytes);
  else if (first == EmfRecord::Header)
    ReadEnhanced(bytes);
  else if (IsWindowsHeader(first))
    ReadStandard(bytes);
  else
    cursor.Fail(QStringLiteral("the data is no enhanced or Windows metafile"));
}

void TMetafile::ReadEnhanced(const QByteArray &bytes) {
  TByteCursor cursor(bytes, "EMF");
  // Offset 4 holds the header record's size; bounds, frame and the signature follow from offset 8.
  cursor.Seek(4);
  const quint32 headerSize = cursor.U32LE();
  // A header shorter than 88 bytes, not a multiple of 4 or longer than the data is refused.
  if (headerSize < EmfMinHeaderSize || headerSize % 4 || headerSize > quint32(bytes.size()))
    cursor.Fail(QStringLiteral("the header record has a wrong size"));
  TMetafileHeader header;
  header.Bounds = ReadRect(cursor);
  header.Frame = ReadRect(cursor);
  if (cursor.U32LE() != EmfSignature)
    cursor.Fail(QStringLiteral("the header lacks the EMF signature"));
  // Offset 56 holds the object count; offset 72 the device size in pixels, followed by its size in
  // millimetres.
  cursor.Seek(56);
  header.ObjectCount = cursor.U16LE();
  cursor.Seek(72);
  header.DevicePixels = ReadSize(cursor);
  header.DeviceMillimeters = ReadSize(cursor);

  QList<TMetaRecord> records;
  // Records start where the header says it ends, so a larger header's extra fields are skipped.
  cursor.Seek(headerSize);
  while (!cursor.AtEnd()) {
    const qint64 start = cursor.Position();
    const quint32 type = cursor.U32LE();
    const quint32 size = cursor.U32LE();
    if (size < 8 || size % 4)
      cursor.Fail(QStringLiteral("a record has a wrong size"));
    cursor.Seek(start);
    cursor.Skip(size);
    if (type == EmfRecord::Eof)
      break;
    // A further header record is dropped, since WriteEnhanced writes its own first.
    if (type != EmfRecord::Header)
      records.append({type, bytes.mid(start, size)});
  }
  // The size is the frame's raw difference, without QRect's extra pixel.
  const int width = PixelsOf(qint64(header.Frame.right()) - header.Frame.left(), HundredthsMmPerInch);
  const int height = PixelsOf(qint64(header.Frame.bottom()) - header.Frame.top(), HundredthsMmPerInch);
  // Checked before anything is stored, so a refused file leaves the picture as it was.
  CheckDrawingSize(width, height, "EMF");
  FWidth = width;
  FHeight = height;
  FEnhanced = true;
  SetRecords(TMetafileForm::Enhanced, header, std::move(records));
}

void TMetafile::ReadPlaceable(const QByteArray &bytes) {
  TByteCursor cursor(bytes, "WMF");
  // Bytes 4 and 5 are skipped; the box's four signed 16-bit values start at 6.
  cursor.Seek(6);
  TMetafileHeader header;
  const qint16 left = S16(cursor);
  const qint16 top = S16(cursor);
  const qint16 right = S16(cursor);
  const qint16 bottom = S16(cursor);
  // Width and height are right minus left and bottom minus top.
  header.Box = QRect(left, top, right - left, bottom - top);
  header.UnitsPerInch = cursor.U16LE();
  // Zero would make PixelsOf divide by zero.
  if (header.UnitsPerInch == 0)
    cursor.Fail(QStringLiteral("the placeable header gives no units per inch"));
  // The Windows header follows the 22-byte placeable header.
  SetWindowsRecords(header, ReadWindowsRecords(bytes, PlaceableHeaderSize, header));
}

// Without the placeable header the picture is the window its records set,
// in the units of its mapping mode (one unit a pixel at 96 dots per inch
// when the mode fixes none).
void TMetafile::ReadStandard(const QByteArray &bytes) {
  TMetafileHeader header;
  const QList<TMetaRecord> records = ReadWindowsRecords(bytes, 0, header);
  SizeFromRecords(records, header);
  if (header.Box.isEmpty())
    TByteCursor(bytes, "WMF").Fail(
        QStringLiteral("the metafile has neither a placeable header nor a window extent that gives its size"));
  SetWindowsRecords(header, records);
}

void TMetafile::SetWindowsRecords(const TMetafileHeader &header, QList<TMetaRecord> records) {
  // The box in the metafile's units, converted to pixels at 96 dots per inch.
  const int width = PixelsOf(header.Box.width(), header.UnitsPerInch);
  const int height = PixelsOf(header.Box.height(), header.UnitsPerInch);
  CheckDrawingSize(width, height, "WMF");
  FWidth = width;
  FHeight = height;
  FEnhanced = false;
  SetRecords(TMetafileForm::Windows, header, std::move(records));
}

void TMetafile::SaveToStream(QIODevice &stream) const {
  const TMetafileForm wanted = FEnhanced ? TMetafileForm::Enhanced : TMetafileForm::Windows;
  // Records of the other form are replayed into a recording of the wanted form, which the
  // recursive call then writes directly; without records the writers rebuild the header
  // themselves.
  if (FForm != wanted && !FRecords.isEmpty()) {
    TMetafile converted;
    converted.NewImage(FWidth, FHeight, ifeTrueColor);
    converted.SetEnhanced(FEnhanced);
    // The temporary surface is destroyed at the end of this statement, installing its records
    // before the save below.
    converted.Surface()->Draw(0, 0, *this);
    converted.SaveToStream(stream);
    return;
  }
  if (FEnhanced)
    WriteEnhanced(stream);
  else
    WritePlaceable(stream);
}

void TMetafile::WriteEnhanced(QIODevice &stream) const {
  // Only a header read from an enhanced file is reused; any other is rebuilt for the current size.
  const TMetafileHeader header = FForm == TMetafileForm::Enhanced ? FHeader : RecordingHeader(FWidth, FHeight);
  // The declared total counts the 108-byte header, every record and the 20-byte end record; the
  // record count adds those two to the stored ones.
  qint64 total = EmfHeaderSize + 20;
  for (const TMetaRecord &record : FRecords)
    total += record.Bytes.size();
  TRecordBuilder out;
  out.U32(EmfRecord::Header).U32(EmfHeaderSize);
  AppendRect(out, header.Bounds);
  AppendRect(out, header.Frame);
  out.U32(EmfSignature).U32(EmfVersion).U32(quint32(total)).U32(quint32(FRecords.size() + 2));
  // At least 1 object is declared.
  out.U16(quint32(qMax(1, header.ObjectCount))).U16(0);
  out.U32(0).U32(0).U32(0); // no description, no palette
  out.I32(header.DevicePixels.width()).I32(header.DevicePixels.height());
  out.I32(header.DeviceMillimeters.width()).I32(header.DeviceMillimeters.height());
  out.U32(0).U32(0).U32(0); // no pixel format, no OpenGL
  // The millimetre size again, in micrometres, which brings the header to 108 bytes.
  out.I32(Micrometres(header.DeviceMillimeters.width())).I32(Micrometres(header.DeviceMillimeters.height()));
  WriteBytes(stream, out.Result());
  for (const TMetaRecord &record : FRecords)
    WriteBytes(stream, record.Bytes);
  TRecordBuilder eof;
  // A 20-byte end record whose last field repeats its size.
  eof.U32(EmfRecord::Eof).U32(20).U32(0).U32(16).U32(20);
  WriteBytes(stream, eof.Result());
}

void TMetafile::WritePlaceable(QIODevice &stream) const {
  const TMetafileHeader header = FForm == TMetafileForm::Windows ? FHeader : RecordingHeader(FWidth, FHeight);
  TRecordBuilder placeable;
  // Key, zero field, box, units and a zero field make 20 bytes before the checksum.
  placeable.U32(PlaceableKey).U16(0);
  placeable.I16(header.Box.left()).I16(header.Box.top());
  placeable.I16(header.Box.left() + header.Box.width()).I16(header.Box.top() + header.Box.height());
  placeable.U16(quint32(header.UnitsPerInch)).U32(0);
  quint16 checksum = 0;
  // The checksum XORs those 10 little-endian words; appending it gives the 22 bytes ReadPlaceable
  // skips.
  for (qsizetype i = 0; i < placeable.Size(); i += 2)
    checksum ^= quint16(uchar(placeable.Result()[i]) | uchar(placeable.Result()[i + 1]) << 8);
  placeable.U16(checksum);

  // The size in words starts with the 9-word header and the 3-word end record, 12 in all; largest
  // starts at the end record's 3 words.
  qint64 words = (WmfHeaderSize + 6) / 2;
  qint64 largest = 3;
  for (const TMetaRecord &record : FRecords) {
    words += record.Bytes.size() / 2;
    largest = qMax(largest, qint64(record.Bytes.size() / 2));
  }
  TRecordBuilder meta;
  // Kind 1 and a header of 9 words, as IsWindowsHeader and ReadWindowsRecords expect; the fields
  // come to 18 bytes.
  meta.U16(1).U16(WmfHeaderSize / 2).U16(0x0300).U32(quint32(words));
  meta.U16(quint32(header.ObjectCount)).U32(quint32(largest)).U16(0);
  WriteBytes(stream, placeable.Result());
  WriteBytes(stream, meta.Result());
  for (const TMetaRecord &record : FRecords)
    WriteBytes(stream, record.Bytes);
  TRecordBuilder eof;
  // The end record: 3 words, then the end function.
  eof.U32(3).U16(WmfRecord::Eof);
  WriteBytes(stream, eof.Result());
}
