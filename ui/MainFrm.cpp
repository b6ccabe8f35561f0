/*
 * Builds the main window around a TBatchItemList. The left column holds the folders, the paper
 * series and size, and the start button; the right side holds the sortable file list over a page
 * preview and a progress strip. The folder and size choices are read from AppInfo and written back
 * to it, and each change re-plans the pages through ShowPagePlan. A listing of the source folder
 * fills the list when it finishes. A run converts the list through TBatchRunner while the left
 * column is disabled, and its outcome goes back into the list model and a summary dialog. Closing
 * during a run cancels it, and the window closes once the run has ended.
 */
#include "ui/MainFrm.h"

#include "app/AppInfo.h"
#include "app/SourceScan.h"
#include "imaging/VellGDIPOBJ.h"
#include "ui/RunSummaryFrm.h"
#include "ui/SettingsFrm.h"

#include "Common/VellUtils.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QStringList SeriesItems(QChar series) {
  QStringList items;
  // Six items, A0 to A5 for A; each item's index is the paper size index kept in AppInfo.
  for (int size = 0; size <= 5; ++size)
    items.append(series + QString::number(size));
  return items;
}

// The folder a drop or the clipboard holds: a local file URL, or a path or
// file URL as text; empty when it holds no existing folder.
QString FolderIn(const QMimeData *data) {
  if (!data)
    return {};
  QString path;
  // A drop of several URLs is ignored, so a single folder must be dragged.
  if (data->hasUrls() && data->urls().size() == 1)
    path = data->urls().constFirst().toLocalFile();
  else if (data->hasText()) {
    path = data->text().trimmed();
    // Text that starts with file: is read as a URL, so a pasted file URL works like a path.
    if (path.startsWith(QStringLiteral("file:")))
      path = QUrl(path).toLocalFile();
  }
  // A relative path, or one that is not an existing folder, gives an empty string, which callers
  // take as nothing to use.
  return !path.isEmpty() && QDir::isAbsolutePath(path) && QFileInfo(path).isDir() ? path : QString();
}

} // namespace

VELL_IMPLEMENT_CLASS(TMainForm, TBaseForm)

TMainForm::TMainForm(QWidget *parent)
    : TBaseForm(QStringLiteral("MainForm"), parent),
      pnlLeft(new TPanel(this, this, QStringLiteral("pnlLeft"))),
      gbSetupFolder(
          new TGroupBox(pnlLeft, this, QStringLiteral("gbSetupFolder"), QStringLiteral("设置目录"))),
      btnSource(new TButton(gbSetupFolder, this, QStringLiteral("btnSource"), QStringLiteral("源目录(&S)"))),
      btnTarget(
          new TButton(gbSetupFolder, this, QStringLiteral("btnTarget"), QStringLiteral("输出目录(&O)"))),
      edtSource(new TPathEdit(gbSetupFolder, this, QStringLiteral("edtSource"))),
      edtTarget(new TPathEdit(gbSetupFolder, this, QStringLiteral("edtTarget"))),
      btnRefresh(new TButton(gbSetupFolder, this, QStringLiteral("btnRefresh"), QStringLiteral("刷新(&R)"))),
      pnlS1(new TPanel(pnlLeft, this, QStringLiteral("pnlS1"))),
      gbSetupSize(new TGroupBox(pnlLeft, this, QStringLiteral("gbSetupSize"), QStringLiteral("设置尺寸"))),
      pcSetupSize(new TPageControl(gbSetupSize, this, QStringLiteral("pcSetupSize"))),
      tsAStyle(new TTabSheet(pcSetupSize, this, QStringLiteral("tsAStyle"), QStringLiteral("A型纸(&A)"))),
      tsBStyle(new TTabSheet(pcSetupSize, this, QStringLiteral("tsBStyle"), QStringLiteral("B型纸(&B)"))),
      rgAStyle(new TRadioGroup(tsAStyle, this, QStringLiteral("rgAStyle"), SeriesItems(u'A'), 2)),
      rgBStyle(new TRadioGroup(tsBStyle, this, QStringLiteral("rgBStyle"), SeriesItems(u'B'), 2)),
      pnlAutoCheckFit(new TPanel(gbSetupSize, this, QStringLiteral("pnlAutoCheckFit"))),
      cbAutoCheckFit(new TCheckBox(pnlAutoCheckFit, this, QStringLiteral("cbAutoCheckFit"),
                                   QStringLiteral("自动选择最合适的尺寸(&Z)"))),
      btnSettings(new TButton(pnlLeft, this, QStringLiteral("btnSettings"), QStringLiteral("更多设置(&M)…"))),
      lblSeries(new TLabel(pnlLeft, this, QStringLiteral("lblSeries"))),
      pnlOperate(new TPanel(pnlLeft, this, QStringLiteral("pnlOperate"))),
      btnStartDo(new TButton(pnlOperate, this, QStringLiteral("btnStartDo"), QStringLiteral("开始执行(&E)"))),
      pnlClient(new TPanel(this, this, QStringLiteral("pnlClient"))),
      splClient(new QSplitter(Qt::Vertical, pnlClient)),
      lvFileList(new TListView(splClient, this, QStringLiteral("lvFileList"))),
      pnlPreview(new TPagePreview(splClient, this, QStringLiteral("pnlPreview"))),
      tmrMain(new TTimer(this, this, QStringLiteral("tmrMain"), 2000)),
      pnlProgress(new TPanel(pnlClient, this, QStringLiteral("pnlProgress"))),
      pbProgress(new TProgressBar(pnlProgress, this, QStringLiteral("pbProgress"))),
      lblProgress(new TLabel(pnlProgress, this, QStringLiteral("lblProgress"))),
      btnCancelRun(
          new TButton(pnlProgress, this, QStringLiteral("btnCancelRun"), QStringLiteral("取消(&C)"))),
      FBatchList(new TBatchItemList), FFileList(new TFileListModel(*FBatchList, this)),
      FSortedList(new QSortFilterProxyModel(this)), FRunner(new TBatchRunner(this)),
      FListing(new TSourceListing(this)), FListingTick(new QTimer(this)) {
  // The window flag gives the dialog base the frame of an ordinary top-level window.
  setWindowFlags(Qt::Window);
  SetCaption(QStringLiteral("PageTailor"));
  // Larger than the 729 x 481 of the design, so that the file names and paths
  // get room beside the fixed columns; the left column keeps its sizes.
  resize(Scaled(1200), Scaled(600));
  auto *columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  columns->addWidget(pnlLeft);
  columns->addWidget(pnlClient, 1);
  BuildLeftColumn();
  BuildFileList();
  BuildProgressPanel();
  SetHints();
  // Dialog push buttons react to Enter by default; here none may.
  DropDefaultButtons();
  // Settings are read before connecting, because setting the tab and the check box would otherwise
  // run their handlers and write the same values back into AppInfo.
  ReadSettings();
  ConnectEvents();
  setAcceptDrops(true);
}

TMainForm::~TMainForm() {
  // The listing is stopped before the window's parts go away.
  FListing->Cancel();
  // The list view outlives the batch list by a moment: it must no longer ask for rows.
  FFileList->SetRowCount(0);
}

void TMainForm::BuildLeftColumn() {
  pnlLeft->setFixedWidth(Scaled(265));
  auto *column = new QVBoxLayout(pnlLeft);
  column->setContentsMargins(Scaled(8), Scaled(8), Scaled(8), Scaled(8));
  column->setSpacing(0);
  pnlS1->setFixedHeight(Scaled(8));
  // The size box has its 295 pixels where the screen has room; on a low
  // screen it gives up its empty space first, so that the window fits.
  gbSetupSize->setMaximumHeight(Scaled(295));
  pnlOperate->setFixedHeight(Scaled(52));
  column->addWidget(gbSetupFolder);
  column->addWidget(pnlS1);
  // Stretch 1 lets the size box take the column's spare height, up to its maximum.
  column->addWidget(gbSetupSize, 1);
  column->addSpacing(Scaled(6));
  column->addWidget(btnSettings, 0, Qt::AlignRight);
  column->addStretch(0);
  lblSeries->setTextFormat(Qt::PlainText);
  lblSeries->setWordWrap(true);
  lblSeries->setAlignment(Qt::AlignCenter);
  column->addWidget(lblSeries);
  column->addWidget(pnlOperate);
  BuildFolderBox();

  auto *sizeBox = new QVBoxLayout(gbSetupSize);
  sizeBox->setContentsMargins(Scaled(2), Scaled(16), Scaled(2), Scaled(2));
  sizeBox->setSpacing(0);
  sizeBox->addWidget(pcSetupSize, 1);
  sizeBox->addWidget(pnlAutoCheckFit);
  FillWith(tsAStyle, rgAStyle);
  FillWith(tsBStyle, rgBStyle);
  // Both start disabled; a group is enabled when its tab is active and the
  // automatic choice is off.
  rgAStyle->setEnabled(false);
  rgBStyle->setEnabled(false);
  pnlAutoCheckFit->setFixedHeight(Scaled(29));
  cbAutoCheckFit->setGeometry(Scaled(QRect(6, 6, 177, 17)));

  btnStartDo->setGeometry(Scaled(QRect(48, 6, 121, 43)));
  // The caption with its accelerator may need more than the 121 pixels.
  btnStartDo->setMinimumWidth(btnStartDo->sizeHint().width());
  // Only the start button gets the larger font; the other controls keep the form's font.
  TFont startFont = Font();
  startFont.Height = -21;
  btnStartDo->setFont(startFont.ToQFont(UiScale()));
  for (TButton *button : {btnSource, btnTarget, btnRefresh, btnStartDo})
    button->SetTabStop(false);
}

// The buttons get the width their captions with accelerators need; each
// path field takes the room beside them.
void TMainForm::BuildFolderBox() {
  auto *grid = new QGridLayout(gbSetupFolder);
  grid->setContentsMargins(Scaled(5), Scaled(16), Scaled(5), Scaled(4));
  grid->setHorizontalSpacing(Scaled(4));
  grid->setVerticalSpacing(Scaled(3));
  grid->addWidget(btnSource, 0, 0);
  grid->addWidget(edtSource, 0, 1);
  grid->addWidget(btnRefresh, 0, 2);
  grid->addWidget(btnTarget, 1, 0);
  grid->addWidget(edtTarget, 1, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  // Rows of the layout's 21 pixels, or the font's line with room around it;
  // buttons as wide as their captions, not the style's minimum for buttons,
  // which would leave the paths no room.
  const int rowHeight = std::max(Scaled(21), fontMetrics().height() + Scaled(8));
  for (TButton *button : {btnSource, btnTarget, btnRefresh}) {
    // The accelerator's & is not drawn, so it is taken out before measuring: 刷新(&R) is measured as
    // 刷新(R).
    button->setFixedWidth(
        std::max(Scaled(42),
                 button->fontMetrics().horizontalAdvance(QString(button->text()).remove(u'&')) + Scaled(12)));
    button->setFixedHeight(rowHeight);
  }
  for (TPathEdit *edit : {edtSource, edtTarget}) {
    edit->setMinimumWidth(Scaled(60));
    edit->setFixedHeight(rowHeight);
    // Focus by click only, so that Ctrl+V reaches it; the tab order stays as it was.
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setAcceptDrops(false); // a drop goes to the window, which knows the field
    // eventFilter turns Ctrl+V in this field into taking a folder from the clipboard.
    edit->installEventFilter(this);
  }
  // The box is at least 73 high, and taller when the larger rows need it.
  gbSetupFolder->setFixedHeight(std::max(Scaled(73), gbSetupFolder->minimumSizeHint().height()));
}

void TMainForm::SetHints() {
  btnSource->SetHint(QStringLiteral("选择要转换的扫描图像所在的文件夹（Alt+S）。\n"
                                    "也可以把文件夹拖到窗口上，或点一下路径框后按 Ctrl+V 粘贴。"));
  btnTarget->SetHint(QStringLiteral("选择保存输出图像的文件夹（Alt+O）。\n"
                                    "也可以把文件夹拖到这一行上，或点一下路径框后按 Ctrl+V 粘贴。"));
  btnRefresh->SetHint(QStringLiteral("重新查找源目录中的扫描图像（Alt+R）"));
  cbAutoCheckFit->SetHint(QStringLiteral("勾选时为每个图像选择本系列中与其尺寸最接近的纸张；\n"
                                         "不勾选时所有图像都放到所选的固定尺寸上（Alt+Z）"));
  btnSettings->SetHint(QStringLiteral("图像在页面上的放置、页边距、分辨率和只转换新的或更改的文件（Alt+M）"));
  btnStartDo->SetHint(QStringLiteral("把列表中的图像放到所选纸张的页面上，写入输出目录（Alt+E）"));
  btnCancelRun->SetHint(QStringLiteral("处理完正在转换的图像后停止（Alt+C）"));
}

void TMainForm::DropDefaultButtons() {
  // Covers every push button the constructor made; keyPressEvent ignores Enter as well.
  for (QPushButton *button : findChildren<QPushButton *>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
}

void TMainForm::FitIntoScreen() {
  // The frame is known once the window exists; a window manager that adds it
  // later keeps the window on the screen itself.
  const QRect room = screen()->availableGeometry();
  const QSize frame = frameGeometry().size() - size();
  // The window only shrinks here, to the screen's available area less the frame, and its frame is
  // then centred on that area.
  resize(size().boundedTo(room.size() - frame));
  QRect place = frameGeometry();
  place.moveCenter(room.center());
  move(place.topLeft());
}

void TMainForm::BuildFileList() {
  splClient->setObjectName(QStringLiteral("splClient"));
  splClient->setChildrenCollapsible(false);
  splClient->addWidget(lvFileList);
  splClient->addWidget(pnlPreview);
  splClient->setStretchFactor(0, 1);
  splClient->setStretchFactor(1, 1);
  FillWith(pnlClient, splClient);
  // Long names and paths keep their start and their end; the tooltip has the whole text.
  lvFileList->setTextElideMode(Qt::ElideMiddle);
  FSortedList->setSourceModel(FFileList);
  // The proxy sorts by SortRole, so sizes and image areas compare as numbers, and texts compare in
  // locale order.
  FSortedList->setSortRole(TFileListModel::SortRole);
  FSortedList->setSortLocaleAware(true);
  lvFileList->setModel(FSortedList);
  lvFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFileList->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView *header = lvFileList->header();
  // In the list's order until the user clicks a column's header.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  lvFileList->setSortingEnabled(true);
  // The path column is the last one and is missing from the table below; it takes the remaining
  // width.
  header->setStretchLastSection(true);
  // Each fixed column as wide as the longest text it usually holds, at least
  // as wide as the layout's 80 or 120 pixels.
  const QString longestTime =
      FormatModifyTime(ToPackedDateTime(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58))));
  const struct {
    int Column;
    int Width;
    QString Longest;
  } columns[] = {
      {TFileListModel::colFileName, 160, QString()},
      {TFileListModel::colFileSize, 80, QStringLiteral("123456789")},
      {TFileListModel::colImageSize, 120, QStringLiteral("12400 × 17540（12 页）")},
      {TFileListModel::colPage, 80, QStringLiteral("放到 A4 上")},
      {TFileListModel::colOutcome, 80, ActionText(TBatchAction::Paged)},
      {TFileListModel::colModifyTime, 80, longestTime},
  };
  for (const auto &column : columns) {
    // For example, a text 100 pixels wide needs 116 with the padding, which beats Scaled(80) when
    // that is 80. The file name's empty text needs only the padding, so that column gets its
    // layout width.
    const int needed = lvFileList->fontMetrics().horizontalAdvance(column.Longest) + Scaled(16);
    header->setSectionResizeMode(column.Column, QHeaderView::Interactive);
    header->resizeSection(column.Column, std::max(Scaled(column.Width), needed));
  }
}

void TMainForm::BuildProgressPanel() {
  auto *row = new QHBoxLayout(pnlProgress);
  row->setContentsMargins(0, Scaled(4), Scaled(4), Scaled(4));
  row->setSpacing(Scaled(6));
  pbProgress->setFixedWidth(Scaled(200));
  lblProgress->setTextFormat(Qt::PlainText);
  lblProgress->setMinimumWidth(Scaled(40));
  // An ignored width lets long file names be cut off rather than widen the row and push the cancel
  // button aside.
  lblProgress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  btnCancelRun->setFixedSize(Scaled(75), Scaled(25));
  row->addWidget(pbProgress);
  row->addWidget(lblProgress, 1);
  row->addWidget(btnCancelRun);
  pnlClient->layout()->addWidget(pnlProgress);
  // The progress strip is shown only during a run, by ShowRunState.
  pnlProgress->hide();
}

void TMainForm::RestoreGeometry() {
  // The geometry is kept in AppInfo as base64 text. When there is none, or Qt rejects it, the
  // window is fitted to its screen and centred there.
  if (AppInfo->WindowGeometry.isEmpty() ||
      !restoreGeometry(QByteArray::fromBase64(AppInfo->WindowGeometry.toLatin1())))
    FitIntoScreen();
}

void TMainForm::StoreGeometry() {
  AppInfo->WindowGeometry = QString::fromLatin1(saveGeometry().toBase64());
}

void TMainForm::ReadSettings() {
  edtSource->SetPath(AppInfo->SourcePath);
  edtTarget->SetPath(AppInfo->TargetPath);
  pcSetupSize->setCurrentIndex(AppInfo->SizeMode);
  rgAStyle->SetItemIndex(AppInfo->APaperSize);
  rgBStyle->SetItemIndex(AppInfo->BPaperSize);
  cbAutoCheckFit->setChecked(AppInfo->AutoCheckFit);
  // The radio groups start disabled; this enables the group of the stored mode unless the
  // automatic choice is on.
  UpdateSizeControls();
  ShowPagePlan();
}

void TMainForm::ConnectEvents() {
  connect(tmrMain, &QTimer::timeout, this, Handler(&TMainForm::tmrMainTimer));
  connect(btnSource, &QPushButton::clicked, this, Handler(&TMainForm::btnSourceClick));
  connect(btnTarget, &QPushButton::clicked, this, Handler(&TMainForm::btnTargetClick));
  connect(btnRefresh, &QPushButton::clicked, this, Handler(&TMainForm::Refresh));
  connect(btnSettings, &QPushButton::clicked, this, Handler(&TMainForm::btnSettingsClick));
  connect(btnStartDo, &QPushButton::clicked, this, Handler(&TMainForm::btnStartDoClick));
  connect(btnCancelRun, &QPushButton::clicked, this, Handler(&TMainForm::btnCancelRunClick));
  connect(FRunner, &TBatchRunner::Progress, this, Handler(&TMainForm::RunProgress));
  connect(FRunner, &TBatchRunner::Finished, this, Handler(&TMainForm::RunFinished));
  connect(FListing, &TSourceListing::Finished, this, Handler(&TMainForm::ListingFinished));
  // While a listing runs, the series line is refreshed four times a second with the count found so
  // far.
  FListingTick->setInterval(250);
  connect(FListingTick, &QTimer::timeout, this, Handler(&TMainForm::ShowSeriesLine));
  connect(pcSetupSize, &QTabWidget::currentChanged, this, Handler(&TMainForm::pcSetupSizeChange));
  connect(cbAutoCheckFit, &QCheckBox::clicked, this, Handler(&TMainForm::cbAutoCheckFitClick));
  connect(rgAStyle, &TRadioGroup::Clicked, this, Handler(&TMainForm::rgAStyleClick));
  connect(rgBStyle, &TRadioGroup::Clicked, this, Handler(&TMainForm::rgBStyleClick));
  // Each batch of arriving headers recounts the pages in the series line.
  connect(FFileList, &TFileListModel::HeadersArrived, this, Handler(&TMainForm::ShowSeriesLine));
  connect(lvFileList, &QWidget::customContextMenuRequested, this, Handler(&TMainForm::ShowFileMenu));
  connect(lvFileList, &QAbstractItemView::doubleClicked, this, Handler(&TMainForm::lvFileListDoubleClick));
  connect(lvFileList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          Handler(&TMainForm::lvFileListCurrentChanged));
}

void TMainForm::showEvent(QShowEvent *event) {
  TBaseForm::showEvent(event);
  // The window is placed only on its first show, when FitIntoScreen can know the frame's size.
  if (!FPlaced) {
    FPlaced = true;
    RestoreGeometry();
  }
  // The timer starts on every show; its first timeout stops it and refreshes the list, so the
  // window appears before the folder is searched.
  tmrMain->start();
}

void TMainForm::keyPressEvent(QKeyEvent *event) {
  // Enter and Esc do nothing here, as in any main window: the dialog base
  // would press a default button or close the window.
  switch (event->key()) {
  case Qt::Key_Escape:
  case Qt::Key_Enter:
  case Qt::Key_Return:
    event->ignore();
    break;
  default:
    TBaseForm::keyPressEvent(event);
  }
}

void TMainForm::closeEvent(QCloseEvent *event) {
  // During a run the user is asked; the window closes when the scans in hand are done.
  if (IsRunning() && !StopRunToClose()) {
    event->ignore();
    return;
  }
  StoreGeometry();
  TBaseForm::closeEvent(event);
}

bool TMainForm::StopRunToClose() {
  // Once the user has agreed, a later close, such as the one RunFinished makes, does not ask
  // again.
  if (!FCloseAfterRun &&
      !Confirm(this, QStringLiteral("转换还在进行。要在处理完正在转换的图像后停止，并关闭窗口吗？"),
               QStringLiteral("停止并关闭(&S)"), QStringLiteral("继续转换(&K)")))
    return false;
  FCloseAfterRun = true;
  if (!IsRunning())
    return true; // the run ended while the user was asked
  // The close is refused for now; RunFinished closes the window once the run has stopped.
  FRunner->Cancel();
  btnCancelRun->setEnabled(false);
  lblProgress->setText(QStringLiteral("正在停止……"));
  return false;
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event) {
  // During a run no drop is offered, since the folders must not change while the list is being
  // converted.
  if (!IsRunning() && !FolderIn(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event) {
  // Dropped on the output folder's row it sets that folder, anywhere else the source.
  const QPoint point = event->position().toPoint();
  const auto over = [&](const QWidget *widget) {
    // The drop point is mapped into each widget, so the output row counts both its field and its
    // button.
    return widget->rect().contains(widget->mapFrom(this, point));
  };
  const bool target = over(edtTarget) || over(btnTarget);
  if (TakeFolder(event->mimeData(), target))
    event->acceptProposedAction();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) &&
      (watched == edtSource || watched == edtTarget)) {
    Guarded(this, [&] {
      // Paste in a path field either sets a folder or shows a notice; the key event is consumed,
      // so it never reaches the field itself.
      if (!TakeFolder(QGuiApplication::clipboard()->mimeData(), watched == edtTarget))
        ShowNotice(this, QStringLiteral("剪贴板中没有已有文件夹的完整路径。"));
    });
    return true;
  }
  return TBaseForm::eventFilter(watched, event);
}

bool TMainForm::TakeFolder(const QMimeData *data, bool target) {
  const QString folder = FolderIn(data);
  // A folder is refused during a run, so the list the runner reads stays as it is.
  if (folder.isEmpty() || IsRunning())
    return false;
  if (target)
    SetTargetFolder(folder);
  else
    SetSourceFolder(folder);
  return true;
}

void TMainForm::UpdateSizeControls() {
  // Only the current mode's group follows the check box; the other tab's group keeps its state.
  if (AppInfo->SizeMode == smeAStyle)
    rgAStyle->setEnabled(!AppInfo->AutoCheckFit);
  else if (AppInfo->SizeMode == smeBStyle)
    rgBStyle->setEnabled(!AppInfo->AutoCheckFit);
}

void TMainForm::Refresh() {
  if (IsRunning())
    return; // the run reads the list; the next refresh comes after it
  // A listing still going is cancelled before a new one starts.
  FListing->Cancel();
  // When the source path is not a folder, no listing starts and the current rows stay.
  if (QFileInfo(AppInfo->SourcePath).isDir()) {
    // The rows of an earlier listing go at once: none of them may stand for
    // a folder no longer chosen.
    FFileList->SetRowCount(0);
    FBatchList->Clear();
    FListing->Start(AppInfo->SourcePath, AppInfo->TargetPath);
  }
  // The busy cursor and the ticking count appear only if a listing actually started.
  ShowListingState(IsListing());
}

void TMainForm::ListingFinished(const TBatchItemList &list) {
  FBatchList->Assign(&list);
  // Setting the row count restarts the header reads for the new list.
  FFileList->SetRowCount(FBatchList->Count());
  ShowListingState(false);
  // The preview shows the first scan until the user chooses another.
  lvFileList->setCurrentIndex(lvFileList->model()->index(0, 0));
  ShowPagePlan();
  // SourceListed is emitted only after the model has the rows.
  emit SourceListed();
}

void TMainForm::ShowListingState(bool listing) {
  if (listing) {
    FListingTick->start();
    lvFileList->viewport()->setCursor(Qt::BusyCursor);
  } else {
    FListingTick->stop();
    lvFileList->viewport()->unsetCursor();
  }
  ShowSeriesLine();
}

void TMainForm::ShowPagePlan() {
  // The settings are rebuilt from AppInfo on each call, so the page column and the preview follow
  // the controls.
  const TBatchSettings settings = TBatchSettings::From(*AppInfo);
  FFileList->SetPageSettings(settings);
  pnlPreview->SetSettings(settings);
  ShowSeriesLine();
}

void TMainForm::ShowSeriesLine() {
  const TPageCounts counts = FFileList->CountPages();
  // Counts are passed only when the list has rows; an empty list shows just the series and the
  // size choice.
  QString line = SeriesLine(FFileList->PageSettings(), FFileList->rowCount() > 0 ? &counts : nullptr);
  if (IsListing())
    line += QStringLiteral(" · 正在查找图像……已找到 %1 个").arg(FListing->FoundSoFar());
  // Said here too, so that a run that converts nothing is no surprise.
  if (AppInfo->UpdateOnly)
    line += QStringLiteral(" · 只转换新的或更改的文件");
  lblSeries->setText(line);
}

void TMainForm::tmrMainTimer() {
  // The timer is stopped first, so the refresh runs once per show.
  tmrMain->stop();
  Refresh();
}

QString TMainForm::ChooseFolder(const QString &path, TFolderRefusal refusal) {
  QString folder = path;
  // A cancelled dialog gives an empty string, which callers take as no change.
  if (!TVellSelectFolderDialog::Execute(folder, this, std::move(refusal)))
    return {};
  return folder;
}

QString TMainForm::TargetRefusal(const QString &folder) const {
  // With no source folder there is nothing to compare against, so any output folder is accepted.
  if (AppInfo->SourcePath.isEmpty())
    return {};
  // The source and this folder are checked as a run would check them.
  const TReason refusal = RunRefusal(TBatchSettings{AppInfo->SourcePath, folder, {}});
  return refusal.IsNone() ? QString() : ReasonText(refusal);
}

void TMainForm::SetSourceFolder(const QString &folder) {
  // Folders are kept with a trailing slash, so C:/Scans becomes C:/Scans/.
  AppInfo->SourcePath = TVellStr::IncludeTrailingChar(folder, u'/');
  edtSource->SetPath(AppInfo->SourcePath);
  // A new source folder is listed at once; a new output folder needs no listing.
  Refresh();
}

void TMainForm::SetTargetFolder(const QString &folder) {
  // Drops and pastes arrive here without the dialog's check, so the refusal is tested again.
  if (const QString refusal = TargetRefusal(folder); !refusal.isEmpty())
    return ShowNotice(this, refusal);
  AppInfo->TargetPath = TVellStr::IncludeTrailingChar(folder, u'/');
  edtTarget->SetPath(AppInfo->TargetPath);
}

void TMainForm::btnSourceClick() {
  if (const QString folder = ChooseFolder(AppInfo->SourcePath); !folder.isEmpty())
    SetSourceFolder(folder);
}

void TMainForm::btnTargetClick() {
  const QString folder =
      ChooseFolder(AppInfo->TargetPath, [this](const QString &chosen) { return TargetRefusal(chosen); });
  if (!folder.isEmpty())
    SetTargetFolder(folder);
}

void TMainForm::pcSetupSizeChange() {
  // The tab index is cast straight to the size mode, so the tabs' order must match the enum's.
  AppInfo->SizeMode = static_cast<TSizeModeEnum>(pcSetupSize->currentIndex());
  UpdateSizeControls();
  ShowPagePlan();
}

void TMainForm::cbAutoCheckFitClick() {
  AppInfo->AutoCheckFit = cbAutoCheckFit->isChecked();
  UpdateSizeControls();
  ShowPagePlan();
}

void TMainForm::rgAStyleClick(int index) {
  AppInfo->APaperSize = static_cast<TAPaperSizeEnum>(index);
  ShowPagePlan();
}

void TMainForm::rgBStyleClick(int index) {
  AppInfo->BPaperSize = static_cast<TBPaperSizeEnum>(index);
  ShowPagePlan();
}

int TMainForm::ItemRow(const QModelIndex &viewIndex) const {
  // View rows are mapped through the sort proxy to model rows, which are item indexes in
  // FBatchList.
  return FSortedList->mapToSource(viewIndex).row();
}

QString TMainForm::SourceFileOf(int row) const {
  const TBatchItem &item = FBatchList->Items(row);
  return item.FilePath + item.FileName;
}

QString TMainForm::TargetFileOf(int row) const {
  // After a run, the result's own target is used; before one, the output path is predicted from
  // the current settings.
  if (const TBatchResult *result = FFileList->ResultOf(row))
    return result->Target;
  const TBatchItem &item = FBatchList->Items(row);
  const QString folder = TargetFolderOf(item.FilePath, TBatchSettings::From(*AppInfo));
  // The path is empty when no output folder is set or the item has no target folder, which
  // disables the menu entry.
  return folder.isEmpty() || AppInfo->TargetPath.isEmpty() ? QString() : folder + item.FileName;
}

void TMainForm::OpenWithDesktop(const QString &path) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    ShowNotice(this, QStringLiteral("无法打开“%1”：没有找到打开它的程序。").arg(path));
}

void TMainForm::ShowFileMenu(const QPoint &position) {
  const QModelIndex index = lvFileList->indexAt(position);
  if (!index.isValid())
    return;
  const int row = ItemRow(index);
  const QString source = SourceFileOf(row);
  const QString target = TargetFileOf(row);
  QMenu menu(this);
  menu.addAction(QStringLiteral("打开扫描图像(&O)"), this, [this, source] { OpenWithDesktop(source); });
  QAction *output =
      menu.addAction(QStringLiteral("打开输出图像(&U)"), this, [this, target] { OpenWithDesktop(target); });
  // The entry is enabled only when the output file exists.
  output->setEnabled(!target.isEmpty() && QFileInfo(target).isFile());
  menu.addAction(QStringLiteral("打开所在文件夹(&F)"), this,
                 [this, source] { OpenWithDesktop(QFileInfo(source).absolutePath()); });
  // The menu blocks until it closes. The actions hold copies of the paths, not the row.
  menu.exec(lvFileList->viewport()->mapToGlobal(position));
}

void TMainForm::lvFileListCurrentChanged(const QModelIndex &current) {
  // An invalid current index, as when the list empties, clears the preview with an empty path.
  pnlPreview->ShowScan(current.isValid() ? SourceFileOf(ItemRow(current)) : QString());
}

void TMainForm::lvFileListDoubleClick(const QModelIndex &index) {
  if (index.isValid())
    OpenWithDesktop(SourceFileOf(ItemRow(index)));
}

void TMainForm::btnSettingsClick() {
  // The plan is redone only when the settings dialog was accepted.
  if (TSettingsForm::Execute(*AppInfo, this))
    ShowPagePlan();
}

void TMainForm::btnStartDoClick() {
  const TBatchSettings settings = TBatchSettings::From(*AppInfo);
  // The checks come in order, folders, then a listing still going, then an empty list, and each
  // stops with a notice.
  if (const TReason refusal = RunRefusal(settings); !refusal.IsNone())
    return ShowNotice(this, QStringLiteral("无法开始转换。\n") + ReasonText(refusal));
  if (IsListing())
    return ShowNotice(this, QStringLiteral("正在查找源目录中的图像，请在列表完成后再开始转换。"));
  if (FBatchList->Count() == 0)
    return ShowNotice(this, QStringLiteral("列表中没有要转换的图像。"));
  // The bar counts items, so Progress's finished count becomes its value directly.
  pbProgress->setRange(0, FBatchList->Count());
  pbProgress->setValue(0);
  lblProgress->setText(QStringLiteral("正在转换……"));
  ShowRunState(true);
  // The run's output folder is kept for the summary dialog.
  FRunTarget = settings.TargetPath;
  TBatchOptions options;
  // One job runs per hardware thread the system reports.
  options.Jobs = QThread::idealThreadCount();
  options.Update = AppInfo->UpdateOnly;
  // FBatchList is passed by reference. Refresh and TakeFolder refuse during a run and the left
  // column is disabled, so the list stays unchanged until Finished.
  FRunner->Start(*FBatchList, settings, options);
}

void TMainForm::btnCancelRunClick() {
  FRunner->Cancel();
  // Disabling the button also makes RunProgress stop overwriting the cancelling text.
  btnCancelRun->setEnabled(false);
  lblProgress->setText(QStringLiteral("正在取消……"));
}

void TMainForm::ShowRunState(bool running) {
  // The whole left column is disabled during a run, so folders and settings cannot change under
  // it.
  pnlLeft->setEnabled(!running);
  pnlProgress->setVisible(running);
  // Every run starts with the cancel button enabled again.
  btnCancelRun->setEnabled(running);
}

void TMainForm::RunProgress(int finished, int count, const QString &source) {
  if (!btnCancelRun->isEnabled())
    return; // cancelling: keep saying so
  pbProgress->setValue(finished);
  lblProgress->setText(
      QStringLiteral("%1 / %2  %3").arg(finished).arg(count).arg(QFileInfo(source).fileName()));
}

void TMainForm::RunFinished(const TBatchRunEnd &end) {
  ShowRunState(false);
  // The outcome goes into the list first, so the list has it even when the window closes or an
  // error box follows.
  FFileList->SetOutcome(end.Outcome);
  // The user already agreed to close, so no summary or error is shown.
  if (FCloseAfterRun)
    return void(close());
  if (!end.Error.IsNone()) {
    // A refusal comes before any item; anything else stopped the run on its way.
    const QString lead = end.Error.Kind == TReasonKind::UnexpectedError ? QStringLiteral("转换中断。\n")
                                                                        : QStringLiteral("无法开始转换。\n");
    return ShowErrorMessage(this, lead + ReasonText(end.Error));
  }
  ShowSummary(end);
}

void TMainForm::ShowSummary(const TBatchRunEnd &end) {
  // Modal: the main window waits until the summary is closed.
  TRunSummaryForm(end, FRunTarget, this).exec();
}
