/*
 * Wraps the imaging service's header read in three forms: the raw status, the first image's size
 * and page count, or a TScanHeader that carries a reason when the read fails.
 */
#include "ui/ImageHeader.h"

#include <QFileInfo>

GpStatus ReadImageHeader(const QString &fileName, ImageHeader &header) {
  return GdipReadImageHeader(fileName, 0, &header);
}

QSize ReadImageSize(const QString &fileName, int *pageCount) {
  ImageHeader header;
  if (ReadImageHeader(fileName, header) != Ok)
    return {};
  // pageCount is left as it was when the read fails.
  if (pageCount)
    *pageCount = int(header.PageCount);
  return QSize(int(header.Width), int(header.Height));
}

TReason UnreadableReason(const QString &fileName, GpStatus status) {
  const QFileInfo file(fileName);
  // Only a file that exists and has zero bytes counts as empty. A missing or unreadable file gets
  // CannotReadImage with the service's status.
  return file.exists() && file.size() == 0 ? TReason(TReasonKind::EmptyFile)
                                           : TReason(TReasonKind::CannotReadImage, {}, status);
}

TScanHeader ReadScanHeader(const QString &fileName, quint32 page) {
  TScanHeader read;
  read.Status = GdipReadImageHeader(fileName, page, &read.Header);
  if (!read.IsRead())
    read.Problem = UnreadableReason(fileName, read.Status);
  return read;
}
