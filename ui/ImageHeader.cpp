#include "ui/ImageHeader.h"

GpStatus ReadImageHeader(const QString &fileName, ImageHeader &header) {
  return GdipReadImageHeader(fileName, 0, &header);
}

QSize ReadImageSize(const QString &fileName, int *pageCount) {
  ImageHeader header;
  if (ReadImageHeader(fileName, header) != Ok)
    return {};
  if (pageCount)
    *pageCount = int(header.PageCount);
  return QSize(int(header.Width), int(header.Height));
}
