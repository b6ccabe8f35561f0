#include "ui/ImageHeader.h"

#include "imaging/VellGDIPOBJ.h"

QSize ReadImageSize(const QString &fileName, int *pageCount) {
  TVellImageReader reader(fileName);
  ImageHeader header;
  if (reader.GetLastStatus() != Ok || reader.GetHeader(0, header) != Ok)
    return {};
  if (pageCount)
    *pageCount = int(header.PageCount);
  return QSize(int(header.Width), int(header.Height));
}
