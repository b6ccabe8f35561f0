// The settings dialog: it shows and takes back every setting beyond the
// series and size, refuses margins that leave no room, and what it sets
// reaches the run.
#include "ui/ImageHeader.h"
#include "ui/MainFrm.h"
#include "ui/SettingsFrm.h"

#include "app/AppInfo.h"

#include "tests/support/TestFiles.h"
#include "tests/ui/UiTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Tests the settings dialog on its own and when opened from the main window. The standalone tests
// read a TAppInfo into the form, work its controls, and then read the result back through WriteTo
// or Problem. The window tests build a TMainForm over the fresh AppInfo that TWindowTest provides
// and open the dialog with its button. A TModalWatcher answers the dialog and each run summary,
// and the checks read the texts it records. GuardMs caps every wait.
constexpr int GuardMs = 30000;

// Every setting of the dialog away from its default.
void ChangeAll(TAppInfo &info) {
  info.FitMode = fmeReduce;
  info.AutoSizeRule = aseHolds;
  info.MarginTop = 5;
  info.MarginRight = 7.5;
  info.MarginBottom = 10;
  info.MarginLeft = 12.5;
  info.AssumeDpi = 300;
  info.InferDpi = true;
  info.UpdateOnly = true;
  info.PageKind = TPageKind::Keep;
  info.PageCompression = TPageCompression::Deflate;
  info.JpegQuality = 90;
  info.OutputFormat = TOutputFormat::Tiff;
  info.StripMetadata = true;
}

TEST(SettingsForm, ShowsEverySettingAndGivesItBackUnchanged) {
  // Both passes are needed. With defaults, a control that is never read still shows its default
  // value, so only the changed pass catches a value that ReadFrom ignores.
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "defaults");
    TAppInfo shown;
    if (changed)
      ChangeAll(shown);
    TSettingsForm form;
    form.ReadFrom(shown);
    EXPECT_EQ(form.cbFitMode->currentIndex(), shown.FitMode);
    EXPECT_EQ(form.cbInferDpi->isChecked(), shown.InferDpi);
    EXPECT_EQ(form.cbUpdateOnly->isChecked(), shown.UpdateOnly);
    TAppInfo taken;
    if (!changed)
      ChangeAll(taken); // every value must be written, also a default one
    form.WriteTo(taken);
    QStringList differ;
    // Comparing through PropList covers every published property, so a property added to TAppInfo
    // but left out of the dialog fails here with its name listed.
    for (const TPropInfo *prop : shown.PropList())
      if (prop->Read(shown) != prop->Read(taken))
        differ << prop->Name;
    EXPECT_TRUE(differ.isEmpty()) << differ.join(u' ').toStdString();
  }
  EXPECT_EQ(TSettingsForm().seAssumeDpi->text(), QStringLiteral("屏幕分辨率")) << "0 stands for the screen's";
}

TEST(SettingsForm, OffersTheCompressionsOfTheFormatAndTheQualityForJpegOnly) {
  TSettingsForm form;
  form.ReadFrom(TAppInfo());
  // The list is rebuilt on each call, so it shows the offer as it stands after each format change.
  const auto offered = [&form] {
    QStringList texts;
    for (int i = 0; i < form.cbCompression->count(); ++i)
      texts << form.cbCompression->itemText(i);
    return texts.join(u',');
  };
  EXPECT_EQ(offered(), QStringLiteral("自动,LZW,Deflate,CCITT G4（黑白）,JPEG,不压缩"));
  EXPECT_FALSE(form.seJpegQuality->isEnabled());
  form.cbCompression->setCurrentIndex(form.cbCompression->findText(QStringLiteral("Deflate")));
  // Switching to PNG narrows the offer; Deflate is among the entries kept, so it stays selected.
  form.cbOutputFormat->setCurrentIndex(int(TOutputFormat::Png));
  EXPECT_EQ(offered(), QStringLiteral("自动,Deflate"));
  EXPECT_EQ(form.cbCompression->currentText(), QStringLiteral("Deflate"))
      << "kept where the format stores it";
  // For JPEG the selection lands on the first entry, and the quality box is enabled only for this
  // format.
  form.cbOutputFormat->setCurrentIndex(int(TOutputFormat::Jpeg));
  EXPECT_EQ(form.cbCompression->currentText(), QStringLiteral("自动"));
  EXPECT_TRUE(form.seJpegQuality->isEnabled());
  form.cbOutputFormat->setCurrentIndex(int(TOutputFormat::Tiff));
  // Problem reports the conflict without closing anything; choosing the Keep page kind below
  // clears it.
  form.cbCompression->setCurrentIndex(form.cbCompression->findText(QStringLiteral("CCITT G4（黑白）")));
  EXPECT_TRUE(form.Problem().startsWith(QStringLiteral("CCITT G4 压缩只能用于黑白页面")))
      << "on 24-bit pages";
  form.cbPageKind->setCurrentIndex(int(TPageKind::Keep));
  EXPECT_TRUE(form.Problem().isEmpty());
}

TEST(SettingsForm, RefusesMarginsThatLeaveNoRoomAndStaysOpen) {
  // The watcher is created before the form so its timer can answer the message box that OK opens;
  // the click runs that box's event loop, and the watcher closes the box inside it.
  TModalWatcher watcher;
  TSettingsForm form;
  form.ReadFrom(TAppInfo());
  form.seMargins[1]->setValue(80);
  form.seMargins[3]->setValue(68); // together 148 mm: nothing left of an A5's short side
  form.show();
  form.btnOk->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.Messages.isEmpty(); }, GuardMs));
  EXPECT_TRUE(watcher.Messages[0].startsWith(QStringLiteral("页边距太宽")))
      << watcher.Messages[0].toStdString();
  EXPECT_TRUE(form.isVisible());
  // A result of 0 means neither accepted nor rejected: the refusal keeps the dialog open.
  EXPECT_EQ(form.result(), 0);
  // 67.9 plus 80 leaves 0.1 mm of the short side, which is enough for the dialog to accept.
  form.seMargins[3]->setValue(67.9);
  form.btnOk->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// A scan in the source folder, the folders set.
class SettingsInTheWindow : public TWindowTest {
protected:
  void SetUp() override {
    // The base SetUp creates AppInfo, so it must run before the paths are set on it.
    TWindowTest::SetUp();
    WriteGreyTiff(Sources.File(QStringLiteral("a.tif")), 300, 400, 100);
    AppInfo->SourcePath = Sources.Path();
    AppInfo->TargetPath = Output.Path();
  }
  // Opens the settings from the window, changes them and confirms.
  void ChangeSettings(TMainForm &form, std::function<void(TSettingsForm &)> change) {
    // The action is set before the click because the dialog runs modally inside the click; the
    // watcher hands the dialog to this action, and its OK click ends it.
    Watcher.OnWindow = [change](QWidget *window) {
      auto *settings = qobject_cast<TSettingsForm *>(window);
      ASSERT_NE(settings, nullptr);
      change(*settings);
      settings->btnOk->click();
    };
    form.btnSettings->click();
  }

  TTestDir Sources;
  TTestDir Output;
  TModalWatcher Watcher;
};

// The dialog opened from the window: its margins change the pages, so a run
// that converts only what changed converts every scan again, and the next
// one none.
TEST_F(SettingsInTheWindow, WhatTheDialogSetsReachesTheRun) {
  WriteGreyTiff(Sources.File(QStringLiteral("b.tif")), 400, 300, 100);
  TMainForm form;
  form.show();
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  // summaries is a running total: each run adds one summary to Watcher.Messages, so the n-th run
  // waits for n entries.
  const auto run = [&](int summaries) {
    form.btnStartDo->click();
    return QTest::qWaitFor([&] { return Watcher.Messages.size() == summaries; }, GuardMs);
  };
  ASSERT_TRUE(run(1));
  ChangeSettings(form, [](TSettingsForm &settings) {
    settings.seMargins[0]->setValue(15);
    settings.cbUpdateOnly->setChecked(true);
  });
  EXPECT_TRUE(AppInfo->UpdateOnly);
  EXPECT_EQ(AppInfo->MarginTop, 15);
  EXPECT_EQ(form.FileList().PageSettings().Margins.Top, 15) << "the list plans with the new margins";
  EXPECT_TRUE(form.lblSeries->text().endsWith(QStringLiteral(" · 只转换新的或更改的文件")))
      << form.lblSeries->text().toStdString();
  ASSERT_TRUE(run(2));
  EXPECT_TRUE(Watcher.Messages[1].contains(QStringLiteral("放到新页面上：2")))
      << Watcher.Messages[1].toStdString();
  // Nothing has changed since the second run, so both outputs count as current and none goes onto
  // a new page.
  ASSERT_TRUE(run(3));
  EXPECT_TRUE(Watcher.Messages[2].contains(QStringLiteral("输出已是最新，未转换：2")))
      << Watcher.Messages[2].toStdString();
  EXPECT_TRUE(Watcher.Messages[2].contains(QStringLiteral("放到新页面上：0")));
}

TEST_F(SettingsInTheWindow, TheFormatChosenIsTheFormatWritten) {
  TMainForm form;
  form.show();
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  ChangeSettings(form, [](TSettingsForm &settings) {
    settings.cbOutputFormat->setCurrentIndex(int(TOutputFormat::Png));
  });
  EXPECT_EQ(AppInfo->OutputFormat, TOutputFormat::Png);
  form.btnStartDo->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Watcher.Messages.size() == 1; }, GuardMs));
  // 583 x 827 follows from A5's 148 x 210 mm at 100 dpi: 148 / 25.4 * 100 rounds to 583, and 210 /
  // 25.4 * 100 rounds to 827.
  EXPECT_EQ(ReadImageSize(Output.Path() + QStringLiteral("a.png")), QSize(583, 827))
      << "an A5 page at 100 dpi";
  EXPECT_FALSE(QFileInfo::exists(Output.Path() + QStringLiteral("a.tif")));
}

} // namespace
