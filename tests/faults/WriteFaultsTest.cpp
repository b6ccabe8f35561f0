// The batch command's writes under faults: a file size limit, a full file
// system, runs in other PID namespaces writing into the same folder, and a
// scan changed while it is converted. An item is either written completely
// (the bytes of an undisturbed run) or failed with its cause and nothing
// under its name; the report is replaced only by a complete one.
#include "tests/faults/BatchProcess.h"
#include "tests/faults/ScanFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class WriteFaults : public ::testing::Test {
protected:
  QString Src() const { return FDir.Path() + "src/"; }
  QString Out() const { return FDir.Path() + "out/"; }
  QString Reference() const { return FDir.Path() + "reference/"; }

  // Scans whose outputs differ in size, and their outputs of an undisturbed run.
  void ScansAndReference() {
    WriteGreyScan(FDir.File("src/a.tif"), QSize(300, 420), 100);
    WriteGreyScan(FDir.File("src/sub/b.tif"), QSize(400, 560), 100);
    WriteGreyScan(FDir.File("src/c.tif"), QSize(500, 700), 100, true);
    WriteGreyScan(FDir.File("src/sub/d.tif"), QSize(800, 1130), 150, true);
    ASSERT_EQ(RunBatch({"--source", Src(), "--target", Reference()}).ExitCode, 0);
  }

  QStringList ReferenceOutputs() const {
    QStringList outputs;
    for (const QString &file : TreeSnapshot(Reference()).keys())
      if (file.endsWith(".tif"))
        outputs << file;
    return outputs;
  }

  // Every item of the report: written with the bytes of the reference run,
  // or failed naming the cause, with nothing under its name. No temporary
  // file is left. The number of failed items.
  int ExpectCompleteOrFailedWith(const TBatchRun &run, const QString &cause, const QString &target) const {
    int failed = 0;
    for (const QJsonValue &value : run.Report) {
      const QJsonObject item = value.toObject();
      const QString relative = item["target"].toString().mid(target.size());
      if (item["action"] == "failed") {
        ++failed;
        EXPECT_TRUE(item["error"].toString().contains(cause)) << item["error"].toString().toStdString();
        EXPECT_FALSE(QFileInfo::exists(target + relative)) << relative.toStdString();
      } else {
        EXPECT_EQ(item["action"], "paged") << relative.toStdString();
        EXPECT_TRUE(ReadWholeFile(target + relative) == ReadWholeFile(Reference() + relative))
            << relative.toStdString() << " differs from the undisturbed run";
      }
    }
    EXPECT_EQ(TemporaryFiles(target), QStringList());
    return failed;
  }

  static QStringList TemporaryFiles(const QString &root) {
    QStringList parts;
    QDirIterator it(root, {"*.part"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      parts << it.next();
    return parts;
  }

  TTestDir FDir;
};

// The batch command with the report at a path of the test's choice.
struct TReportRun {
  int ExitCode = -1;
  QString Output;
};

TReportRun RunWithReport(const QStringList &arguments, const std::function<void()> &childSetup = {},
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setProcessEnvironment(environment);
  if (childSetup)
    process.setChildProcessModifier(childSetup);
  process.start(QStringLiteral(PT_BATCH_PROGRAM), arguments);
  EXPECT_TRUE(process.waitForFinished(240000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll())};
}

void LimitFileSize(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Each limit lets the smaller outputs through and stops the larger ones at
// some byte: those fail with the cause, and none is placed broken.
TEST_F(WriteFaults, AFileSizeLimitFailsTheOutputsThatDoNotFitWithTheCause) {
  ScansAndReference();
  QList<qint64> sizes;
  for (const QString &output : ReferenceOutputs())
    sizes << QFileInfo(Reference() + output).size();
  std::sort(sizes.begin(), sizes.end());
  ASSERT_EQ(sizes.size(), 4);
  for (const qint64 limit : {sizes[0] - 1, sizes[0] + 1, (sizes[1] + sizes[2]) / 2, sizes[3] - 4096}) {
    SCOPED_TRACE(limit);
    QDir(Out()).removeRecursively();
    const TBatchRun run =
        RunBatch({"--source", Src(), "--target", Out(), "--jobs", "2"}, [limit] { LimitFileSize(rlim_t(limit)); });
    ASSERT_EQ(run.Report.size(), 4) << run.Output.toStdString();
    const int failed = ExpectCompleteOrFailedWith(run, "File too large", Out());
    EXPECT_EQ(failed, std::count_if(sizes.begin(), sizes.end(), [limit](qint64 size) { return size > limit; }));
    EXPECT_EQ(run.ExitCode, 1);
  }
}

// A report that cannot be written completely is no report: the old one
// stays, the run ends with 1 and says why.
TEST_F(WriteFaults, AReportThatDoesNotFitKeepsTheOldOneAndFailsTheRun) {
  ScansAndReference();
  const QString report = FDir.Write("report.json", "[]\n");
  const TReportRun run = RunWithReport({"--source", Src(), "--target", Out(), "--report", report},
                                       [] { LimitFileSize(800); }); // each output fails; the report is longer
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Output.contains("the report was not written")) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains("File too large")) << run.Output.toStdString();
  EXPECT_EQ(ReadWholeFile(report), "[]\n");
  EXPECT_EQ(TemporaryFiles(FDir.Path()), QStringList());
}

// A small file system of its own, unmounted at the end.
class TSmallTmpfs {
public:
  TSmallTmpfs(const QString &path, int kib) : FPath(path) {
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(kib) + "k";
    FError = ::mount("pt-test", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0 ? 0 : errno;
  }
  ~TSmallTmpfs() {
    if (FError == 0)
      ::umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
  }
  int Error() const { return FError; }

private:
  QString FPath;
  int FError;
};

// Fills the file system that holds folder up to its last byte.
void Fill(const QString &folder) {
  QFile filler(folder + "filler");
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(4096, 'x');
  while (filler.write(block) == block.size()) {
  }
  filler.close();
}

TEST_F(WriteFaults, AFullFileSystemFailsTheOutputsAndTheReportThatDoNotFit) {
  ScansAndReference();
  const QString mounted = FDir.Path() + "small/";
  const TSmallTmpfs tmpfs(mounted, 256);
  if (tmpfs.Error() != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(tmpfs.Error())
                 << "; the test needs root); the full file system is not tested";
  const QString out = mounted + "out/";
  const TBatchRun run = RunBatch({"--source", Src(), "--target", out, "--jobs", "1"});
  ASSERT_EQ(run.Report.size(), 4) << run.Output.toStdString();
  EXPECT_GE(ExpectCompleteOrFailedWith(run, "No space left on device", out), 1);
  EXPECT_EQ(run.ExitCode, 1);

  const QString report = mounted + "report.json";
  ASSERT_EQ(ReadWholeFile(FDir.Write("small/report.json", "[]\n")), "[]\n");
  Fill(mounted);
  const TReportRun full =
      RunWithReport({"--source", Src(), "--target", out, "--report", report});
  EXPECT_EQ(full.ExitCode, 1);
  EXPECT_TRUE(full.Output.contains("the report was not written: Cannot write " + report + ": No space left on device"))
      << full.Output.toStdString();
  EXPECT_EQ(ReadWholeFile(report), "[]\n") << "the old report stays as it was";
  EXPECT_EQ(TemporaryFiles(mounted), QStringList());
}

// Why this machine cannot run a program in a PID namespace of its own;
// empty when it can.
QString NoPidNamespaces() {
  QProcess probe;
  probe.start("unshare", {"--pid", "--fork", "--kill-child", "true"});
  if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
    return "unshare --pid cannot run here (" + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed() +
           probe.errorString() + "); it needs root or user namespaces";
  return {};
}

// Shards in PID namespaces of their own (as containers run them) have the
// same process numbers; writing into one folder at once, each still places
// only its own pages under their own names.
TEST_F(WriteFaults, ShardsInSeparatePidNamespacesWriteIntoOneFolderWithoutMixingFiles) {
  if (const QString reason = NoPidNamespaces(); !reason.isEmpty())
    GTEST_SKIP() << reason.toStdString();
  for (int i = 0; i < 16; ++i)
    WriteGreyScan(FDir.File(QStringLiteral("src/scan%1.tif").arg(i, 2, 10, QLatin1Char('0'))),
                  QSize(300 + 40 * i, 420 + 30 * i), 100, i % 2 == 1);
  ASSERT_EQ(RunBatch({"--source", Src(), "--target", Reference()}).ExitCode, 0);
  std::vector<std::unique_ptr<QProcess>> shards;
  for (int k = 0; k < 2; ++k) {
    shards.push_back(std::make_unique<QProcess>());
    shards.back()->setProcessChannelMode(QProcess::MergedChannels);
    shards.back()->start("unshare", {"--pid", "--fork", "--kill-child", PT_BATCH_PROGRAM, "--source", Src(),
                                     "--target", Out(), "--jobs", "2", "--shard", QStringLiteral("%1/2").arg(k)});
  }
  for (const std::unique_ptr<QProcess> &shard : shards) {
    ASSERT_TRUE(shard->waitForFinished(240000));
    EXPECT_EQ(shard->exitCode(), 0) << shard->readAll().toStdString();
  }
  EXPECT_TRUE(TreeSnapshot(Out()) == TreeSnapshot(Reference())) << "the shards' files differ from one run's";
  EXPECT_EQ(TemporaryFiles(Out()), QStringList());
}

// A process number that no process of this namespace has, with its
// predecessor free too.
pid_t UnusedPid() {
  QFile maxFile("/proc/sys/kernel/pid_max");
  pid_t pid = maxFile.open(QIODevice::ReadOnly) ? pid_t(maxFile.readAll().trimmed().toInt()) - 2 : 30000;
  while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) ||
         QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid - 1)))
    --pid;
  return pid;
}

// Waits until no process holds the file's lock (a killed one is gone).
void WaitUntilUnlocked(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 2000 && ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++i)
    QThread::msleep(5);
  ::close(fd);
}

// A run stuck in the sync of its first output, in a PID namespace where its
// process number is one no process here has: a second run into the same
// folder must leave its temporary alone. Once the stuck run is killed, the
// next run clears what it left.
TEST_F(WriteFaults, ALiveRunsTemporaryIsNeverRemovedByAnotherRun) {
  if (const QString reason = NoPidNamespaces(); !reason.isEmpty())
    GTEST_SKIP() << reason.toStdString();
  WriteGreyScan(FDir.File("src/a.tif"), QSize(400, 560), 100);
  WriteGreyScan(FDir.File("src/b.tif"), QSize(500, 700), 100);
  const QString stuck = FDir.Path() + "stuck";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LD_PRELOAD", PT_STUCK_SYNC_SHIM);
  environment.insert("PT_STUCK_SYNC", "1");
  environment.insert("PT_STUCK_SYNC_MARK", stuck);
  environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
  QProcess hung;
  hung.setProcessEnvironment(environment);
  hung.setProcessChannelMode(QProcess::MergedChannels);
  // The shell is the namespace's first process; the run it starts gets the
  // number after the one written to ns_last_pid.
  const QString script = QStringLiteral("echo %1 > /proc/sys/kernel/ns_last_pid && \"$0\" \"$@\"; :")
                             .arg(UnusedPid() - 1);
  hung.start("unshare", {"--pid", "--fork", "--kill-child", "sh", "-c", script, PT_BATCH_PROGRAM, "--source",
                         Src(), "--target", Out(), "--jobs", "1"});
  ASSERT_TRUE(hung.waitForStarted());
  while (!QFileInfo::exists(stuck) && hung.state() == QProcess::Running)
    QThread::msleep(5);
  ASSERT_EQ(hung.state(), QProcess::Running) << hung.readAll().toStdString();
  const QStringList held = TemporaryFiles(Out());
  ASSERT_EQ(held.size(), 1);

  const TBatchRun other = RunBatch({"--source", Src(), "--target", Out()});
  EXPECT_EQ(other.ExitCode, 0) << other.Output.toStdString();
  EXPECT_EQ(TemporaryFiles(Out()), held) << "the stuck run's temporary was removed";

  hung.kill(); // and with it the namespace's processes, soon after
  hung.waitForFinished();
  WaitUntilUnlocked(held.first());
  const TBatchRun after = RunBatch({"--source", Src(), "--target", Out()});
  EXPECT_EQ(after.ExitCode, 0) << after.Output.toStdString();
  EXPECT_EQ(TemporaryFiles(Out()), QStringList()) << "a dead run's temporary stays";
}

// The scan is changed after its output was written and before it is placed
// (the first sync runs the command): nothing is placed, the item fails.
TEST_F(WriteFaults, AScanChangedWhileItIsConvertedFailsAndNothingIsPlaced) {
  struct TCase {
    const char *Name;
    const char *Command; // in the test folder: src/a.tif, other.tif (another scan), stamp (a.tif's times)
    const char *Reason;
  };
  const TCase cases[] = {
      {"replaced by renaming", "mv other.tif src/a.tif", "replaced by another file"},
      {"rewritten in place, time forged", "cat other.tif > src/a.tif && touch -r stamp src/a.tif", "changed"},
      {"same size and time, one byte changed",
       "printf 'Z' | dd of=src/a.tif bs=1 seek=2000 conv=notrunc status=none && touch -r stamp src/a.tif",
       "changed"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Src()).removeRecursively();
    QDir(Out()).removeRecursively();
    WriteGreyScan(FDir.File("src/a.tif"), QSize(400, 560), 100, true);
    WriteGreyScan(FDir.File("other.tif"), QSize(500, 700), 100);
    QFile::remove(FDir.Path() + "stamp");
    ASSERT_TRUE(RunToolOk("touch", {"-r", Src() + "a.tif", FDir.Path() + "stamp"}));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", PT_SYNC_COMMAND_SHIM);
    environment.insert("PT_SYNC_COMMAND_AT", "1");
    environment.insert("PT_SYNC_COMMAND", QStringLiteral("cd '%1' && %2").arg(FDir.Path(), c.Command));
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    const QString report = FDir.Path() + "report.json";
    const TReportRun run =
        RunWithReport({"--source", Src(), "--target", Out(), "--jobs", "1", "--report", report}, {}, environment);
    EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
    const QJsonObject item = QJsonDocument::fromJson(ReadWholeFile(report)).array().at(0).toObject();
    EXPECT_EQ(item["action"], "failed");
    EXPECT_TRUE(item["error"].toString().contains(c.Reason)) << run.Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Out() + "a.tif"));
    EXPECT_EQ(TemporaryFiles(Out()), QStringList());
  }
}

} // namespace
