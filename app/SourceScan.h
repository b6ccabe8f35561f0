// The scan of a source tree into the batch: every file whose extension
// passes the TIFF extension test, depth first in name order.
#pragma once

#include "app/PTClasses.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

// A path with a name in it that is no valid UTF-8: its text carries
// replacement characters and names no file, so nothing can open it by that
// name. The scan lists such files, and the files in such folders, so that
// the run reports them.
bool HasUnspellableName(const QString &path);

// The extensions the scan lists, as one text.
extern const QString ExtensionMaskList;

// Appends one item per matching entry in folder and, recursively, its
// subfolders; folder ends in "/". The list is not cleared. Hidden entries
// (dot-files and dot-folders) and links that lead nowhere are left out;
// entries that are no regular file (pipes, devices) are listed, so that the
// run reports them; a folder that cannot be read contributes nothing. Entries
// whose names are no valid UTF-8 come after the folder's other entries.
// Folder links are followed, each real folder once, but never into avoid
// (the output folder, also where a link or mount shows it again) nor to a
// folder that holds folder. The walk asks stop, when given, before each
// folder it reads, and ends there when it says true (the list then holds
// what was found so far).
void ScanFolder(TBatchItemList &list, const QString &folder, const QString &avoid = {},
                const std::function<bool()> &stop = {});

// Appends one item per line of paths, each a file's path relative to folder
// (ending in "/"), in the order given; empty lines are passed over. A file
// that does not exist is listed all the same, and the run reports it. The
// reason, with the line number, when a path is absolute or leads out of the
// folder through ".."; nothing is appended then.
QString ListNamedFiles(TBatchItemList &list, const QString &folder, const QStringList &paths);

// The lines of a list of names (--files-from) as read from a descriptor.
struct TNameList {
  QStringList Paths;  // one a line, a carriage return at the end taken off
  QString Problem;    // why the list cannot be used, naming the line; empty when it can
  bool Stopped = false; // stop() said so before the list ended
};

// The most a list may hold: a line longer than any path, or more lines than
// any run takes, is refused (as /dev/zero or a runaway generator would give).
constexpr qsizetype MaxNameLineBytes = 65536;
constexpr qsizetype MaxNameLines = 1000000;

// Reads the descriptor to its end. Waits for data in short polls, so that a
// pipe or FIFO whose writer never comes or never ends holds nothing up once
// stop() turns true. A line with a NUL byte, one too long, too many lines or
// a read error end the reading with the problem.
TNameList ReadNameList(int fd, const std::function<bool()> &stop);

// True when the extension (".tif") is the extension of one of the masks
// ("*.tiff;*.tif"), letter case ignored: ".t", ".ti" or ".tiff;" are none.
bool MatchesMaskList(const QString &maskList, const QString &extension);

// The extension of a file name: from its last "." to the end, or empty.
QString ExtractFileExt(const QString &fileName);

// Days since 1899-12-30 in local time, truncated to an even second.
TDateTime ToPackedDateTime(const QDateTime &time);
