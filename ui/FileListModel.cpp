/*
 * Supplies the file list's cells from the batch list and from image headers read on a
 * single-thread pool. SetRowCount resets the model and starts the reads, and TakeHeaders moves
 * each finished header into FHeaders in row order. A row's size and page cells change from … to
 * real values as its header arrives. The page column is planned from FSettings each time a cell is
 * asked for, so SetPageSettings only has to repaint that column. SetOutcome fills the result
 * column from a run's results, keyed by item index. The free functions format times, actions, page
 * plans and the series line for the model and the window.
 */
#include "ui/FileListModel.h"

#include "ui/BaseFrm.h"
#include "ui/ImageHeader.h"

#include <QDateTime>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// Chinese dates are written as the national standard has them, in numbers from
// the year down; other locales give their short date and long time.
QString DateFormat(const QLocale &locale) {
  return locale.language() == QLocale::Chinese ? QStringLiteral("yyyy-MM-dd")
                                               : locale.dateFormat(QLocale::ShortFormat);
}

QString TimeFormat(const QLocale &locale) {
  if (locale.language() == QLocale::Chinese)
    return QStringLiteral("HH:mm:ss");
  // The long time format without the time zone the locale may append.
  return locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
}

QString SourceFile(const TBatchItem &item) {
  return item.FilePath + item.FileName;
}

} // namespace

QString FormatModifyTime(TDateTime time) {
  // The whole part of the value counts days from 1899-12-30 and the fraction is the part of the
  // day: 1.5 gives 1899-12-31 at 12:00:00.
  static const QDate epoch(1899, 12, 30);
  const double days = std::floor(time);
  const QDate date = epoch.addDays(static_cast<qint64>(days));
  // The fraction is rounded to milliseconds. A value exactly at a day's start gives 00:00, which
  // the check below shows as the date alone.
  const QTime clock = QTime(0, 0).addMSecs(static_cast<int>(std::lround((time - days) * 86400000.0)));
  const QLocale locale;
  const QString dateText = locale.toString(date, DateFormat(locale));
  if (clock == QTime(0, 0))
    return dateText;
  return dateText + u' ' + locale.toString(clock, TimeFormat(locale));
}

QString ActionText(TBatchAction action) {
  switch (action) {
  case TBatchAction::Paged:
    return QStringLiteral("已放到新页面");
  case TBatchAction::Unchanged:
    return QStringLiteral("已原样写出");
  case TBatchAction::Current:
    return QStringLiteral("输出已是最新");
  case TBatchAction::Skipped:
    return QStringLiteral("已跳过");
  case TBatchAction::Failed:
    // Failed falls out of the switch to 失败, as does any value none of the cases name.
    break;
  }
  return QStringLiteral("失败");
}

QString PagePlanText(const TBatchPage &page) {
  if (page.Action != TBatchAction::Paged)
    return QStringLiteral("已是 %1 纸张的大小，原样写出").arg(page.PageName);
  // Scale is a fraction shown without decimals: 0.5 shows as 50%.
  return QStringLiteral("%1 页面 %2 × %3 像素，%4 dpi；图像缩放为 %5 × %6 像素（%7%）")
      .arg(page.PageName)
      .arg(page.PagePx.width())
      .arg(page.PagePx.height())
      .arg(double(page.Dpi))
      .arg(page.Draw.width())
      .arg(page.Draw.height())
      .arg(QString::number(page.Scale * 100, 'f', 0));
}

QString SeriesLine(const TPageSettings &settings, const TPageCounts *counts) {
  const TPaperSeries series = SeriesOf(settings);
  // For example "A 系列 · 固定 A4 · 3 个需要加页面". Null counts leave only the series and the size choice,
  // and any unread header replaces the counts with the reading notice.
  QString line = QStringLiteral("%1 系列 · ").arg(series.Letter);
  line += settings.AutoCheckFit ? QStringLiteral("自动选择尺寸")
                                : QStringLiteral("固定 %1%2").arg(series.Letter).arg(series.FixedIndex);
  if (counts && counts->Unknown > 0)
    line += QStringLiteral(" · 正在读取图像信息……");
  else if (counts) {
    line += QStringLiteral(" · %1 个需要加页面").arg(counts->Paged);
    if (counts->Unreadable > 0)
      line += QStringLiteral(" · %1 个无法读取").arg(counts->Unreadable);
  }
  return line;
}

TFileListModel::TFileListModel(const TBatchItemList &list, QObject *parent)
    : QAbstractTableModel(parent), FList(list) {
  // A single thread makes the reads run one after another, so results come in row order and
  // TakeHeaders can take them as a prefix.
  FReadThread.setMaxThreadCount(1);
  connect(&FHeaderReads, &QFutureWatcher<TScanHeader>::resultsReadyAt, this, &TFileListModel::TakeHeaders);
}

TFileListModel::~TFileListModel() {
  // Cancel, then wait: the read thread must not still be adding results when the watcher is
  // destroyed.
  FHeaderReads.cancel();
  FHeaderReads.waitForFinished();
}

void TFileListModel::SetRowCount(int count) {
  beginResetModel();
  // Clamped to the list, so a count larger than the list shows every item and no more.
  FRowCount = std::min(count, FList.Count());
  FResults.clear();
  // Done inside the reset, so views see the new row count together with the emptied headers.
  StartHeaderReads();
  endResetModel();
}

void TFileListModel::StartHeaderReads() {
  // Cancelling stops the old loop after the file it is reading; setFuture below then makes the
  // watcher follow the new reads.
  FHeaderReads.cancel();
  FHeaders.clear();
  FHeadersRead = 0;
  QStringList files;
  // The paths are gathered here and captured by value, so the read thread works on its own copy
  // and never touches FList.
  for (int row = 0; row < FRowCount; ++row)
    files.append(SourceFile(FList.Items(row)));
  FHeaders.resize(files.size());
  // The results arrive in list order, numbered as the rows; a read that is
  // cancelled by a new listing stops after the header in hand.
  FHeaderReads.setFuture(QtConcurrent::run(&FReadThread, [files](QPromise<TScanHeader> &promise) {
    for (const QString &file : files) {
      if (promise.isCanceled())
        return;
      promise.addResult(ReadScanHeader(file));
    }
  }));
}

void TFileListModel::TakeHeaders(int, int end) {
  // Rows are taken in order, and only results the current reads have: a late
  // report of reads that a new listing cancelled must not wait for results
  // that are not there yet.
  const int first = FHeadersRead;
  end = std::min<int>(end, FHeaders.size());
  // For example, with results 0 to 4 ready, FHeadersRead at 2 and end at 5, rows 2, 3 and 4 are
  // taken and a single dataChanged covers them.
  while (FHeadersRead < end && FHeaderReads.future().isResultReadyAt(FHeadersRead)) {
    FHeaders[FHeadersRead] = FHeaderReads.resultAt(FHeadersRead);
    ++FHeadersRead;
  }
  // When nothing new was taken, no signal is sent, so views and the series line are not redrawn
  // for nothing.
  if (FHeadersRead == first)
    return;
  emit dataChanged(index(first, 0), index(FHeadersRead - 1, ColumnCount - 1));
  emit HeadersArrived();
}

const TScanHeader *TFileListModel::HeaderOf(int row) const {
  // A row at or past FHeadersRead counts as still being read, even if its result already sits in
  // the future.
  return row >= 0 && row < FHeadersRead ? &FHeaders[row] : nullptr;
}

TBatchPage TFileListModel::PlanOf(const TScanHeader &read) const {
  // The page is planned anew on each call, so a change of settings needs no stored state besides
  // FSettings.
  return PlanPage(read.Header, FSettings.Page, nullptr, FSettings.Resolution);
}

void TFileListModel::SetPageSettings(const TBatchSettings &settings) {
  FSettings = settings;
  if (FRowCount > 0)
    emit dataChanged(index(0, colPage), index(FRowCount - 1, colPage));
}

void TFileListModel::SetOutcome(const TBatchOutcome &outcome) {
  FResults.clear();
  for (const TBatchResult &result : outcome.Results)
    FResults.insert(result.Index, result);
  if (FRowCount > 0)
    emit dataChanged(index(0, colOutcome), index(FRowCount - 1, colOutcome));
}

const TBatchResult *TFileListModel::ResultOf(int row) const {
  const auto result = FResults.constFind(row);
  return result == FResults.cend() ? nullptr : &*result;
}

TPageCounts TFileListModel::CountPages() const {
  TPageCounts counts;
  // Unknown counts the rows whose headers have not been taken yet; while any remain, Paged and
  // Unreadable stay zero.
  counts.Unknown = FRowCount - FHeadersRead;
  if (counts.Unknown > 0)
    return counts; // counted once, when all are known
  for (int row = 0; row < FHeadersRead; ++row) {
    const TScanHeader &read = FHeaders[row];
    // A readable header counts as Paged only when its planned page is a new one; scans written as
    // they are count in neither.
    if (!read.IsRead())
      ++counts.Unreadable;
    else if (PlanOf(read).Action == TBatchAction::Paged)
      ++counts.Paged;
  }
  return counts;
}

int TFileListModel::rowCount(const QModelIndex &parent) const {
  // A flat table: only the invalid root parent has rows.
  return parent.isValid() ? 0 : FRowCount;
}

int TFileListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFileListModel::data(const QModelIndex &index, int role) const {
  // Rows past FRowCount, which a view may still ask for during a reset, get no data.
  if (!index.isValid() || index.row() >= FRowCount)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    return DisplayText(index.row(), index.column());
  case Qt::ToolTipRole: {
    const QString tip = ToolTip(index.row(), index.column());
    // An empty tip becomes an empty variant, so the view shows no tooltip at all.
    return tip.isEmpty() ? QVariant() : QVariant(tip);
  }
  case SortRole:
    return SortKey(index.row(), index.column());
  default:
    return {};
  }
}

QString TFileListModel::DisplayText(int row, int column) const {
  const TBatchItem &item = FList.Items(row);
  switch (column) {
  case colFileName:
    return item.FileName;
  case colFileSize:
    return QString::number(item.FileSize);
  case colImageSize: {
    const TScanHeader *read = HeaderOf(row);
    if (!read)
      return QStringLiteral("…");
    if (!read->IsRead())
      return {};
    QString text = QStringLiteral("%1 × %2").arg(read->Header.Width).arg(read->Header.Height);
    // The page count is added only for files with more than one page, for example 2480 × 3508（3
    // 页）.
    if (const quint32 pages = DocumentPageCount(read->Header); pages > 1)
      text += QStringLiteral("（%1 页）").arg(pages);
    return text;
  }
  case colPage:
    return PageText(row);
  case colOutcome: {
    const TBatchResult *result = ResultOf(row);
    return result ? ActionText(result->Action) : QString();
  }
  case colModifyTime:
    return FormatModifyTime(item.ModifyTime);
  case colFilePath:
    return item.FilePath;
  default:
    return {};
  }
}

QString TFileListModel::PageText(int row) const {
  const TScanHeader *read = HeaderOf(row);
  if (!read)
    return QStringLiteral("…");
  if (!read->IsRead())
    return QStringLiteral("无法读取");
  const TBatchPage page = PlanOf(*read);
  return page.Action == TBatchAction::Paged ? QStringLiteral("放到 %1 上").arg(page.PageName)
                                            : QStringLiteral("已是 %1").arg(page.PageName);
}

QString TFileListModel::ToolTip(int row, int column) const {
  switch (column) {
  case colFileName:
  case colFilePath:
    // Names and paths may be elided in the view: their tooltip is the whole text.
    return DisplayText(row, column);
  case colPage: {
    const TScanHeader *read = HeaderOf(row);
    if (!read)
      return QStringLiteral("正在读取图像信息……");
    if (!read->IsRead())
      return ReasonText(read->Problem);
    return PagePlanText(PlanOf(*read));
  }
  case colOutcome: {
    const TBatchResult *result = ResultOf(row);
    if (!result)
      return {};
    // A result without an error points to the file that was written; otherwise the tooltip gives
    // the reason.
    return result->Error.IsNone() ? result->Target : ReasonText(result->Error);
  }
  default:
    return {};
  }
}

QVariant TFileListModel::SortKey(int row, int column) const {
  const TBatchItem &item = FList.Items(row);
  switch (column) {
  case colFileSize:
    return qint64(item.FileSize);
  case colImageSize: {
    const TScanHeader *read = HeaderOf(row);
    // The key is the area in pixels. Unread and unreadable rows get -1, so they sort before every
    // real size.
    return read && read->IsRead() ? qint64(read->Header.Width) * read->Header.Height : qint64(-1);
  }
  case colModifyTime:
    return item.ModifyTime;
  default:
    // The other columns sort by their shown text.
    return DisplayText(row, column);
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const QStringList headers{QStringLiteral("文件名"),   QStringLiteral("文件大小"),
                                   QStringLiteral("图像尺寸"), QStringLiteral("页面"),
                                   QStringLiteral("结果"),     QStringLiteral("修改时间"),
                                   QStringLiteral("文件路径")};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  // A section beyond the list gets an empty string from value().
  return headers.value(section);
}
