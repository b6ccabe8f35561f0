#include "app/SourceScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "Common/VellUtils.h"
#include "PicFiles/PicFormatFinder.h"
#include "PicFiles/TiffFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

const QString ExtensionMaskList = PicFormatMaskList(TTiffFormat::StaticClass());

namespace {

// One entry of a folder as the walk met it: its name as text and as bytes,
// and what it leads to (links followed).
struct TEntry {
  QString Name;
  QByteArray Raw;
  struct stat Info;
  bool IsLink = false;
};

bool Spellable(const TEntry &entry) {
  return QFile::encodeName(entry.Name) == entry.Raw;
}

// Name order ignoring case, folders and files interleaved; names that are no
// valid UTF-8 come after the others.
bool ListedBefore(const TEntry &a, const TEntry &b) {
  if (Spellable(a) != Spellable(b))
    return Spellable(a);
  const int order = a.Name.compare(b.Name, Qt::CaseInsensitive);
  return order != 0 ? order < 0 : a.Raw < b.Raw;
}

// The visible entries of an open folder, in listing order; dot-entries and
// links that lead nowhere stay out.
std::vector<TEntry> ReadEntries(int fd) {
  std::vector<TEntry> entries;
  const int listing = ::dup(fd);
  DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0)
      ::close(listing);
    return entries;
  }
  while (const dirent *found = ::readdir(dir)) {
    TEntry entry;
    entry.Raw = QByteArray(found->d_name);
    if (entry.Raw.startsWith('.') || ::fstatat(fd, found->d_name, &entry.Info, 0) != 0)
      continue;
    struct stat own;
    entry.IsLink = ::fstatat(fd, found->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    entry.Name = QFile::decodeName(entry.Raw);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), ListedBefore);
  return entries;
}

std::unique_ptr<TBatchItem> MakeItem(const TEntry &entry, const QString &folder) {
  auto item = std::make_unique<TBatchItem>();
  item->FileName = entry.Name;
  item->FilePath = folder;
  item->FileSize = static_cast<qint32>(static_cast<quint32>(entry.Info.st_size));
  item->ModifyTime = ToPackedDateTime(QDateTime::fromSecsSinceEpoch(entry.Info.st_mtime));
  return item;
}

// The walk of one tree. Folders are opened relative to their parent's
// descriptor, so depth is no limit: a file whose path is too long to open is
// still listed, and the run reports it.
class TTreeWalk {
public:
  TTreeWalk(TBatchItemList &list, const QString &root, const QString &avoid, const std::function<bool()> &stop)
      : FList(list), FRoot(RealFolder(root)), FAvoid(RealFolder(avoid)), FStop(stop) {
    // The output folder by identity too, wherever a link or a mount shows it
    // again: its files are outputs, never scans.
    struct stat info;
    if (!avoid.isEmpty() && ::stat(QFile::encodeName(avoid).constData(), &info) == 0)
      FVisited.insert({info.st_dev, info.st_ino});
  }

  // Lists the open folder fd and its subfolders; closes fd.
  void Walk(int fd, const QString &folder) {
    struct stat info;
    if (!Stopped() && ::fstat(fd, &info) == 0 && FVisited.insert({info.st_dev, info.st_ino}).second)
      for (const TEntry &entry : ReadEntries(fd)) {
        if (FStopped)
          break;
        if (S_ISDIR(entry.Info.st_mode))
          Enter(fd, entry, folder);
        else if (MatchesMaskList(ExtensionMaskList, ExtractFileExt(entry.Name)))
          FList.Add(MakeItem(entry, folder));
      }
    ::close(fd);
  }

private:
  // Whether stop said so; asked once for each folder.
  bool Stopped() {
    if (!FStopped && FStop)
      FStopped = FStop();
    return FStopped;
  }

  // A folder whose name is no valid UTF-8 is walked all the same (it is
  // opened by its bytes): its scans are listed, and the run reports them.
  void Enter(int parent, const TEntry &entry, const QString &folder) {
    const QString path = folder + entry.Name + QLatin1Char('/');
    if (entry.IsLink && LeadsOutOfBounds(path))
      return;
    const int fd = ::openat(parent, entry.Raw.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
      Walk(fd, path);
  }

  // A folder link into the folder to avoid, or to a folder that holds the
  // root: following it would list the output again or the tree's surroundings.
  bool LeadsOutOfBounds(const QString &link) const {
    const QString real = RealFolder(link);
    return real.isEmpty() || FRoot.startsWith(real) || (!FAvoid.isEmpty() && real.startsWith(FAvoid));
  }

  static QString RealFolder(const QString &folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? real : TVellStr::IncludeTrailingChar(real, QLatin1Char('/'));
  }

  TBatchItemList &FList;
  const QString FRoot;
  const QString FAvoid;
  const std::function<bool()> &FStop;
  bool FStopped = false; // stop said so: no further folder is read
  std::set<std::pair<dev_t, ino_t>> FVisited;
};

} // namespace

bool HasUnspellableName(const QString &path) {
  const QFileInfo entry(path);
  return path.contains(QChar::ReplacementCharacter) && !entry.exists() && !entry.isSymLink();
}

void ScanFolder(TBatchItemList &list, const QString &folder, const QString &avoid,
                const std::function<bool()> &stop) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
    TTreeWalk(list, folder, avoid, stop).Walk(fd, folder);
}

QString ListNamedFiles(TBatchItemList &list, const QString &folder, const QStringList &paths) {
  for (int line = 0; line < paths.size(); ++line) {
    const QString &path = paths[line];
    if (path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')) ||
        path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
      return QStringLiteral("line %1: \"%2\" is no file path relative to the source folder")
          .arg(line + 1)
          .arg(path);
  }
  for (const QString &path : paths) {
    if (path.isEmpty())
      continue;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    TEntry entry;
    entry.Name = path.mid(slash + 1);
    entry.Info = {};
    ::stat(QFile::encodeName(folder + path).constData(), &entry.Info);
    list.Add(MakeItem(entry, folder + path.left(slash + 1)));
  }
  return {};
}

namespace {

// One line of a list: its number (from 1) checked, then kept as text.
QString NameListProblem(const QByteArray &line, qsizetype number) {
  if (line.size() > MaxNameLineBytes)
    return QStringLiteral("line %1 is longer than %2 bytes, which no path is").arg(number).arg(MaxNameLineBytes);
  if (line.contains('\0'))
    return QStringLiteral("line %1 holds a NUL byte, which no file name can").arg(number);
  if (number > MaxNameLines)
    return QStringLiteral("line %1: the list holds more than %2 lines").arg(number).arg(MaxNameLines);
  return {};
}

// Moves the complete lines of pending into the list; false on a problem.
bool TakeLines(QByteArray &pending, TNameList &list, bool atEnd) {
  qsizetype start = 0;
  for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0 || (atEnd && start < pending.size());
       start = end + 1) {
    if (end < 0)
      end = pending.size();
    QByteArray line = pending.mid(start, end - start);
    if (line.endsWith('\r'))
      line.chop(1);
    if (list.Problem = NameListProblem(line, list.Paths.size() + 1); !list.Problem.isEmpty())
      return false;
    list.Paths.append(QString::fromUtf8(line));
  }
  pending.remove(0, start);
  if (!pending.isEmpty())
    list.Problem = NameListProblem(pending, list.Paths.size() + 1);
  return list.Problem.isEmpty();
}

} // namespace

TNameList ReadNameList(int fd, const std::function<bool()> &stop) {
  TNameList list;
  QByteArray pending;
  char chunk[65536];
  for (;;) {
    if (stop()) {
      list.Stopped = true;
      return list;
    }
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 100);
    const ssize_t got = ready > 0 ? ::read(fd, chunk, sizeof chunk) : -1;
    if (got < 0 && (ready == 0 || errno == EINTR || errno == EAGAIN))
      continue;
    if (got < 0) {
      list.Problem = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return list;
    }
    pending.append(chunk, got);
    if (!TakeLines(pending, list, got == 0) || got == 0)
      return list;
  }
}

bool MatchesMaskList(const QString &maskList, const QString &extension) {
  const QLocale locale;
  const QString wanted = locale.toUpper(extension);
  for (const QString &mask : maskList.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (mask.startsWith(QLatin1String("*.")) && locale.toUpper(mask.mid(1)) == wanted)
      return true;
  return false;
}

QString ExtractFileExt(const QString &fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : fileName.mid(dot);
}

TDateTime ToPackedDateTime(const QDateTime &time) {
  static const QDate epoch(1899, 12, 30);
  const QDateTime local = time.toLocalTime();
  const QTime t = local.time();
  const int seconds = t.hour() * 3600 + t.minute() * 60 + t.second() / 2 * 2;
  return double(epoch.daysTo(local.date())) + seconds / 86400.0;
}
