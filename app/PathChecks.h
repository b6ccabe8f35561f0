// Paths compared as the file system sees them: by the identity (device and
// inode) of what they lead to, with links resolved one at a time where they
// are met, so that bind mounts, links and ".." through links cannot make two
// spellings of one folder look different.
#pragma once

#include <QString>
#include <QVector>

#include <optional>

struct TFileIdentity {
  quint64 Device = 0;
  quint64 Inode = 0;

  bool operator==(const TFileIdentity &) const = default;
};

inline size_t qHash(const TFileIdentity &identity, size_t seed = 0) {
  return ::qHash(identity.Inode, seed) ^ ::qHash(identity.Device, seed);
}

// The identity of what path leads to (links followed); none when it does not exist.
std::optional<TFileIdentity> IdentityOf(const QString &path);

// The absolute path with every link resolved where it is met, as the system
// resolves it: ".." goes up from the folder a link led to, not from the
// link. A link that leads nowhere is resolved to where it points; a part that
// does not exist and what follows it are kept as spelled ("missing/.." and
// "missing/." too, which the system does not resolve either).
QString ResolvedPath(const QString &path);

// The identities of the deepest existing part of path (resolved) and of every
// folder above it, up to the root: the folders a file created at path would
// lie in.
QVector<TFileIdentity> IdentityChain(const QString &path);

// True when path is outer, or a file or folder at path would lie inside
// outer: compared by identity where outer exists, by resolved spelling where
// it does not.
bool IsSameOrInside(const QString &path, const QString &outer);

// Creates folder and the folders above it that are missing; 0 or the
// system's error number (errno) of the step that failed.
int MakeFolderChain(const QString &folder);
