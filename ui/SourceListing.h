// The scans of the source folder, listed off the user-interface thread. One
// listing at a time: starting another, or cancelling, stops the one going on
// before its next folder, and its result is never delivered.
#pragma once

#include "app/PTClasses.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

class TSourceListing : public QObject {
  Q_OBJECT
public:
  explicit TSourceListing(QObject *parent = nullptr);
  // Stops the listing going on and waits for its walk to end.
  ~TSourceListing() override;

  // Lists the scans below folder, leaving out avoid (the output folder) as
  // the run does.
  void Start(const QString &folder, const QString &avoid);
  void Cancel();
  bool IsRunning() const { return FWalk != nullptr; }
  // How many scans the listing going on has found so far.
  int FoundSoFar() const;

signals:
  // The listing started last is complete; list is valid during the call.
  void Finished(const TBatchItemList &list);

private:
  struct TWalk;
  void Deliver(const std::shared_ptr<TWalk> &walk);

  std::shared_ptr<TWalk> FWalk; // the listing going on
  QThreadPool FWalkThread;      // one walk at a time: a stopped one ends before the next begins
};
