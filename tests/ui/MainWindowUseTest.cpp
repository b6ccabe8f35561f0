// The main window as a user reaches it: accelerators, folders dropped or
// pasted, the list's page and outcome columns, the series line, closing
// during a run and the window's place kept in the settings.
#include "ui/MainFrm.h"
#include "ui/RunSummaryFrm.h"

#include "app/AppInfo.h"
#include "imaging/VellGDIPOBJ.h"

#include "tests/support/TestFiles.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Far beyond what any wait here needs; a test that reaches it has failed.
constexpr int GuardMs = 30000;

// Fixture for the tests below: a source folder, an output folder and a watcher for modal windows.
class MainWindowUse : public TWindowTest {
protected:
  // Shows the window as the active one: accelerators reach only that.
  static void ShowActive(TMainForm &form) {
    form.show();
    // The window is activated explicitly and then waited for, because key presses sent before
    // activation would not reach its shortcuts.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  // Reads from the form's own model in listing order, not in the order the view shows after
  // sorting.
  static QString Cell(const TMainForm &form, int row, int column, int role = Qt::DisplayRole) {
    return form.FileList().index(row, column).data(role).toString();
  }
  // The file names in the order the view shows them.
  static QStringList ShownNames(const TMainForm &form) {
    QStringList names;
    // The view may show the data through a sorting model, so reading from the view gives the order
    // on screen.
    const QAbstractItemModel *shown = form.lvFileList->model();
    for (int row = 0; row < shown->rowCount(); ++row)
      names.append(shown->index(row, TFileListModel::colFileName).data().toString());
    return names;
  }
  // Drops data on the window at the centre of the widget at.
  static void DropOn(TMainForm &form, QWidget *at, QMimeData *data) {
    // The point is mapped into the form and the events go to the form, which decides from the
    // position which field the drop belongs to.
    const QPointF point = at->mapTo(&form, at->rect().center());
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // The drop is only sent if the form accepted the drag on entry.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // The events do not take ownership of the data; each caller deletes it afterwards.
    QApplication::sendEvent(&form, &drop);
  }
  static void PasteInto(QWidget *edit, const QString &text) {
    // The click puts the focus on the field before Ctrl+V pastes into it.
    QApplication::clipboard()->setText(text);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }

  TTestDir Sources;
  TTestDir Output;
  TModalWatcher Watcher;
};

TEST_F(MainWindowUse, EveryButtonAndTabHasAnAcceleratorAndTheButtonsStayOutOfTheTabOrder) {
  WriteGreyTiff(Sources.File(QStringLiteral("a.tif")), 30, 40, 100);
  AppInfo->SourcePath = Sources.Path();
  int dialogs = 0;
  TMainForm form;
  Watcher.OnWindow = [&dialogs](QWidget *window) {
    ++dialogs;
    qobject_cast<QDialog *>(window)->reject();
  };
  ShowActive(form);
  // None of the four buttons can be reached with Tab; they are pressed by mouse or accelerator
  // only.
  for (TButton *button : {form.btnSource, form.btnTarget, form.btnRefresh, form.btnStartDo})
    EXPECT_FALSE(button->focusPolicy() & Qt::TabFocus) << button->objectName().toStdString();

  // A button's accelerator clicks it as the mouse would, a moment later.
  const auto waitFor = [](auto done) { return QTest::qWaitFor(done, GuardMs); };
  // The accelerator clicks the button a moment later, so each result is waited for instead of
  // being checked at once.
  QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(waitFor([&] { return form.FileList().rowCount() == 1; })) << "刷新(&R) refreshes";
  QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
  // The count shows the dialog opened; no active modal widget shows it has closed again.
  EXPECT_TRUE(waitFor([&] { return dialogs == 1 && !QApplication::activeModalWidget(); }))
      << "源目录(&S) opens the folder dialog";
  ShowActive(form); // back to the window, as a window manager does
  QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
  EXPECT_TRUE(waitFor([&] { return dialogs == 2 && !QApplication::activeModalWidget(); }))
      << "输出目录(&O) opens the folder dialog";
  ShowActive(form);
  QTest::keyClick(&form, Qt::Key_M, Qt::AltModifier);
  EXPECT_TRUE(waitFor([&] { return dialogs == 3 && !QApplication::activeModalWidget(); }))
      << "更多设置(&M) opens the settings";
  ShowActive(form);
  QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
  EXPECT_EQ(form.pcSetupSize->currentWidget(), form.tsBStyle);
  EXPECT_EQ(AppInfo->SizeMode, smeBStyle);
  QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(AppInfo->SizeMode, smeAStyle);
  // Alt+Z unticks automatic fitting, which enables the A-series paper choice.
  QTest::keyClick(&form, Qt::Key_Z, Qt::AltModifier);
  EXPECT_TRUE(waitFor([&] { return !AppInfo->AutoCheckFit; }));
  EXPECT_TRUE(form.rgAStyle->isEnabled());
  QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
  // No output folder is set, so starting is refused and the refusal is the only message.
  EXPECT_TRUE(waitFor([&] { return !Watcher.Messages.isEmpty(); })) << "开始执行(&E) starts";
  EXPECT_EQ(Watcher.Messages, QStringList{QStringLiteral("无法开始转换。\n尚未设置输出目录。")})
      << "and is refused without an output folder";
  // Every accelerator of the window is a different letter.
  QStringList keys;
  // Shortcuts of visible buttons plus the tab mnemonics. The eight letters expected are R, S, O,
  // M, B, A, Z and E, and the set comparison fails on any repeat.
  for (const QAbstractButton *button : form.findChildren<QAbstractButton *>())
    if (button->isVisibleTo(&form) && !button->shortcut().isEmpty())
      keys.append(button->shortcut().toString());
  for (int tab = 0; tab < form.pcSetupSize->count(); ++tab)
    keys.append(QKeySequence::mnemonic(form.pcSetupSize->tabText(tab)).toString());
  keys.sort();
  EXPECT_EQ(keys.size(), 8) << keys.join(u' ').toStdString();
  EXPECT_EQ(keys.size(), QSet<QString>(keys.begin(), keys.end()).size()) << keys.join(u' ').toStdString();
}

TEST_F(MainWindowUse, AFolderDroppedOrPastedSetsTheFolderOfItsField) {
  WriteGreyTiff(Sources.File(QStringLiteral("a.tif")), 30, 40, 100);
  const QString source = Sources.Path();
  TMainForm form;
  ShowActive(form);

  // A path without its trailing "/" is accepted and stored with one.
  PasteInto(form.edtSource, source.chopped(1));
  EXPECT_EQ(AppInfo->SourcePath, source);
  EXPECT_EQ(form.edtSource->Path(), source);
  EXPECT_TRUE(form.IsListing()) << "a new source folder is listed at once";
  ASSERT_TRUE(Listed(form));
  EXPECT_EQ(form.FileList().rowCount(), 1);
  // Text in file URL form is read as a local folder.
  PasteInto(form.edtTarget, QUrl::fromLocalFile(Output.Path()).toString());
  EXPECT_EQ(AppInfo->TargetPath, Output.Path()) << "a file URL as text";
  EXPECT_TRUE(Watcher.Messages.isEmpty());

  PasteInto(form.edtTarget, source + QStringLiteral("a.tif"));
  PasteInto(form.edtTarget, source + QStringLiteral("inner"));
  // A path to a file and a path to a folder that does not exist are both refused, each with the
  // same message.
  EXPECT_EQ(AppInfo->TargetPath, Output.Path()) << "no file, no missing folder";
  QDir().mkpath(source + QStringLiteral("inner"));
  PasteInto(form.edtTarget, source + QStringLiteral("inner"));
  // Once the folder exists it is still refused, because it lies inside the source folder.
  EXPECT_EQ(AppInfo->TargetPath, Output.Path()) << "an output folder inside the source is refused";
  EXPECT_EQ(Watcher.Messages,
            (QStringList{QStringLiteral("剪贴板中没有已有文件夹的完整路径。"),
                         QStringLiteral("剪贴板中没有已有文件夹的完整路径。"),
                         QStringLiteral("输出目录位于源目录之内：输出的图像会和扫描图像混在一起。")}));

  TTestDir other, otherOutput;
  // Allocated on the heap and deleted only after both drops, since the events do not own the data.
  auto *urls = new QMimeData;
  urls->setUrls({QUrl::fromLocalFile(otherOutput.Path())});
  DropOn(form, form.edtTarget, urls);
  EXPECT_EQ(AppInfo->TargetPath, otherOutput.Path()) << "dropped on the output folder's field";
  auto *text = new QMimeData;
  text->setText(other.Path());
  // Text dropped anywhere other than the output field sets the source folder.
  DropOn(form, form.lvFileList->viewport(), text);
  EXPECT_EQ(AppInfo->SourcePath, other.Path()) << "dropped anywhere else";
  EXPECT_TRUE(form.IsListing()) << "the new source folder is listed";
  ASSERT_TRUE(Listed(form));
  // The other folder holds no scans, so the new listing is empty.
  EXPECT_EQ(form.FileList().rowCount(), 0);
  delete urls;
  delete text;
}

// Scans whose pages the fixed A3 and the B series tell apart: one already A4,
// one to be placed, one that is no image.
class MainWindowList : public MainWindowUse {
protected:
  void SetUp() override {
    MainWindowUse::SetUp();
    // At 50 dpi the A4 scan has more bytes than the small one but a lower
    // first digit, so that sizes sorted as text would show.
    WriteGreyTiff(Sources.File(QStringLiteral("a4.tif")), 413, 585, 50); // 210 x 297 mm
    WriteGreyTiff(Sources.File(QStringLiteral("small.tif")), 300, 200, 50);
    // An empty file with a TIFF name, which cannot be read.
    Sources.Write(QStringLiteral("sub/empty.tif"), "");
    AppInfo->SourcePath = Sources.Path();
    AppInfo->TargetPath = Output.Path();
    // Automatic fitting is off and A3 is fixed, so each row shows one definite page size.
    AppInfo->AutoCheckFit = false;
    AppInfo->APaperSize = pseA3;
  }
};

TEST_F(MainWindowList, ThePageColumnAndTheSeriesLineFollowTheSettingsAndTheOutcomeFollowsTheRun) {
  TMainForm form;
  ShowActive(form);
  // The folder is listed off the window's thread; the rows come together,
  // and their headers are read off the window's thread and shown as they arrive.
  QStringList whenListed;
  // The snapshot is taken when the listing arrives: the rows are already there, but the headers
  // are still placeholders.
  QObject::connect(&form, &TMainForm::SourceListed, [&] {
    whenListed = QStringList{QString::number(form.FileList().rowCount()),
                             Cell(form, 0, TFileListModel::colImageSize), Cell(form, 0, TFileListModel::colPage),
                             form.lblSeries->text()};
  });
  form.Refresh();
  EXPECT_TRUE(form.IsListing());
  // Right after the refresh the series line shows the mode, the fixed size and a count of zero
  // found so far.
  EXPECT_EQ(form.lblSeries->text(), QStringLiteral("A 系列 · 固定 A3 · 正在查找图像……已找到 0 个"));
  ASSERT_TRUE(Listed(form));
  EXPECT_EQ(whenListed, (QStringList{QStringLiteral("3"), QStringLiteral("…"), QStringLiteral("…"),
                                     QStringLiteral("A 系列 · 固定 A3 · 正在读取图像信息……")}));
  struct Row {
    const char *Name;
    const char *Page;
    const char *Outcome;
  };
  const auto expectRows = [&](std::initializer_list<Row> rows) {
    int index = 0;
    for (const Row &row : rows) {
      EXPECT_EQ(Cell(form, index, TFileListModel::colFileName), QString::fromUtf8(row.Name));
      EXPECT_EQ(Cell(form, index, TFileListModel::colPage), QString::fromUtf8(row.Page)) << row.Name;
      EXPECT_EQ(Cell(form, index, TFileListModel::colOutcome), QString::fromUtf8(row.Outcome)) << row.Name;
      ++index;
    }
  };
  // The A4 scan needs no new page, the small one goes on A3 and the empty file cannot be read.
  expectRows({{"a4.tif", "已是 A4", ""}, {"small.tif", "放到 A3 上", ""}, {"empty.tif", "无法读取", ""}});
  EXPECT_EQ(form.lblSeries->text(), QStringLiteral("A 系列 · 固定 A3 · 1 个需要加页面 · 1 个无法读取"));
  // At 50 dpi, A3 turned to landscape for the 300 × 200 scan is 420 / 25.4 × 50 ≈ 827 by 297 /
  // 25.4 × 50 ≈ 585. Scaling 300 to 827 gives a factor of ≈ 2.757, shown as 276%, and 200 × 2.757
  // ≈ 551.
  EXPECT_EQ(Cell(form, 1, TFileListModel::colPage, Qt::ToolTipRole),
            QStringLiteral("A3 页面 827 × 585 像素，50 dpi；图像缩放为 827 × 551 像素（276%）"));
  EXPECT_EQ(Cell(form, 2, TFileListModel::colPage, Qt::ToolTipRole),
            QStringLiteral("无法读取图像：文件是空的"));

  form.pcSetupSize->setCurrentWidget(form.tsBStyle);
  // On the B tab the default B4 is used; neither scan is already B4, so both are placed.
  expectRows({{"a4.tif", "放到 B4 上", ""}, {"small.tif", "放到 B4 上", ""}, {"empty.tif", "无法读取", ""}});
  EXPECT_EQ(form.lblSeries->text(), QStringLiteral("B 系列 · 固定 B4 · 2 个需要加页面 · 1 个无法读取"));
  form.cbAutoCheckFit->click();
  EXPECT_EQ(form.lblSeries->text(), QStringLiteral("B 系列 · 自动选择尺寸 · 2 个需要加页面 · 1 个无法读取"));
  // Back to the A series with automatic fitting off, so the run uses fixed A3 as listed first.
  form.pcSetupSize->setCurrentWidget(form.tsAStyle);
  form.cbAutoCheckFit->click();

  form.btnStartDo->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Watcher.Messages.isEmpty(); }, GuardMs)) << "the summary";
  expectRows({{"a4.tif", "已是 A4", "已原样写出"},
              {"small.tif", "放到 A3 上", "已放到新页面"},
              {"empty.tif", "无法读取", "失败"}});
  EXPECT_EQ(Cell(form, 2, TFileListModel::colOutcome, Qt::ToolTipRole),
            QStringLiteral("无法读取图像：文件是空的"));
  // The outcome tooltip of a placed scan is the path of its output file.
  EXPECT_EQ(Cell(form, 1, TFileListModel::colOutcome, Qt::ToolTipRole),
            Output.Path() + QStringLiteral("small.tif"));
  EXPECT_TRUE(Watcher.Failures.value(0).endsWith(QStringLiteral("empty.tif：无法读取图像：文件是空的")))
      << Watcher.Failures.value(0).toStdString();
  form.btnRefresh->click();
  ASSERT_TRUE(Listed(form));
  ASSERT_EQ(form.FileList().rowCount(), 3);
  // Refreshing after a run clears the outcome column.
  EXPECT_TRUE(Cell(form, 1, TFileListModel::colOutcome).isEmpty()) << "a new listing forgets the run";
}

// A listing that another replaces never reaches the list: a second refresh,
// a new source folder or one that does not exist drop it, the list is empty
// while a folder is listed, and a run waits for the listing.
TEST_F(MainWindowList, ANewListingDropsTheOneGoingOnAndNoRowOfAnEarlierFolderStays) {
  TTestDir other;
  WriteGreyTiff(other.File(QStringLiteral("x/other.tif")), 30, 40, 100);
  TMainForm form;
  ShowActive(form);
  int listings = 0;
  QObject::connect(&form, &TMainForm::SourceListed, [&] { ++listings; });
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  ASSERT_EQ(form.FileList().rowCount(), 3);

  form.Refresh();
  // The old rows go as soon as the listing starts again.
  EXPECT_EQ(form.FileList().rowCount(), 0) << "the rows go while the folder is listed again";
  form.SetSourceFolder(other.Path());
  // Starting while the new folder is still being listed is refused with a message instead of a
  // run.
  form.btnStartDo->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Watcher.Messages.isEmpty(); }, GuardMs));
  EXPECT_EQ(Watcher.Messages.value(0), QStringLiteral("正在查找源目录中的图像，请在列表完成后再开始转换。"));
  EXPECT_FALSE(form.IsRunning());
  ASSERT_TRUE(Listed(form));
  // Gives a dropped listing time to arrive, so that if it did show it would be counted.
  ProcessEventsFor(100); // a dropped listing would have arrived by now
  // Two listings: the first refresh and the other folder; the second refresh was replaced before
  // it could show.
  EXPECT_EQ(listings, 2) << "the refresh that the new folder replaced is never shown";
  EXPECT_EQ(ShownNames(form), QStringList{QStringLiteral("other.tif")});
  EXPECT_EQ(form.BatchList().Count(), 1);

  form.SetSourceFolder(Sources.Path());
  // Choosing a missing folder right after a valid one drops that listing as well, and leaves the
  // list empty.
  form.SetSourceFolder(Sources.Path() + QStringLiteral("gone/"));
  EXPECT_FALSE(form.IsListing()) << "a folder that does not exist is not listed";
  ProcessEventsFor(100);
  EXPECT_EQ(listings, 2);
  EXPECT_EQ(form.FileList().rowCount(), 0) << "nor are the rows of the folder chosen before it";
}

TEST_F(MainWindowList, ColumnsSortByTheirValuesAndTheMenuOpensTheScanItsOutputAndItsFolder) {
  TMainForm form;
  ShowActive(form);
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  const QStringList listed{QStringLiteral("a4.tif"), QStringLiteral("small.tif"),
                           QStringLiteral("empty.tif")};
  EXPECT_EQ(ShownNames(form), listed) << "the list's order until a header is clicked";
  // Sorted as numbers: the empty file, then small.tif, then a4.tif, which has more bytes but a
  // lower first digit.
  form.lvFileList->sortByColumn(TFileListModel::colFileSize, Qt::AscendingOrder);
  EXPECT_EQ(ShownNames(form),
            (QStringList{QStringLiteral("empty.tif"), QStringLiteral("small.tif"), QStringLiteral("a4.tif")}))
      << "by size as a number";
  // By pixel size, largest first; the unreadable file has none and comes last.
  form.lvFileList->sortByColumn(TFileListModel::colImageSize, Qt::DescendingOrder);
  EXPECT_EQ(ShownNames(form), (QStringList{QStringLiteral("a4.tif"), QStringLiteral("small.tif"),
                                           QStringLiteral("empty.tif")}));
  // Sorting by name in descending order puts small.tif first in the view, while in the model it is
  // row 1.
  form.lvFileList->sortByColumn(TFileListModel::colFileName, Qt::DescendingOrder);
  // The view's first row is small.tif now; the menu acts on the item behind it.
  const QModelIndex shown = form.lvFileList->model()->index(0, 0);
  ASSERT_EQ(form.ItemRow(shown), 1);
  TOpenedFiles opened;
  int menus = 0;
  // The menu runs its own event loop once opened, so a timer checks every 10 ms for the open menu.
  // It records each action with + or − for enabled, then triggers the first action the first time
  // and the third the second time.
  QTimer chooser;
  chooser.setInterval(10);
  QString actions;
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
      return;
    for (const QAction *action : menu->actions())
      actions += action->text() + (action->isEnabled() ? u'+' : u'-');
    const QList<QAction *> items = menu->actions();
    ++menus;
    menu->close();
    if (menus == 1)
      items.value(0)->trigger();
    else
      items.value(2)->trigger();
  });
  chooser.start();
  const QPoint at = form.lvFileList->visualRect(shown).center();
  // Emitting the request opens the menu directly; each emit returns once the timer has closed the
  // menu.
  emit form.lvFileList->customContextMenuRequested(at);
  emit form.lvFileList->customContextMenuRequested(at);
  // The output action is disabled because nothing has been written yet.
  EXPECT_EQ(actions, QStringLiteral("打开扫描图像(&O)+打开输出图像(&U)-打开所在文件夹(&F)+").repeated(2))
      << "no output before the run";
  EXPECT_EQ(opened.Paths,
            (QStringList{Sources.Path() + QStringLiteral("small.tif"), Sources.Path().chopped(1)}));
  emit form.lvFileList->doubleClicked(shown);
  EXPECT_EQ(opened.Paths.value(2), Sources.Path() + QStringLiteral("small.tif"))
      << "double-click opens the scan";
}

TEST(RunSummaryButton, OpensTheOutputFolderWhenThereIsOne) {
  TOpenedFiles opened;
  TBatchRunEnd end;
  end.ItemCount = 1;
  // One result with default values is enough for the summary to build its box.
  end.Outcome.Results.append(TBatchResult());
  for (const QString &folder : {QString(), QStringLiteral("/out/")}) {
    TRunSummaryForm summary(end, folder);
    summary.show();
    // The output-folder button shows only when a folder was given.
    EXPECT_EQ(summary.btnOpenOutput->isVisible(), !folder.isEmpty());
    EXPECT_EQ(summary.btnOpenOutput->text(), QStringLiteral("打开输出目录(&O)"));
    EXPECT_LE(summary.btnOpenOutput->sizeHint().width(), summary.btnOpenOutput->width()) << "not cut off";
    if (!folder.isEmpty())
      summary.btnOpenOutput->click();
  }
  // Only the box that had a folder opened something, and it opened that folder.
  EXPECT_EQ(opened.Paths, QStringList{QStringLiteral("/out/")});
}

TEST_F(MainWindowUse, ClosingDuringARunAsksThenStopsAfterTheScansInHand) {
  // Enough scans that the run is still going when the window is closed.
  constexpr int Count = 150;
  for (int i = 0; i < Count; ++i)
    WriteGreyTiff(Sources.File(QStringLiteral("%1.tif").arg(i, 3, 10, QLatin1Char('0'))), 60, 80, 100);
  AppInfo->SourcePath = Sources.Path();
  AppInfo->TargetPath = Output.Path();
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "go on");
    QDir(Output.Path()).removeRecursively();
    Watcher.Messages.clear();
    // Clicks the button with the wanted text in the close question; any other box, such as the
    // summary, is closed with Ok.
    Watcher.OnMessage = [stop](QMessageBox *box) {
      for (QAbstractButton *button : box->buttons())
        if (button->text() == (stop ? QStringLiteral("停止并关闭(&S)") : QStringLiteral("继续转换(&K)")))
          return button->click();
      box->done(QMessageBox::Ok);
    };
    TMainForm form;
    ShowActive(form);
    form.Refresh();
    ASSERT_TRUE(Listed(form));
    form.btnStartDo->click();
    // The close comes only after the first scan is done, so the run is truly under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.pbProgress->value() > 0; }, GuardMs));
    form.close();
    ASSERT_EQ(Watcher.Messages.size(), 1);
    EXPECT_TRUE(Watcher.Messages[0].startsWith(QStringLiteral("转换还在进行。")));
    EXPECT_TRUE(form.isVisible()) << "the window waits for the scans in hand";
    if (!stop) {
      // Choosing to go on leaves the run as it was; it ends with the full summary and the window
      // stays open.
      EXPECT_NE(form.lblProgress->text(), QStringLiteral("正在停止……"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return Watcher.Messages.size() == 2; }, GuardMs)) << "the summary";
      EXPECT_TRUE(Watcher.Messages[1].startsWith(QStringLiteral("转换完成：共 150 个文件。")));
      EXPECT_TRUE(form.isVisible());
      continue;
    }
    // Choosing to stop shows the stopping text and disables cancel, then the window closes once
    // the scans in hand are done.
    EXPECT_EQ(form.lblProgress->text(), QStringLiteral("正在停止……"));
    EXPECT_FALSE(form.btnCancelRun->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, GuardMs));
    EXPECT_FALSE(form.IsRunning());
    EXPECT_EQ(Watcher.Messages.size(), 1) << "no summary after closing";
    const QStringList written = QDir(Output.Path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_LT(written.size(), Count);
    // No partly written file is left behind, so every file started was completed.
    EXPECT_TRUE(written.filter(QStringLiteral(".part")).isEmpty()) << "every file begun was finished";
  }
}

TEST_F(MainWindowUse, TheWindowOpensWhereItWasClosed) {
  QRect closedAt;
  {
    TMainForm form;
    form.show();
    // Set after showing, so the geometry saved on close is this one and not a default from
    // showing.
    form.setGeometry(40, 50, 700, 500);
    form.close();
    closedAt = form.geometry();
  }
  // Closing stored the window's place in the settings, and a new window reopens in exactly that
  // place.
  ASSERT_FALSE(AppInfo->WindowGeometry.isEmpty());
  TMainForm again;
  again.show();
  EXPECT_EQ(again.geometry(), closedAt);
}

} // namespace
