// What the run plans for a scan page: the page rules with the fit and the
// resolution policy beside them, and the warnings each page carries.
#include "app/BatchRun.h"
#include "app/ResolutionPolicy.h"

#include <gtest/gtest.h>

namespace {

struct TScan {
  const char *Name;
  TImageMetrics Metrics;
};

const TScan CroppedA4{"cropped A4 (207 x 294 mm)", {2445, 3472, 300, 300}};
const TScan Letter{"letter", {2550, 3300, 300, 300}};
const TScan A4At72{"A4 tagged 72 dpi", {2480, 3508, 72, 72}};
const TScan A4At96{"A4 tagged 96 dpi", {2480, 3508, 96, 96}};
const TScan A4At300{"A4 at 300 dpi", {2480, 3508, 300, 300}};
// Zero dpi on both axes means the scan carries no resolution. The planner reports
// MissingResolution and measures it at 96 dpi unless the policy assumes 200.
const TScan A4NoDpi{"A4 without resolution", {2480, 3508, 0, 0}};
const TScan NonSquare{"300 x 600 dpi", {2400, 6600, 300, 600}};
// At 10000 dpi the 8000 px width is only about 20 mm. A5 at that density is 148 / 25.4 * 10000 =
// 58268 px wide, so scaling enlarges the scan and Enlarged is reported.
const TScan TenThousand{"10,000 dpi", {8000, 11000, 10000, 10000}};
const TScan B5Card{"B5 card", {2079, 2953, 300, 300}};
const TScan Card5x7{"5 x 7 inch card", {1500, 2100, 300, 300}};

// The enumerators index PolicyNames, so both must stay in the same order. Scale, Pad and Reduce
// pick the fit mode. Infer and Assume200 keep the scale fit and change only the resolution policy.
enum TPolicy { Scale, Pad, Reduce, Infer, Assume200 };
const char *const PolicyNames[] = {"scale", "pad", "reduce", "infer", "assume 200"};

// Only FitMode is set on default settings, and Infer and Assume200 fall through to fmeScale.
TPageSettings PageSettingsOf(TPolicy policy) {
  TPageSettings settings;
  settings.FitMode = policy == Pad ? fmePad : policy == Reduce ? fmeReduce : fmeScale;
  return settings;
}

// The first value is 200 only under Assume200 and 0 otherwise. The flag is set only under Infer,
// the same pair JudgeResolution receives below.
TResolutionPolicy ResolutionOf(TPolicy policy) {
  return {policy == Assume200 ? 200.0 : 0.0, policy == Infer};
}

using W = TPageWarningKind;

// Scan refers to the namespace-scope constants, which outlive the case array. PagePx and Draw are
// in pixels of the planned page, and Warnings lists the expected kinds in order.
struct TPlanCase {
  const TScan &Scan;
  TPolicy Policy;
  TBatchAction Action;
  const char *Page;
  QSize PagePx;
  QRect Draw;
  float Dpi, DpiY;
  QVector<TPageWarningKind> Warnings;
};

// Keeping only the kinds, in order, lets the table check which warnings appear without depending
// on their detail text.
QVector<TPageWarningKind> KindsOf(const TPageWarnings &warnings) {
  QVector<TPageWarningKind> kinds;
  for (const TPageWarning &warning : warnings)
    kinds.append(warning.Kind);
  return kinds;
}

TEST(PagePlan, ScansUnderEachPolicy) {
  const TBatchAction paged = TBatchAction::Paged, unchanged = TBatchAction::Unchanged;
  // Worked rows: Letter is 216 x 279 mm, nearest A4 (2480 x 3508). Scaled to 2480 wide, its height
  // is 3300 * 2480 / 2550 = 3209, centred at (3508 - 3209) / 2 = 149. A4At72 read literally is 875
  // x 1237 mm, so it gets A0 at 72 dpi (841 mm gives 2384 px). Under Infer it is taken as 300 dpi,
  // which is exact A4, so it stays unchanged. TenThousand under Reduce is centred unscaled at
  // (58268 - 8000) / 2 = 25134.
  const TPlanCase cases[] = {
      // clang-format off
      {CroppedA4, Scale, paged, "A4", {2480, 3508}, {5, 0, 2470, 3508}, 300, 300, {}},
      {CroppedA4, Pad, paged, "A4", {2480, 3508}, {17, 18, 2445, 3472}, 300, 300, {}},
      {CroppedA4, Reduce, paged, "A4", {2480, 3508}, {17, 18, 2445, 3472}, 300, 300, {}},
      {CroppedA4, Infer, paged, "A4", {2480, 3508}, {5, 0, 2470, 3508}, 300, 300, {}},
      {Letter, Scale, paged, "A4", {2480, 3508}, {0, 149, 2480, 3209}, 300, 300, {}},
      {Letter, Pad, paged, "A4", {2480, 3508}, {0, 149, 2480, 3209}, 300, 300, {}},
      {Letter, Infer, paged, "A4", {2480, 3508}, {0, 149, 2480, 3209}, 300, 300, {}},
      {A4At72, Scale, paged, "A0", {2384, 3370}, {1, 0, 2382, 3370}, 72, 72, {W::PlaceholderResolution}},
      {A4At72, Pad, paged, "A0", {2384, 3370}, {1, 0, 2382, 3370}, 72, 72, {W::PlaceholderResolution}},
      {A4At72, Infer, unchanged, "A4", {2480, 3508}, {0, 0, 2480, 3508}, 300, 300, {W::PlaceholderResolution}},
      {A4At72, Assume200, paged, "A0", {2384, 3370}, {1, 0, 2382, 3370}, 72, 72, {W::PlaceholderResolution}},
      {A4At96, Scale, paged, "A1", {2245, 3179}, {0, 1, 2245, 3176}, 96, 96, {W::PlaceholderResolution}},
      {A4At96, Infer, unchanged, "A4", {2480, 3508}, {0, 0, 2480, 3508}, 300, 300, {W::PlaceholderResolution}},
      {A4At300, Scale, unchanged, "A4", {2480, 3508}, {0, 0, 2480, 3508}, 300, 300, {}},
      {A4At300, Pad, unchanged, "A4", {2480, 3508}, {0, 0, 2480, 3508}, 300, 300, {}},
      {A4At300, Infer, unchanged, "A4", {2480, 3508}, {0, 0, 2480, 3508}, 300, 300, {}},
      {A4NoDpi, Scale, paged, "A1", {2245, 3179}, {0, 1, 2245, 3176}, 96, 96, {W::MissingResolution}},
      {A4NoDpi, Reduce, paged, "A1", {2245, 3179}, {0, 1, 2245, 3176}, 96, 96, {W::MissingResolution}},
      {A4NoDpi, Infer, unchanged, "A4", {2480, 3508}, {0, 0, 2480, 3508}, 300, 300, {W::MissingResolution}},
      {A4NoDpi, Assume200, paged, "A3", {2339, 3307}, {0, 0, 2338, 3307}, 200, 200, {W::MissingResolution}},
      {NonSquare, Scale, paged, "A4", {2480, 7016}, {0, 98, 2480, 6820}, 300, 600, {W::NonSquareResolution}},
      {NonSquare, Pad, paged, "A4", {2480, 7016}, {40, 208, 2400, 6600}, 300, 600, {W::NonSquareResolution}},
      {NonSquare, Infer, paged, "A4", {2480, 7016}, {0, 98, 2480, 6820}, 300, 600, {W::NonSquareResolution}},
      {TenThousand, Scale, paged, "A5", {58268, 82677}, {0, 1279, 58268, 80118}, 10000, 10000, {W::ImplausibleResolution, W::Enlarged}},
      {TenThousand, Reduce, paged, "A5", {58268, 82677}, {25134, 35838, 8000, 11000}, 10000, 10000, {W::ImplausibleResolution}},
      {TenThousand, Infer, paged, "A5", {58268, 82677}, {0, 1279, 58268, 80118}, 10000, 10000, {W::ImplausibleResolution, W::Enlarged}},
      {B5Card, Scale, paged, "A5", {1748, 2480}, {1, 0, 1746, 2480}, 300, 300, {}},
      {B5Card, Pad, paged, "A5", {1748, 2480}, {1, 0, 1746, 2480}, 300, 300, {}},
      {Card5x7, Scale, paged, "A5", {1748, 2480}, {0, 16, 1748, 2447}, 300, 300, {W::Enlarged}},
      {Card5x7, Pad, paged, "A5", {1748, 2480}, {124, 190, 1500, 2100}, 300, 300, {}},
      {Card5x7, Reduce, paged, "A5", {1748, 2480}, {124, 190, 1500, 2100}, 300, 300, {}},
      // clang-format on
  };
  for (const TPlanCase &c : cases) {
    // The trace names the scan and the policy, so a failing row can be identified among the loop's
    // iterations.
    SCOPED_TRACE(std::string(c.Scan.Name) + ", " + PolicyNames[c.Policy]);
    const TImageMetrics &scan = c.Scan.Metrics;
    // The header starts zero-initialised so that fields not set here are zero, and it takes the
    // scan's pixel size and both dpi values.
    ImageHeader header{};
    header.Width = quint32(scan.Width);
    header.Height = quint32(scan.Height);
    header.DpiX = scan.HorzDpi;
    header.DpiY = scan.VertDpi;
    const TBatchPage page = PlanPage(header, PageSettingsOf(c.Policy), nullptr, ResolutionOf(c.Policy));
    EXPECT_EQ(page.Action, c.Action);
    EXPECT_EQ(page.PageName, QString::fromLatin1(c.Page));
    EXPECT_EQ(page.PagePx, c.PagePx);
    EXPECT_EQ(page.Draw, c.Draw);
    EXPECT_FLOAT_EQ(page.Dpi, c.Dpi);
    EXPECT_FLOAT_EQ(page.DpiY, c.DpiY);
    EXPECT_EQ(KindsOf(page.Warnings), c.Warnings);
    // Under scale the page is the one the page rules give for the scan as it is.
    if (c.Policy == Scale && c.Action == paged) {
      // The page rules see the scan's raw metrics with default settings, so this confirms that a
      // paged scale plan adds nothing to the page or placement. That includes the 72 dpi and
      // dpi-less scans.
      const TPagePlacement rules = ComputePagePlacement(c.Scan.Metrics, TPageSettings());
      EXPECT_EQ(page.PagePx, QSize(rules.PageWidth, rules.PageHeight));
      EXPECT_EQ(page.Draw, QRect(rules.DrawX, rules.DrawY, rules.DrawWidth, rules.DrawHeight));
    }
  }
}

// Inference must leave a resolution alone when it is plausible. The 204 x 98 fax shows that
// non-square values also pass untouched. The pair {0, true} is the Infer policy, and 96 is the
// fallback resolution.
TEST(PagePlan, InferringNeverChangesAPlausibleResolution) {
  // Plausible resolutions, among them 72 dpi on a pixel size that is no
  // common page at a common resolution, and 150 on an A4 at 150.
  const TImageMetrics scans[] = {{2480, 3508, 300, 300}, {2480, 3508, 200, 200}, {595, 842, 72, 72},
                                 {1240, 1754, 150, 150}, {1728, 1143, 204, 98},  {2550, 3300, 300, 300}};
  for (const TImageMetrics &scan : scans) {
    const TJudgedScan judged = JudgeResolution(scan, {0, true}, 96);
    EXPECT_FLOAT_EQ(judged.Metrics.HorzDpi, scan.HorzDpi) << scan.Width << "x" << scan.Height;
    EXPECT_FLOAT_EQ(judged.Metrics.VertDpi, scan.VertDpi) << scan.Width << "x" << scan.Height;
  }
}

// Each case yields exactly one warning whose English text records the decision. 1240 px at 150 dpi
// is 210 mm, so 96 becomes 150. In the 1000 x 1000 case no page matches: the metrics keep 0 while
// the text says 96 is used.
TEST(PagePlan, InferenceNeedsExactlyOneCommonResolution) {
  const struct {
    TImageMetrics scan;
    float inferred; // 0: left as it is
    const char *text;
  } cases[] = {
      {{2480, 3508, 72, 72},
       300,
       "The resolution 72 dpi looks like a placeholder: replaced by 300 dpi, at which the pixel size is A4"},
      {{1240, 1754, 96, 96},
       150,
       "The resolution 96 dpi looks like a placeholder: replaced by 150 dpi, at which the pixel size is A4"},
      // A3 at 300 dpi is also A5 at 600 within 1 %: which one is unknown.
      {{3508, 4961, 72, 72},
       72,
       "The resolution 72 dpi looks like a placeholder: the pixel size is A3/A5 at 300/600 dpi"},
      {{2550, 3300, 0, 0}, 300, "No resolution: taken as 300 dpi, at which its pixel size is Letter"},
      {{1000, 1000, 0, 0}, 0, "No resolution: taken as 96 dpi"},
  };
  for (const auto &c : cases) {
    const TJudgedScan judged = JudgeResolution(c.scan, {0, true}, 96);
    EXPECT_FLOAT_EQ(judged.Metrics.HorzDpi, c.inferred) << c.text;
    EXPECT_FLOAT_EQ(judged.Metrics.VertDpi, c.inferred) << c.text;
    // ASSERT ends the iteration on a wrong count, so front() is never read from an empty list.
    ASSERT_EQ(judged.Warnings.size(), 1) << c.text;
    EXPECT_EQ(judged.Warnings.front().Detail.English(), QString::fromUtf8(c.text));
  }
}

} // namespace
