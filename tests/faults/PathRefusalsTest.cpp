// The batch command against paths that lead elsewhere than they say: bind
// mounts, links inside the output tree and through the source tree, lists of
// names that never end, folder names that are no text, folders that cannot be
// made. No source ever changes, and every refused item says why.
#include "tests/faults/BatchProcess.h"
#include "tests/faults/ScanFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QSize SmallScan(400, 560);
constexpr float SmallDpi = 100;

// Mounts made in a mount namespace of the suite's own, so that nothing stays
// mounted however the suite ends; each is taken down with the object.
class TMounts {
public:
  // Empty where this process may mount; otherwise why it may not.
  static QString Unavailable() {
    static const QString reason = [] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mounting is not permitted here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return QString();
    }();
    return reason;
  }
  TMounts() = default;
  TMounts(const TMounts &) = delete;
  TMounts &operator=(const TMounts &) = delete;
  ~TMounts() {
    for (auto point = FPoints.rbegin(); point != FPoints.rend(); ++point)
      ::umount2(point->constData(), MNT_DETACH);
  }

  void Bind(const QString &from, const QString &at) {
    Mount(from, at, nullptr, MS_BIND);
  }
  void ReadOnlyTmpfs(const QString &at) { Mount("tmpfs", at, "tmpfs", MS_RDONLY); }

private:
  void Mount(const QString &from, const QString &at, const char *type, unsigned long flags) {
    QDir().mkpath(at);
    const QByteArray point = QFile::encodeName(at);
    ASSERT_EQ(::mount(QFile::encodeName(from).constData(), point.constData(), type, flags, nullptr), 0)
        << std::strerror(errno);
    FPoints.push_back(point);
  }
  std::vector<QByteArray> FPoints;
};

// A run of the command as given (no report added).
TProgramRun RunPlain(const QStringList &arguments) {
  return RunProgram(QStringLiteral(PT_BATCH_PROGRAM), arguments);
}

// True once the process has put its handler on SIGINT: from then on an
// interrupt is the command's to handle.
bool HandlesInterrupts(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return false;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:"))
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

class PathRefusals : public ::testing::Test {
protected:
  QString Src() const { return FDir.Path() + "src/"; }
  QString Out() const { return FDir.Path() + "out/"; }
  void Scan(const QString &relative) const { WriteGreyScan(FDir.File("src/" + relative), SmallScan, SmallDpi); }

  // Runs over src/ into out/ and checks that no source changed.
  TBatchRun Run(const QStringList &extra = {}) const {
    const QMap<QString, QByteArray> before = TreeSnapshot(Src());
    const TBatchRun run = RunBatch(QStringList{"--source", Src(), "--target", Out(), "--jobs", "2"} + extra);
    EXPECT_TRUE(TreeSnapshot(Src()) == before) << "a source file changed: " << run.Output.toStdString();
    return run;
  }

  TTestDir FDir;
};

// A bind mount shows the source folder under another path: by identity it
// is the source all the same, as a target, a report's folder or a folder
// inside the target.
TEST_F(PathRefusals, ABindMountOfTheSourceIsTheSource) {
  if (const QString reason = TMounts::Unavailable(); !reason.isEmpty())
    GTEST_SKIP() << reason.toStdString();
  Scan("a.tif");
  Scan("sub/b.tif");
  TMounts mounts;
  const QString mounted = FDir.Path() + "mnt/";
  mounts.Bind(Src(), mounted);
  const QByteArray scan = ReadWholeFile(Src() + "a.tif");
  const struct {
    QStringList arguments;
    const char *reason;
  } refused[] = {
      {{"--target", mounted}, "the output folder is the source folder"},
      {{"--target", mounted + "out"}, "the output folder lies inside the source folder"},
      {{"--target", Out(), "--report", mounted + "report.json"}, "would lie inside the source folder"},
  };
  for (const auto &c : refused) {
    const TProgramRun run = RunPlain(QStringList{"--source", Src()} + c.arguments);
    EXPECT_EQ(run.ExitCode, 2) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(c.reason)) << run.Output.toStdString();
  }
  EXPECT_EQ(ReadWholeFile(Src() + "a.tif"), scan);
  EXPECT_FALSE(QFileInfo::exists(Src() + "report.json"));

  // A folder of the output that is a mount of a source folder is never written into.
  mounts.Bind(Src() + "sub", Out() + "sub");
  const TBatchRun run = Run();
  EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
  EXPECT_EQ(run.Action("a.tif"), "paged");
  EXPECT_EQ(run.Action("sub/b.tif"), "failed");
  EXPECT_TRUE(run.Item("sub/b.tif")["error"].toString().contains("leads into the source tree"))
      << run.Output.toStdString();
}

// Folder links inside the output tree that lead into the source tree (a
// visible or a hidden folder), or out of the output folder, fail the items
// that would be written through them, in a whole run and in every shard.
TEST_F(PathRefusals, LinksInTheOutputTreeNeverLeadIntoTheSource) {
  Scan("2023/a.tif");
  Scan("2024/a.tif");
  Scan(".hidden/h.tif");
  Scan("h/h.tif");
  WriteGreyScan(FDir.File("ext/e.tif"), SmallScan, SmallDpi);
  ASSERT_TRUE(QFile::link("../ext", Src() + "ext")); // the tree takes in a folder beside it
  QDir().mkpath(Out());
  ASSERT_TRUE(QFile::link("../src/2023", Out() + "2024"));
  ASSERT_TRUE(QFile::link("../src/.hidden", Out() + "h"));
  ASSERT_TRUE(QFile::link("../ext", Out() + "ext"));
  const QMap<QString, QByteArray> outside = TreeSnapshot(FDir.Path() + "ext");
  const struct {
    const char *item;
    const char *reason; // nullptr: written
  } expected[] = {
      {"2023/a.tif", nullptr},
      {"2024/a.tif", "leads into the source tree"},
      {"h/h.tif", "leads into the source tree"},
      {"ext/e.tif", "leads into the source tree"},
  };
  for (const QStringList &extra : {QStringList{}, QStringList{"--shard", "0/2"}, QStringList{"--shard", "1/2"}}) {
    const TBatchRun run = Run(extra);
    EXPECT_TRUE(TreeSnapshot(FDir.Path() + "ext") == outside) << "a scan beside the tree changed";
    for (const auto &c : expected) {
      const QString item = QString::fromLatin1(c.item);
      if (!run.Output.contains(item))
        continue; // in the other shard
      const QJsonObject entry = run.Item(item);
      EXPECT_EQ(entry["action"].toString(), c.reason ? "failed" : "paged") << c.item << extra.join(' ').toStdString();
      if (c.reason) {
        EXPECT_TRUE(entry["error"].toString().contains(c.reason)) << entry["error"].toString().toStdString();
      }
    }
  }
}

// A link in the source tree to a folder that holds the output: the scans
// there are converted, the outputs never taken for scans, so a second run
// lists what the first did and nothing nests deeper.
TEST_F(PathRefusals, OutputsReachedThroughASourceLinkAreNoScans) {
  Scan("a.tif");
  WriteGreyScan(FDir.File("data/d.tif"), SmallScan, SmallDpi);
  ASSERT_TRUE(QFile::link("../data", Src() + "data"));
  const QString out = FDir.Path() + "data/out/";
  const QStringList arguments{"--source", Src(), "--target", out};
  for (int round = 0; round < 2; ++round) {
    const TBatchRun run = RunBatch(arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Report.size(), 2) << run.Output.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(out + "data/out"));
  const QString list = FDir.Write("list.txt", "data/out/a.tif\n");
  const TBatchRun named = RunBatch(arguments + QStringList{"--files-from", list});
  EXPECT_EQ(named.ExitCode, 1) << named.Output.toStdString();
  EXPECT_TRUE(named.Item("data/out/a.tif")["error"].toString().contains("inside the output folder"))
      << named.Output.toStdString();
}

// A list that never ends, or never begins (a FIFO no writer opened, a pipe
// held open), gives way to the first interrupt: the run stops with status 1.
TEST_F(PathRefusals, AListThatNeverEndsGivesWayToAnInterrupt) {
  Scan("a.tif");
  const QString fifo = FDir.Path() + "names";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    const char *list;
    int signal;
  } cases[] = {{"FIFO", SIGINT}, {"-", SIGTERM}};
  for (const auto &c : cases) {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QString list = c.list == QStringLiteral("-") ? QStringLiteral("-") : fifo;
    run.start(PT_BATCH_PROGRAM, {"--source", Src(), "--target", Out(), "--files-from", list});
    ASSERT_TRUE(run.waitForStarted());
    while (!HandlesInterrupts(run.processId()) && run.state() == QProcess::Running)
      QThread::msleep(5);
    ::kill(pid_t(run.processId()), c.signal);
    const bool ended = run.waitForFinished(20000);
    EXPECT_TRUE(ended) << c.list << ": the interrupt did not end the reading";
    if (!ended) {
      run.kill();
      run.waitForFinished();
      continue;
    }
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << c.list;
    EXPECT_EQ(run.exitCode(), 1) << c.list;
    EXPECT_TRUE(run.readAll().contains("stopped while reading the list")) << c.list;
  }
  EXPECT_FALSE(QFileInfo::exists(Out()));
}

// A folder whose name is no valid UTF-8 is walked, and its scans are
// reported with the reason, never passed over.
TEST_F(PathRefusals, AFolderWhoseNameIsNoValidUtf8IsReported) {
  Scan("plain.tif");
  const QByteArray folder = QFile::encodeName(Src()) + "caf\xe9";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  const QByteArray bytes = GreyScanBytes(SmallScan, SmallDpi);
  const int fd = ::open((folder + "/inner.tif").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
  ::close(fd);

  const TBatchRun run = Run();
  QProcess::execute("rm", {"-rf", Src()}); // by bytes: the test folder's removal could not spell the name
  EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
  ASSERT_EQ(run.Report.size(), 2) << run.Output.toStdString();
  EXPECT_EQ(run.Action("plain.tif"), "paged");
  const QJsonObject inner = run.Item(QStringLiteral("caf\uFFFD/inner.tif"));
  EXPECT_EQ(inner["action"].toString(), "failed");
  EXPECT_TRUE(inner["error"].toString().contains("name of a folder on the file's path is no valid UTF-8"))
      << inner["error"].toString().toStdString();
}

// An output folder that cannot be made is refused before anything is
// written, with the system's cause; the folders made to find out are gone.
TEST_F(PathRefusals, AFolderThatCannotBeMadeSaysWhy) {
  Scan("a.tif");
  const QString tooLong = Out() + QString(300, 'n');
  const TBatchRun longRun = RunBatch({"--source", Src(), "--target", tooLong});
  EXPECT_EQ(longRun.ExitCode, 2) << longRun.Output.toStdString();
  EXPECT_EQ(longRun.Output, "pagetailor-batch: cannot create the output folder \"" + tooLong + "\": File name too long\n");
  EXPECT_TRUE(longRun.Report.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Out()));

  if (const QString reason = TMounts::Unavailable(); !reason.isEmpty())
    GTEST_SKIP() << "the read-only file system: " << reason.toStdString();
  TMounts mounts;
  mounts.ReadOnlyTmpfs(Out());
  const TBatchRun readOnly = RunBatch({"--source", Src(), "--target", Out() + "new"});
  EXPECT_EQ(readOnly.ExitCode, 2) << readOnly.Output.toStdString();
  EXPECT_EQ(readOnly.Output,
            "pagetailor-batch: cannot create the output folder \"" + Out() + "new\": Read-only file system\n");
  EXPECT_TRUE(readOnly.Report.isEmpty());
}

} // namespace
