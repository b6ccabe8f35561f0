#include "app/PaperRules.h"

#include "imaging/VellGDIPOBJ.h"

#include <QRect>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <limits>

TPageSettings TPageSettings::From(const TAppInfo &info, double screenDpi) {
  TPageSettings settings{info.SizeMode, info.AutoCheckFit, info.APaperSize, info.BPaperSize, screenDpi};
  settings.FitMode = info.FitMode;
  settings.AutoSizeRule = info.AutoSizeRule;
  settings.Margins = {info.MarginTop, info.MarginRight, info.MarginBottom, info.MarginLeft};
  return settings;
}

bool MarginsLeaveRoom(const TPageMargins &margins) {
  return margins.Top >= 0 && margins.Right >= 0 && margins.Bottom >= 0 && margins.Left >= 0 &&
         margins.Left + margins.Right < SmallestPageSideMm && margins.Top + margins.Bottom < SmallestPageSideMm;
}

namespace {

TPageSettings CurrentSettings() {
  VELL_ASSERT_MSG(AppInfo, QStringLiteral("The settings object does not exist"));
  return TPageSettings::From(*AppInfo, VellScreenResolution());
}

int ValidSizeIndex(int ordinal) {
  return ordinal >= 0 && ordinal <= 5 ? ordinal : 4;
}

double DensityPerMm(double dpi, double screenDpi) {
  return (IsZeroDpi(dpi) ? screenDpi : dpi) / MillimetresPerInch;
}

// The resolutions a page is stored with (a missing one stays 0) and the
// densities in pixels per millimetre its pixel size comes from.
struct TPageDensity {
  float HorzDpi = 0;
  float VertDpi = 0;
  double H = 0;
  double V = 0;
};

TPageDensity OwnDensity(const TImageMetrics &image, double screenDpi) {
  return {image.HorzDpi, image.VertDpi, DensityPerMm(image.HorzDpi, screenDpi),
          DensityPerMm(image.VertDpi, screenDpi)};
}

// Pages of the three largest sizes are capped axis by axis; the test is on
// the reported resolution, so a missing one is never capped.
TPageDensity CappedDensity(TPageDensity density, int sizeIndex) {
  if (sizeIndex >= 3)
    return density;
  if (density.HorzDpi > CappedDpi) {
    density.HorzDpi = CappedDpi;
    density.H = CappedDpi / MillimetresPerInch;
  }
  if (density.VertDpi > CappedDpi) {
    density.VertDpi = CappedDpi;
    density.V = CappedDpi / MillimetresPerInch;
  }
  return density;
}

// The paper of a size turned like the scan, in millimetres.
QSizeF PaperMm(const TPaperSeries &series, int sizeIndex, bool landscape) {
  const double shortMm = series.Short[sizeIndex], longMm = series.Long[sizeIndex];
  return landscape ? QSizeF(longMm, shortMm) : QSizeF(shortMm, longMm);
}

QSize PagePixels(QSizeF paperMm, const TPageDensity &density) {
  return {RoundHalfEven(paperMm.width() * density.H), RoundHalfEven(paperMm.height() * density.V)};
}

// The page less its margins, in its pixels (empty when the margins take it all).
QRect MarginBox(QSize page, const TPageMargins &margins, const TPageDensity &density) {
  const int left = RoundHalfEven(margins.Left * density.H), right = RoundHalfEven(margins.Right * density.H);
  const int top = RoundHalfEven(margins.Top * density.V), bottom = RoundHalfEven(margins.Bottom * density.V);
  return QRect(left, top, std::max(0, page.width() - left - right),
               std::max(0, page.height() - top - bottom));
}

bool HoldsAtOwnSize(const TImageMetrics &image, QSizeF paperMm, const TPageDensity &own,
                    const TPageMargins &margins) {
  const QRect box = MarginBox(PagePixels(paperMm, own), margins, own);
  return image.Width <= box.width() && image.Height <= box.height();
}

// The size number chosen and, where the choice was between two, the other.
struct TSizeChoice {
  int Index = 4;
  int RunnerUp = -1;
};

// The nearest size of the short and the long side, halved toward the larger
// paper; when they differ the next smaller size was the other candidate.
TSizeChoice NearestSize(const TImageMetrics &image, const TPageDensity &own, const TPaperSeries &series,
                        bool landscape) {
  const qint32 widthMm = RoundHalfEven(image.Width / own.H);
  const qint32 heightMm = RoundHalfEven(image.Height / own.V);
  const int s = NearestSizeIndex(landscape ? heightMm : widthMm, series.Short);
  const int l = NearestSizeIndex(landscape ? widthMm : heightMm, series.Long);
  const int n = (s + l) / 2;
  return {n, s == l ? -1 : n + 1};
}

// The smallest size whose page, less its margins, holds the scan at its own
// size; the largest when none does.
TSizeChoice SmallestHolding(const TImageMetrics &image, const TPageDensity &own, const TPageMargins &margins,
                            const TPaperSeries &series, bool landscape) {
  int n = 5;
  while (n > 0 && !HoldsAtOwnSize(image, PaperMm(series, n, landscape), own, margins))
    --n;
  return {n};
}

// The largest size with the proportions of w x h inside the box: exact
// integer products for whole pixels, doubles for proportions on paper.
template <typename T> QSize FitInside(T w, T h, qint64 boxW, qint64 boxH) {
  if (h == 0 || w == 0 || boxH == 0)
    return {0, 0};
  if (w * boxH > boxW * h)
    return {int(boxW), RoundHalfEven(double(h) * double(boxW) / double(w))};
  return {RoundHalfEven(double(w) * double(boxH) / double(h)), int(boxH)};
}

// The scan fitted into the box with its proportions on paper: in whole pixels
// where the page's pixels have the proportions of the scan's.
QSize FitScan(const TImageMetrics &image, QSizeF natural, const TPageDensity &density,
              const TPageDensity &own, QSize box) {
  if (density.H * own.V == density.V * own.H)
    return FitSizeInside({image.Width, image.Height}, box);
  return FitInside<double>(natural.width(), natural.height(), box.width(), box.height());
}

double Ratio(double part, double whole) {
  return whole > 0 ? part / whole : 0;
}

qint32 PixelsToMm(qint32 pixels, double dpi, double screenDpi) {
  return RoundHalfEven(pixels * MillimetresPerInch / (IsZeroDpi(dpi) ? screenDpi : dpi));
}

int MatchIndex(const TPaperTable &shortSides, const TPaperTable &longSides, qint32 shortMm, qint32 longMm) {
  for (int n = 0; n < 6; ++n)
    if (shortSides[n] == shortMm && longSides[n] == longMm)
      return n;
  return -1;
}

} // namespace

TPaperSeries SeriesOf(const TPageSettings &settings) {
  if (settings.SizeMode == smeBStyle)
    return {QLatin1Char('B'), BPaperShort, BPaperLong, ValidSizeIndex(settings.BPaperSize)};
  return {QLatin1Char('A'), APaperShort, APaperLong, ValidSizeIndex(settings.APaperSize)};
}

qint32 RoundHalfEven(double value) {
  if (std::isnan(value))
    return 0;
  constexpr double low = std::numeric_limits<qint32>::min();
  constexpr double high = std::numeric_limits<qint32>::max();
  if (value <= low)
    return std::numeric_limits<qint32>::min();
  if (value >= high)
    return std::numeric_limits<qint32>::max();
  const double floor = std::floor(value);
  const double fraction = value - floor;
  const bool floorIsEven = std::fmod(floor, 2.0) == 0;
  const bool up = fraction > 0.5 || (fraction == 0.5 && !floorIsEven);
  return static_cast<qint32>(up ? floor + 1 : floor);
}

bool IsZeroDpi(double dpi) {
  return std::abs(dpi) <= ZeroDpiTolerance;
}

int NearestSizeIndex(qint32 millimetres, const TPaperTable &table) {
  int best = 0;
  qint64 distance = std::abs(qint64(table[0]) - millimetres);
  for (int i = 1; i < 6; ++i) {
    const qint64 d = std::abs(qint64(table[i]) - millimetres);
    if (d < distance) {
      best = i;
      distance = d;
    }
  }
  return best;
}

QString PaperSizeName(qint32 widthMm, qint32 heightMm) {
  const qint32 shortMm = std::min(widthMm, heightMm);
  const qint32 longMm = std::max(widthMm, heightMm);
  if (int n = MatchIndex(APaperShort, APaperLong, shortMm, longMm); n >= 0)
    return QStringLiteral("A%1").arg(n);
  if (int n = MatchIndex(BPaperShort, BPaperLong, shortMm, longMm); n >= 0)
    return QStringLiteral("B%1").arg(n);
  return QStringLiteral("?");
}

QSize ImageSizeMm(const TImageMetrics &image, double screenDpi) {
  return {PixelsToMm(image.Width, image.HorzDpi, screenDpi),
          PixelsToMm(image.Height, image.VertDpi, screenDpi)};
}

bool NeedsPage(const TImageMetrics &image, const TPageSettings &settings) {
  const QSize mm = ImageSizeMm(image, settings.ScreenDpi);
  return !PaperSizeName(mm.width(), mm.height()).startsWith(SeriesOf(settings).Letter);
}

TPagePlacement ComputePagePlacement(const TImageMetrics &image, const TPageSettings &settings) {
  const TPageDensity own = OwnDensity(image, settings.ScreenDpi);
  // In millimetres; for square pixels this is width > height in pixels.
  const bool landscape = image.Width / own.H > image.Height / own.V;
  const TPaperSeries series = SeriesOf(settings);
  TSizeChoice choice{series.FixedIndex};
  if (settings.AutoCheckFit)
    choice = settings.AutoSizeRule == aseHolds
                 ? SmallestHolding(image, own, settings.Margins, series, landscape)
                 : NearestSize(image, own, series, landscape);
  const QSizeF paper = PaperMm(series, choice.Index, landscape);
  // A padded scan that fits at its own size keeps its own resolution, uncapped,
  // so that its pixels are copied as they are.
  const bool copied = settings.FitMode == fmePad && HoldsAtOwnSize(image, paper, own, settings.Margins);
  const TPageDensity density = copied ? own : CappedDensity(own, choice.Index);
  const QSize pageSize = PagePixels(paper, density);
  const QRect box = MarginBox(pageSize, settings.Margins, density);
  // The scan at its own size in the page's pixels.
  const QSizeF natural(image.Width * density.H / own.H, image.Height * density.V / own.V);
  QSize drawn = copied ? QSize(image.Width, image.Height) : FitScan(image, natural, density, own, box.size());
  const bool neverEnlarged = settings.FitMode == fmePad || settings.FitMode == fmeReduce;
  if (neverEnlarged && (drawn.width() > natural.width() || drawn.height() > natural.height()))
    drawn = QSize(RoundHalfEven(natural.width()), RoundHalfEven(natural.height()));

  TPagePlacement page;
  page.PageWidth = pageSize.width();
  page.PageHeight = pageSize.height();
  page.DrawWidth = drawn.width();
  page.DrawHeight = drawn.height();
  page.DrawX = box.x() + static_cast<qint32>((qint64(box.width()) - page.DrawWidth) / 2);
  page.DrawY = box.y() + static_cast<qint32>((qint64(box.height()) - page.DrawHeight) / 2);
  page.HorzDpi = density.HorzDpi;
  page.VertDpi = density.VertDpi;
  page.PageName = series.Letter + QString::number(choice.Index);
  if (choice.RunnerUp >= 0)
    page.RunnerUp = series.Letter + QString::number(choice.RunnerUp);
  page.Scale = image.Width >= image.Height ? Ratio(drawn.width(), natural.width())
                                           : Ratio(drawn.height(), natural.height());
  return page;
}

QSize FitSizeInside(QSize size, QSize box) {
  return FitInside<qint64>(size.width(), size.height(), box.width(), box.height());
}

TImageMetrics MetricsOf(TVellImage &image) {
  return {static_cast<qint32>(image.GetWidth()), static_cast<qint32>(image.GetHeight()),
          image.GetHorizontalResolution(), image.GetVerticalResolution()};
}

bool NeedsPage(TVellImage &image) {
  return NeedsPage(MetricsOf(image), CurrentSettings());
}

TPagePlacement ComputePagePlacement(TVellImage &image) {
  return ComputePagePlacement(MetricsOf(image), CurrentSettings());
}
