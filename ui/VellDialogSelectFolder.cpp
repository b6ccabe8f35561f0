/*
 * Implements the folder picker. A shell tree tab and a history tab both feed an edit box. The OK
 * and new-folder buttons validate the edit box's text, creating a missing folder one level deep.
 * The history list is read from its file when the dialog is built and written back when it is
 * destroyed, so deletions persist even when the dialog is cancelled. That file lives in the
 * settings folder, or in a folder set by SetHistoryFolder.
 */
#include "ui/VellDialogSelectFolder.h"

#include "app/Reasons.h"
#include "app/SettingsFolder.h"

#include "Common/VellTextFile.h"
#include "Common/VellUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace {

// A function-local static, so the override exists before its first use; empty means the settings
// folder is used.
QString &HistoryFolderOverride() {
  static QString folder;
  return folder;
}

// Why a folder could not be created, from the system's error number, in
// Chinese: in the words of the dialog where they say more than the system's.
QString CreateFolderFailure(const QString &path, int error) {
  // The parent is worked out from the cleaned path only to word the message.
  const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
  switch (error) {
  case ENOENT:
    // A file system such as /proc says so of a parent that exists.
    return QFileInfo(parent).isDir() ? QStringLiteral("上一级文件夹“%1”不允许新建文件夹。").arg(parent)
                                     : QStringLiteral("上一级文件夹不存在。");
  case EEXIST:
    return QStringLiteral("已有同名的文件。");
  case EACCES:
  case EPERM:
    return QStringLiteral("没有在上一级文件夹中创建文件夹的权限。");
  default:
    return SystemErrorText(error, TLanguage::Chinese) + QStringLiteral("。");
  }
}

// Creates one folder level; why not in Chinese when that fails.
QString CreateFolder(const QString &path) {
  // Only the last level is made, so a missing parent gives ENOENT; the mode is reduced by the
  // process umask as mkdir does.
  if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
    return {};
  return CreateFolderFailure(path, errno);
}

} // namespace

QString HistoryFilePath() {
  const QString folder = HistoryFolderOverride();
  // The override gets a trailing slash if it lacks one; SettingsFolder's result is used as it
  // comes, with the file name appended.
  return (folder.isEmpty() ? SettingsFolder() : TVellStr::IncludeTrailingChar(folder, u'/')) +
         QStringLiteral("HistoryPath.xml");
}

void SetHistoryFolder(const QString &folder) {
  HistoryFolderOverride() = folder;
}

VELL_IMPLEMENT_CLASS(TVellSelectFolderDialog, TDialogOkBaseForm)

TVellSelectFolderDialog::TVellSelectFolderDialog(QWidget *parent)
    : TDialogOkBaseForm(QStringLiteral("VellSelectFolderDialog"), parent),
      pcSelectFolder(new TPageControl(pnlBackClient, this, QStringLiteral("pcSelectFolder"))),
      tsFolder(new TTabSheet(pcSelectFolder, this, QStringLiteral("tsFolder"), QStringLiteral("文件夹"))),
      tsHistory(new TTabSheet(pcSelectFolder, this, QStringLiteral("tsHistory"), QStringLiteral("历史"))),
      stFolder(new TShellTreeView(tsFolder, this, QStringLiteral("stFolder"))),
      lbHistory(new TListBox(tsHistory, this, QStringLiteral("lbHistory"))),
      bbDeleteHistory(new TButton(pcSelectFolder, this, QStringLiteral("bbDeleteHistory"), QString())),
      pnlBottom(new TPanel(pnlBackClient, this, QStringLiteral("pnlBottom"))),
      edtCurrentSelect(new TEdit(pnlBottom, this, QStringLiteral("edtCurrentSelect"))),
      btnCreateFolder(new TButton(pnlBottom, this, QStringLiteral("btnCreateFolder"),
                                  QStringLiteral("新建文件夹（&M）"))) {
  SetCaption(QStringLiteral("选择一个文件夹"));
  SetClientSize(504, 449);

  auto *client = new QVBoxLayout(pnlBackClient);
  client->setContentsMargins(pnlBackClient->contentsMargins());
  pnlBackClient->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);
  client->addWidget(pcSelectFolder, 1);
  client->addWidget(pnlBottom);
  pnlBottom->setFixedHeight(Scaled(26));
  edtCurrentSelect->setGeometry(Scaled(QRect(3, 2, 377, 20)));
  btnCreateFolder->setGeometry(Scaled(QRect(386, 1, 99, 23)));

  FillWith(tsFolder, stFolder);
  FillWith(tsHistory, lbHistory);
  pcSelectFolder->setCurrentWidget(tsFolder);
  bbDeleteHistory->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  bbDeleteHistory->setFixedWidth(Scaled(25));
  bbDeleteHistory->SetHint(QStringLiteral("删除选中的历史记录"));
  pcSelectFolder->setCornerWidget(bbDeleteHistory, Qt::TopRightCorner);
  bbDeleteHistory->hide();

  // OK no longer closes the dialog directly; btnOkClick validates first and calls accept itself.
  disconnect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnOk, &QPushButton::clicked, this, Handler(&TVellSelectFolderDialog::btnOkClick));
  connect(stFolder, &TShellTreeView::SelectionChanged, this,
          Handler(&TVellSelectFolderDialog::stFolderChange));
  connect(lbHistory, &QListWidget::itemSelectionChanged, this,
          Handler(&TVellSelectFolderDialog::lbHistoryClick));
  connect(pcSelectFolder, &QTabWidget::currentChanged, this,
          Handler(&TVellSelectFolderDialog::pcSelectFolderChange));
  connect(bbDeleteHistory, &QPushButton::clicked, this,
          Handler(&TVellSelectFolderDialog::bbDeleteHistoryClick));
  connect(btnCreateFolder, &QPushButton::clicked, this,
          Handler(&TVellSelectFolderDialog::btnCreateFolderClick));
  connect(edtCurrentSelect, &QLineEdit::textEdited, this,
          Handler(&TVellSelectFolderDialog::edtCurrentSelectChange));

  Guarded(this, [this] { LoadHistory(); });
}

TVellSelectFolderDialog::~TVellSelectFolderDialog() {
  Guarded(this, [this] { SaveHistory(); });
}

bool TVellSelectFolderDialog::Execute(QString &folder, QWidget *owner, TFolderRefusal refusal) {
  // The unique_ptr makes the destructor, and with it SaveHistory, run on every return path.
  const auto dialog = std::make_unique<TVellSelectFolderDialog>(owner);
  dialog->FRefusal = std::move(refusal);
  // FRefusal is set before Prepare and exec, so ValidateSelection sees it from the first click.
  dialog->Prepare(folder);
  if (dialog->exec() != QDialog::Accepted)
    return false;
  folder = dialog->edtCurrentSelect->text();
  return true;
}

void TVellSelectFolderDialog::Prepare(const QString &initialFolder) {
  // Walks backwards so that taking an item does not shift the rows still to be checked; entries
  // that are no longer folders are dropped.
  for (int row = lbHistory->count() - 1; row >= 0; --row)
    if (!QFileInfo(lbHistory->item(row)->text()).isDir())
      delete lbHistory->takeItem(row);
  // The given folder comes first, then the top history row; with neither, start stays empty.
  const QString start = !initialFolder.isEmpty() ? initialFolder
                        : lbHistory->count() > 0 ? lbHistory->item(0)->text()
                                                 : QString();
  // Without a folder to start on, the tree opens on the home folder, chosen or not.
  if (start.isEmpty() || !stFolder->SelectPath(start))
    stFolder->RevealPath(QDir::homePath());
  bbDeleteHistory->setEnabled(lbHistory->count() > 0);
}

QStringList TVellSelectFolderDialog::History() const {
  QStringList entries;
  for (int row = 0; row < lbHistory->count(); ++row)
    entries.append(lbHistory->item(row)->text());
  return entries;
}

bool TVellSelectFolderDialog::Refuse(const QString &text) {
  ShowNotice(this, text);
  edtCurrentSelect->setFocus();
  return false;
}

bool TVellSelectFolderDialog::ValidateSelection() {
  const QString folder = edtCurrentSelect->text();
  if (folder.isEmpty())
    return Refuse(QStringLiteral("请输入或选择文件夹！"));
  // The caller's refusal is asked before existence is checked, so it can reject even folders that
  // exist.
  if (FRefusal)
    if (const QString refusal = FRefusal(folder); !refusal.isEmpty())
      return Refuse(refusal);
  if (QFileInfo(folder).isDir())
    return true;
  // A relative path is refused rather than created against the working folder.
  if (QDir::isRelativePath(folder))
    return Refuse(QStringLiteral("“%1”不是完整的文件夹路径。").arg(folder));
  // Reached only for an absolute path that is not an existing folder; only one missing level can
  // be created.
  const QString reason = CreateFolder(folder);
  if (!reason.isEmpty())
    return Refuse(QStringLiteral("无法创建文件夹“%1”：%2").arg(folder, reason));
  return true;
}

void TVellSelectFolderDialog::LoadHistory() {
  const QString file = HistoryFilePath();
  if (!QFileInfo::exists(file))
    return;
  // The list is cleared only after the file is read, and lines are appended in file order, so row
  // 0 is the first line.
  const QStringList entries = TVellTextFile::ReadLines(file);
  lbHistory->clear();
  for (const QString &entry : entries)
    InsertHistoryRow(lbHistory->count(), entry);
}

void TVellSelectFolderDialog::InsertHistoryRow(int row, const QString &folder) {
  auto *item = new QListWidgetItem(folder);
  // 12-pixel rows, or the font's line where that is taller.
  item->setSizeHint(QSize(0, std::max(Scaled(12), lbHistory->fontMetrics().height())));
  lbHistory->insertItem(row, item);
}

void TVellSelectFolderDialog::SaveHistory() const {
  const QString file = HistoryFilePath();
  QDir().mkpath(QFileInfo(file).path()); // the settings folder may not exist yet
  TVellTextFile::WriteUtf16Lines(file, History());
}

void TVellSelectFolderDialog::SelectHistoryRow(int row) {
  // The blocker stops itemSelectionChanged, so lbHistoryClick does not copy the row into the edit
  // box.
  const QSignalBlocker quiet(lbHistory);
  lbHistory->setCurrentRow(row);
}

void TVellSelectFolderDialog::stFolderChange() {
  edtCurrentSelect->setText(stFolder->SelectedPath());
}

void TVellSelectFolderDialog::edtCurrentSelectChange() {
  // The tree follows the typing to the deepest folder of the path that exists;
  // the typed text stays as it is.
  const QString typed = edtCurrentSelect->text();
  if (QDir::isRelativePath(typed))
    return;
  QString folder = QDir::cleanPath(typed);
  // Climbs to the nearest existing ancestor: typing /home/u/new/sub where only /home/u exists
  // selects /home/u; the root ends the climb.
  while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
    folder = QFileInfo(folder).absolutePath();
  // Blocked so stFolderChange does not replace the text being typed with the tree's path.
  const QSignalBlocker quiet(stFolder);
  stFolder->SelectPath(folder);
}

void TVellSelectFolderDialog::lbHistoryClick() {
  // Only a current row that is also selected counts; the current item can remain after the
  // selection is cleared.
  if (const QListWidgetItem *row = lbHistory->currentItem(); row && row->isSelected())
    edtCurrentSelect->setText(row->text());
}

void TVellSelectFolderDialog::pcSelectFolderChange() {
  bbDeleteHistory->setVisible(pcSelectFolder->currentWidget() == tsHistory);
}

void TVellSelectFolderDialog::bbDeleteHistoryClick() {
  const int row = lbHistory->currentRow();
  // Nothing happens unless the current row is also selected, which it is not after the clear
  // below.
  if (row < 0 || !lbHistory->item(row)->isSelected())
    return;
  {
    const QSignalBlocker quiet(lbHistory);
    delete lbHistory->takeItem(row);
    // Clearing the selection leaves no row chosen, so the next delete needs a new click.
    lbHistory->clearSelection();
  }
  // Counted after the deletion, so removing the final row disables the button.
  if (lbHistory->count() == 0)
    bbDeleteHistory->setEnabled(false);
}

void TVellSelectFolderDialog::btnCreateFolderClick() {
  // Validation creates the folder when it is missing, and then the tree is moved onto it.
  if (ValidateSelection())
    stFolder->SelectPath(edtCurrentSelect->text());
}

void TVellSelectFolderDialog::btnOkClick() {
  if (!ValidateSelection())
    return;
  const QString folder = edtCurrentSelect->text();
  // A folder not already listed goes on top; one already listed keeps its place.
  if (TVellStr::IndexOfText(folder, History(), false) < 0)
    InsertHistoryRow(0, folder);
  // Row 0 is made current without firing lbHistoryClick.
  if (lbHistory->count() > 0)
    SelectHistoryRow(0);
  accept();
}
