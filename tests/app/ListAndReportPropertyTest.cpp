// Random lists of names (--files-from) and random report paths, checked
// against rules stated independently of the code: which line a list is
// refused at, which items it gives, and whether a report path, resolved as
// the system resolves it (GNU realpath), may be written.
#include "app/BatchCommand.h"
#include "app/SourceScan.h"

#include "ScanFixture.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

// One random line: parts joined by "/", now and then a NUL, a long run, a
// leading "/" or a carriage return.
QByteArray RandomLine(QRandomGenerator &random) {
  // Parts include "..", ".", an empty part, a non-ASCII name and a name with a space, so lines
  // reach both accepted and refused paths.
  static const QByteArray parts[] = {"a.tif", "sub", "..", ".", "", "lnk", "x.tiff", "名.tif", "b c.TIF", "x.t"};
  QByteArray line;
  // One to three parts per line, e.g. "sub" then "a.tif" give "sub/a.tif".
  const int count = random.bounded(1, 4);
  for (int i = 0; i < count; ++i) {
    const QByteArray &part = parts[random.bounded(int(std::size(parts)))];
    // A ".." is swapped for "sub" three times in four, so most lists pass the path check and reach
    // the item comparison.
    line += (i ? "/" : "") + (part == ".." && random.bounded(4) != 0 ? QByteArray("sub") : part);
  }
  // Each of the four cases below fires once in thirty lines; the other lines stay plain.
  switch (random.bounded(30)) {
  case 0:
    line.insert(random.bounded(int(line.size()) + 1), '\0');
    break;
  case 1:
    // Adds two fewer to two more bytes than MaxNameLineBytes to what is already there, so lengths
    // land on both sides of the limit: an empty line plus MaxNameLineBytes - 2 bytes stays within
    // it, while "a.tif" plus the same run exceeds it.
    line += QByteArray(MaxNameLineBytes + random.bounded(-2, 3), 'n');
    break;
  case 2:
    line.prepend('/');
    break;
  case 3:
    line += '\r';
    break;
  default:
    break;
  }
  return line;
}

// What the list must give: the problem's start (empty when none) and the items.
struct TExpectedList {
  // Holds only the start of the expected message; the test matches it with startsWith.
  QString Problem;
  QStringList Items;
};

// Two passes: every line is checked for length and NUL before any path is checked, so a too-long
// fifth line is reported ahead of a ".." on the second.
TExpectedList Expect(const QList<QByteArray> &lines) {
  TExpectedList expected;
  for (int i = 0; i < lines.size(); ++i) {
    // A trailing carriage return is dropped before measuring, so it does not count towards
    // MaxNameLineBytes.
    const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
    if (line.size() > MaxNameLineBytes)
      return {QStringLiteral("line %1 is longer").arg(i + 1), {}};
    if (line.contains('\0'))
      return {QStringLiteral("line %1 holds a NUL byte").arg(i + 1), {}};
  }
  for (int i = 0; i < lines.size(); ++i) {
    const QString path = QString::fromUtf8(lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i]);
    // A path is refused when it is absolute, ends in "/" or holds a ".." component; "." and empty
    // inner components pass.
    if (path.startsWith('/') || path.endsWith('/') || path.split('/').contains(QStringLiteral("..")))
      return {QStringLiteral("line %1: ").arg(i + 1), {}};
    // An empty line gives no item but still counts in the line numbers of later refusals.
    if (!path.isEmpty())
      expected.Items << path;
  }
  return expected;
}

TEST(ListProperty, RandomListsAreRefusedAtTheRightLineOrGiveTheirNamesInOrder) {
  // Fixed seed, so each run draws the same 2000 lists and a failure repeats.
  QRandomGenerator random(2718);
  TTestDir dir;
  const QString folder = dir.Path() + "src/";
  int refused = 0, listed = 0;
  constexpr int cases = 2000;
  for (int c = 0; c < cases; ++c) {
    QList<QByteArray> lines;
    // Zero to seven lines; an empty list writes an empty file.
    for (int count = random.bounded(0, 8); count > 0; --count)
      lines << RandomLine(random);
    QByteArray text = lines.join('\n');
    // A final newline is added at random and must not change the result.
    if (random.bounded(2) && !lines.isEmpty())
      text += '\n';
    const QString file = dir.Path() + "list.txt";
    {
      QFile written(file);
      ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate) && written.write(text) == text.size());
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The callback passed here always returns false.
    const TNameList names = ReadNameList(fd, [] { return false; });
    ::close(fd);
    TBatchItemList list;
    // Refusals from reading and from listing end up in one string, so the check holds whichever
    // stage refuses.
    const QString problem = names.Problem.isEmpty() ? ListNamedFiles(list, folder, names.Paths) : names.Problem;
    const TExpectedList expected = Expect(lines);
    // Failure messages show at most 200 bytes of the list, since one line can run past
    // MaxNameLineBytes.
    const std::string shown = text.left(200).toStdString();
    if (!expected.Problem.isEmpty()) {
      ++refused;
      EXPECT_TRUE(problem.startsWith(expected.Problem)) << problem.toStdString() << " / " << shown;
      continue;
    }
    ++listed;
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString() << " / " << shown;
    QStringList items;
    for (int i = 0; i < list.Count(); ++i)
      items << (list.Items(i).FilePath + list.Items(i).FileName).mid(folder.size());
    EXPECT_EQ(items, expected.Items) << shown;
  }
  std::cout << cases << " random lists: " << refused << " refused at the expected line, " << listed
            << " listed in order\n";
}

// The path GNU realpath gives (links first, then ".."; a dangling link
// followed to where it points).
QString SystemResolved(const QString &path) {
  QProcess realpath;
  // -m lets realpath resolve paths with missing parts, so reports under new names still resolve.
  realpath.start(QStringLiteral("realpath"), {QStringLiteral("-m"), path});
  realpath.waitForFinished();
  return QString::fromUtf8(realpath.readAllStandardOutput()).trimmed();
}

bool IsInside(const QString &path, const QString &folder) {
  // The "/" after folder keeps a sibling such as root + "/srcx" from counting as inside root +
  // "/src".
  return path == folder || path.startsWith(folder + '/');
}

TEST(ReportProperty, RandomReportPathsAreRefusedExactlyWhenTheyResolveIntoTheTrees) {
  TTestDir dir;
  // Canonical, so root matches realpath's output, which resolves any link in the test folder's own
  // path.
  const QString root = QFileInfo(dir.Path()).canonicalFilePath();
  ASSERT_TRUE(WriteSolidScan(dir.File("src/sub/a.tif"), TScanKind::Grey, 40, 56, 10));
  QDir().mkpath(root + "/out/deep");
  QDir().mkpath(root + "/else/deep");
  // Link targets are relative to the link's folder: "else/up" points back at the root and
  // "else/dangling" at a missing "src/new", which gives routes into and out of both trees.
  const struct {
    const char *link, *target;
  } links[] = {{"src/lnk", "../else"},       {"else/to-src", "../src/sub"}, {"else/to-out", "../out/deep"},
               {"else/dangling", "../src/new"}, {"else/up", ".."},          {"out/back", "../else"}};
  for (const auto &l : links)
    ASSERT_TRUE(QFile::link(QString::fromLatin1(l.target), root + '/' + l.link));
  // Kept to show at the end that no report overwrote the scan.
  const QByteArray scan = ReadWholeFile(root + "/src/sub/a.tif");
  static const char *parts[] = {"else", "deep", "to-src", "to-out", "dangling", "up", "..", ".", "back", "lnk", "out", "src"};
  QRandomGenerator random(31415);
  int refused = 0, written = 0;
  constexpr int cases = 300;
  for (int c = 0; c < cases; ++c) {
    QString path = root;
    // One to four parts below the root, e.g. "else/to-src" resolves into src/sub.
    for (int count = random.bounded(1, 5); count > 0; --count)
      path += '/' + QString::fromLatin1(parts[random.bounded(int(std::size(parts)))]);
    // In two cases out of three the path ends in a file name unique to the case; the rest end at a
    // folder, a link or "..".
    if (random.bounded(3) != 0)
      path += QStringLiteral("/r%1.json").arg(c);
    const QString resolved = SystemResolved(path);
    // A report must be refused exactly when its resolved path is src, out or anything below them.
    const bool inTrees = IsInside(resolved, root + "/src") || IsInside(resolved, root + "/out");
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    TBatchConsole console{outStream, errStream, false, nullptr, {}};
    const int status = RunBatchCommand(
        {"--source", root + "/src", "--target", root + "/out", "--dry-run", "--report", path}, 1, console);
    if (inTrees) {
      // Refused as inside, or (where a missing part comes before "..", which
      // realpath -m passes over and the system does not) as unreachable.
      ++refused;
      EXPECT_EQ(status, becRefused) << path.toStdString() << " -> " << resolved.toStdString();
      EXPECT_TRUE(err.contains("would lie inside") || err.contains("does not exist")) << err.toStdString();
    } else if (status == becSuccess) {
      ++written;
      EXPECT_TRUE(QFileInfo(resolved).isFile()) << path.toStdString() << " -> " << resolved.toStdString();
      // Removed so later cases and the final checks see the trees as they were built.
      QFile::remove(resolved);
    } else {
      // A folder, or a path through something missing: refused for that, never written.
      EXPECT_EQ(status, becRefused) << path.toStdString() << ": " << err.toStdString();
      EXPECT_FALSE(err.contains("would lie inside")) << path.toStdString() << ": " << err.toStdString();
    }
  }
  EXPECT_EQ(ReadWholeFile(root + "/src/sub/a.tif"), scan);
  // src still holds only its link and its folder, so no report landed there through a link.
  EXPECT_EQ(QDir(root + "/src").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"lnk", "sub"}));
  EXPECT_EQ(QDir(root + "/src/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"a.tif"}));
  // out/deep, reachable through "else/to-out", must stay empty.
  EXPECT_TRUE(QDir(root + "/out/deep").isEmpty());
  std::cout << cases << " random report paths: " << refused << " refused as inside the source or output, "
            << written << " written where they resolve, " << cases - refused - written
            << " refused for another reason\n";
}

} // namespace
