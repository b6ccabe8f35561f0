// A tree of the file system's folders: it reports a change of selection,
// gives the selected folder's path and selects the folder of a path.
#pragma once

#include "ui/VellControls.h"

class QFileSystemModel;

class TShellTreeView : public QTreeView, public TControl {
  Q_OBJECT
  VELL_CLASS(TShellTreeView, TControl)
public:
  TShellTreeView(QWidget *parent, TComponent *owner, const QString &name);

  // The selected folder's path, without a final "/" except for the root;
  // empty when nothing is selected.
  QString SelectedPath() const;
  // Selects the folder of path and shows it; false when there is no such folder.
  bool SelectPath(const QString &path);
  // Opens the tree down to the folder of path and shows it, selecting nothing.
  void RevealPath(const QString &path);

signals:
  void SelectionChanged();

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  QModelIndex FolderIndex(const QString &path) const;
  void ExpandTo(const QModelIndex &index);
  // The row kept in view: the selected one, else the one revealed.
  QModelIndex InView() const;

  QFileSystemModel *FModel;
  QPersistentModelIndex FRevealed;
  // Scrolls to the selection once the rows in hand are laid out.
  void ShowSelectionLater();
  bool FKeepSelectionInView = false;
};
