// The rows of the main window's file list, supplied on demand. The rows'
// image headers are read off the user-interface thread, in list order, when
// the row count is set, and kept until it is set again; a row shows them as
// they arrive. Beside the file's own data a row tells the page the run
// would make of the scan with the settings of now and, after a run, what the
// run did with it.
#pragma once

#include "app/BatchRun.h"
#include "app/PTClasses.h"
#include "ui/ImageHeader.h"

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QHash>
#include <QThreadPool>
#include <QVector>

// The date and time in the default locale's way (for Chinese "2026-12-10
// 16:33:42"); the date alone at midnight.
QString FormatModifyTime(TDateTime time);
// What a run did with an item, in Chinese ("已放到新页面" ...).
QString ActionText(TBatchAction action);

// A planned page in words: the page, its pixels and resolution and the
// scan's size and scale on it, or that the scan is written as it is.
QString PagePlanText(const TBatchPage &page);

// The texts of the series line: the series, the size choice and, once the
// list is known, how many scans get a new page.
struct TPageCounts {
  int Paged = 0;
  int Unreadable = 0;
  int Unknown = 0; // headers not read yet
};
QString SeriesLine(const TPageSettings &settings, const TPageCounts *counts);

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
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
  // Waits for the header reads still going.
  ~TFileListModel() override;
  // Shows count rows, filled from the list's items as they are needed, and
  // starts reading their headers; the outcomes of an earlier run are dropped.
  void SetRowCount(int count);
  // The page column follows these settings (their page rules and resolution policy).
  void SetPageSettings(const TBatchSettings &settings);
  const TPageSettings &PageSettings() const { return FSettings.Page; }
  // The header of row as read, or null while it is being read.
  const TScanHeader *HeaderOf(int row) const;
  // True once the header of every row has been read.
  bool HeadersRead() const { return FHeadersRead == FRowCount; }
  // Shows what a run did with each item it finished.
  void SetOutcome(const TBatchOutcome &outcome);
  // The outcome of the last run for row, or null.
  const TBatchResult *ResultOf(int row) const;
  // The pages the run would make, once every header is read; until then
  // only how many are not read yet.
  TPageCounts CountPages() const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
  // The headers of some rows have been read.
  void HeadersArrived();

private:
  void StartHeaderReads();
  void TakeHeaders(int begin, int end);
  // The page the run would make of a scan with this header.
  TBatchPage PlanOf(const TScanHeader &read) const;
  QString DisplayText(int row, int column) const;
  QString PageText(int row) const;
  QString ToolTip(int row, int column) const;
  QVariant SortKey(int row, int column) const;

  const TBatchItemList &FList;
  int FRowCount = 0;
  TBatchSettings FSettings;
  QVector<TScanHeader> FHeaders; // by row; the first FHeadersRead are read
  int FHeadersRead = 0;
  QThreadPool FReadThread; // of its own: a run or a preview never holds the reads up
  QFutureWatcher<TScanHeader> FHeaderReads;
  QHash<int, TBatchResult> FResults;
};
