/*
 * Builds the compact JSON text that says what an output was made from, and tells whether the
 * record stored beside an output equals it. OutputRecord writes the scan's identity (one scan
 * under "scan", or several named scans under "scans"), the page and resolution options, and any
 * output options that differ from the defaults. RecordPathOf places that text in the hidden folder
 * of the output's folder. IsCurrentOutput compares the stored file with freshly built text byte
 * for byte. So any change to the fields or the values written makes every earlier record stop
 * matching.
 */
#include "app/OutputRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>

namespace {

const QString RecordFolderName = QStringLiteral(".pagetailor/");
const QString RecordSuffix = QStringLiteral(".json");

// The seconds are widened to 64 bits before the multiplication so that it cannot overflow; tv_sec
// 2 and tv_nsec 5 give 2000000005.
qint64 Nanoseconds(const timespec &time) {
  return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

QJsonArray MarginsJson(const TPageMargins &margins) {
  // The binding must name every member of TPageMargins, so a fifth member stops this from
  // compiling.
  const auto &[top, right, bottom, left] = margins;
  return {top, right, bottom, left};
}

// Every option that shapes a page. A new field of TPageSettings or
// TResolutionPolicy stops this from compiling until it is added here too.
QJsonObject PageOptions(const TPageSettings &settings, const TResolutionPolicy &resolution) {
  // Enums are stored as their numbers, so renumbering one of them changes every record and sends
  // all outputs back to conversion.
  const auto &[sizeMode, autoCheckFit, aPaperSize, bPaperSize, screenDpi, fitMode, autoSizeRule, margins] =
      settings;
  const auto &[assumeDpi, inferDpi] = resolution;
  return {{QStringLiteral("size_mode"), int(sizeMode)},
          {QStringLiteral("auto_size"), autoCheckFit},
          {QStringLiteral("a_size"), int(aPaperSize)},
          {QStringLiteral("b_size"), int(bPaperSize)},
          {QStringLiteral("screen_dpi"), screenDpi},
          {QStringLiteral("fit"), int(fitMode)},
          {QStringLiteral("auto_size_rule"), int(autoSizeRule)},
          {QStringLiteral("margins_mm"), MarginsJson(margins)},
          {QStringLiteral("assume_dpi"), assumeDpi},
          {QStringLiteral("infer_dpi"), inferDpi}};
}

// The output options where they are not the defaults (records written
// before them, and by runs that keep the defaults, have none).
QJsonObject OutputOptions(const TPageOutput &output) {
  const auto &[kind, compression, quality, format, stripMetadata, pdfa, pdfPerFolder] = output;
  QJsonObject options;
  // Default output gives an empty object, which RecordText leaves out, so such records equal those
  // written before output options existed.
  if (output == TPageOutput{})
    return options;
  // Kind and compression are stored as the words of their tables, indexed by the enum's value, not
  // as numbers.
  options[QStringLiteral("page_kind")] = PageKindWords()[int(kind)];
  options[QStringLiteral("compression")] = PageCompressionWords()[int(compression)];
  options[QStringLiteral("quality")] = quality;
  options[QStringLiteral("format")] = OutputFormatRow(format).Word;
  options[QStringLiteral("strip_metadata")] = stripMetadata;
  // Only when set: records made before them stay current.
  if (pdfa)
    options[QStringLiteral("pdfa")] = true;
  if (pdfPerFolder)
    options[QStringLiteral("pdf_per_folder")] = true;
  return options;
}

// The length is counted in the file system's encoding. With a NAME_MAX of 255, a name of 251 bytes
// plus ".json" makes 256 and is replaced by its 40-digit SHA-1 hex, giving 45 bytes.
QString RecordName(const QString &outputName) {
  const QByteArray name = QFile::encodeName(outputName);
  if (name.size() + RecordSuffix.size() <= NAME_MAX)
    return outputName + RecordSuffix;
  return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex()) + RecordSuffix;
}

QJsonObject ScanIdentity(const struct stat &source) {
  return {{QStringLiteral("inode"), qint64(source.st_ino)},
          {QStringLiteral("size"), qint64(source.st_size)},
          {QStringLiteral("mtime_ns"), Nanoseconds(source.st_mtim)},
          {QStringLiteral("ctime_ns"), Nanoseconds(source.st_ctim)}};
}

// The record with what it was made from under key.
QByteArray RecordText(const QString &key, const QJsonValue &scans, const TPageSettings &page,
                      const TResolutionPolicy &resolution, const TPageOutput &output) {
  // QJsonObject keeps its keys sorted, so equal inputs always give equal bytes, which the byte
  // comparison in IsCurrentOutput depends on.
  QJsonObject record{
      {QStringLiteral("record"), 1}, {key, scans}, {QStringLiteral("page"), PageOptions(page, resolution)}};
  if (const QJsonObject options = OutputOptions(output); !options.isEmpty())
    record[QStringLiteral("output")] = options;
  return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QString RecordFolderOf(const QString &targetFolder) {
  return targetFolder + RecordFolderName;
}

// "out/a/p.tif" gives "out/a/.pagetailor/p.tif.json".
QString RecordPathOf(const QString &target) {
  const QFileInfo output(target);
  return RecordFolderOf(output.path() + QLatin1Char('/')) + RecordName(output.fileName());
}

QByteArray OutputRecord(const struct stat &source, const TPageSettings &page,
                        const TResolutionPolicy &resolution, const TPageOutput &output) {
  return RecordText(QStringLiteral("scan"), ScanIdentity(source), page, resolution, output);
}

QByteArray OutputRecord(const QList<TRecordedScan> &scans, const TPageSettings &page,
                        const TResolutionPolicy &resolution, const TPageOutput &output) {
  // The array keeps the document's order of scans, so reordering the scans changes the record.
  QJsonArray identities;
  for (const TRecordedScan &scan : scans) {
    QJsonObject identity = ScanIdentity(scan.Identity);
    identity[QStringLiteral("name")] = scan.Name;
    identities.append(identity);
  }
  return RecordText(QStringLiteral("scans"), identities, page, resolution, output);
}

bool IsCurrentOutput(const QString &target, const QByteArray &record) {
  const QFileInfo output(target);
  // A missing target, a folder or a symbolic link is never current, so it is converted again.
  if (!output.isFile() || output.isSymLink())
    return false;
  QFile file(RecordPathOf(target));
  // One byte more than the record is read: a stored record that begins with this one but is longer
  // returns extra bytes and compares unequal. A record that cannot be opened also counts as not
  // current.
  return file.open(QIODevice::ReadOnly) && file.read(record.size() + 1) == record;
}
