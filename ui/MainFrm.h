// The main window: the source and output folders, the paper series with a
// fixed size per series or the automatic choice, the start button and the
// list of the source images found. Every change goes into the settings at once.
#pragma once

#include "app/PTClasses.h"
#include "ui/BaseFrm.h"
#include "ui/BatchRunner.h"
#include "ui/FileListModel.h"
#include "ui/PagePreview.h"
#include "ui/SourceListing.h"
#include "ui/VellDialogSelectFolder.h"

#include <memory>

class QMimeData;
class QSortFilterProxyModel;
class QSplitter;

class TMainForm : public TBaseForm {
  Q_OBJECT
  VELL_CLASS(TMainForm, TBaseForm)
public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  // Lists the source folder anew, off the user-interface thread, when it
  // exists; otherwise the list stays. A listing still going on is dropped.
  void Refresh();
  // True while the source folder is being listed (the list is empty then).
  bool IsListing() const { return FListing->IsRunning(); }
  const TBatchItemList &BatchList() const { return *FBatchList; }
  TFileListModel &FileList() const { return *FFileList; }

  TPanel *pnlLeft;
  TGroupBox *gbSetupFolder;
  TButton *btnSource;
  TButton *btnTarget;
  TPathEdit *edtSource;
  TPathEdit *edtTarget;
  TButton *btnRefresh;
  TPanel *pnlS1;
  TGroupBox *gbSetupSize;
  TPageControl *pcSetupSize;
  TTabSheet *tsAStyle;
  TTabSheet *tsBStyle;
  TRadioGroup *rgAStyle;
  TRadioGroup *rgBStyle;
  TPanel *pnlAutoCheckFit;
  TCheckBox *cbAutoCheckFit;
  // Opens the settings beyond the series and the size.
  TButton *btnSettings;
  // The series, the size choice and how many scans get a page, in one line.
  TLabel *lblSeries;
  TPanel *pnlOperate;
  TButton *btnStartDo;
  TPanel *pnlClient;
  QSplitter *splClient; // the list above the preview
  TListView *lvFileList;
  // The page of the scan chosen in the list.
  TPagePreview *pnlPreview;
  TTimer *tmrMain;
  // Shown while a run goes on: progress, the file just done, cancel.
  TPanel *pnlProgress;
  TProgressBar *pbProgress;
  TLabel *lblProgress;
  TButton *btnCancelRun;

  bool IsRunning() const { return FRunner->IsRunning(); }
  // The list's row for a row of the view, which may be sorted.
  int ItemRow(const QModelIndex &viewIndex) const;
  // The scan of row i and where the run writes (or wrote) its output.
  QString SourceFileOf(int row) const;
  QString TargetFileOf(int row) const;
  // Sets the source or the output folder as the folder dialog does; a
  // refused output folder is told and not set.
  void SetSourceFolder(const QString &folder);
  void SetTargetFolder(const QString &folder);

signals:
  // A listing of the source folder has filled the list.
  void SourceListed();

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  // Ctrl+V on a path field sets its folder from the clipboard.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildLeftColumn();
  void BuildFolderBox();
  void SetHints();
  // No button of the window is a default button: Enter presses none.
  void DropDefaultButtons();
  // The window no larger than the free area of its screen, centred on it.
  void FitIntoScreen();
  void BuildFileList();
  void BuildProgressPanel();
  void ShowRunState(bool running);
  void ShowSummary(const TBatchRunEnd &end);
  void ConnectEvents();
  void ReadSettings();
  void UpdateSizeControls();
  // The page column and the series line after a change of the list or the settings.
  void ShowPagePlan();
  void ShowSeriesLine();
  // The place and size of the window as the settings keep them.
  void RestoreGeometry();
  void StoreGeometry();
  // Asks for a folder starting at path; the chosen one, or empty when cancelled.
  QString ChooseFolder(const QString &path, TFolderRefusal refusal = {});
  // Why folder may not be the output folder beside the source folder; empty when it may.
  QString TargetRefusal(const QString &folder) const;
  // Sets the source folder (or the output folder when target) to what the
  // clipboard or a drop holds; false when it holds no folder.
  bool TakeFolder(const QMimeData *data, bool target);
  // Asks whether to stop the run and close; true when the window may close now.
  bool StopRunToClose();
  void ShowFileMenu(const QPoint &position);
  // Opens a file or folder with the desktop's program for it.
  void OpenWithDesktop(const QString &path);

  void tmrMainTimer();
  void btnSourceClick();
  void btnTargetClick();
  void btnSettingsClick();
  void btnStartDoClick();
  void btnCancelRunClick();
  void RunProgress(int finished, int count, const QString &source);
  void RunFinished(const TBatchRunEnd &end);
  void ListingFinished(const TBatchItemList &list);
  void ShowListingState(bool listing);
  void lvFileListDoubleClick(const QModelIndex &index);
  void lvFileListCurrentChanged(const QModelIndex &current);
  void pcSetupSizeChange();
  void cbAutoCheckFitClick();
  void rgAStyleClick(int index);
  void rgBStyleClick(int index);

  std::unique_ptr<TBatchItemList> FBatchList;
  TFileListModel *FFileList;
  QSortFilterProxyModel *FSortedList;
  TBatchRunner *FRunner;
  TSourceListing *FListing;
  QTimer *FListingTick; // tells how many scans the listing has found so far
  QString FRunTarget;          // the output folder of the run going on or last done
  bool FPlaced = false;        // sized and placed at the first show
  bool FCloseAfterRun = false; // the user closed the window during a run
};
