// The README's cluster recipe, run as the README writes it: the GNU parallel
// line (local jobs in place of the ssh logins), the joining of the shards'
// reports and the check that they covered the tree. The shards together write
// what one run writes, byte for byte, for a shard count below and above ten.
#include "tests/faults/BatchProcess.h"
#include "tests/faults/ScanFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// The lines of the README's code block that holds marker.
QString ReadmeBlock(const QString &marker) {
  const QString readme = QString::fromUtf8(ReadWholeFile(QStringLiteral(PT_README)));
  const qsizetype line = readme.indexOf(marker);
  if (line < 0)
    return {};
  const qsizetype start = readme.lastIndexOf(QStringLiteral("```"), line);
  const qsizetype body = readme.indexOf(QLatin1Char('\n'), start) + 1;
  return readme.mid(body, readme.indexOf(QStringLiteral("```"), line) - body);
}

TProgramRun RunBash(const QString &script) {
  return RunProgram(QStringLiteral("bash"), {QStringLiteral("-c"), script});
}

class ClusterRecipe : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *tool : {"parallel", "jq", "bash"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed (scripts/test installs it)";
    for (int i = 0; i < 13; ++i)
      WriteGreyScan(FDir.File(QStringLiteral("in/box%1/scan%2.tif").arg(i % 4).arg(i)), QSize(300 + i, 420), 100);
  }

  // The README's lines with this test's folders, the program built here and
  // count shards run as local jobs.
  QString Localised(QString lines, int count) const {
    return lines.replace("seq 0 15", QStringLiteral("seq 0 %1").arg(count - 1))
        .replace("--sshloginfile nodes.txt", "-j 4")
        .replace("/16 ", QStringLiteral("/%1 ").arg(count))
        .replace("/archive/in", FDir.Path() + "in")
        .replace("/archive/out", FDir.Path() + "out")
        .replace("/archive/reports", FDir.Path() + "reports")
        .replace("pagetailor-batch ", QStringLiteral(PT_BATCH_PROGRAM " "));
  }

  QString ParallelLine(int count) const {
    const QString block = ReadmeBlock("seq 0 15 | parallel");
    const qsizetype at = block.indexOf("seq 0 15");
    return Localised(block.mid(at, block.indexOf('\n', at) - at), count);
  }

  QString CheckLines(int count) const { return Localised(ReadmeBlock("jq -s add $(ls -v shard-*.json)"), count); }

  void Fresh() const {
    QDir(FDir.Path() + "out").removeRecursively();
    QDir(FDir.Path() + "reports").removeRecursively();
    QDir().mkpath(FDir.Path() + "reports");
  }

  TTestDir FDir;
};

TEST_F(ClusterRecipe, TheParallelShardsTogetherAreOneRunAndTheCheckSaysSo) {
  ASSERT_FALSE(ReadmeBlock("seq 0 15 | parallel").isEmpty()) << "the README has no GNU parallel line";
  ASSERT_FALSE(ReadmeBlock("jq -s add $(ls -v shard-*.json)").isEmpty()) << "the README has no joining line";
  const QString whole = FDir.Path() + "whole/", wholeReport = FDir.Path() + "whole.json";
  ASSERT_EQ(RunProgram(PT_BATCH_PROGRAM, {"--source", FDir.Path() + "in", "--target", whole, "--report", wholeReport})
                .ExitCode,
            0);
  const QByteArray expectedReport =
      QJsonDocument::fromJson(ReadWholeFile(wholeReport)).toJson().replace(whole.toUtf8(), (FDir.Path() + "out/").toUtf8());
  for (const int count : {4, 12}) {
    Fresh();
    const TProgramRun shards = RunBash(ParallelLine(count));
    ASSERT_EQ(shards.ExitCode, 0) << ParallelLine(count).toStdString() << "\n" << shards.Output.toStdString();
    const TProgramRun check = RunBash(CheckLines(count));
    EXPECT_EQ(check.ExitCode, 0) << check.Output.toStdString();
    EXPECT_TRUE(check.Output.contains("the shards covered the tree")) << check.Output.toStdString();
    EXPECT_TRUE(TreeSnapshot(FDir.Path() + "out") == TreeSnapshot(whole)) << count << " shards";
    EXPECT_EQ(QJsonDocument::fromJson(ReadWholeFile(FDir.Path() + "reports/all.json")).toJson(), expectedReport)
        << count << " shards";
  }
}

// Scans deleted while the shards start shift the cuts, so that a scan falls
// between two shards: the check shows it, and the shards run again with
// --update convert it.
TEST_F(ClusterRecipe, TheCheckShowsAScanThatFellBetweenShards) {
  Fresh();
  const int count = 4;
  const QString line = ParallelLine(count);
  // Shards 0 and 1, then two of their scans deleted, then shards 2 and 3.
  ASSERT_EQ(RunBash(QString(line).replace(QStringLiteral("seq 0 %1").arg(count - 1), "seq 0 1")).ExitCode, 0);
  for (const char *gone : {"in/box0/scan0.tif", "in/box0/scan12.tif"})
    ASSERT_TRUE(QFile::remove(FDir.Path() + gone));
  ASSERT_EQ(RunBash(QString(line).replace(QStringLiteral("seq 0 %1").arg(count - 1), "seq 2 3")).ExitCode, 0);
  const TProgramRun gap = RunBash(CheckLines(count));
  EXPECT_NE(gap.ExitCode, 0) << gap.Output.toStdString();
  EXPECT_FALSE(gap.Output.contains("the shards covered the tree")) << gap.Output.toStdString();

  ASSERT_EQ(RunBash(line).ExitCode, 0);
  const TProgramRun covered = RunBash(CheckLines(count));
  EXPECT_EQ(covered.ExitCode, 0) << covered.Output.toStdString();
  EXPECT_TRUE(covered.Output.contains("the shards covered the tree")) << covered.Output.toStdString();
}

} // namespace
