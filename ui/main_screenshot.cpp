// Renders the windows to PNG files on any platform (offscreen included), for
// the documentation: pt-screenshot OUTPUT_FOLDER SOURCE_FOLDER
// The main window is shown after a refresh on SOURCE_FOLDER, with the page
// of a landscape scan in the preview; the settings dialog; the folder dialog
// with a history of that folder; the summary of a run over SOURCE_FOLDER
// into a scratch folder, with the window's list after it. No settings or
// history file of the user is read or written.
#include "ui/MainFrm.h"
#include "ui/ProgramLanguage.h"
#include "ui/RunSummaryFrm.h"
#include "ui/SettingsFrm.h"
#include "ui/VellDialogSelectFolder.h"

#include "app/AppInfo.h"
#include "imaging/VellGDIPOBJ.h"

#include "Common/ProgramCommandLine.h"
#include "Common/VellLangMan.h"
#include "Common/VellTextFile.h"
#include "Common/VellUtils.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Lets the window settle, then saves what it paints.
bool Render(QWidget &window, const QString &file) {
  QEventLoop settle;
  QTimer::singleShot(1500, &settle, &QEventLoop::quit);
  settle.exec();
  const bool saved = window.grab().save(file);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
  return saved;
}

QString FolderArgument(const QString &argument) {
  return TVellStr::IncludeTrailingChar(QDir(argument).absolutePath(), u'/');
}

// Runs the events until done() holds (at most a minute).
template <typename Done> void WaitUntil(Done done) {
  const QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Lists the source folder and shows the page of the named scan in the preview.
void ShowListed(TMainForm &form, const QString &previewName) {
  form.show();
  form.Refresh();
  form.tmrMain->stop(); // its refresh would start the listing again
  WaitUntil([&form] { return !form.IsListing() && form.FileList().HeadersRead(); });
  const QAbstractItemModel *rows = form.lvFileList->model();
  for (int row = 0; row < rows->rowCount(); ++row)
    if (rows->index(row, TFileListModel::colFileName).data().toString() == previewName)
      form.lvFileList->setCurrentIndex(rows->index(row, 0));
  WaitUntil([&form] { return !form.pnlPreview->IsLoading(); });
}

bool RenderMainWindow(const QString &output, const QString &source) {
  AppInfo->SourcePath = source;
  AppInfo->TargetPath = QDir::cleanPath(source + QStringLiteral("../sample-output")) + u'/';
  TMainForm form;
  ShowListed(form, QStringLiteral("wide-scan.TIF"));
  return Render(form, output + QStringLiteral("main-window.png"));
}

bool RenderSettings(const QString &output) {
  TSettingsForm settings;
  settings.ReadFrom(*AppInfo);
  settings.show();
  return Render(settings, output + QStringLiteral("settings.png"));
}

bool RenderFolderDialog(const QString &output, const QString &source) {
  QTemporaryDir history;
  SetHistoryFolder(history.path());
  TVellTextFile::WriteUtf16Lines(HistoryFilePath(), {source, QDir::homePath(), QDir::tempPath()});
  TVellSelectFolderDialog dialog;
  dialog.Prepare(source);
  dialog.show();
  bool ok = Render(dialog, output + QStringLiteral("folder-dialog.png"));
  dialog.pcSelectFolder->setCurrentWidget(dialog.tsHistory);
  dialog.lbHistory->setCurrentRow(0);
  ok = Render(dialog, output + QStringLiteral("folder-dialog-history.png")) && ok;
  SetHistoryFolder(QString());
  return ok;
}

// A real run over the scans (the sample scans hold a damaged one) into a
// scratch folder, and its summary over the main window.
bool RenderRunSummary(const QString &output, const QString &source) {
  QTemporaryDir scratch;
  AppInfo->SourcePath = source;
  AppInfo->TargetPath = scratch.path() + QStringLiteral("/输出/");
  TMainForm form;
  ShowListed(form, QStringLiteral("no-resolution.tif"));
  TBatchRunEnd end;
  end.ItemCount = form.BatchList().Count();
  end.Outcome = ExecuteBatch(form.BatchList(), TBatchSettings::From(*AppInfo), {2, false});
  form.FileList().SetOutcome(end.Outcome);
  bool ok = Render(form, output + QStringLiteral("main-window-after-run.png"));
  TRunSummaryForm summary(end, AppInfo->TargetPath, &form);
  summary.show();
  return Render(summary, output + QStringLiteral("run-summary.png")) && ok;
}

} // namespace

int main(int argc, char **argv) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Renders the main window after a refresh on SOURCE_FOLDER, the settings, the folder "
                     "dialog and a run's summary to PNG "
                     "files in OUTPUT_FOLDER; no settings or history file of the user is read or written."));
  parser.addPositionalArgument(QStringLiteral("OUTPUT_FOLDER"), QStringLiteral("created when missing"));
  parser.addPositionalArgument(QStringLiteral("SOURCE_FOLDER"), QStringLiteral("a folder of scans"));
  if (const int status = AnswerCommandLine(parser, {}, ProgramArguments(argc, argv), 2); status >= 0)
    return status;
  QApplication app(argc, argv);
  UseProgramLanguage();
  const QString output = FolderArgument(parser.positionalArguments()[0]);
  const QString source = FolderArgument(parser.positionalArguments()[1]);
  QDir().mkpath(output);
  GlobalLangMan = std::make_unique<TVellLangMan>();
  AppInfo = new TAppInfo;
  VellGdiplusStartup();
  const bool ok = RenderMainWindow(output, source) && RenderSettings(output) &&
                  RenderFolderDialog(output, source) && RenderRunSummary(output, source);
  VellGdiplusShutdown();
  delete AppInfo;
  AppInfo = nullptr;
  return ok ? 0 : 1;
}
