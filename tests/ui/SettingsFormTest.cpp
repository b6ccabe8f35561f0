// The settings dialog: it shows and takes back every setting beyond the
// series and size, refuses margins that leave no room, and what it sets
// reaches the run.
#include "ui/MainFrm.h"
#include "ui/SettingsFrm.h"

#include "app/AppInfo.h"

#include "tests/support/TestFiles.h"
#include "tests/ui/UiTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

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
}

TEST(SettingsForm, ShowsEverySettingAndGivesItBackUnchanged) {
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
    for (const TPropInfo *prop : shown.PropList())
      if (prop->Read(shown) != prop->Read(taken))
        differ << prop->Name;
    EXPECT_TRUE(differ.isEmpty()) << differ.join(u' ').toStdString();
  }
  EXPECT_EQ(TSettingsForm().seAssumeDpi->text(), QStringLiteral("屏幕分辨率")) << "0 stands for the screen's";
}

TEST(SettingsForm, RefusesMarginsThatLeaveNoRoomAndStaysOpen) {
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
  EXPECT_EQ(form.result(), 0);
  form.seMargins[3]->setValue(67.9);
  form.btnOk->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

class SettingsInTheWindow : public TWindowTest {
protected:
  TTestDir Sources;
  TTestDir Output;
  TModalWatcher Watcher;
};

// The dialog opened from the window: its margins change the pages, so a run
// that converts only what changed converts every scan again, and the next
// one none.
TEST_F(SettingsInTheWindow, WhatTheDialogSetsReachesTheRun) {
  WriteGreyTiff(Sources.File(QStringLiteral("a.tif")), 300, 400, 100);
  WriteGreyTiff(Sources.File(QStringLiteral("b.tif")), 400, 300, 100);
  AppInfo->SourcePath = Sources.Path();
  AppInfo->TargetPath = Output.Path();
  TMainForm form;
  form.show();
  form.Refresh();
  const auto run = [&](int summaries) {
    form.btnStartDo->click();
    return QTest::qWaitFor([&] { return Watcher.Messages.size() == summaries; }, GuardMs);
  };
  ASSERT_TRUE(run(1));
  Watcher.OnWindow = [](QWidget *window) {
    auto *settings = qobject_cast<TSettingsForm *>(window);
    ASSERT_NE(settings, nullptr);
    settings->seMargins[0]->setValue(15);
    settings->cbUpdateOnly->setChecked(true);
    settings->btnOk->click();
  };
  form.btnSettings->click();
  EXPECT_TRUE(AppInfo->UpdateOnly);
  EXPECT_EQ(AppInfo->MarginTop, 15);
  EXPECT_EQ(form.FileList().PageSettings().Margins.Top, 15) << "the list plans with the new margins";
  EXPECT_TRUE(form.lblSeries->text().endsWith(QStringLiteral(" · 只转换新的或更改的文件")))
      << form.lblSeries->text().toStdString();
  ASSERT_TRUE(run(2));
  EXPECT_TRUE(Watcher.Messages[1].contains(QStringLiteral("放到新页面上：2")))
      << Watcher.Messages[1].toStdString();
  ASSERT_TRUE(run(3));
  EXPECT_TRUE(Watcher.Messages[2].contains(QStringLiteral("输出已是最新，未转换：2")))
      << Watcher.Messages[2].toStdString();
  EXPECT_TRUE(Watcher.Messages[2].contains(QStringLiteral("放到新页面上：0")));
}

} // namespace
