// The fitted page, the batch run's one operation on a page: a white 24-bit
// page with the image scaled into a rectangle, produced row by row by the
// service's scaler, so the page is never built; or a page of the image's own
// kind (bilevel, grey, 16-bit), built whole.
#include "imaging/VellGDIPPrivate.h"
#include "imaging/VellImageCodecs.h"
#include "imaging/VellResample.h"

#include <QPainter>

#include <cstring>
#include <new>
#include <vector>

TEncodePage FittedPageRows(const QImage &source, QSize page, const QRect &draw, float dpiX, float dpiY) {
  auto scaler = std::make_shared<TVellRowScaler>(source, draw.width(), draw.height(), TVellChannelOrder::Rgb);
  const size_t rowBytes = size_t(page.width()) * 3;
  TEncodePage rows;
  rows.RowsSize = page;
  rows.RowsDpiX = dpiX;
  rows.RowsDpiY = dpiY;
  rows.FillRgbRow = [scaler, rowBytes, draw](int y, uchar *row) {
    std::memset(row, 0xFF, rowBytes);
    if (y >= draw.top() && y <= draw.bottom())
      scaler->NextRow(row + size_t(draw.x()) * 3);
  };
  return rows;
}

namespace {

// A white page of format, or bad_alloc.
QImage WhitePage(QSize size, QImage::Format format) {
  QImage page(size, format);
  if (page.isNull())
    throw std::bad_alloc();
  if (format == QImage::Format_Mono) {
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
  } else {
    page.fill(Qt::white);
  }
  return page;
}

// The source's rows copied bit for bit to column x of the page's rows from y.
void CopyBits(const QImage &source, bool invert, QImage &page, QPoint at) {
  const int bytes = (source.width() + 7) / 8;
  const int shift = at.x() % 8;
  const uchar lastMask = uchar(0xFF << ((8 - source.width() % 8) % 8));
  for (int y = 0; y < source.height(); ++y) {
    const uchar *in = source.constScanLine(y);
    uchar *out = page.scanLine(at.y() + y) + at.x() / 8;
    for (int i = 0; i < bytes; ++i) {
      uchar byte = invert ? uchar(~in[i]) : in[i];
      if (i == bytes - 1)
        byte &= lastMask;
      out[i] |= uchar(byte >> shift);
      if (const uchar spill = shift ? uchar(byte << (8 - shift)) : 0; spill)
        out[i + 1] |= spill;
    }
  }
}

// The source scaled into draw by the area-averaging row scaler; each row's
// grey levels handed to put with the row's page line.
template <typename Put> void ScaleGreyRows(const QImage &source, const QRect &draw, Put put) {
  TVellRowScaler scaler(source, draw.width(), draw.height(), TVellChannelOrder::Rgb);
  std::vector<uchar> rgb(size_t(draw.width()) * 3);
  for (int y = draw.top(); y <= draw.bottom(); ++y) {
    scaler.NextRow(rgb.data());
    put(y, rgb.data());
  }
}

QImage BilevelPage(const QImage &mono, bool invert, QSize size, const QRect &draw) {
  QImage page = WhitePage(size, QImage::Format_Mono);
  if (draw.size() == mono.size()) {
    CopyBits(mono, invert, page, draw.topLeft());
    return page;
  }
  // Black below half the grey range, as a 50 % threshold does.
  ScaleGreyRows(mono, draw, [&page, &draw](int y, const uchar *rgb) {
    uchar *out = page.scanLine(y);
    for (int x = 0; x < draw.width(); ++x)
      if (rgb[size_t(x) * 3] < 128)
        out[(draw.x() + x) / 8] |= uchar(0x80 >> ((draw.x() + x) % 8));
  });
  return page;
}

QImage GreyPage(const QImage &source, QSize size, const QRect &draw) {
  QImage page = WhitePage(size, QImage::Format_Grayscale8);
  ScaleGreyRows(source, draw, [&page, &draw](int y, const uchar *rgb) {
    uchar *out = page.scanLine(y) + draw.x();
    for (int x = 0; x < draw.width(); ++x)
      out[x] = rgb[size_t(x) * 3];
  });
  return page;
}

// The source scaled smoothly to draw's size (area-averaging when reducing),
// in format.
QImage ScaledTo(const QImage &source, const QRect &draw, QImage::Format format) {
  const QImage scaled =
      (draw.size() == source.size() ? source
                                    : source.scaled(draw.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
          .convertToFormat(format);
  if (scaled.isNull())
    throw std::bad_alloc();
  return scaled;
}

QImage Grey16Page(const QImage &source, QSize size, const QRect &draw) {
  QImage page = WhitePage(size, QImage::Format_Grayscale16);
  const QImage scaled = ScaledTo(source, draw, QImage::Format_Grayscale16);
  for (int y = 0; y < scaled.height(); ++y)
    std::memcpy(page.scanLine(draw.y() + y) + size_t(draw.x()) * 2, scaled.constScanLine(y),
                size_t(scaled.width()) * 2);
  return page;
}

// 16-bit RGB: the scaled source drawn on white, alpha blended.
QImage Rgb16Page(const QImage &source, QSize size, const QRect &draw) {
  QImage page = WhitePage(size, QImage::Format_RGBX64);
  QPainter painter(&page);
  painter.drawImage(draw.topLeft(), ScaledTo(source, draw, QImage::Format_RGBA64_Premultiplied));
  return page;
}

} // namespace

QImage FittedPageOfImageKind(const QImage &source, QSize page, const QRect &draw) {
  switch (source.format()) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB: {
    const QImage mono = source.format() == QImage::Format_Mono ? source : source.convertToFormat(QImage::Format_Mono);
    bool invert = false;
    return IsBlackAndWhite(mono, &invert) ? BilevelPage(mono, invert, page, draw) : QImage();
  }
  case QImage::Format_Grayscale8:
    return GreyPage(source, page, draw);
  case QImage::Format_Grayscale16:
    return Grey16Page(source, page, draw);
  case QImage::Format_RGBX64:
  case QImage::Format_RGBA64:
  case QImage::Format_RGBA64_Premultiplied:
    return Rgb16Page(source, page, draw);
  default:
    return {};
  }
}
