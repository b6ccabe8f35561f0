/*
 * Resolves paths the way the system would, following symbolic links one part at a time, and
 * compares files by device and inode number. ResolvedBytes makes a path absolute and resolves
 * links, "." and ".." up to the first missing part. IdentityChain stats the resolved path and each
 * of its parents up to the root. IsSameOrInside looks for the outer folder's identity in that
 * chain, and compares strings only when the outer folder cannot be stat'ed. MakeFolderChain
 * creates each missing folder of a path and returns 0 or an errno value.
 */
#include "app/PathChecks.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the system allows (SYMLOOP_MAX): more links on one path is a loop.
constexpr int MaxLinksFollowed = 40;

QList<QByteArray> PartsOf(const QByteArray &path) {
  return path.split('/');
}

QByteArray LinkText(const QByteArray &link) {
  QByteArray text(PATH_MAX, '\0');
  // readlink does not add a terminating NUL, so only the returned length is kept. A failure gives
  // an empty text.
  const ssize_t length = ::readlink(link.constData(), text.data(), size_t(text.size()));
  return length < 0 ? QByteArray() : text.left(length);
}

std::optional<TFileIdentity> IdentityOfBytes(const QByteArray &path) {
  struct stat info;
  // An empty path stands for the root, as ResolvedBytes builds it.
  if (::stat(path.isEmpty() ? "/" : path.constData(), &info) != 0)
    return std::nullopt;
  return TFileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

QByteArray ResolvedBytes(const QString &path) {
  QByteArray given = QFile::encodeName(path);
  if (!given.startsWith('/'))
    given = QFile::encodeName(QDir::currentPath()) + '/' + given;
  // Parts still to walk, the next one last.
  QList<QByteArray> pending = PartsOf(given);
  // The parts are reversed so that takeLast yields the next one. A link's parts are appended to
  // the end, so they are walked before the parts that follow the link.
  std::reverse(pending.begin(), pending.end());
  QByteArray done; // resolved so far; empty for the root
  bool missing = false;
  int links = 0;
  while (!pending.isEmpty()) {
    const QByteArray part = pending.takeLast();
    // Empty parts, from doubled or leading slashes, are skipped. "." is dropped only while the
    // path still exists.
    if (part.isEmpty() || (part == "." && !missing))
      continue;
    if (missing) {
      done += '/' + part; // as spelled: the system goes no further than the missing part
      continue;
    }
    if (part == "..") {
      // Drops the last part; for example "/usr/lib" becomes "/usr", and "/usr" becomes empty, the
      // root. At the root it stays empty.
      done.truncate(std::max<qsizetype>(done.lastIndexOf('/'), 0));
      continue;
    }
    const QByteArray next = done + '/' + part;
    struct stat own;
    missing = ::lstat(next.constData(), &own) != 0;
    // After 40 links, a link is kept as an ordinary part. An absolute target restarts from the
    // root, and a relative one continues from the link's folder.
    if (!missing && S_ISLNK(own.st_mode) && ++links <= MaxLinksFollowed) {
      const QByteArray target = LinkText(next);
      if (target.startsWith('/'))
        done.clear();
      QList<QByteArray> inner = PartsOf(target);
      std::reverse(inner.begin(), inner.end());
      pending += inner;
      continue;
    }
    done = next;
  }
  return done.isEmpty() ? QByteArray("/") : done;
}

} // namespace

std::optional<TFileIdentity> IdentityOf(const QString &path) {
  return IdentityOfBytes(QFile::encodeName(path));
}

QString ResolvedPath(const QString &path) {
  return QFile::decodeName(ResolvedBytes(path));
}

QVector<TFileIdentity> IdentityChain(const QString &path) {
  QByteArray resolved = ResolvedBytes(path);
  QVector<TFileIdentity> chain;
  for (;;) {
    if (const std::optional<TFileIdentity> identity = IdentityOfBytes(resolved))
      chain.append(*identity);
    if (resolved.isEmpty() || resolved == "/")
      return chain;
    // For "/a/b", the loop walks "/a/b", then "/a", then the empty root, which is stat'ed as "/".
    // Parts that cannot be stat'ed add nothing to the chain.
    resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf('/'), 0));
  }
}

bool IsSameOrInside(const QString &path, const QString &outer) {
  // Comparing identities matches the outer folder however its path is spelled. In the string
  // fallback, the added "/" stops "/a/bc" from counting as inside "/a/b".
  if (const std::optional<TFileIdentity> identity = IdentityOf(ResolvedPath(outer)))
    return IdentityChain(path).contains(*identity);
  const QString inner = ResolvedPath(path), resolvedOuter = ResolvedPath(outer);
  return inner == resolvedOuter || inner.startsWith(resolvedOuter + QLatin1Char('/'));
}

int MakeFolderChain(const QString &folder) {
  const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
  if (struct stat info; ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
    return 0;
  // The search starts at index 1 so a leading slash makes no empty step. For "/x/y" it creates
  // "/x" and then "/x/y". An existing folder at a step is accepted, and an existing non-folder
  // gives ENOTDIR.
  for (qsizetype end = path.indexOf('/', 1); ; end = path.indexOf('/', end + 1)) {
    const QByteArray step = end < 0 ? path : path.left(end);
    struct stat info;
    if (::mkdir(step.constData(), 0777) != 0 && !(errno == EEXIST && ::stat(step.constData(), &info) == 0 &&
                                                  S_ISDIR(info.st_mode)))
      return errno == EEXIST ? ENOTDIR : errno;
    if (end < 0)
      return 0;
  }
}
