/*
 * Checks the area-and-linear resampler and the row reducer against brute-force references computed
 * straight from their definitions. Reproducible noise images in each handled pixel format are
 * scaled into a rectangle of a marked target. Every output channel is then compared with a
 * weighted sum of source pixels, and the surrounding margin must stay untouched. Further tests
 * cover several behaviours: fine patterns must average out, and unsupported inputs and bad
 * rectangles must be refused without writing. The reducer must give rounded block means, weigh
 * colour by opacity and pick its factor from the requested side.
 */
#include "imaging/VellResample.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

#include <QColor>
#include <cmath>
#include <vector>

namespace {

// Share of source pixel k in output pixel i along one axis: the covered part of
// the output's footprint when reducing, a tent around the clamped centre when
// enlarging.
double AxisWeight(int k, int i, int sourceSize, int destSize) {
  // Equal sizes give each output pixel exactly its own source pixel and nothing else.
  if (destSize == sourceSize)
    return k == i ? 1.0 : 0.0;
  // Source pixels per output pixel along the axis; above 1 when reducing, below 1 when enlarging.
  const double scale = double(sourceSize) / destSize;
  if (destSize < sourceSize) {
    // Overlap of source cell [k, k+1) with the output footprint [i*scale, (i+1)*scale); dividing
    // by scale makes one output pixel's weights sum to 1. For 37 to 11, scale is about 3.364, and
    // k = 3, i = 0 overlap by 0.364, a weight of about 0.108.
    const double covered = std::min(k + 1.0, (i + 1) * scale) - std::max(double(k), i * scale);
    return std::max(0.0, covered) / scale;
  }
  // Centre of output pixel i in source coordinates, clamped so edge pixels copy the edge instead
  // of fading. For 13 to 40, scale is 0.325, and i = 10 gives centre 2.9125, so k = 2 weighs
  // 0.0875 and k = 3 weighs 0.9125.
  const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, sourceSize - 1.0);
  return std::max(0.0, 1.0 - std::abs(k - centre));
}

// The reference value of one channel of output pixel (x, y), straight from the definition.
double ReferenceValue(const QImage &source, QSize dest, int x, int y, int (*channel)(QRgb)) {
  double value = 0;
  for (int sy = 0; sy < source.height(); ++sy) {
    const double wy = AxisWeight(sy, y, source.height(), dest.height());
    // Source rows with zero weight skip their whole inner loop; the sum is unchanged.
    for (int sx = 0; wy > 0 && sx < source.width(); ++sx)
      value += wy * AxisWeight(sx, x, source.width(), dest.width()) * channel(source.pixel(sx, sy));
  }
  return value;
}

// Builds a reproducible pseudo-random RGB image and only then converts it, so every format in a
// run starts from the same colours.
QImage NoiseImage(QSize size, QImage::Format format) {
  QImage image(size, QImage::Format_RGB888);
  quint32 state = 12345;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      // A linear congruential step from a fixed seed; the top three bytes of each new state give
      // one pixel's red, green and blue.
      state = state * 1664525u + 1013904223u;
      image.setPixel(x, y, qRgb(state >> 24, (state >> 16) & 255, (state >> 8) & 255));
    }
  // Threshold dithering maps each pixel on its own to its nearest entry, so the converted image
  // stays a per-pixel function of the noise; one-bit formats are reached through Grayscale8.
  if (format == QImage::Format_Indexed8)
    return image.convertToFormat(format, Qt::ThresholdDither);
  if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
    return image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(format, Qt::ThresholdDither);
  return image.convertToFormat(format);
}

// Opaque colour filled around the destination rectangle; a pixel outside it with any other value
// was written by the scaler.
constexpr QRgb Margin = 0xff010203;

struct TScaleCase {
  QSize Source, Dest;
};

TEST(VellResample, MatchesTheAreaAndLinearReferenceForEveryHandledFormat) {
  // Cases cover reduction, slight and uneven enlargement, enlarging one axis while reducing the
  // other, equal size, a 1x1 source and a very wide two-row source.
  const TScaleCase cases[] = {{{37, 23}, {11, 7}},  {{40, 30}, {41, 31}}, {{50, 40}, {48, 43}},
                              {{13, 17}, {40, 50}}, {{16, 9}, {16, 9}},   {{1, 1}, {5, 3}},
                              {{300, 2}, {7, 1}}};
  const QImage::Format formats[] = {
      QImage::Format_RGB888,      QImage::Format_BGR888,   QImage::Format_RGB32, QImage::Format_Grayscale8,
      QImage::Format_Grayscale16, QImage::Format_Indexed8, QImage::Format_Mono,  QImage::Format_MonoLSB};
  for (const TScaleCase &c : cases)
    for (QImage::Format format : formats) {
      SCOPED_TRACE(testing::Message() << c.Source.width() << "x" << c.Source.height() << " -> "
                                      << c.Dest.width() << "x" << c.Dest.height() << ", format " << format);
      const QImage source = NoiseImage(c.Source, format);
      // The target is 5 wider and 4 taller than the scaled size, and the image lands at (3, 2),
      // which leaves a margin on every side to catch stray writes.
      QImage target(c.Dest + QSize(5, 4), QImage::Format_BGR888);
      target.fill(QColor::fromRgb(Margin));
      const QRect dest(QPoint(3, 2), c.Dest);
      ASSERT_TRUE(TVellResample::ScaleInto(source, target, dest));
      for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
          const QRgb got = target.pixel(x, y);
          if (!dest.contains(x, y)) {
            ASSERT_EQ(got, Margin) << "margin pixel " << x << "," << y;
            continue;
          }
          const int dx = x - dest.x(), dy = y - dest.y();
          // A tolerance of one level allows for the scaler rounding to 8 bits where the reference
          // stays fractional.
          ASSERT_NEAR(qRed(got), ReferenceValue(source, c.Dest, dx, dy, qRed), 1.0) << x << "," << y;
          ASSERT_NEAR(qGreen(got), ReferenceValue(source, c.Dest, dx, dy, qGreen), 1.0) << x << "," << y;
          ASSERT_NEAR(qBlue(got), ReferenceValue(source, c.Dest, dx, dy, qBlue), 1.0) << x << "," << y;
        }
    }
}

TEST(VellResample, ReducingAFinePatternAveragesInsteadOfPickingPixels) {
  // A 301x301 one-bit checkerboard reduced to 100x70: each output covers about 3 by 4.3 source
  // pixels. Picking single pixels would give pure black or white, while averaging gives near mid
  // grey; 10 levels of slack cover footprints holding one more pixel of one colour.
  QImage checkerboard(301, 301, QImage::Format_Mono);
  // Index 0 is white and 1 is black, so (x + y) & 1 alternates them.
  checkerboard.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (int y = 0; y < checkerboard.height(); ++y)
    for (int x = 0; x < checkerboard.width(); ++x)
      checkerboard.setPixel(x, y, (x + y) & 1);
  QImage target(100, 70, QImage::Format_BGR888);
  ASSERT_TRUE(TVellResample::ScaleInto(checkerboard, target, target.rect()));
  for (int y = 0; y < target.height(); ++y)
    for (int x = 0; x < target.width(); ++x)
      ASSERT_NEAR(qGray(target.pixel(x, y)), 127.5, 10.0) << x << "," << y;
}

TEST(VellResample, RefusesWhatItDoesNotHandleAndChangesNothing) {
  QImage translucent(8, 8, QImage::Format_ARGB32);
  translucent.fill(qRgba(10, 20, 30, 40));
  QImage rgb(8, 8, QImage::Format_RGB888);
  rgb.fill(Qt::black);
  QImage page(10, 10, QImage::Format_BGR888);
  page.fill(QColor::fromRgb(Margin));
  QImage otherPage(10, 10, QImage::Format_RGB32);
  otherPage.fill(QColor::fromRgb(Margin));

  // A translucent source is neither handled nor scaled.
  EXPECT_FALSE(TVellResample::Handles(translucent));
  EXPECT_FALSE(TVellResample::ScaleInto(translucent, page, QRect(0, 0, 5, 5)));
  EXPECT_FALSE(TVellResample::ScaleInto(QImage(), page, QRect(0, 0, 5, 5)));
  // An RGB32 target is refused; the BGR888 page is the kind the other tests accept.
  EXPECT_FALSE(TVellResample::ScaleInto(rgb, otherPage, QRect(0, 0, 5, 5)));
  // A rectangle reaching past the 10x10 page is refused, as is the zero-width one below.
  EXPECT_FALSE(TVellResample::ScaleInto(rgb, page, QRect(6, 6, 5, 5)));
  EXPECT_FALSE(TVellResample::ScaleInto(rgb, page, QRect(0, 0, 0, 5)));
  // None of the refused calls may have touched the page.
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      ASSERT_EQ(page.pixel(x, y), Margin);
}

} // namespace

namespace {

// The reduced image as the definition has it: each block's rounded mean,
// blocks of the last row and column over what is left of the image.
QImage BlockMeans(const QImage &source, int factor) {
  // Sizes round up, so 13x10 by 3 gives 5x4, with a last column and a last row one source pixel
  // thick.
  const int width = (source.width() + factor - 1) / factor, height = (source.height() + factor - 1) / factor;
  QImage means(width, height, QImage::Format_BGR888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sums[3] = {}, count = 0;
      for (int sy = y * factor; sy < std::min((y + 1) * factor, source.height()); ++sy)
        for (int sx = x * factor; sx < std::min((x + 1) * factor, source.width()); ++sx, ++count) {
          const QRgb pixel = source.pixel(sx, sy);
          sums[0] += qRed(pixel), sums[1] += qGreen(pixel), sums[2] += qBlue(pixel);
        }
      // Adding count / 2 before dividing rounds half up: a sum of 5 over 2 pixels gives 3.
      means.setPixel(x, y, qRgb((sums[0] + count / 2) / count, (sums[1] + count / 2) / count,
                                (sums[2] + count / 2) / count));
    }
  return means;
}

} // namespace

TEST(VellRowReducer, EachPixelIsTheMeanOfItsBlockAlsoAtTheRightAndBottomEdges) {
  const struct {
    QSize Size;
    int Factor;
    QImage::Format Format;
  } cases[] = {
      {{12, 9}, 3, QImage::Format_BGR888},  {{13, 10}, 3, QImage::Format_BGR888}, // whole and partial blocks
      {{7, 5}, 1, QImage::Format_RGB32},    {{5, 17}, 8, QImage::Format_Grayscale8},
      {{40, 3}, 16, QImage::Format_Mono},   {{9, 9}, 4, QImage::Format_Indexed8},
      {{3, 2}, 5, QImage::Format_RGBX64},
  };
  // Factor 1 must copy, a factor above a side leaves a single pixel along it, and Mono, Indexed8,
  // RGB32 and RGBX64 sources must all come out as BGR888.
  for (const auto &c : cases) {
    const QImage source = NoiseImage(c.Size, c.Format);
    const QImage reduced = ReducedByRows(source, c.Factor);
    EXPECT_EQ(reduced.format(), QImage::Format_BGR888);
    // QImage equality compares size, format and pixels, so one mean rounded the wrong way fails
    // the case.
    EXPECT_EQ(reduced, BlockMeans(source, c.Factor)) << c.Size.width() << "x" << c.Size.height() << " / " << c.Factor;
  }
}

// Colours are weighed by their opacity: a block of one opaque red pixel and
// three transparent ones is red at a quarter of the opacity, not dark red.
TEST(VellRowReducer, TransparentPixelsAddNoColour) {
  QImage source(2, 2, QImage::Format_ARGB32);
  source.fill(qRgba(0, 255, 0, 0));
  source.setPixel(0, 0, qRgba(255, 0, 0, 255));
  const QImage reduced = ReducedByRows(source, 2);
  ASSERT_EQ(reduced.format(), QImage::Format_ARGB32);
  ASSERT_EQ(reduced.size(), QSize(1, 1));
  // Alpha is (255 + 0 + 0 + 0) / 4 = 63.75, rounded to 64; the transparent pixels' green weighs
  // zero, so red stays full.
  EXPECT_EQ(reduced.pixel(0, 0), qRgba(255, 0, 0, 64));
}

TEST(VellRowReducer, TheFactorKeepsTheLongerSideAtLeastTheSideAskedFor) {
  const struct {
    QSize Size;
    int Side, Factor;
  } cases[] = {{{19866, 28087}, 1024, 27}, {{2048, 100}, 1024, 2}, {{2047, 100}, 1024, 1},
               {{500, 700}, 1024, 1},      {{500, 700}, 0, 1},      {{100, 4000}, 1, 4000}};
  for (const auto &c : cases) {
    EXPECT_EQ(TVellRowReducer::FactorFor(c.Size, c.Side), c.Factor) << c.Size.width() << " " << c.Side;
    const int longer = std::max(c.Size.width(), c.Size.height());
    // The reduced longer side, rounded up, must reach the asked side unless the image is smaller
    // than that; side 0 counts as 1.
    EXPECT_GE((longer + c.Factor - 1) / c.Factor, std::min(longer, std::max(c.Side, 1)));
  }
}
