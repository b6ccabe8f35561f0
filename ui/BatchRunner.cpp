/*
 * Runs ExecuteBatch on a pool thread with the runner as its observer. Each finished item is posted
 * back to the runner's thread and emitted there as Progress. The future's end reaches Done through
 * the watcher, which emits Finished with the run's end. An exception that escapes the batch is
 * turned into the end's Error rather than leaving the worker thread. The two free functions turn a
 * run's end into the texts the window shows.
 */
#include "ui/BatchRunner.h"
#include "ui/BaseFrm.h"

#include <QtConcurrent/QtConcurrentRun>

TBatchRunner::TBatchRunner(QObject *parent) : QObject(parent) {
  // The watcher lives in the runner's thread, so Done, and with it Finished, runs there and not on
  // a worker.
  connect(&FWatcher, &QFutureWatcher<TBatchRunEnd>::finished, this, &TBatchRunner::Done);
}

TBatchRunner::~TBatchRunner() {
  // Cancelling first lets the batch stop between items; the wait keeps the worker from calling
  // into this object after it is gone.
  Cancel();
  FWatcher.waitForFinished();
}

void TBatchRunner::Start(const TBatchItemList &list, const TBatchSettings &settings,
                         const TBatchOptions &options) {
  VELL_ASSERT_MSG(!IsRunning(), QStringLiteral("A run is already going"));
  FCancel = false;
  // The list is captured by reference and the settings and options by value, which is why the list
  // must stay unchanged until Finished.
  FWatcher.setFuture(QtConcurrent::run([this, &list, settings, options] {
    TBatchRunEnd end;
    // Set before converting, so a run that fails at once still reports how many items it had.
    end.ItemCount = list.Count();
    try {
      end.Outcome = ExecuteBatch(list, settings, options, this);
    } catch (const EReasonError &error) {
      end.Error = error.Reason();
    } catch (const std::exception &error) {
      end.Error = TReason(TReasonKind::UnexpectedError, {QString::fromUtf8(error.what())});
    }
    return end;
  }));
}

void TBatchRunner::Wait() {
  FWatcher.waitForFinished();
}

void TBatchRunner::ItemFinished(const TBatchResult &result, int finished, int count) {
  // Called on worker threads: the queued call carries copies of the counts and the source path
  // into this object's thread, where Progress is emitted.
  QMetaObject::invokeMethod(
      this, [this, finished, count, source = result.Source] { emit Progress(finished, count, source); },
      Qt::QueuedConnection);
}

void TBatchRunner::Done() {
  emit Finished(FWatcher.result());
}

QStringList RunFailureLines(const TBatchOutcome &outcome) {
  QStringList lines;
  for (const TBatchResult &result : outcome.Results)
    if (result.Action == TBatchAction::Failed)
      lines.append(QStringLiteral("%1：%2").arg(result.Source, ReasonText(result.Error)));
  return lines;
}

QString RunSummaryText(const TBatchRunEnd &end) {
  const TBatchOutcome &outcome = end.Outcome;
  // A cancelled run counts only the results it has: 3 results of 10 items give 完成 3 / 10.
  const QString first = outcome.Cancelled ? QStringLiteral("转换已取消：完成 %1 / %2 个文件。\n")
                                                .arg(outcome.Results.size())
                                                .arg(end.ItemCount)
                                          : QStringLiteral("转换完成：共 %1 个文件。\n").arg(end.ItemCount);
  // Outputs left as they were appear only in a run that converts what changed.
  const int current = outcome.CountOf(TBatchAction::Current);
  return first +
         QStringLiteral("放到新页面上：%1\n原样写出：%2\n")
             .arg(outcome.CountOf(TBatchAction::Paged))
             .arg(outcome.CountOf(TBatchAction::Unchanged)) +
         (current > 0 ? QStringLiteral("输出已是最新，未转换：%1\n").arg(current) : QString()) +
         QStringLiteral("跳过（文件已不存在）：%1\n失败：%2")
             .arg(outcome.CountOf(TBatchAction::Skipped))
             .arg(outcome.CountOf(TBatchAction::Failed));
}
