/*
 * Checks how output temporaries are cleaned up and placed. RemoveStaleTemporaries must delete a
 * leftover temporary only when no process holds a lock on it and it carries this kernel's boot tag
 * or is old. A TOutputFile that is finished but not placed must leave the target and the folder as
 * they were. The first test sets each leftover's age, holds shared flock locks through descriptors
 * kept open, and keeps a live TOutputFile in the same folder. The second then replaces the target
 * through ReplaceFileWith.
 */
#include "app/OutputFile.h"

#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The boot tag of this kernel's temporaries, and one of another machine's.
QString ThisBoot() {
  // Takes the first eight characters of the boot id without dashes; uses "0" when the system gives
  // no id.
  const QString id = QString::fromLatin1(QSysInfo::bootUniqueId()).remove('-').left(8);
  return id.isEmpty() ? "0" : id;
}

QString OtherBoot() {
  QString other = ThisBoot();
  // Changing the first character gives a tag that always differs from this kernel's: "a" becomes
  // "b", and anything else becomes "a".
  other[0] = other[0] == 'a' ? 'b' : 'a';
  return other;
}

// A temporary file as another writer left it: made hoursAgo, and locked by
// this process (through its own open file) when held.
struct TLeftover {
  const char *Case;
  QString Name;
  int HoursAgo;
  bool Held;
  // Whether RemoveStaleTemporaries must delete the file.
  bool Removed;
};

TEST(OutputFile, StaleTemporariesGoOnlyWhenNobodyHoldsThemAndTheyAreOfThisKernelOrOld) {
  // By these rows, a held file stays whatever its age or tag, another machine's file stays until
  // it is a day old, and the user's files stay however old they are.
  const TLeftover leftovers[] = {
      {"this kernel, nobody holds it (its run was killed)", ".pt-" + ThisBoot() + "-1.part", 0, false, true},
      {"this kernel, held by a live writer", ".pt-" + ThisBoot() + "-2.part", 30, true, false},
      {"another machine, recent", ".pt-" + OtherBoot() + "-3.part", 1, false, false},
      {"another machine, unchanged for a day", ".pt-" + OtherBoot() + "-4.part", 25, false, true},
      {"another machine, old but held", ".pt-" + OtherBoot() + "-5.part", 25, true, false},
      {"an older version's name, recent", ".pt-1234-0.part", 0, false, false},
      {"a user's file", ".pt-notes.txt", 48, false, false},
      {"a user's part file", "scan.part", 48, false, false},
  };
  TTestDir dir;
  std::vector<int> holders;
  for (const TLeftover &leftover : leftovers) {
    const QByteArray path = QFile::encodeName(dir.Write(leftover.Name, "partial"));
    // Sets both access and modification time back, e.g. 25 hours is 90000 seconds.
    const timespec when{time(nullptr) - leftover.HoursAgo * 3600, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    if (leftover.Held) {
      // The descriptor stays open until the end, because closing it would drop the lock before
      // RemoveStaleTemporaries runs.
      holders.push_back(::open(path.constData(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(::flock(holders.back(), LOCK_SH), 0);
    }
  }
  TOutputFile writing(dir.Path() + "page.tif");
  // Its temporary is still in use and must survive the sweep.
  ASSERT_TRUE(writing.Create().IsNone());

  RemoveStaleTemporaries(dir.Path());
  for (const TLeftover &leftover : leftovers)
    EXPECT_EQ(!QFile::exists(dir.Path() + leftover.Name), leftover.Removed) << leftover.Case;
  EXPECT_TRUE(QFile::exists(writing.TemporaryName())) << "a file in progress";
  for (const int fd : holders)
    ::close(fd);
}

// A finished file replaces what was at its name only when it is placed; one
// that is not placed leaves nothing behind.
TEST(OutputFile, IsPlacedWholeOrNotAtAll) {
  TTestDir dir;
  const QString target = dir.Write("out.json", "old");
  {
    TOutputFile dropped(target);
    ASSERT_TRUE(dropped.Create().IsNone());
    dropped.write("new, but dropped");
    EXPECT_TRUE(dropped.Finish().IsNone());
  }
  EXPECT_EQ(ReadWholeFile(target), "old");
  // Hidden is listed so that a leftover dot-named temporary would show up.
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.json"});
  EXPECT_TRUE(ReplaceFileWith(target, "new").IsNone());
  EXPECT_EQ(ReadWholeFile(target), "new");
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.json"});
}

} // namespace
