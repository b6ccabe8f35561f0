// The output options of a run: what kind of page a scan becomes, how its
// pixels are compressed and in which file format it is written, with the
// words the command line, the report and the settings window use for each
// value. Every value and its word live here once.
#pragma once

#include "app/Reasons.h"
#include "imaging/VellGDIPAPI.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a paged scan becomes: a 24-bit RGB page, or a page of the scan's own
// kind (bilevel, grey, RGB of its depth).
enum class TPageKind { Rgb, Keep };
// How a page's pixels are stored; Auto: Group 4 for bilevel TIFF pages, LZW
// with the horizontal predictor for the others, the format's own for PNG
// and JPEG.
enum class TPageCompression { Auto, Lzw, Deflate, Group4, Jpeg, None };
// The file format the pages are written in. A PDF page places the scan's own
// image on a page of its paper size: it has no page kind of its own, and its
// data is the scan's where that passes through, else deflated.
enum class TOutputFormat { Tiff, Png, Jpeg, Pdf };

// The words of the values, in the order of their enumerations.
const QStringList &PageKindWords();        // rgb, keep
const QStringList &PageCompressionWords(); // auto, lzw, deflate, g4, jpeg, none

// What the run knows of an output format.
struct TOutputFormatRow {
  TOutputFormat Format;
  QString Word;     // as the command line takes it
  QString MimeType; // of the imaging service's encoder
  QString Suffix;   // the outputs' suffix; empty: the scan's file name is kept
  bool MultiPage;   // holds every page of a scan in one file
  // What the format stores, the first its default; none: chosen page by page.
  QList<TPageCompression> Compressions;
};
// One row per format, in the order of TOutputFormat.
const QList<TOutputFormatRow> &OutputFormats();
const TOutputFormatRow &OutputFormatRow(TOutputFormat format);
QStringList OutputFormatWords();
// The name of the output of a scan named scanName: the scan's name for
// formats that keep it, else the name with the format's suffix in place of
// its own; page (from 1) numbers the files of a scan of several pages
// written in a format of one image ("scan-1.png"), 0 for the only file.
QString OutputFileName(const QString &scanName, TOutputFormat format, int page = 0);

// The JPEG quality a run takes when none is given.
constexpr int DefaultJpegQuality = 75;

struct TPageOutput {
  TPageKind Kind = TPageKind::Rgb;
  TPageCompression Compression = TPageCompression::Auto;
  int Quality = DefaultJpegQuality; // 1-100, for JPEG
  TOutputFormat Format = TOutputFormat::Tiff;
  bool StripMetadata = false; // write no colour profile, descriptive tags, Exif, XMP or IPTC data
  bool PdfA = false;          // PDF documents with what PDF/A-2b asks of a document of images
  bool PdfPerFolder = false;  // one PDF document of the scans of each source folder

  bool operator==(const TPageOutput &) const = default;
};

// Why no page can be written with these options (a compression the format
// cannot store, or one no page of the kind can carry); empty when some can.
QString PageOutputProblem(const TPageOutput &output);

// The kind of pixels of a scan or a page.
enum class TPixelKind { Bilevel, Palette, Grey, Grey16, Rgb, Rgb16 };
const QStringList &PixelKindWords(); // bilevel, palette, grey, grey16, rgb, rgb16

// The kind of an image's pixels as its header says.
TPixelKind PixelKindOf(const ImageHeader &header);
// The kind of the page made of a scan of that kind: a paged scan's by the
// page kind, an unchanged one's as loaded.
TPixelKind PageKindFor(TPixelKind scan, TPageKind kind, bool paged);
// The compression a page of that kind is stored with.
TPageCompression PageCompressionFor(const TPageOutput &output, TPixelKind page);
// Why a page of that kind cannot be stored as the options say; empty when it can.
TReason PageStorageProblem(const TPageOutput &output, TPixelKind page);
// The imaging service's compression value for a TIFF page (0: the encoder's default).
quint32 EncoderCompressionValue(TPageCompression compression);
