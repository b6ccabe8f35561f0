/*
 * Runs programs, above all the batch command, as child processes and gathers what a test checks:
 * the exit code, the merged output and the JSON report. RunBatch always adds a report path inside
 * a temporary folder, and FinishedRun reads that report while the folder still exists. A crash or
 * kill gives exit code -1.
 */
#include "tests/faults/BatchProcess.h"

#include "tests/support/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

QJsonObject TBatchRun::Item(const QString &relativeSource) const {
  for (const QJsonValue &value : Report) {
    const QJsonObject item = value.toObject();
    // Matching on "/" plus the relative path keeps "a.tif" from matching "ba.tif". The first entry
    // that matches wins.
    if (item.value("source").toString().endsWith(u'/' + relativeSource))
      return item;
  }
  // When nothing matches, a test failure is recorded and an empty object is returned, so the
  // fields read from it come out empty.
  ADD_FAILURE() << "no report entry for " << relativeSource.toStdString();
  return {};
}

TProgramRun RunProgram(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(240000)) << program.toStdString() << " did not finish";
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll())};
}

TBatchRun RunBatch(const QStringList &arguments, const std::function<void()> &childSetup) {
  QTemporaryDir reportDir;
  const QString reportFile = reportDir.filePath("report.json");
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (childSetup)
    process.setChildProcessModifier(childSetup);
  process.start(QStringLiteral(PT_BATCH_PROGRAM), arguments + QStringList{"--report", reportFile});
  EXPECT_TRUE(process.waitForFinished(240000)) << "pagetailor-batch did not finish";
  return FinishedRun(process, reportFile);
}

TBatchRun FinishedRun(QProcess &process, const QString &reportFile) {
  TBatchRun run;
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Output = QString::fromUtf8(process.readAll());
  // A missing or unparsable report gives an empty array.
  run.Report = QJsonDocument::fromJson(ReadWholeFile(reportFile)).array();
  return run;
}

QMap<QString, QByteArray> TreeSnapshot(const QString &root) {
  QMap<QString, QByteArray> files;
  // Links are neither listed nor followed, so only real files count. Each one is keyed by its path
  // relative to root.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(root).relativeFilePath(path), ReadWholeFile(path));
  }
  return files;
}
