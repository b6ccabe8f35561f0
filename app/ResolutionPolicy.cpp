/*
 * Judges a scan's stored resolution and attaches warnings for the page's report. JudgeResolution
 * sends a scan with a zero axis to JudgeMissing and returns. Otherwise it runs JudgePlaceholder
 * when both axes sit near 72 or 96 dpi, then checks squareness and plausibility on the stored
 * values. Both judges use ImpliedPages, which tests the pixel size against every pairing of a
 * common page with a common resolution. They replace the resolution only when the policy enables
 * inference and exactly one resolution fits. WarningTable gives each warning kind its report name
 * and summary label, indexed by the kind's value.
 */
#include "app/ResolutionPolicy.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct TWarningRow {
  TPageWarningKind Kind;
  const char *Name;
  const char *Label;
};

// The rows must follow the enumeration's order, because RowOf indexes this table by the kind's
// value without checking that the row's Kind matches.
constexpr TWarningRow WarningTable[] = {
    {TPageWarningKind::MissingResolution, "missing-resolution", "no resolution"},
    {TPageWarningKind::PlaceholderResolution, "placeholder-resolution", "placeholder resolution"},
    {TPageWarningKind::NonSquareResolution, "non-square-resolution", "non-square resolution"},
    {TPageWarningKind::ImplausibleResolution, "implausible-resolution", "resolution outside 50 to 4800 dpi"},
    {TPageWarningKind::Enlarged, "enlarged", "enlarged by more than 10 %"},
};

const TWarningRow &RowOf(TPageWarningKind kind) {
  static_assert(std::size(WarningTable) == size_t(TPageWarningKind::Enlarged) + 1,
                "one row per warning kind");
  return WarningTable[size_t(kind)];
}

// A page's two sides in millimetres, short side first, so that ImpliedPages can compare them with
// the smaller and the larger pixel dimension.
struct TCommonPage {
  const char *Name;
  double ShortMm;
  double LongMm;
};

constexpr TCommonPage CommonPages[] = {{"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210},
                                       {"B4", 250, 353}, {"B5", 176, 250}, {"Letter", 215.9, 279.4}};
constexpr int CommonDpis[] = {150, 200, 240, 300, 400, 600};
// Each side may differ from the expected pixel count by 1 % of that count.
constexpr double PixelSizeTolerance = 0.01;
constexpr int PlaceholderDpis[] = {72, 96};
// How far a stored resolution may lie from a placeholder value, and how far
// apart the two axes of a square one.
constexpr double DpiTolerance = 0.5;

// For example, when a page side at some resolution is expected to be 2480 pixels, any count within
// 24.8 of 2480 passes.
bool WithinTolerance(double pixels, double millimetres, int dpi) {
  const double expected = millimetres * dpi / MillimetresPerInch;
  return std::abs(pixels - expected) <= PixelSizeTolerance * expected;
}

// Six significant digits, so 72 prints as "72" and 299.5 as "299.5", with no trailing zeros.
QString DpiText(double dpi) {
  return QString::number(dpi, 'g', 6);
}

// The distinct resolutions of the pages, in ascending order.
QVector<int> DistinctDpis(const QVector<TImpliedPage> &pages) {
  // Each resolution is kept once, even when several pages fit at it, and the list is then sorted.
  QVector<int> dpis;
  for (const TImpliedPage &page : pages)
    if (!dpis.contains(page.Dpi))
      dpis.append(page.Dpi);
  std::sort(dpis.begin(), dpis.end());
  return dpis;
}

// The names of the pages at dpi (every page when dpi is 0), "A3/A5".
QString PageNames(const QVector<TImpliedPage> &pages, int dpi = 0) {
  // A page name is kept once, in the order the pages come, and the names are joined with a slash.
  QStringList names;
  for (const TImpliedPage &page : pages)
    if ((dpi == 0 || page.Dpi == dpi) && !names.contains(page.Page))
      names.append(page.Page);
  return names.join(QLatin1Char('/'));
}

QString DpiList(const QVector<int> &dpis) {
  QStringList texts;
  for (int dpi : dpis)
    texts.append(QString::number(dpi));
  return texts.join(QLatin1Char('/'));
}

TPageWarning Warning(TPageWarningKind kind, TReasonKind text, QStringList args) {
  return {kind, TReason(text, std::move(args))};
}

// The one resolution the pixel size implies, when inference is on and
// exactly one fits; 0 otherwise.
int InferredDpi(const QVector<TImpliedPage> &pages, const TResolutionPolicy &policy) {
  // Returns 0 when pages fit at two different resolutions, since then no single one is implied.
  // Several pages at the same resolution still yield that resolution.
  const QVector<int> dpis = DistinctDpis(pages);
  return policy.InferDpi && dpis.size() == 1 ? dpis.front() : 0;
}

// The inferred resolution takes precedence over AssumeDpi. When inference succeeds, both axes are
// overwritten, including an axis that was not zero.
void JudgeMissing(TJudgedScan &judged, const TResolutionPolicy &policy, double screenDpi) {
  TImageMetrics &metrics = judged.Metrics;
  const QVector<TImpliedPage> pages = ImpliedPages(metrics.Width, metrics.Height);
  if (const int inferred = InferredDpi(pages, policy); inferred > 0) {
    metrics.HorzDpi = metrics.VertDpi = float(inferred);
    judged.Warnings.append(Warning(TPageWarningKind::MissingResolution,
                                   TReasonKind::ResolutionMissingInferred,
                                   {QString::number(inferred), PageNames(pages)}));
    return;
  }
  // When AssumeDpi is 0, the metrics keep their zero axes and only the warning names the screen's
  // resolution.
  double taken = screenDpi;
  if (policy.AssumeDpi > 0) {
    taken = policy.AssumeDpi;
    // Only an axis that is zero is replaced, so a nonzero axis stored beside it is kept.
    for (float *dpi : {&metrics.HorzDpi, &metrics.VertDpi})
      if (IsZeroDpi(*dpi))
        *dpi = float(taken);
  }
  judged.Warnings.append(
      Warning(TPageWarningKind::MissingResolution, TReasonKind::ResolutionMissing, {DpiText(taken)}));
}

// Both axes must lie within 0.5 of the same placeholder value, so a scan stored as 72 by 96 is not
// treated as a placeholder.
bool IsPlaceholder(const TImageMetrics &scan) {
  return std::any_of(std::begin(PlaceholderDpis), std::end(PlaceholderDpis), [&scan](int value) {
    return std::abs(scan.HorzDpi - value) < DpiTolerance && std::abs(scan.VertDpi - value) < DpiTolerance;
  });
}

void JudgePlaceholder(TJudgedScan &judged, const TResolutionPolicy &policy) {
  TImageMetrics &metrics = judged.Metrics;
  const QVector<TImpliedPage> pages = ImpliedPages(metrics.Width, metrics.Height);
  // When the pixel size matches no common page, the low resolution may well be genuine, so no
  // warning is given at all.
  if (pages.isEmpty())
    return;
  // Captured before any replacement, so that the warning reports the value the file actually held.
  const QString stored = DpiText(metrics.HorzDpi);
  if (const int inferred = InferredDpi(pages, policy); inferred > 0) {
    metrics.HorzDpi = metrics.VertDpi = float(inferred);
    // The arguments follow the format's order: the stored value, the pages at the inferred
    // resolution, then the inferred resolution.
    judged.Warnings.append(Warning(TPageWarningKind::PlaceholderResolution,
                                   TReasonKind::ResolutionPlaceholderReplaced,
                                   {stored, PageNames(pages, inferred), QString::number(inferred)}));
    return;
  }
  // Without a single inferred value, the warning lists every fitting page and every fitting
  // resolution, for example "A4/Letter" and "300".
  judged.Warnings.append(Warning(TPageWarningKind::PlaceholderResolution, TReasonKind::ResolutionPlaceholder,
                                 {stored, PageNames(pages), DpiList(DistinctDpis(pages))}));
}

bool IsPlausible(double dpi) {
  return dpi >= LowestPlausibleDpi && dpi <= HighestPlausibleDpi;
}

} // namespace

QString PageWarningKindName(TPageWarningKind kind) {
  return QString::fromLatin1(RowOf(kind).Name);
}

QString PageWarningLabel(TPageWarningKind kind) {
  return QString::fromLatin1(RowOf(kind).Label);
}

QVector<TPageWarningKind> AllPageWarningKinds() {
  QVector<TPageWarningKind> kinds;
  for (const TWarningRow &row : WarningTable)
    kinds.append(row.Kind);
  return kinds;
}

// Comparing the short and long sides makes the match independent of orientation. Each page is
// tested at each resolution, so one pixel size can yield several pairs.
QVector<TImpliedPage> ImpliedPages(qint32 width, qint32 height) {
  const double shortPx = std::min(width, height), longPx = std::max(width, height);
  QVector<TImpliedPage> pages;
  for (const TCommonPage &page : CommonPages)
    for (int dpi : CommonDpis)
      if (WithinTolerance(shortPx, page.ShortMm, dpi) && WithinTolerance(longPx, page.LongMm, dpi))
        pages.append({QString::fromLatin1(page.Name), dpi});
  return pages;
}

TJudgedScan JudgeResolution(const TImageMetrics &scan, const TResolutionPolicy &policy, double screenDpi) {
  TJudgedScan judged{scan, {}};
  // Either axis being zero counts as a missing resolution. The function returns early, so neither
  // the squareness check nor the plausibility check runs.
  if (IsZeroDpi(scan.HorzDpi) || IsZeroDpi(scan.VertDpi)) {
    JudgeMissing(judged, policy, screenDpi);
    return judged;
  }
  // Does not return, so the later checks still run, and they read the stored values in scan rather
  // than any replaced ones.
  if (IsPlaceholder(scan))
    JudgePlaceholder(judged, policy);
  const QStringList both{DpiText(scan.HorzDpi), DpiText(scan.VertDpi)};
  if (std::abs(scan.HorzDpi - scan.VertDpi) > DpiTolerance)
    judged.Warnings.append(
        Warning(TPageWarningKind::NonSquareResolution, TReasonKind::ResolutionNotSquare, both));
  if (!IsPlausible(scan.HorzDpi) || !IsPlausible(scan.VertDpi))
    judged.Warnings.append(
        Warning(TPageWarningKind::ImplausibleResolution, TReasonKind::ResolutionImplausible, both));
  return judged;
}

std::optional<TPageWarning> EnlargementWarning(const TPagePlacement &placement) {
  if (placement.Scale <= EnlargementWarnedAbove)
    return std::nullopt;
  return Warning(TPageWarningKind::Enlarged, TReasonKind::PageEnlarged,
                 {QString::number((placement.Scale - 1) * 100, 'f', 0), placement.PageName});
}
