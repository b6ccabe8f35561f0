// The judgement of a scan's resolution before the page rules measure it:
// missing, a placeholder (72 or 96 dpi on a pixel size that is a common page
// at a common scan resolution), not square, or outside what scanners make;
// what an assumed or inferred resolution makes of it; and the warnings a
// page's report carries.
#pragma once

#include "app/PaperRules.h"
#include "app/Reasons.h"

#include <QVector>

#include <optional>

enum class TPageWarningKind : quint8 {
  MissingResolution,
  PlaceholderResolution,
  NonSquareResolution,
  ImplausibleResolution,
  Enlarged,
};

struct TPageWarning {
  TPageWarningKind Kind = TPageWarningKind::MissingResolution;
  TReason Detail; // the text in each language

  bool operator==(const TPageWarning &) const = default;
};
using TPageWarnings = QVector<TPageWarning>;

// "missing-resolution", "placeholder-resolution", ..., as reports name them.
QString PageWarningKindName(TPageWarningKind kind);
// "no resolution", ..., as the summary counts them.
QString PageWarningLabel(TPageWarningKind kind);
QVector<TPageWarningKind> AllPageWarningKinds();

struct TResolutionPolicy {
  double AssumeDpi = 0;  // for scans without resolution; 0: the screen's
  bool InferDpi = false; // a missing or placeholder resolution replaced by the one the pixel size implies

  bool operator==(const TResolutionPolicy &) const = default;
};

// Resolutions from here to there are what scanners and cameras make.
inline constexpr double LowestPlausibleDpi = 50;
inline constexpr double HighestPlausibleDpi = 4800;
// The highest resolution a user may assume for scans without one.
inline constexpr double HighestAssumedDpi = 100000;
// A scan enlarged by more than this factor is warned of.
inline constexpr double EnlargementWarnedAbove = 1.10;

// A page whose size a pixel size is, within 1 % on each side, at a common
// scan resolution (150, 200, 240, 300, 400, 600 dpi). The pages are those a
// flatbed scanner or a phone takes (A3 to A5, B4, B5, letter): with A2 and
// larger, an A4 at 300 dpi would also be A2 at 150.
struct TImpliedPage {
  QString Page;
  int Dpi = 0;
};
QVector<TImpliedPage> ImpliedPages(qint32 width, qint32 height);

struct TJudgedScan {
  TImageMetrics Metrics; // with the resolution the page rules are to use
  TPageWarnings Warnings;
};

// The scan's resolution judged, and replaced where the policy says so: a
// missing one by the inferred or assumed one (else the rules measure it at
// the screen's), a placeholder by the inferred one. A plausible resolution is
// never changed.
TJudgedScan JudgeResolution(const TImageMetrics &scan, const TResolutionPolicy &policy, double screenDpi);

// The warning for a page that enlarges its scan by more than 10 %.
std::optional<TPageWarning> EnlargementWarning(const TPagePlacement &placement);
