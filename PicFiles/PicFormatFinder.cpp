/*
 * Maps picture files to format classes. A static table gives each listed format its lower-case
 * extensions and says whether its signature test is distinctive. Stream detection tries the
 * registered classes against the start of the stream, distinctive ones first; file-name detection
 * matches the lower-cased suffix. LoadPicture tries the content before the name, then loads
 * through a fresh instance of the class found.
 */
#include "PicFiles/PicFormatFinder.h"

#include "PicFiles/BasePicFormat.h"
#include "PicFiles/BmpFormat.h"
#include "PicFiles/DcxFormat.h"
#include "PicFiles/GifFormat.h"
#include "PicFiles/JpgFormat.h"
#include "PicFiles/PcxFormat.h"
#include "PicFiles/PngFormat.h"
#include "PicFiles/PpmFormat.h"
#include "PicFiles/PsdFormat.h"
#include "PicFiles/TgaFormat.h"
#include "PicFiles/TiffFormat.h"
#include "PicFiles/WmfFormat.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

struct TPicFormatRow {
  const TMetaClass &FormatClass;
  QStringList Extensions;
  // False for a format whose signature test only checks that header fields
  // are plausible, so that any other format's file may pass it.
  bool HasMagicNumber = true;
};

// Built once on first use. Its order sets only the order of AllPicFormatExtensions, while
// detection walks the registry.
const std::vector<TPicFormatRow> &PicFormatTable() {
  static const std::vector<TPicFormatRow> table{
      {TBmpFormat::StaticClass(), {"bmp", "dib"}},
      {TJpgFormat::StaticClass(), {"jpg", "jpeg", "jpe", "jfif", "exif"}},
      {TGifFormat::StaticClass(), {"gif"}},
      {TTiffFormat::StaticClass(), {"tiff", "tif"}},
      {TWmfFormat::StaticClass(), {"wmf", "emf"}},
      {TTgaFormat::StaticClass(), {"tga", "vst", "afi"}, false},
      {TPcxFormat::StaticClass(), {"pcx", "pcc"}},
      {TPpmFormat::StaticClass(), {"ppm", "pgm", "pbm", "pnm"}},
      {TPsdFormat::StaticClass(), {"psd"}},
      {TDcxFormat::StaticClass(), {"dcx"}},
      {TPngFormat::StaticClass(), {"png"}},
  };
  return table;
}

const TPicFormatRow *RowOf(const TMetaClass &formatClass) {
  for (const TPicFormatRow &row : PicFormatTable())
    if (&row.FormatClass == &formatClass)
      return &row;
  return nullptr;
}

bool HasMagicNumber(const TMetaClass &formatClass) {
  const TPicFormatRow *row = RowOf(formatClass);
  // Classes without a row count as lacking a magic number, so they are tried only in the second
  // pass.
  return row && row->HasMagicNumber;
}

std::unique_ptr<TBasePicFormat> NewFormat(const TMetaClass &formatClass) {
  return std::unique_ptr<TBasePicFormat>(static_cast<TBasePicFormat *>(formatClass.Create()));
}

bool Accepts(const TMetaClass &formatClass, QIODevice &stream) {
  // Each test creates and discards a fresh format instance.
  return NewFormat(formatClass)->CanLoadFromStream(stream);
}

} // namespace

QStringList PicFormatExtensions(const TMetaClass &formatClass) {
  const TPicFormatRow *row = RowOf(formatClass);
  return row ? row->Extensions : QStringList();
}

QStringList AllPicFormatExtensions() {
  QStringList extensions;
  for (const TPicFormatRow &row : PicFormatTable())
    extensions += row.Extensions;
  return extensions;
}

QString PicFormatMaskList(const TMetaClass &formatClass) {
  QStringList masks;
  for (const QString &extension : PicFormatExtensions(formatClass))
    masks += QStringLiteral("*.") + extension;
  // Example: the BMP row gives "*.bmp;*.dib"; a class with no row gives an empty string.
  return masks.join(QLatin1Char(';'));
}

const TMetaClass *FindPicFormatOfStream(QIODevice &stream) {
  const qint64 position = stream.pos();
  const TMetaClass *found = nullptr;
  // Two passes, first the formats with a magic number and then the rest, so the TGA test cannot
  // claim another format's file. Each test starts at offset 0, and the first class to accept wins.
  // The caller's position is restored even when no class accepts.
  for (const bool magic : {true, false})
    for (const TMetaClass *formatClass : PicFormatClassList().Classes())
      if (!found && HasMagicNumber(*formatClass) == magic && stream.seek(0) && Accepts(*formatClass, stream))
        found = formatClass;
  stream.seek(position);
  return found;
}

const TMetaClass *FindPicFormatOfFileName(const QString &fileName) {
  const QString extension = QFileInfo(fileName).suffix().toLower();
  // A name without a suffix matches nothing; otherwise the first registered class listing the
  // suffix wins.
  for (const TMetaClass *formatClass : PicFormatClassList().Classes())
    if (!extension.isEmpty() && PicFormatExtensions(*formatClass).contains(extension))
      return formatClass;
  return nullptr;
}

std::unique_ptr<TBasePicFormat> LoadPicture(const QString &fileName) {
  QFile file(fileName);
  OpenPictureFile(file);
  const TMetaClass *formatClass = FindPicFormatOfStream(file);
  if (!formatClass)
    formatClass = FindPicFormatOfFileName(fileName);
  if (!formatClass)
    throw EUnknownPicFormat(QStringLiteral("\"%1\" is no picture of a known format").arg(fileName));
  std::unique_ptr<TBasePicFormat> picture = NewFormat(*formatClass);
  // LoadFromStream reads from the position that FindPicFormatOfStream restored.
  picture->LoadFromStream(file);
  return picture;
}
