/*
 * Drives the main window through its widgets and checks the results in the shared settings object
 * AppInfo. The areas covered are the defaults at start, the first listing started by the one-shot
 * timer, folder choice through the folder dialog, the size controls, long path display, a language
 * file, and a full run with its summary. The MainForm fixture builds a small scan tree in a
 * temporary folder and answers modal windows through a TModalWatcher: its OnWindow callback acts
 * on each dialog, and its Messages list collects the texts shown. MainFormRun adds an output
 * folder and a wait for a run's end. Free tests cover time formatting by locale, the summary texts
 * and settings-file reports.
 */
#include "ui/ImageHeader.h"
#include "ui/MainFrm.h"
#include "ui/RunSummaryFrm.h"
#include "ui/SettingsMessages.h"
#include "ui/VellDialogSelectFolder.h"

#include "app/AppInfo.h"
#include "app/SourceScan.h"
#include "imaging/VellGDIPOBJ.h"

#include "Common/VellLangMan.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"
#include "tests/ui/UiTestSupport.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The user's texts are Chinese: no Latin letters beyond the file names taken
// out and the names Chinese keeps (XML, TIFF).
bool HasLatinLetters(QString text) {
  // The parameter is a copy, so removing the two allowed words leaves the caller's string
  // untouched, and their letters are not counted.
  text.remove(QStringLiteral("XML")).remove(QStringLiteral("TIFF"));
  // Any ASCII letter left fails the check; digits, punctuation and CJK text pass.
  return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

// Shared setup for the window tests: a temporary source tree and a watcher that answers every
// modal window the window opens.
class MainForm : public TWindowTest {
protected:
  // A source tree of two scans, one in a subfolder.
  QString MakeSources() const {
    // The last argument is the resolution: a 30 × 40 pixel grey scan at 100 dpi at the top level.
    WriteGreyTiff(Sources.File(QStringLiteral("a.tif")), 30, 40, 100);
    // The upper-case extension inside a subfolder checks that listing recurses and matches the
    // extension in any case. The text file next to it must not be listed, which is why the tests
    // expect two rows.
    WriteGreyTiff(Sources.File(QStringLiteral("sub/b.TIFF")), 50, 20, 100);
    Sources.Write(QStringLiteral("notes.txt"), "not a scan");
    // The returned path ends in "/"; tests chop that last character to imitate what the dialog
    // returns.
    return Sources.Path();
  }
  // Answers the folder dialog with folder, or cancels it when folder is empty.
  void AnswerFolderDialog(const QString &folder) {
    // Assigning replaces any earlier answer, so each call sets how every later folder dialog is
    // answered until the next call. The folder is captured by value because the lambda outlives
    // the argument.
    Watcher.OnWindow = [folder](QWidget *window) {
      auto *dialog = qobject_cast<TVellSelectFolderDialog *>(window);
      // A failed ASSERT here only returns from the lambda, leaving the dialog open, but it still
      // marks the test as failed.
      ASSERT_NE(dialog, nullptr);
      if (folder.isEmpty())
        return dialog->btnCancel->click();
      // Typing into the selection field and pressing OK goes the same way a user would, so the
      // form reads the folder back from the dialog.
      dialog->edtCurrentSelect->setText(folder);
      dialog->btnOk->click();
    };
  }
  // Lets the window's one-shot timer fire now rather than after its two
  // seconds and waits for it; the timeout is only a guard.
  static void FireMainTimer(TMainForm &form) {
    // The spy is created before the restart so that a timeout firing during start cannot be
    // missed.
    QSignalSpy fired(form.tmrMain, &QTimer::timeout);
    // Restarting with a zero interval replaces the two-second wait; the timer stays single-shot,
    // which the first test checks afterwards.
    form.tmrMain->start(0);
    ASSERT_TRUE(fired.wait(60000)) << "the timer did not fire";
  }
  // Collects the display text of every column of one model row, in column order.
  static QStringList Row(const TMainForm &form, int row) {
    QStringList texts;
    for (int column = 0; column < form.FileList().columnCount(); ++column)
      texts.append(form.FileList().index(row, column).data().toString());
    return texts;
  }

  TTestDir Sources;
  TModalWatcher Watcher;
};

// With no stored source folder, firing the timer lists nothing. It leaves no busy cursor behind
// and shows no message.
TEST_F(MainForm, FirstStartShowsTheDefaultsAndListsNothingAfterTwoSeconds) {
  TMainForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("PageTailor"));
  EXPECT_EQ(form.pcSetupSize->currentWidget(), form.tsAStyle);
  EXPECT_EQ(form.rgAStyle->ItemIndex(), 4);
  EXPECT_EQ(form.rgBStyle->ItemIndex(), 4);
  EXPECT_EQ(form.rgAStyle->Item(4)->text(), QStringLiteral("A4"));
  EXPECT_TRUE(form.cbAutoCheckFit->isChecked());
  // While automatic fitting is ticked, the fixed paper sizes cannot be chosen.
  EXPECT_FALSE(form.rgAStyle->isEnabled());
  EXPECT_TRUE(form.edtSource->Path().isEmpty());
  EXPECT_TRUE(form.edtSource->isReadOnly());
  EXPECT_FALSE(form.tmrMain->isActive()) << "the timer starts when the window is shown";
  form.show();
  EXPECT_TRUE(form.tmrMain->isActive());
  EXPECT_EQ(form.tmrMain->interval(), 2000);
  FireMainTimer(form);
  EXPECT_FALSE(form.tmrMain->isActive()) << "it fires once";
  EXPECT_EQ(form.FileList().rowCount(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Watcher.Messages.isEmpty());
}

// A stored source folder is listed only when the timer fires; showing the window alone leaves the
// list empty.
TEST_F(MainForm, FirstRefreshListsTheStoredSourceFolder) {
  AppInfo->SourcePath = MakeSources();
  TTiffSpec threePages;
  threePages.Width = 60;
  threePages.Height = 80;
  threePages.Pages = 3;
  WriteTiff(Sources.File(QStringLiteral("sub/pages.tif")), threePages);
  TMainForm form;
  form.show();
  EXPECT_EQ(form.FileList().rowCount(), 0);
  FireMainTimer(form);
  ASSERT_TRUE(Listed(form));
  // Three rows: a.tif, sub/b.TIFF and sub/pages.tif. notes.txt is left out.
  ASSERT_EQ(form.FileList().rowCount(), 3);
  EXPECT_EQ(form.FileList().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("图像尺寸"));
  const QStringList first = Row(form, 0);
  // The first three columns are the name, the size in bytes and the pixel size, which is written
  // with a multiplication sign.
  EXPECT_EQ(first.mid(0, 3),
            (QStringList{QStringLiteral("a.tif"), QString::number(QFileInfo(Sources.Path() + "a.tif").size()),
                         QStringLiteral("30 × 40")}));
  // The path column holds the containing folder with a trailing "/".
  EXPECT_EQ(first[TFileListModel::colFilePath], Sources.Path());
  EXPECT_EQ(Row(form, 1)[2], QStringLiteral("50 × 20"));
  EXPECT_EQ(Row(form, 1)[TFileListModel::colFilePath], Sources.Path() + QStringLiteral("sub/"));
  // A multi-page scan adds its page count to the size text.
  EXPECT_EQ(Row(form, 2)[2], QStringLiteral("60 × 80（3 页）"));
}

// Stored choices map to radio items by series number: A2 selects item 2 and B1 selects item 1,
// just as A4 is item 4 in the first test.
TEST_F(MainForm, CreationShowsTheStoredSettings) {
  AppInfo->SizeMode = smeBStyle;
  AppInfo->APaperSize = pseA2;
  AppInfo->BPaperSize = pseB1;
  AppInfo->AutoCheckFit = false;
  AppInfo->SourcePath = QStringLiteral("/in/");
  AppInfo->TargetPath = QStringLiteral("/out/");
  TMainForm form;
  EXPECT_EQ(form.pcSetupSize->currentWidget(), form.tsBStyle);
  EXPECT_EQ(form.rgAStyle->ItemIndex(), 2);
  EXPECT_EQ(form.rgBStyle->ItemIndex(), 1);
  EXPECT_FALSE(form.cbAutoCheckFit->isChecked());
  // Automatic fitting is off, so the paper choice of the current (B) tab is enabled.
  EXPECT_TRUE(form.rgBStyle->isEnabled());
  EXPECT_EQ(form.edtSource->Path(), QStringLiteral("/in/"));
  EXPECT_EQ(form.edtSource->text(), QStringLiteral("/in/")) << "a short path is shown whole";
  EXPECT_EQ(form.edtTarget->Path(), QStringLiteral("/out/"));
  // Building the form must not write the settings, so the stored B mode survives creation
  // unchanged.
  EXPECT_EQ(AppInfo->SizeMode, smeBStyle) << "reading the settings writes nothing back";
}

// The enabled state of a paper group is recomputed for the visible tab only. A click on the tick
// box updates just the current tab, and switching tabs updates the newly shown one.
TEST_F(MainForm, SizeControlsFollowTheTickAndTheTab) {
  TMainForm form;
  form.show();
  form.cbAutoCheckFit->click();
  EXPECT_FALSE(AppInfo->AutoCheckFit);
  EXPECT_TRUE(form.rgAStyle->isEnabled());
  EXPECT_FALSE(form.rgBStyle->isEnabled()) << "the hidden tab keeps its state";
  form.pcSetupSize->setCurrentWidget(form.tsBStyle);
  EXPECT_EQ(AppInfo->SizeMode, smeBStyle);
  EXPECT_TRUE(form.rgBStyle->isEnabled()) << "the tab change updates the size controls";
  form.cbAutoCheckFit->click();
  EXPECT_TRUE(AppInfo->AutoCheckFit);
  EXPECT_FALSE(form.rgBStyle->isEnabled());
  EXPECT_TRUE(form.rgAStyle->isEnabled());
  form.pcSetupSize->setCurrentWidget(form.tsAStyle);
  EXPECT_EQ(AppInfo->SizeMode, smeAStyle);
  EXPECT_FALSE(form.rgAStyle->isEnabled());
}

TEST_F(MainForm, ChosenPaperSizesGoIntoTheSettings) {
  AppInfo->AutoCheckFit = false;
  TMainForm form;
  form.show();
  // Automatic fitting is off, so the item can be clicked; item 3 stands for A3.
  form.rgAStyle->Item(3)->click();
  EXPECT_EQ(AppInfo->APaperSize, pseA3);
  form.pcSetupSize->setCurrentWidget(form.tsBStyle);
  // Choosing a B size leaves the stored A size as it was.
  form.rgBStyle->Item(0)->click();
  EXPECT_EQ(AppInfo->BPaperSize, pseB0);
  EXPECT_EQ(AppInfo->APaperSize, pseA3);
}

TEST_F(MainForm, AConfirmedSourceFolderRefreshesAndACancelledOneChangesNothing) {
  const QString sources = MakeSources();
  TMainForm form;
  form.show();
  AnswerFolderDialog(sources.chopped(1)); // the dialog returns it without "/"
  form.btnSource->click();
  EXPECT_EQ(AppInfo->SourcePath, sources);
  EXPECT_EQ(form.edtSource->Path(), sources);
  ASSERT_TRUE(Listed(form)) << "listed at once";
  // Only a.tif and sub/b.TIFF are listed; notes.txt is not.
  EXPECT_EQ(form.FileList().rowCount(), 2);

  // One cancelling answer serves both clicks that follow, so neither folder changes.
  AnswerFolderDialog(QString());
  form.btnSource->click();
  form.btnTarget->click();
  EXPECT_EQ(AppInfo->SourcePath, sources);
  EXPECT_TRUE(AppInfo->TargetPath.isEmpty());
  EXPECT_EQ(form.FileList().rowCount(), 2);

  // A scan added after the listing shows up only after an explicit refresh.
  WriteGreyTiff(Sources.File(QStringLiteral("c.tif")), 10, 10, 100);
  TTestDir output;
  AnswerFolderDialog(output.Path());
  form.btnTarget->click();
  EXPECT_EQ(AppInfo->TargetPath, output.Path());
  EXPECT_EQ(form.edtTarget->Path(), output.Path());
  EXPECT_EQ(form.FileList().rowCount(), 2) << "a new output folder does not refresh";
  form.btnRefresh->click();
  ASSERT_TRUE(Listed(form));
  EXPECT_EQ(form.FileList().rowCount(), 3);

  // Pointing the settings straight at a missing folder and refreshing must keep the old rows,
  // restore the cursor and stay silent.
  AppInfo->SourcePath = Sources.Path() + QStringLiteral("gone/");
  form.btnRefresh->click();
  EXPECT_EQ(form.FileList().rowCount(), 3) << "a missing source folder keeps the rows";
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Watcher.Messages.isEmpty());
}

TEST_F(MainForm, EnterAndEscPressNoButtonAndChangeNothing) {
  const QString sources = MakeSources();
  AppInfo->SourcePath = sources;
  int dialogs = 0;
  Watcher.OnWindow = [&dialogs](QWidget *window) {
    ++dialogs;
    // Every dialog is counted and cancelled, so a dialog opened by a key press would raise the
    // count.
    qobject_cast<QDialog *>(window)->reject();
  };
  TMainForm form;
  form.show();
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  // The folder button once, cancelled: in a dialog it would now be the default button.
  QTest::mouseClick(form.btnSource, Qt::LeftButton);
  ASSERT_EQ(dialogs, 1);
  // A current row gives Enter on the view something to act on.
  form.lvFileList->setCurrentIndex(form.FileList().index(1, 0));
  // Each of the three keys goes to the list, the focused button and the window itself. The short
  // event pass lets any queued click or close take effect before the next key.
  for (QWidget *target : {static_cast<QWidget *>(form.lvFileList), static_cast<QWidget *>(form.btnSource),
                          static_cast<QWidget *>(&form)})
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(target, key);
      ProcessEventsFor(20);
    }
  EXPECT_EQ(dialogs, 1) << "no dialog opened";
  EXPECT_EQ(AppInfo->SourcePath, sources);
  EXPECT_TRUE(AppInfo->TargetPath.isEmpty());
  EXPECT_EQ(form.FileList().rowCount(), 2);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.IsRunning());
  // No push button may be default or auto-default; otherwise Enter inside the window could press
  // one.
  for (const QPushButton *button : form.findChildren<QPushButton *>())
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
}

TEST_F(MainForm, LongPathsShowTheirStartAndEndAndTheWholePathAsTooltip) {
  // Eight repeats of a long folder name plus a last folder give a path far wider than either
  // field.
  const QString folders = QStringLiteral("很长的文件夹名称/").repeated(8) + QStringLiteral("末尾/");
  WriteGreyTiff(Sources.File(folders + QStringLiteral("a.tif")), 10, 10, 100);
  const QString deep = Sources.Path() + folders;
  AppInfo->SourcePath = deep;
  AppInfo->TargetPath = deep + QStringLiteral("输出/");
  TMainForm form;
  form.show();
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  for (const TPathEdit *edit : {form.edtSource, form.edtTarget}) {
    const QString shown = edit->text();
    EXPECT_EQ(edit->toolTip(), edit->Path());
    // U+2026 is the ellipsis character that marks text left out.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Keeping the first four and last three characters shows the text is cut in the middle, not at
    // one end.
    EXPECT_TRUE(shown.startsWith(edit->Path().left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(edit->Path().right(3))) << shown.toStdString();
    // The shortened text must fit the field's current width in its own font.
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(shown), edit->width()) << shown.toStdString();
  }
  EXPECT_EQ(form.edtTarget->Path(), deep + QStringLiteral("输出/"));
  ASSERT_EQ(form.FileList().rowCount(), 1);
  EXPECT_EQ(form.lvFileList->textElideMode(), Qt::ElideMiddle);
  const QModelIndex path = form.FileList().index(0, TFileListModel::colFilePath);
  // Only the path column has a tooltip, holding the full folder; the size column has none.
  EXPECT_EQ(path.data(Qt::ToolTipRole).toString(), deep);
  EXPECT_TRUE(form.FileList().index(0, TFileListModel::colFileSize).data(Qt::ToolTipRole).isNull());
}

TEST_F(MainForm, TheFolderDialogOpensCentredOnTheWindow) {
  TMainForm form;
  // Size and position are set before showing, so the frame geometry is final when the dialog
  // opens.
  form.resize(500, 460);
  form.move(30, 20);
  form.show();
  QRect dialog;
  Watcher.OnWindow = [&dialog](QWidget *window) {
    dialog = window->frameGeometry();
    qobject_cast<QDialog *>(window)->reject();
  };
  form.btnTarget->click();
  ASSERT_FALSE(dialog.isNull());
  // Within 2 pixels counting both axes, which allows for rounding when halving odd sizes.
  EXPECT_LE((dialog.center() - form.frameGeometry().center()).manhattanLength(), 2)
      << dialog.x() << "," << dialog.y() << " over " << form.x() << "," << form.y();
}

// FormatModifyTime follows the default QLocale. A time of exactly midnight drops the clock part
// and shows only the date.
TEST(ModifyTime, FollowsTheLocale) {
  const TDateTime time = ToPackedDateTime(QDateTime(QDate(2026, 12, 10), QTime(16, 33, 42)));
  const TDateTime midnight = ToPackedDateTime(QDateTime(QDate(2026, 12, 10), QTime(0, 0)));
  EXPECT_EQ(FormatModifyTime(time), QStringLiteral("2026-12-10 16:33:42")) << "the program's locale";
  EXPECT_EQ(FormatModifyTime(midnight), QStringLiteral("2026-12-10"));
  const QLocale program;
  // The default locale is switched to US English and restored before any assertion, so a failing
  // check cannot leave the other tests with a changed locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString american = FormatModifyTime(time);
  QLocale::setDefault(program);
  // Only the start is compared, since what follows the time depends on the locale data.
  EXPECT_TRUE(american.startsWith(QStringLiteral("12/10/26 4:33:42"))) << american.toStdString();
}

// The detailed text adds a button for showing the details, so that Qt-made button is checked for
// Latin letters too.
TEST(ProgramLanguage, QtsOwnButtonsSpeakChinese) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("PageTailor"), QStringLiteral("文本"),
                  QMessageBox::Ok);
  box.setDetailedText(QStringLiteral("细节"));
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  for (const QAbstractButton *button : box.buttons())
    EXPECT_FALSE(HasLatinLetters(button->text())) << button->text().toStdString();
}

TEST_F(MainForm, ALanguageFileTranslatesAlongOwnership) {
  TTestDir dir;
  // The file defines a caption, a plain button text, a dotted nested key, a Name key, a tab text
  // and a font line. The checks below show which of these the form applies.
  GlobalLangMan = std::make_unique<TVellLangMan>(dir.Write(
      QStringLiteral("en.ini"), "[TMainForm]\nCaption=Page tailor\nbtnSource.Caption=Source\n"
                                "gbSetupFolder.btnTarget.Caption=nested\nbtnRefresh.Name=renamed\n"
                                "tsBStyle.Caption=B series\nFont=Arial;clBlack;-12;0;9;[fsItalic]\n"));
  {
    // The form lives in its own block so it is destroyed before the language manager is reset.
    TMainForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Page tailor"));
    EXPECT_EQ(form.btnSource->text(), QStringLiteral("Source"));
    // The nested key is not applied, so the output button keeps its built-in text.
    EXPECT_EQ(form.btnTarget->text(), QStringLiteral("输出目录(&O)"));
    // A Name entry does not rename the widget.
    EXPECT_EQ(form.btnRefresh->objectName(), QStringLiteral("btnRefresh"));
    EXPECT_EQ(form.pcSetupSize->tabText(1), QStringLiteral("B series"));
    EXPECT_TRUE(form.btnSource->font().italic());
    EXPECT_EQ(form.Font().Size(), 9);
  }
  GlobalLangMan.reset();
}

} // namespace

namespace {

// Adds an output folder and a helper that starts a run and waits for it to finish.
class MainFormRun : public MainForm {
protected:
  // Starts the run from the window and waits for its end and its summary;
  // the timeout is only a guard.
  void RunAndWait(TMainForm &form) {
    // Counting the messages first means only a message shown after the click counts as the
    // summary.
    const qsizetype shown = Watcher.Messages.size();
    form.btnStartDo->click();
    // Both conditions are needed: the run must be over, and its summary must have been shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.IsRunning() && Watcher.Messages.size() > shown; }, 120000))
        << "the run did not end with its summary";
  }
  TTestDir Output;
};

TEST_F(MainFormRun, ARunWritesThePagesAndSumsUpWithEveryFailureInChinese) {
  AppInfo->SourcePath = MakeSources();
  AppInfo->TargetPath = Output.Path();
  AppInfo->AutoCheckFit = false;
  AppInfo->APaperSize = pseA3;
  // A file named as a TIFF whose content cannot be read as an image, so one row fails during the
  // run.
  const QString corrupt = Sources.Write(QStringLiteral("sub/corrupt.tif"), "II*\0garbage");
  TMainForm form;
  form.show();
  form.Refresh();
  ASSERT_TRUE(Listed(form));
  ASSERT_EQ(form.FileList().rowCount(), 3);
  RunAndWait(form);
  // A3 is 297 × 420 mm; at 100 dpi that is 297 / 25.4 × 100 ≈ 1169.3 and 420 / 25.4 × 100 ≈
  // 1653.5, rounded to 1169 × 1654.
  EXPECT_EQ(ReadImageSize(Output.Path() + QStringLiteral("a.tif")), QSize(1169, 1654)) << "A3 at 100 dpi";
  // The 50 × 20 scan is wider than tall, so its page is the same A3 page turned: 1654 × 1169.
  EXPECT_EQ(ReadImageSize(Output.Path() + QStringLiteral("sub/b.TIFF")), QSize(1654, 1169)) << "landscape";
  EXPECT_FALSE(QFileInfo::exists(Output.Path() + QStringLiteral("sub/corrupt.tif")));
  ASSERT_EQ(Watcher.Messages.size(), 1);
  // Three files: two placed on new pages, none written as they were, none skipped and one failed.
  EXPECT_EQ(Watcher.Messages[0], QStringLiteral("转换完成：共 3 个文件。\n放到新页面上：2\n原样写出：0\n"
                                                "跳过（文件已不存在）：0\n失败：1"));
  // The failed file named once, its reason in Chinese only.
  const QString failures = Watcher.Failures.value(0);
  EXPECT_EQ(failures.count(QStringLiteral("corrupt.tif")), 1) << failures.toStdString();
  // Each failure line starts with the full source path, then a full-width colon and the reason.
  EXPECT_TRUE(failures.startsWith(corrupt + QStringLiteral("：无法读取图像："))) << failures.toStdString();
  EXPECT_FALSE(HasLatinLetters(QString(failures).remove(corrupt))) << failures.toStdString();
  // After the run the controls are enabled again, the progress panel is hidden and the bar stands
  // at the item count.
  EXPECT_TRUE(form.pnlLeft->isEnabled());
  EXPECT_FALSE(form.pnlProgress->isVisible());
  EXPECT_EQ(form.pbProgress->value(), 3);
}

TEST_F(MainFormRun, ARefusedRunSaysWhyInChineseAndWritesNothing) {
  const QString sources = MakeSources();
  const struct {
    QString Source, Target;
    QString Reason;
  } cases[] = {
      {sources, QString(), QStringLiteral("尚未设置输出目录。")},
      {QString(), Output.Path(), QStringLiteral("尚未设置源目录。")},
      {sources, sources, QStringLiteral("输出目录就是源目录：输出的图像会替换原来的扫描图像。")},
      {sources, sources + QStringLiteral("out/"),
       QStringLiteral("输出目录位于源目录之内：输出的图像会和扫描图像混在一起。")},
  };
  // A fresh form for each case. Messages are cleared after Refresh so that only the refusal from
  // the start button is counted.
  for (const auto &c : cases) {
    AppInfo->SourcePath = c.Source;
    AppInfo->TargetPath = c.Target;
    TMainForm form;
    form.show();
    form.Refresh();
    Watcher.Messages.clear();
    form.btnStartDo->click();
    EXPECT_FALSE(form.IsRunning());
    ASSERT_EQ(Watcher.Messages.size(), 1);
    EXPECT_EQ(Watcher.Messages[0], QStringLiteral("无法开始转换。\n") + c.Reason);
  }
  // None of the refused starts creates the output folder inside the source.
  EXPECT_FALSE(QFileInfo::exists(sources + QStringLiteral("out")));
}

// 300 items, a cancelled run and 250 results: items 0 and 1 were placed, item 2 was skipped and
// items 3 to 249 failed, which gives 2, 1 and 247.
TEST(RunSummary, CountsEveryOutcomeAndListsEveryFailureOnceInAListThatScrolls) {
  TBatchRunEnd end;
  end.ItemCount = 300;
  end.Outcome.Cancelled = true;
  for (int i = 0; i < 250; ++i) {
    TBatchResult result;
    result.Action = i < 2 ? TBatchAction::Paged : i < 3 ? TBatchAction::Skipped : TBatchAction::Failed;
    result.Source = QStringLiteral("/in/%1.tif").arg(i);
    result.Target = QStringLiteral("/out/%1.tif").arg(i);
    // Every result carries an error, yet only the 247 failed results produce lines, so errors on
    // other outcomes are ignored.
    result.Error =
        TReason(TReasonKind::CannotWriteTarget, {result.Target, QStringLiteral("disk full")}, Win32Error);
    end.Outcome.Results.append(result);
  }
  EXPECT_EQ(RunSummaryText(end), QStringLiteral("转换已取消：完成 250 / 300 个文件。\n放到新页面上：2\n"
                                                "原样写出：0\n跳过（文件已不存在）：1\n失败：247"));
  const QStringList lines = RunFailureLines(end.Outcome);
  ASSERT_EQ(lines.size(), 247);
  // The English detail passed in does not appear; the line ends with the Chinese text for a system
  // error.
  EXPECT_EQ(lines.last(), QStringLiteral("/in/249.tif：无法写入输出文件：系统错误"));

  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  // An empty output folder and a parent window; the long failure list must scroll inside a box
  // that fits the screen.
  TRunSummaryForm summary(end, QString(), &owner);
  summary.show();
  ASSERT_NE(summary.memFailures, nullptr);
  EXPECT_EQ(summary.memFailures->toPlainText(), lines.join(u'\n'));
  // A vertical scroll range above zero means the text is taller than the visible area.
  EXPECT_GT(summary.memFailures->verticalScrollBar()->maximum(), 0) << "the list scrolls";
  const QRect screen = summary.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(summary.frameGeometry())) << "the box stays inside the screen";
}

} // namespace

namespace {

TEST(SettingsMessages, AMalformedOrUnsavableSettingsFileIsReportedInAMessageBox) {
  TTestDir dir;
  // The file stops in the middle of an attribute, so it cannot be parsed.
  const QString file = dir.Write(QStringLiteral("AppInfo.dat"), "<TAppInfo SizeMode=");
  TModalWatcher watcher;
  ReportSettingsSaveFailuresInMessageBoxes();
  {
    TAppInfo settings(file);
    // AppInfo points at the local settings only while the report runs and is cleared before the
    // object is destroyed at the end of the block.
    AppInfo = &settings;
    ReportSettingsLoadProblem();
    AppInfo = nullptr;
    ASSERT_EQ(watcher.Messages.size(), 1);
    const QString problem = watcher.Messages[0];
    EXPECT_TRUE(problem.startsWith(QStringLiteral("无法读取设置文件“%1”：").arg(file)))
        << problem.toStdString();
    // A malformed file is kept under the same name plus ".bad", and the defaults are used instead.
    EXPECT_TRUE(problem.endsWith(QStringLiteral("现使用默认设置；原文件已保留为“%1.bad”。").arg(file)));
    EXPECT_FALSE(HasLatinLetters(QString(problem).remove(file + QStringLiteral(".bad")).remove(file)))
        << problem.toStdString();
    EXPECT_EQ(settings.SizeMode, smeAStyle);
    QFile::remove(file);
    // A folder in place of the file makes the save fail when the settings object is destroyed at
    // the closing brace; that failure is the second message.
    QDir().mkpath(file); // a folder in the way: the save at the end fails
  }
  // The reporter is cleared before the message count is checked, so later tests do not report into
  // boxes.
  SetSettingsReporter({});
  ASSERT_EQ(watcher.Messages.size(), 2);
  const QString failure = watcher.Messages[1];
  EXPECT_TRUE(failure.startsWith(QStringLiteral("无法把设置保存到“%1”：").arg(file)))
      << failure.toStdString();
  EXPECT_FALSE(HasLatinLetters(QString(failure).remove(file))) << failure.toStdString();
}

} // namespace
