// PDF documents of scanned pages, written with qpdf. Each page is exactly
// its paper size in points, and its scan is placed into the rectangle the
// page rules computed by the page's transform, never resampled. Data a PDF
// filter reads as stored goes in unchanged (CCITT Group 3 and 4 as
// CCITTFaxDecode, JPEG as DCTDecode); every other page goes in as its
// decoded pixels, deflated.
#pragma once

#include "app/BatchRun.h"
#include "imaging/VellImageCodecs.h"

#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

inline constexpr double PointsPerInch = 72;

// The image of one page: its stored data when that passes through (Coding
// not None), else its decoded pixels, upright.
struct TPdfImage {
  TStoredImage Stored;
  TRaster Decoded;

  bool PassesThrough() const { return Stored.Coding != TStoredCoding::None; }
};

struct TPdfPage {
  QSizeF PagePt; // the page's size in points
  QRectF DrawPt; // where the upright image lies, in points from the page's top left corner
  TPdfImage Image;
};

// The document's description, written as its Info dictionary and as XMP.
struct TPdfDocumentInfo {
  QString Title;
  QDateTime Created;
  // What PDF/A-2b asks of a document of images: XMP identification, an sRGB
  // output intent, no encryption, no colour that depends on the device but
  // grey and RGB (CMYK pages without a profile are decoded to RGB).
  bool PdfA = false;
};

// The size of the named paper ("A4", "B5", ...) in points, from its
// millimetres, turned so that its long side is horizontal when landscape;
// empty for a name of no size.
QSizeF PaperSizePoints(const QString &name, bool landscape);

// Whether a page's stored data can go into a document unchanged: a coding a
// PDF filter reads, and for PDF/A no CMYK without its profile.
bool PassesThrough(const TStoredImage &stored, bool pdfa);

class TVellImageReader;
// The image of the reader's page: its stored data where that passes through,
// else its decoded pixels; the reader's failure otherwise.
GpStatus ReadPdfImage(TVellImageReader &reader, quint32 page, bool pdfa, TPdfImage &image);

// The PDF page of a planned page: the page's paper in points and the draw
// rectangle moved from page pixels to points (so that a page that already is
// a paper size fills it), with the image left to fill in.
TPdfPage PdfPageOf(const TBatchPage &page);

// A document being built: pages are added one at a time (their data is
// deflated or kept as it is then), and the whole is written at the end.
class TPdfDocument {
public:
  explicit TPdfDocument(const TPdfDocumentInfo &info);
  ~TPdfDocument();
  TPdfDocument(const TPdfDocument &) = delete;
  TPdfDocument &operator=(const TPdfDocument &) = delete;

  // Adds the page; false with the reason in error when its image cannot be
  // placed (no pixels, a kind of data the document cannot hold).
  bool AddPage(const TPdfPage &page, QString &error);
  // Adds page index of the reader's source, planned as page: its stored
  // data where that passes through (passedThrough then true), else its
  // pixels. False with the reason in error.
  bool AddScanPage(TVellImageReader &reader, quint32 index, const TBatchPage &page, bool &passedThrough,
                   QString &error);
  int PageCount() const;
  // Writes the document to the device; false with the reason in error.
  bool Write(QIODevice &device, QString &error);

private:
  struct TState;
  std::unique_ptr<TState> FState;
};
