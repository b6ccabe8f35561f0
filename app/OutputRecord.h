// What made an output: the identity of its scan and the options that shape
// its pages, kept beside it as a small JSON file in the hidden folder
// ".pagetailor" of its output folder (named after the output, or after a
// hash of a name too long to take the suffix). --update leaves an output
// alone only when its record equals the record a conversion would write now.
//
// The scan's identity is its inode, size, modification time and change time
// (ctime, which no tool can set back), so a scan replaced by renaming, or
// rewritten in place with its old time forged, is converted again; so is
// every scan of a tree that was copied or restored. The device number is left
// out: it changes when a network file system is mounted again. A record is
// placed after its output and removed before a new output replaces it, so
// it never describes another output than the one there.
#pragma once

#include "app/PageOutput.h"
#include "app/ResolutionPolicy.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/stat.h>

// The folder of the records of an output folder (both end with "/").
QString RecordFolderOf(const QString &targetFolder);
// Where the record of the output at target lies.
QString RecordPathOf(const QString &target);
// The record of an output made from the scan with these options.
QByteArray OutputRecord(const struct stat &source, const TPageSettings &page,
                        const TResolutionPolicy &resolution, const TPageOutput &output = {});
// The record of a document made from several scans, each with its name, in
// the document's order.
struct TRecordedScan {
  QString Name;
  struct stat Identity;
};
QByteArray OutputRecord(const QList<TRecordedScan> &scans, const TPageSettings &page,
                        const TResolutionPolicy &resolution, const TPageOutput &output);
// True when target is a file whose record is this one.
bool IsCurrentOutput(const QString &target, const QByteArray &record);
