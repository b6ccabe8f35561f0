// The rows of the main window's file list, supplied on demand: a row's image
// header is read the first time a column needs it and kept until the row
// count is set again. Beside the file's own data a row tells the page the run
// would make of the scan with the settings of now and, after a run, what the
// run did with it.
#pragma once

#include "app/BatchRun.h"
#include "app/PTClasses.h"

#include <QAbstractTableModel>
#include <QHash>

// The date and time in the default locale's way (for Chinese "2026-12-10
// 16:33:42"); the date alone at midnight.
QString FormatModifyTime(TDateTime time);
// What a run did with an item, in Chinese ("已放到新页面" ...).
QString ActionText(TBatchAction action);

// The texts of the series line: the series, the size choice and, once the
// list is known, how many scans get a new page.
struct TPageCounts {
  int Paged = 0;
  int Unreadable = 0;
};
QString SeriesLine(const TPageSettings &settings, const TPageCounts *counts);

class TFileListModel : public QAbstractTableModel {
public:
  enum TColumn {
    colFileName,
    colFileSize,
    colImageSize,
    colPage,
    colOutcome,
    colModifyTime,
    colFilePath,
    ColumnCount
  };
  // The role the sorted view compares by: numbers for the numeric columns.
  static constexpr int SortRole = Qt::UserRole;

  explicit TFileListModel(const TBatchItemList &list, QObject *parent = nullptr);
  // Shows count rows, filled from the list's items as they are needed; the
  // outcomes of an earlier run are dropped.
  void SetRowCount(int count);
  // The page column follows these settings.
  void SetPageSettings(const TPageSettings &settings);
  const TPageSettings &PageSettings() const { return FPage; }
  // Shows what a run did with each item it finished.
  void SetOutcome(const TBatchOutcome &outcome);
  // The outcome of the last run for row, or null.
  const TBatchResult *ResultOf(int row) const;
  // The pages the run would make; reads every header not read yet.
  TPageCounts CountPages() const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  struct THeaderRead {
    GpStatus Status = GenericError;
    ImageHeader Header;
  };
  const THeaderRead &HeaderOf(int row) const;
  // Why the row's header could not be read, in Chinese.
  QString UnreadableText(int row) const;
  QString DisplayText(int row, int column) const;
  QString PageText(int row) const;
  QString ToolTip(int row, int column) const;
  QVariant SortKey(int row, int column) const;

  const TBatchItemList &FList;
  int FRowCount = 0;
  TPageSettings FPage;
  mutable QHash<int, THeaderRead> FHeaders;
  QHash<int, TBatchResult> FResults;
};
