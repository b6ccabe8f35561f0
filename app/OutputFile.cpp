#include "app/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString TemporaryPrefix = QStringLiteral(".pt-");
const QString TemporarySuffix = QStringLiteral(".part");

QByteArray Encoded(const QString &path) {
  return QFile::encodeName(path);
}

// The first eight digits of the running kernel's boot identifier ("0" where
// there is none): the temporaries made under this kernel carry it.
const QString &BootTag() {
  static const QString tag = [] {
    const QString id = QString::fromLatin1(QSysInfo::bootUniqueId()).remove(QLatin1Char('-')).left(8);
    return id.isEmpty() ? QStringLiteral("0") : id;
  }();
  return tag;
}

QString NewTemporaryName() {
  return TemporaryPrefix + BootTag() + QLatin1Char('-') +
         QString::number(QRandomGenerator::system()->generate64(), 16) + TemporarySuffix;
}

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when path still names the file open at fd.
bool NamesOpenFile(const QString &path, int fd) {
  struct stat named, open;
  return ::stat(Encoded(path).constData(), &named) == 0 && ::fstat(fd, &open) == 0 && SameFile(named, open);
}

// A temporary whose lock this process holds (fd) may go when it was made
// under this kernel or has not changed for StaleAfterHours.
bool IsAbandoned(const QString &name, int fd) {
  if (name.startsWith(TemporaryPrefix + BootTag() + QLatin1Char('-')))
    return true;
  struct stat info;
  return ::fstat(fd, &info) == 0 &&
         std::time(nullptr) - info.st_mtim.tv_sec > time_t(TOutputFile::StaleAfterHours) * 3600;
}

// Removes the temporary at path when nobody holds it and it is abandoned.
void RemoveIfStale(const QString &path) {
  // Read and write: a network file system locks only what may be written.
  const int fd = ::open(Encoded(path).constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      IsAbandoned(QFileInfo(path).fileName(), fd) && NamesOpenFile(path, fd))
    ::unlink(Encoded(path).constData());
  ::close(fd);
}

TReason WriteFailure(const QString &path, int error) {
  return TReason(TReasonKind::WriteFailed, {path}).WithSystemError(error);
}

} // namespace

int SyncFolder(const QString &folder) {
  const int fd = ::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

TOutputFile::TOutputFile(const QString &path) : FTarget(path) {}

TOutputFile::~TOutputFile() {
  if (!FPlaced)
    Remove();
}

TReason TOutputFile::Create() {
  const QString folder = QFileInfo(FTarget).path() + QLatin1Char('/');
  for (int attempt = 0; attempt < 16; ++attempt) {
    FPath = folder + NewTemporaryName();
    const int fd = ::open(Encoded(FPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
      return WriteFailure(FTarget, errno);
    // Between creating and locking, a cleaner may have taken the new file
    // for a dead writer's: then it is gone or about to go, and another name
    // is tried. A file system without locks leaves the file unlocked (and
    // its cleaners, which cannot lock either, remove nothing).
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!taken && NamesOpenFile(FPath, fd)) {
      FFd = fd;
      FLockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (FLockFd < 0)
        return WriteFailure(FTarget, errno);
      QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
      return {};
    }
    ::close(fd);
  }
  return WriteFailure(FTarget, EEXIST);
}

qint64 TOutputFile::Failed(int error) {
  if (FError == 0)
    FError = error;
  setErrorString(SystemErrorText(error, TLanguage::English));
  return -1;
}

qint64 TOutputFile::readData(char *data, qint64 maxSize) {
  for (;;) {
    const ssize_t count = ::pread(FFd, data, size_t(maxSize), off_t(pos()));
    if (count >= 0)
      return count;
    if (errno != EINTR)
      return Failed(errno);
  }
}

qint64 TOutputFile::writeData(const char *data, qint64 maxSize) {
  if (FError != 0)
    return -1;
  // A short write is continued; the call that writes nothing tells why.
  qint64 written = 0;
  while (written < maxSize) {
    const ssize_t count = ::pwrite(FFd, data + written, size_t(maxSize - written), off_t(pos() + written));
    if (count > 0)
      written += count;
    else if (count == 0)
      return Failed(EIO);
    else if (errno != EINTR)
      return Failed(errno);
  }
  return written;
}

qint64 TOutputFile::size() const {
  struct stat info;
  return FLockFd >= 0 && ::fstat(FLockFd, &info) == 0 ? qint64(info.st_size) : 0;
}

bool TOutputFile::seek(qint64 pos) {
  if (pos < 0) {
    Failed(EINVAL);
    return false;
  }
  return QIODevice::seek(pos);
}

TReason TOutputFile::Finish(bool sync) {
  if (FFd < 0)
    return WriteFailure(FTarget, FError ? FError : EBADF);
  QIODevice::close();
  if (FError == 0 && sync && ::fsync(FFd) != 0)
    return TReason(TReasonKind::CannotFlush).WithSystemError(errno);
  // The lock stays with the second descriptor until the rename.
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0 && FError == 0)
    Failed(errno);
  return FError ? WriteFailure(FTarget, FError) : TReason();
}

TReason TOutputFile::Place() {
  if (FFd >= 0 || FLockFd < 0 || FError != 0)
    return WriteFailure(FTarget, FError ? FError : EBADF);
  if (::rename(Encoded(FPath).constData(), Encoded(FTarget).constData()) != 0)
    return TReason(TReasonKind::CannotMoveIntoPlace).WithSystemError(errno);
  FPlaced = true;
  ::close(FLockFd);
  FLockFd = -1;
  return {};
}

void TOutputFile::Remove() {
  // By name while it is still held, so that no cleaner can have replaced it.
  if (FFd >= 0 || FLockFd >= 0)
    ::unlink(Encoded(FPath).constData());
  if (FFd >= 0)
    ::close(FFd);
  if (FLockFd >= 0)
    ::close(FLockFd);
  FFd = FLockFd = -1;
}

void RemoveStaleTemporaries(const QString &folder) {
  const QStringList names = QDir(folder).entryList({TemporaryPrefix + QLatin1Char('*') + TemporarySuffix},
                                                   QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : names)
    RemoveIfStale(QDir(folder).filePath(name));
}

TReason ReplaceFileWith(const QString &path, const QByteArray &bytes) {
  TOutputFile file(path);
  if (TReason error = file.Create(); !error.IsNone())
    return error;
  file.write(bytes);
  if (TReason error = file.Finish(); !error.IsNone())
    return error;
  if (TReason error = file.Place(); !error.IsNone())
    return error;
  if (const int error = SyncFolder(QFileInfo(path).path()); error != 0)
    return TReason(TReasonKind::CannotFlush).WithSystemError(error);
  return {};
}
