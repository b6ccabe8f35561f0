// Files the batch writes (pages, their records, the report): written under a
// temporary name in the folder of their final name, every write, the sync
// and the close checked, and renamed into place only when all succeeded.
//
// Temporary names are ".pt-BOOT-RANDOM.part": BOOT names the running kernel
// (its boot identifier), RANDOM is 64 random bits; the file is created with
// O_EXCL, so two writers never share one, whatever their host or PID
// namespace. A writer holds a shared flock on its temporary until it is
// renamed or removed. A temporary left behind is removed when nobody holds
// its lock and either it was made under this kernel (where the lock is
// certain: its writer is dead) or it has not changed for StaleAfterHours
// (another machine's writer, whose lock a network file system may not show).
#pragma once

#include "app/Reasons.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// A new file under a temporary name in a folder, read and written through a
// descriptor; the first failure of a read, write or seek is kept.
class TOutputFile final : public QIODevice {
public:
  static constexpr int StaleAfterHours = 24;

  // A file to be placed at path; its folder exists.
  explicit TOutputFile(const QString &path);
  // Removes the temporary unless it was moved into place.
  ~TOutputFile() override;
  TOutputFile(const TOutputFile &) = delete;
  TOutputFile &operator=(const TOutputFile &) = delete;

  // Creates the temporary, empty; the reason when it cannot be.
  TReason Create();
  QString TemporaryName() const { return FPath; }
  QString Target() const { return FTarget; }
  // The system's error number of the first failed read, write or seek; 0.
  int FirstError() const { return FError; }

  // Ends the writing: no failure so far, synced to disk (unless sync is
  // false: for files whose loss in a power cut only costs work) and closed.
  // The reason of the first failure; the file stays under its temporary name.
  TReason Finish(bool sync = true);
  // Renames the finished file to its path, replacing what is there.
  TReason Place();

  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 pos) override;

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;

private:
  qint64 Failed(int error);
  void Remove();

  QString FTarget, FPath;
  int FFd = -1;     // the descriptor written through, closed by Finish
  int FLockFd = -1; // a second descriptor holding the lock until the rename
  int FError = 0;
  bool FPlaced = false;
};

// Syncs a folder, so that the renames into it survive a power cut; the
// system's error number, 0 when it was synced.
int SyncFolder(const QString &folder);

// Removes from folder the temporary files no writer holds any more (see above).
void RemoveStaleTemporaries(const QString &folder);

// Writes bytes to path through a temporary in its folder: checked, synced,
// renamed, and the folder synced; the reason when any step failed (the file
// at path is then as it was).
TReason ReplaceFileWith(const QString &path, const QByteArray &bytes);
