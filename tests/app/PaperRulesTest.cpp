/*
 * Tests the paper rules that turn a scan's pixels and dpi into a printed page. They cover
 * half-even rounding, lookup of the nearest paper size, exact paper names, and fitting a size
 * inside a box. They also cover the placement that decides whether a scan needs a page, which A or
 * B size it gets, at what dpi, and where the scan is drawn. Cases are tables of inputs and
 * expected pixels. ExpectPage checks the size in millimetres, then whether a page is needed, then
 * the placement.
 */
#include "app/PaperRules.h"

#include <QRect>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The arguments are, in order, the size mode, automatic sizing, the fixed A and B sizes and the
// screen dpi. They are taken as int and cast, so undeclared values such as 9 or 200 can be passed.
TPageSettings Settings(TSizeModeEnum mode = smeAStyle, bool autoFit = true, int aSize = pseA4,
                       int bSize = pseB4, double screenDpi = 96) {
  return {mode, autoFit, static_cast<TAPaperSizeEnum>(aSize), static_cast<TBPaperSizeEnum>(bSize), screenDpi};
}

// Halves go to the even neighbour (202.5 to 202, -0.5 to 0), values beyond qint32 clamp to its
// limits, and NaN gives 0.
TEST(PaperRules, RoundHalfEven) {
  const struct {
    double value;
    qint32 expected;
  } cases[] = {{203.5, 204},     {202.5, 202},       {-0.5, 0},
               {-1.5, -2},       {2.4999, 2},        {2.5001, 3},
               {-2.6, -3},       {1e12, 2147483647}, {-1e12, std::numeric_limits<qint32>::min()},
               {std::nan(""), 0}};
  for (const auto &c : cases)
    EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
}

// 178 gives index 5, 180 gives 4, and the tie at 179 also gives 4, the larger paper the test name
// refers to. Values past either end of a table land on 0 or 5.
TEST(PaperRules, NearestSizeIndexPrefersLargerPaperOnTies) {
  const struct {
    qint32 mm;
    const TPaperTable &table;
    int expected;
  } cases[] = {{179, APaperShort, 4}, {178, APaperShort, 5}, {180, APaperShort, 4},
               {1015, APaperLong, 0}, {1014, APaperLong, 1}, {0, APaperShort, 5},
               {5000, BPaperLong, 0}, {-7, BPaperShort, 5},  {500, BPaperShort, 2}};
  for (const auto &c : cases)
    EXPECT_EQ(NearestSizeIndex(c.mm, c.table), c.expected) << c.mm;
}

// A match must be exact in millimetres, either way round, so 211 x 297 is "?" although it is 1 mm
// from A4.
TEST(PaperRules, PaperSizeNameMatchesExactlyInEitherOrientation) {
  const struct {
    qint32 w, h;
    const char *name;
  } cases[] = {{210, 297, "A4"}, {297, 210, "A4"},   {1189, 841, "A0"}, {148, 210, "A5"},
               {420, 594, "A2"}, {1000, 1414, "B0"}, {176, 250, "B5"},  {353, 250, "B4"},
               {211, 297, "?"},  {841, 841, "?"},    {0, 0, "?"}};
  for (const auto &c : cases)
    EXPECT_EQ(PaperSizeName(c.w, c.h), QString::fromLatin1(c.name)) << c.w << "x" << c.h;
}

// A zero side in the size or the box yields 0 x 0. Otherwise the result touches the box on one
// side, enlarged or reduced. For 2400 x 3300 into 1748 x 2480, the height is 3300 * 1748 / 2400 =
// 2403.5, rounded to the even 2404. A 3 x 1000 size in 7 x 7 has width 0.021, which rounds to 0.
TEST(PaperRules, FitSizeInside) {
  const struct {
    QSize size, box, expected;
  } cases[] = {
      {{0, 5}, {10, 10}, {0, 0}},
      {{5, 0}, {10, 10}, {0, 0}},
      {{5, 5}, {10, 0}, {0, 0}},
      {{5, 5}, {0, 10}, {0, 0}},
      {{100, 50}, {200, 200}, {200, 100}},        // enlarged to the box width
      {{50, 100}, {200, 200}, {100, 200}},        // enlarged to the box height
      {{100, 100}, {50, 50}, {50, 50}},           // equal proportions reduce on the height branch
      {{2400, 3300}, {1748, 2480}, {1748, 2404}}, // 2403.5 goes to the even neighbour
      {{3, 1000}, {7, 7}, {0, 7}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FitSizeInside(c.size, c.box), c.expected) << c.size.width() << "x" << c.size.height();
}

struct TPageCase {
  const char *label;
  TImageMetrics image;
  TPageSettings settings;
  QSize mm;
  bool needsPage;
  // When no page is needed, page stays {} and is never compared.
  TPagePlacement page; // checked only when a page is needed
};

void ExpectPage(const TPageCase &c) {
  SCOPED_TRACE(c.label);
  EXPECT_EQ(ImageSizeMm(c.image, c.settings.ScreenDpi), c.mm);
  // ASSERT stops the case here, so a wrong NeedsPage answer is not followed by placement checks
  // against expectations meant for the other answer.
  ASSERT_EQ(NeedsPage(c.image, c.settings), c.needsPage);
  if (!c.needsPage)
    return;
  const TPagePlacement p = ComputePagePlacement(c.image, c.settings);
  EXPECT_EQ(QSize(p.PageWidth, p.PageHeight), QSize(c.page.PageWidth, c.page.PageHeight));
  EXPECT_EQ(QRect(p.DrawX, p.DrawY, p.DrawWidth, p.DrawHeight),
            QRect(c.page.DrawX, c.page.DrawY, c.page.DrawWidth, c.page.DrawHeight));
  EXPECT_FLOAT_EQ(p.HorzDpi, c.page.HorzDpi);
  EXPECT_EQ(p.PageName, c.page.PageName);
}

TEST(PaperRules, AutomaticSizeOnTheASeries) {
  const TPageSettings a = Settings();
  // Worked rows: 2400 x 3300 at 300 dpi is 203 x 279 mm, nearest A4. Scaled to 2480 wide it is
  // 3410 high, at y = (3508 - 3410) / 2 = 49. A1 at 400 dpi is capped at 200: 594 mm gives 4677
  // px, the scan scales to 12000 * 4677 / 9000 = 6236, and y = (6622 - 6236) / 2 = 193. A5 keeps
  // 600 dpi, since 148 mm * 600 / 25.4 = 3496.
  const TPageCase cases[] = {
      // clang-format off
      {"exact A4", {2480, 3508, 300, 300}, a, {210, 297}, false, {}},
      {"slightly small portrait", {2400, 3300, 300, 300}, a, {203, 279}, true, {2480, 3508, 0, 49, 2480, 3410, 300, "A4"}},
      {"slightly small landscape", {3300, 2400, 300, 300}, a, {279, 203}, true, {3508, 2480, 49, 0, 3410, 2480, 300, "A4"}},
      {"400 dpi on A1 is capped at 200", {9000, 12000, 400, 400}, a, {572, 762}, true, {4677, 6622, 0, 193, 4677, 6236, 200, "A1"}},
      {"square enlarged onto A1", {3000, 3000, 150, 150}, a, {508, 508}, true, {3508, 4967, 0, 729, 3508, 3508, 150, "A1"}},
      {"exact A2", {4961, 7016, 300, 300}, a, {420, 594}, false, {}},
      {"B4 is no A page", {2953, 4169, 300, 300}, a, {250, 353}, true, {2480, 3508, 0, 3, 2480, 3501, 300, "A4"}},
      {"sizes 3 and smaller are never capped", {2400, 3300, 600, 600}, a, {102, 140}, true, {3496, 4961, 0, 77, 3496, 4807, 600, "A5"}},
      // clang-format on
  };
  for (const TPageCase &c : cases)
    ExpectPage(c);
}

// Scans whose pixels are not square: orientation and fit in millimetres, each
// axis of the page at its own density, the scan's proportions on paper kept.
TEST(PaperRules, NonSquarePixelsAreMeasuredInMillimetres) {
  // The fax is 1728 / 204 = 215 mm by 1143 / 98 = 296 mm, tall on paper though wide in pixels. Its
  // A4 page is 210 mm at 204 dpi (1687 px) by 297 mm at 98 dpi (1146 px). The third scan is 1016 x
  // 762 mm, so it gets landscape A0 at 150 dpi horizontally (7022 px) and vertically at 200 capped
  // from 300 (6622 px).
  const struct {
    const char *label;
    TImageMetrics image;
    QSizeF paperMm; // the page turned like the scan
    QSize page;
    QRect draw;
    float horzDpi, vertDpi;
  } cases[] = {
      // clang-format off
      {"204 x 98 dpi fax, 215 x 296 mm", {1728, 1143, 204, 98}, {210, 297}, {1687, 1146}, {0, 15, 1687, 1116}, 204, 98},
      {"150 x 300 dpi, 203 x 288 mm", {1200, 3400, 150, 300}, {210, 297}, {1240, 3508}, {1, 0, 1238, 3508}, 150, 300},
      {"wide on paper though tall in pixels; only the vertical axis capped", {6000, 9000, 150, 300}, {1189, 841}, {7022, 6622}, {200, 0, 6622, 6622}, 150, 200},
      // clang-format on
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(NeedsPage(c.image, Settings()));
    const TPagePlacement p = ComputePagePlacement(c.image, Settings());
    EXPECT_EQ(QSize(p.PageWidth, p.PageHeight), c.page);
    EXPECT_EQ(QRect(p.DrawX, p.DrawY, p.DrawWidth, p.DrawHeight), c.draw);
    EXPECT_FLOAT_EQ(p.HorzDpi, c.horzDpi);
    EXPECT_FLOAT_EQ(p.VertDpi, c.vertDpi);
    // The page measures the paper, and the drawn scan has the proportions it has on paper.
    EXPECT_NEAR(p.PageWidth * MillimetresPerInch / p.HorzDpi, c.paperMm.width(), 0.2);
    EXPECT_NEAR(p.PageHeight * MillimetresPerInch / p.VertDpi, c.paperMm.height(), 0.2);
    const double scanAspect = (c.image.Width / c.image.HorzDpi) / (c.image.Height / c.image.VertDpi);
    const double drawnAspect = (p.DrawWidth / p.HorzDpi) / (p.DrawHeight / p.VertDpi);
    EXPECT_NEAR(drawnAspect / scanAspect, 1, 0.002);
  }
}

// Fit modes, the automatic size rule and margins beside the page rules.
TEST(PaperRules, FitModesAutoSizeRulesAndMargins) {
  // Each case starts from the default settings and changes only the fit mode, the automatic size
  // rule and the margins.
  const auto with = [](TFitModeEnum fit, TAutoSizeEnum rule = aseNearest, TPageMargins margins = {}) {
    TPageSettings settings = Settings();
    settings.FitMode = fit;
    settings.AutoSizeRule = rule;
    settings.Margins = margins;
    return settings;
  };
  const TPageMargins tens{10, 10, 10, 10};
  // With 10 mm margins, A4 leaves 190 mm, which is 2244 px at 300 dpi. Pad reduces 2445 to 2244
  // (scale 0.9179) and centres it at (2480 - 2244) / 2 = 118. Under the holds rule the scan, which
  // no longer fits A4 unscaled, moves to A3. Pad keeps the 400 dpi A1 at 594 * 400 / 25.4 = 9354
  // px. Reduce keeps the 200 dpi cap and halves the drawn scan.
  const struct {
    const char *label;
    TImageMetrics image;
    TPageSettings settings;
    const char *page;
    QSize pagePx;
    QRect draw;
    float dpi;
    double scale;
  } cases[] = {
      // clang-format off
      {"cropped A4, scale enlarges", {2445, 3472, 300, 300}, with(fmeScale), "A4", {2480, 3508}, {5, 0, 2470, 3508}, 300, 1.0104},
      {"cropped A4, pad centres it as it is", {2445, 3472, 300, 300}, with(fmePad), "A4", {2480, 3508}, {17, 18, 2445, 3472}, 300, 1},
      {"cropped A4, reduce does not enlarge", {2445, 3472, 300, 300}, with(fmeReduce), "A4", {2480, 3508}, {17, 18, 2445, 3472}, 300, 1},
      {"cropped A4 in 10 mm margins, pad reduces", {2445, 3472, 300, 300}, with(fmePad, aseNearest, tens), "A4", {2480, 3508}, {118, 160, 2244, 3187}, 300, 0.9179},
      {"cropped A4 in 10 mm margins, holds takes A3", {2445, 3472, 300, 300}, with(fmePad, aseHolds, tens), "A3", {3508, 4961}, {531, 744, 2445, 3472}, 300, 1},
      {"B5 card, nearest reduces to A5", {2079, 2953, 300, 300}, with(fmePad), "A5", {1748, 2480}, {1, 0, 1746, 2480}, 300, 0.8398},
      {"B5 card, holds pads on A4", {2079, 2953, 300, 300}, with(fmePad, aseHolds), "A4", {2480, 3508}, {200, 277, 2079, 2953}, 300, 1},
      {"B5 card, holds and scale enlarge to A4", {2079, 2953, 300, 300}, with(fmeScale, aseHolds), "A4", {2480, 3508}, {5, 0, 2470, 3508}, 300, 1.1879},
      {"5 x 7 inch card, scale enlarges to A5", {1500, 2100, 300, 300}, with(fmeScale), "A5", {1748, 2480}, {0, 16, 1748, 2447}, 300, 1.1652},
      {"5 x 7 inch card, reduce keeps its size", {1500, 2100, 300, 300}, with(fmeReduce), "A5", {1748, 2480}, {124, 190, 1500, 2100}, 300, 1},
      {"A1 at 400 dpi, pad keeps 400 dpi", {9000, 12000, 400, 400}, with(fmePad), "A1", {9354, 13244}, {177, 622, 9000, 12000}, 400, 1},
      {"A1 at 400 dpi, reduce keeps the cap", {9000, 12000, 400, 400}, with(fmeReduce), "A1", {4677, 6622}, {88, 311, 4500, 6000}, 200, 1},
      {"margins 10,20,30,40", {2400, 3300, 300, 300}, with(fmeScale, aseNearest, {10, 20, 30, 40}), "A4", {2480, 3508}, {472, 418, 1772, 2436}, 300, 0.7382},
      // clang-format on
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const TPagePlacement p = ComputePagePlacement(c.image, c.settings);
    EXPECT_EQ(p.PageName, QString::fromLatin1(c.page));
    EXPECT_EQ(QSize(p.PageWidth, p.PageHeight), c.pagePx);
    EXPECT_EQ(QRect(p.DrawX, p.DrawY, p.DrawWidth, p.DrawHeight), c.draw);
    EXPECT_FLOAT_EQ(p.HorzDpi, c.dpi);
    EXPECT_FLOAT_EQ(p.VertDpi, c.dpi);
    EXPECT_NEAR(p.Scale, c.scale, 0.0001);
  }
}

TEST(PaperRules, RunnerUpWhenTheSidesPointToDifferentSizes) {
  // Short side nearest A1, long side nearest A2: A1 chosen, A2 the runner-up.
  EXPECT_EQ(ComputePagePlacement({3000, 3000, 150, 150}, Settings()).RunnerUp, QStringLiteral("A2"));
  // When both sides point to the same size, as 203 x 279 mm does to A4, there is no runner-up. The
  // holds rule never reports one, even for the square scan.
  EXPECT_EQ(ComputePagePlacement({2400, 3300, 300, 300}, Settings()).RunnerUp, QString());
  TPageSettings holds = Settings();
  holds.AutoSizeRule = aseHolds;
  EXPECT_EQ(ComputePagePlacement({3000, 3000, 150, 150}, holds).RunnerUp, QString());
}

TEST(PaperRules, MissingResolutionUsesTheScreenResolution) {
  // 794 px at 96 dpi is 210.0 mm. The page dpi stays 0 when the scan has none. A vertical 0.00005
  // is measured like a missing value (1000 px gives 265 mm). A screen value of 300 sizes A0 at 841
  // * 300 / 25.4 = 9933 px without the 200 cap.
  const TPageCase cases[] = {
      // clang-format off
      {"A4 at the screen resolution", {794, 1123, 0, 0}, Settings(), {210, 297}, false, {}},
      {"page sized at 96 dpi, stored dpi stays 0", {800, 1000, 0, 0.00005f}, Settings(), {212, 265}, true, {794, 1123, 0, 65, 794, 992, 0, "A4"}},
      {"a screen value above 200 is not capped", {9000, 12000, 0, 0}, Settings(smeAStyle, true, 4, 4, 300), {762, 1016}, true, {9933, 14043, 0, 399, 9933, 13244, 0, "A0"}},
      // clang-format on
  };
  for (const TPageCase &c : cases)
    ExpectPage(c);
}

TEST(PaperRules, FixedSizesAndTheBSeries) {
  // With automatic sizing off, a scan already exactly A4 needs no page, yet a smaller one goes on
  // the fixed A5. In B mode, A4 is no B page and goes on B5, 176 mm at 300 dpi = 2079 px. Fixed B1
  // is capped at 200 dpi, 707 mm giving 5567 px.
  const TPageCase cases[] = {
      // clang-format off
      {"A4 stays unchanged while A5 is fixed", {2480, 3508, 300, 300}, Settings(smeAStyle, false, pseA5), {210, 297}, false, {}},
      {"fixed A5", {2400, 3300, 300, 300}, Settings(smeAStyle, false, pseA5), {203, 279}, true, {1748, 2480, 0, 38, 1748, 2404, 300, "A5"}},
      {"A4 goes on a B page", {2480, 3508, 300, 300}, Settings(smeBStyle), {210, 297}, true, {2079, 2953, 0, 6, 2079, 2941, 300, "B5"}},
      {"B4 is a B page", {2953, 4169, 300, 300}, Settings(smeBStyle), {250, 353}, false, {}},
      {"automatic B", {2400, 3300, 300, 300}, Settings(smeBStyle), {203, 279}, true, {2079, 2953, 0, 47, 2079, 2859, 300, "B5"}},
      {"fixed B1 caps at 200", {2400, 3300, 300, 300}, Settings(smeBStyle, false, pseA4, pseB1), {203, 279}, true, {5567, 7874, 0, 109, 5567, 7655, 200, "B1"}},
      // clang-format on
  };
  for (const TPageCase &c : cases)
    ExpectPage(c);
}

TEST(PaperRules, UndeclaredModesAndSizesFallBackToTheDefaults) {
  // The custom mode and the undeclared mode 7 use the A series. The undeclared fixed sizes 9 and
  // 200 give A4 and B4, the defaults Settings passes.
  const TPageCase cases[] = {
      // clang-format off
      {"custom mode uses the A series", {2480, 3508, 300, 300}, Settings(smeCustom), {210, 297}, false, {}},
      {"custom mode pages on A", {2400, 3300, 300, 300}, Settings(smeCustom), {203, 279}, true, {2480, 3508, 0, 49, 2480, 3410, 300, "A4"}},
      {"mode 7 uses the A series", {2400, 3300, 300, 300}, Settings(static_cast<TSizeModeEnum>(7)), {203, 279}, true, {2480, 3508, 0, 49, 2480, 3410, 300, "A4"}},
      {"fixed size 9 uses A4", {2400, 3300, 300, 300}, Settings(smeAStyle, false, 9), {203, 279}, true, {2480, 3508, 0, 49, 2480, 3410, 300, "A4"}},
      {"fixed size 200 uses B4", {2400, 3300, 300, 300}, Settings(smeBStyle, false, pseA4, 200), {203, 279}, true, {2953, 4169, 0, 54, 2953, 4060, 300, "B4"}},
      // clang-format on
  };
  for (const TPageCase &c : cases)
    ExpectPage(c);
}

} // namespace
