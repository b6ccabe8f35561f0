/*
 * A folder tree over a QFileSystemModel that lists only folders and drives, in a single column
 * with no header. SelectPath and RevealPath open every ancestor of the target row and set
 * FKeepSelectionInView. While that flag holds, each row insertion or layout change from the
 * background loading schedules a scroll that centres the kept row. Any mouse press, key press or
 * wheel turn clears the flag, so the user's own scrolling is never overridden.
 */
#include "ui/VellShellTree.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTimer>

VELL_IMPLEMENT_CLASS(TShellTreeView, TControl)

TShellTreeView::TShellTreeView(QWidget *parent, TComponent *owner, const QString &name)
    : QTreeView(parent), TControl(this, owner, name), FModel(new QFileSystemModel(this)) {
  // "." and ".." are left out, so a folder's children are just its subfolders.
  FModel->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  FModel->setReadOnly(true);
  FModel->setRootPath(QDir::rootPath());
  setModel(FModel);
  // Column 0 holds the name; the model's other columns (size, type, date) are hidden.
  for (int column = 1; column < FModel->columnCount(); ++column)
    hideColumn(column);
  header()->hide();
  setFrameShadow(QFrame::Sunken);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &TShellTreeView::SelectionChanged);
  // Folders load in the background: keep a selected folder in view while the
  // rows above it arrive, until the user takes over.
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TShellTreeView::ShowSelectionLater);
  connect(FModel, &QAbstractItemModel::layoutChanged, this, &TShellTreeView::ShowSelectionLater);
}

QString TShellTreeView::SelectedPath() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? FModel->filePath(current) : QString();
}

QModelIndex TShellTreeView::FolderIndex(const QString &path) const {
  // The path is made absolute and cleaned to match the model's form, e.g. "a/../b/" becomes the
  // working folder plus "/b".
  const QModelIndex index = FModel->index(QDir::cleanPath(QDir(path).absolutePath()));
  // A path naming a file, or nothing at all, gives an invalid index.
  return index.isValid() && FModel->isDir(index) ? index : QModelIndex();
}

void TShellTreeView::ExpandTo(const QModelIndex &index) {
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
    expand(parent);
}

bool TShellTreeView::SelectPath(const QString &path) {
  const QModelIndex index = FolderIndex(path);
  if (!index.isValid())
    return false;
  ExpandTo(index);
  setCurrentIndex(index);
  FKeepSelectionInView = true;
  ShowSelectionLater();
  return true;
}

void TShellTreeView::RevealPath(const QString &path) {
  const QModelIndex index = FolderIndex(path);
  if (!index.isValid())
    return;
  ExpandTo(index);
  expand(index);
  // Held as a persistent index so it follows the row while loading inserts rows around it.
  FRevealed = index;
  FKeepSelectionInView = true;
  ShowSelectionLater();
}

QModelIndex TShellTreeView::InView() const {
  return currentIndex().isValid() ? currentIndex() : QModelIndex(FRevealed);
}

void TShellTreeView::ShowSelectionLater() {
  if (FKeepSelectionInView)
    QTimer::singleShot(0, this, [this] {
      if (FKeepSelectionInView)
        scrollTo(InView(), QAbstractItemView::PositionAtCenter);
    });
}

void TShellTreeView::mousePressEvent(QMouseEvent *event) {
  FKeepSelectionInView = false;
  QTreeView::mousePressEvent(event);
}

void TShellTreeView::keyPressEvent(QKeyEvent *event) {
  FKeepSelectionInView = false;
  QTreeView::keyPressEvent(event);
}

void TShellTreeView::wheelEvent(QWheelEvent *event) {
  FKeepSelectionInView = false;
  QTreeView::wheelEvent(event);
}
