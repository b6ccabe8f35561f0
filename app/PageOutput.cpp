/*
 * Gives each output enumeration its word and keeps one row per output format, then decides, for a
 * run and for each page, what can be written. PageOutputProblem checks the run's options as a
 * whole and returns the first problem it finds. For each page, PageKindFor picks the pixel kind,
 * PageCompressionFor picks a compression for it, and PageStorageProblem rejects pairs that cannot
 * be stored. EncoderCompressionValue turns the chosen compression into the encoder's value. The
 * word lists and the format rows are indexed by enumeration value, so their order must match the
 * enumerations.
 */
#include "app/PageOutput.h"

namespace {

using enum TPageCompression;

// Indexes the word list by the enumerator's value, so PageCompressionWords must stay in the order
// of TPageCompression.
QString Word(TPageCompression compression) {
  return PageCompressionWords()[int(compression)];
}

QString Word(TPixelKind kind) {
  return PixelKindWords()[int(kind)];
}

// Auto passes for every format, because it is resolved later for each page. So PDF, whose list is
// empty, accepts only Auto.
bool Stores(const TOutputFormatRow &format, TPageCompression compression) {
  return compression == Auto || format.Compressions.contains(compression);
}

} // namespace

const QStringList &PageKindWords() {
  static const QStringList words{"rgb", "keep"};
  return words;
}

const QStringList &PageCompressionWords() {
  static const QStringList words{"auto", "lzw", "deflate", "g4", "jpeg", "none"};
  return words;
}

const QList<TOutputFormatRow> &OutputFormats() {
  // OutputFormatRow indexes this list by TOutputFormat, so the rows must stay in enumeration
  // order. TIFF's empty suffix keeps the scan's own file name. PDF's empty compression list means
  // the compression is chosen for each page.
  static const QList<TOutputFormatRow> rows{
      {TOutputFormat::Tiff, "tiff", "image/tiff", {}, true, {Lzw, Deflate, Group4, Jpeg, None}},
      {TOutputFormat::Png, "png", "image/png", "png", false, {Deflate}},
      {TOutputFormat::Jpeg, "jpeg", "image/jpeg", "jpg", false, {Jpeg}},
      {TOutputFormat::Pdf, "pdf", "application/pdf", "pdf", true, {}},
  };
  return rows;
}

const TOutputFormatRow &OutputFormatRow(TOutputFormat format) {
  return OutputFormats()[int(format)];
}

QStringList OutputFormatWords() {
  QStringList words;
  for (const TOutputFormatRow &row : OutputFormats())
    words.append(row.Word);
  return words;
}

QString OutputFileName(const QString &scanName, TOutputFormat format, int page) {
  const TOutputFormatRow &row = OutputFormatRow(format);
  if (row.Suffix.isEmpty())
    return scanName;
  // A dot at position 0 does not count, so ".scan" stays whole. For "scan.tif" written as PNG,
  // page 2 gives "scan-2.png" and page 0 gives "scan.png".
  const qsizetype dot = scanName.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? scanName.left(dot) : scanName;
  if (page > 0)
    return QStringLiteral("%1-%2.%3").arg(base).arg(page).arg(row.Suffix);
  return base + QLatin1Char('.') + row.Suffix;
}

QString PageOutputProblem(const TPageOutput &output) {
  const TOutputFormatRow &format = OutputFormatRow(output.Format);
  if (output.PdfA && format.Format != TOutputFormat::Pdf)
    return QStringLiteral("--pdfa applies to --format pdf only");
  if (output.PdfPerFolder && format.Format != TOutputFormat::Pdf)
    return QStringLiteral("--pdf-per-folder applies to --format pdf only");
  // This early return guarantees that the format's list is non-empty whenever a later check reads
  // its first element.
  if (format.Compressions.isEmpty() && output.Compression != Auto)
    return QStringLiteral(
               "--compression does not apply to --format %1, which keeps the scan's Group 4 and JPEG "
               "data and deflates other pages")
        .arg(format.Word);
  // For --format jpeg with --compression lzw, this gives "--compression lzw cannot be stored in
  // --format jpeg, which stores jpeg only".
  if (!Stores(format, output.Compression))
    return QStringLiteral("--compression %1 cannot be stored in --format %2, which stores %3 only")
        .arg(Word(output.Compression), format.Word, Word(format.Compressions.first()));
  if (output.Compression == Group4 && output.Kind == TPageKind::Rgb)
    return QStringLiteral("--compression g4 needs bilevel pages, and --page-kind rgb makes 24-bit RGB pages "
                          "(--page-kind keep keeps bilevel scans bilevel)");
  return {};
}

const QStringList &PixelKindWords() {
  static const QStringList words{"bilevel", "palette", "grey", "grey16", "rgb", "rgb16"};
  return words;
}

TPixelKind PixelKindOf(const ImageHeader &header) {
  switch (header.PixelFormat) {
  // A 1-bit or 8-bit indexed image counts as palette only when its header carries a palette. Any
  // format not listed here falls to Rgb.
  case PixelFormat1bppIndexed:
    return header.Palette ? TPixelKind::Palette : TPixelKind::Bilevel;
  case PixelFormat4bppIndexed:
    return TPixelKind::Palette;
  case PixelFormat8bppIndexed:
    return header.Palette ? TPixelKind::Palette : TPixelKind::Grey;
  case PixelFormat16bppGrayScale:
    return TPixelKind::Grey16;
  case PixelFormat48bppRGB:
  case PixelFormat64bppARGB:
  case PixelFormat64bppPARGB:
    return TPixelKind::Rgb16;
  default:
    return TPixelKind::Rgb;
  }
}

// An unpaged scan keeps its kind. A palette scan becomes an RGB page even with page kind keep.
TPixelKind PageKindFor(TPixelKind scan, TPageKind kind, bool paged) {
  if (!paged)
    return scan;
  if (kind == TPageKind::Rgb || scan == TPixelKind::Palette)
    return TPixelKind::Rgb;
  return scan;
}

TPageCompression PageCompressionFor(const TPageOutput &output, TPixelKind page) {
  // An explicit compression always wins. Non-TIFF formats take the first compression they list,
  // and PDF, which lists none, stays Auto. A TIFF page uses G4 when bilevel and LZW otherwise.
  if (output.Compression != Auto)
    return output.Compression;
  const TOutputFormatRow &format = OutputFormatRow(output.Format);
  if (format.Format != TOutputFormat::Tiff)
    return format.Compressions.value(0, Auto);
  return page == TPixelKind::Bilevel ? Group4 : Lzw;
}

TReason PageStorageProblem(const TPageOutput &output, TPixelKind page) {
  const TPageCompression compression = PageCompressionFor(output, page);
  // Only explicit choices can reach these failures, since Auto never picks G4 or JPEG for a kind
  // that cannot carry it. For example, --compression jpeg with a grey16 page gives the words jpeg,
  // grey16 and "grey, rgb".
  if (compression == Group4 && page != TPixelKind::Bilevel)
    return TReason(TReasonKind::PageNotStorable, {Word(compression), Word(page), QStringLiteral("bilevel")});
  if (compression == Jpeg && page != TPixelKind::Grey && page != TPixelKind::Rgb)
    return TReason(TReasonKind::PageNotStorable, {Word(compression), Word(page), QStringLiteral("grey, rgb")});
  return {};
}

quint32 EncoderCompressionValue(TPageCompression compression) {
  switch (compression) {
  case Auto:
    return 0;
  case Lzw:
    return EncoderValueCompressionLZW;
  case Deflate:
    return EncoderValueCompressionDeflate;
  case Group4:
    return EncoderValueCompressionCCITT4;
  case Jpeg:
    return EncoderValueCompressionJpeg;
  case None:
    return EncoderValueCompressionNone;
  }
  // Reached only for a value that is none of the enumerators; it returns the same 0 as Auto.
  return 0;
}
