/*
 * Runs each folder walk as a shared TWalk on a one-thread pool. The walk checks its stop flag
 * through the ScanFolder callback, and the finished list is posted back to this object. The object
 * emits that list only if the walk is still the current one.
 */
#include "ui/SourceListing.h"

#include "app/SourceScan.h"

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

struct TSourceListing::TWalk {
  QString Folder;
  QString Avoid;
  std::atomic<bool> Stop = false;
  std::atomic<int> Found = 0;
  TBatchItemList List;
};

TSourceListing::TSourceListing(QObject *parent) : QObject(parent) {
  FWalkThread.setMaxThreadCount(1);
}

TSourceListing::~TSourceListing() {
  Cancel();
  FWalkThread.waitForDone();
}

void TSourceListing::Start(const QString &folder, const QString &avoid) {
  Cancel();
  auto walk = std::make_shared<TWalk>();
  walk->Folder = folder;
  walk->Avoid = avoid;
  FWalk = walk;
  // The result comes back through this object's event queue, so it is
  // dropped with the object; Deliver drops it too when a newer one started.
  (void)QtConcurrent::run(&FWalkThread, [this, walk] {
    // Called by ScanFolder: it publishes the count read by FoundSoFar and returns the stop flag,
    // which lets Cancel end the walk early.
    ScanFolder(walk->List, walk->Folder, walk->Avoid, [&walk] {
      walk->Found = walk->List.Count();
      return walk->Stop.load();
    });
    QMetaObject::invokeMethod(this, [this, walk] { Deliver(walk); }, Qt::QueuedConnection);
  });
}

void TSourceListing::Cancel() {
  if (FWalk)
    FWalk->Stop = true;
  FWalk.reset();
}

int TSourceListing::FoundSoFar() const {
  return FWalk ? FWalk->Found.load() : 0;
}

void TSourceListing::Deliver(const std::shared_ptr<TWalk> &walk) {
  if (walk != FWalk)
    return;
  FWalk.reset();
  emit Finished(walk->List);
}
