// The preview of a scan's page: the page and the scan's rectangle drawn as
// the page rules place them, for every page of a file, following the settings.
#include "ui/PagePreview.h"
#include "ui/MainFrm.h"

#include "app/AppInfo.h"
#include "app/PaperRules.h"
#include "imaging/VellGDIPOBJ.h"

#include "tests/support/TestFiles.h"
#include "tests/ui/UiTestSupport.h"

#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int GuardMs = 30000;

struct TScanPage {
  int Width;
  int Height;
  float Dpi;
};

// A TIFF whose pages are each one flat red, of their own sizes and resolutions.
void WriteRedScan(const QString &fileName, const QVector<TScanPage> &pages) {
  CLSID tiff;
  ASSERT_GE(GetEncoderClsid(QStringLiteral("image/tiff"), tiff), 0);
  TVellPageWriter writer(fileName, tiff);
  for (const TScanPage &page : pages) {
    QImage red(page.Width, page.Height, QImage::Format_RGB888);
    red.fill(Qt::red);
    TVellBitmap bitmap(red);
    ASSERT_EQ(bitmap.SetResolution(page.Dpi, page.Dpi), Ok);
    ASSERT_EQ(writer.AddImage(&bitmap), Ok);
  }
  ASSERT_EQ(writer.Commit(), Ok);
}

// The bounding box of the canvas's pixels that pass the test.
QRect PixelsWhere(const QImage &image, const std::function<bool(QColor)> &test) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (test(image.pixelColor(x, y)))
        box |= QRect(x, y, 1, 1);
  return box;
}

bool IsRed(QColor c) {
  return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool IsOutline(QColor c) {
  return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

// Where the page rules put the scan's page: its pixel size and the scan's
// rectangle on it (the whole page for a scan that already is one).
struct TRuledPage {
  QSize Page;
  QRect Draw;
};
TRuledPage RuledPage(const TScanPage &scan, const TPageSettings &settings) {
  const TImageMetrics metrics{scan.Width, scan.Height, scan.Dpi, scan.Dpi};
  if (!NeedsPage(metrics, settings))
    return {QSize(scan.Width, scan.Height), QRect(0, 0, scan.Width, scan.Height)};
  const TPagePlacement placed = ComputePagePlacement(metrics, settings);
  return {QSize(placed.PageWidth, placed.PageHeight),
          QRect(placed.DrawX, placed.DrawY, placed.DrawWidth, placed.DrawHeight)};
}

class PagePreview : public TWindowTest {
protected:
  // Shows the page (from 0) as the user picks it and waits until it is drawn.
  static void ShowPage(TPagePreview &preview, int page) {
    preview.sePage->setValue(page + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.IsLoading() && preview.Plan(); }, GuardMs));
  }

  // The drawn page and scan, found in the pixels, against the rules: the
  // outline in the page's proportions and the red scan where the rules put
  // it, to within the outline's pixel and rounding.
  static void ExpectDrawnAsRuled(TPagePreview &preview, const TRuledPage &ruled) {
    ASSERT_NE(preview.Plan(), nullptr);
    EXPECT_EQ(preview.Plan()->PagePx, ruled.Page);
    EXPECT_EQ(preview.Plan()->Draw, ruled.Draw);
    const QImage shown = preview.pbPage->grab().toImage();
    const QRect outline = PixelsWhere(shown, IsOutline);
    const QRect scan = PixelsWhere(shown, IsRed);
    ASSERT_FALSE(outline.isEmpty());
    ASSERT_FALSE(scan.isEmpty());
    EXPECT_NEAR(double(outline.width()) / outline.height(), double(ruled.Page.width()) / ruled.Page.height(),
                0.02);
    const double sx = double(outline.width()) / ruled.Page.width();
    const double sy = double(outline.height()) / ruled.Page.height();
    EXPECT_NEAR(scan.left(), outline.left() + ruled.Draw.left() * sx, 2.0);
    EXPECT_NEAR(scan.top(), outline.top() + ruled.Draw.top() * sy, 2.0);
    EXPECT_NEAR(scan.right() + 1, outline.left() + (ruled.Draw.right() + 1) * sx, 2.0);
    EXPECT_NEAR(scan.bottom() + 1, outline.top() + (ruled.Draw.bottom() + 1) * sy, 2.0);
  }

  TTestDir Scans;
};

TEST_F(PagePreview, DrawsTheScanWhereThePageRulesPutItOnEveryPage) {
  const struct {
    const char *Name;
    QVector<TScanPage> Pages;
  } cases[] = {
      {"portrait.tif", {{1200, 1650, 150}}},
      {"landscape.tif", {{1650, 1000, 150}}},
      {"a4.tif", {{827, 1169, 100}}}, // already A4: the scan is the page
      {"pages.tif", {{600, 800, 100}, {900, 500, 100}, {827, 1169, 100}}},
  };
  const TBatchSettings settings = TBatchSettings::From(*AppInfo);
  TPagePreview preview(nullptr, nullptr, QStringLiteral("pnlPreview"));
  preview.resize(700, 500);
  preview.show();
  preview.SetSettings(settings);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Scans.File(QString::fromLatin1(c.Name));
    WriteRedScan(file, c.Pages);
    preview.ShowScan(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.IsLoading() && preview.Plan(); }, GuardMs));
    EXPECT_EQ(preview.sePage->isVisible(), c.Pages.size() > 1) << "a selector only for several pages";
    EXPECT_EQ(preview.sePage->maximum(), c.Pages.size());
    for (int page = 0; page < c.Pages.size(); ++page) {
      SCOPED_TRACE(page);
      ShowPage(preview, page);
      ExpectDrawnAsRuled(preview, RuledPage(c.Pages[page], settings.Page));
    }
  }
}

TEST_F(PagePreview, FollowsTheSettingsAndTellsTheScaleAndTheWarnings) {
  // 400 x 300 pixels at 72 dpi (141 x 106 mm): enlarged by 140 % on its A5 page.
  const TScanPage scan{400, 300, 72};
  const QString file = Scans.File(QStringLiteral("small.tif"));
  WriteRedScan(file, {scan});
  TPagePreview preview(nullptr, nullptr, QStringLiteral("pnlPreview"));
  preview.resize(700, 500);
  preview.show();
  preview.SetSettings(TBatchSettings::From(*AppInfo));
  preview.ShowScan(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.IsLoading() && preview.Plan(); }, GuardMs));
  ExpectDrawnAsRuled(preview, RuledPage(scan, TBatchSettings::From(*AppInfo).Page));
  EXPECT_TRUE(preview.lblPlan->text().contains(QStringLiteral("A5 页面 595 × 420 像素")))
      << preview.lblPlan->text().toStdString();
  EXPECT_TRUE(preview.lblPlan->text().contains(QString::number(preview.Plan()->Scale * 100, 'f', 0) + u'%'));
  EXPECT_EQ(preview.lblWarnings->text().count(QStringLiteral("⚠")), preview.Plan()->Warnings.size());
  EXPECT_GE(preview.Plan()->Warnings.size(), 1) << "the page enlarges the scan";

  // Margins and the scan at its own size: the picture moves where the rules say, without a new read.
  AppInfo->FitMode = fmePad;
  AppInfo->MarginLeft = 30;
  AppInfo->MarginTop = 20;
  preview.SetSettings(TBatchSettings::From(*AppInfo));
  EXPECT_FALSE(preview.IsLoading());
  ExpectDrawnAsRuled(preview, RuledPage(scan, TBatchSettings::From(*AppInfo).Page));
}

TEST_F(PagePreview, AnUnreadableScanSaysWhyAndDrawsNoPage) {
  const QString empty = Scans.Write(QStringLiteral("empty.tif"), "");
  TPagePreview preview(nullptr, nullptr, QStringLiteral("pnlPreview"));
  preview.resize(400, 300);
  preview.show();
  preview.ShowScan(empty);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.IsLoading(); }, GuardMs));
  EXPECT_EQ(preview.Plan(), nullptr);
  EXPECT_TRUE(preview.pbPage->PageRect().isEmpty());
  EXPECT_TRUE(preview.lblPlan->text().isEmpty());
}

TEST_F(PagePreview, TheWindowShowsTheChosenScansPage) {
  WriteRedScan(Scans.File(QStringLiteral("a.tif")), {{1200, 1650, 150}});
  WriteRedScan(Scans.File(QStringLiteral("b.tif")), {{1650, 1000, 150}});
  AppInfo->SourcePath = Scans.Path();
  TMainForm form;
  form.show();
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  const auto shownFile = [&form] {
    return QTest::qWaitFor([&] { return !form.pnlPreview->IsLoading() && form.pnlPreview->Plan(); }, GuardMs)
               ? QFileInfo(form.pnlPreview->FileName()).fileName()
               : QString();
  };
  EXPECT_EQ(shownFile(), QStringLiteral("a.tif")) << "the first scan after a listing";
  form.lvFileList->setCurrentIndex(form.lvFileList->model()->index(1, 0));
  EXPECT_EQ(shownFile(), QStringLiteral("b.tif"));
  EXPECT_EQ(form.pnlPreview->Plan()->PageName, QStringLiteral("A4"));
  form.cbAutoCheckFit->click();
  form.rgAStyle->Item(2)->click();
  EXPECT_EQ(form.pnlPreview->Plan()->PageName, QStringLiteral("A2")) << "a setting changed in the window";
}

} // namespace
