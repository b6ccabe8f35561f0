// Runs the batch command as a child process and collects what it reported.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable QString values in the messages of failed expectations.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

struct TBatchRun {
  int ExitCode = -1;
  QString Output; // stdout and stderr together
  QJsonArray Report;
  // The report entry whose "source" ends with the given relative path.
  QJsonObject Item(const QString &relativeSource) const;
  QString Action(const QString &relativeSource) const { return Item(relativeSource)["action"].toString(); }
};

// A program run to its end: its exit status (-1 when it did not exit) and
// its stdout and stderr together.
struct TProgramRun {
  int ExitCode = -1;
  QString Output;
};
TProgramRun RunProgram(const QString &program, const QStringList &arguments);

// Runs pagetailor-batch with the arguments plus "--report FILE"; childSetup
// runs in the child between fork and exec (resource limits).
TBatchRun RunBatch(const QStringList &arguments, const std::function<void()> &childSetup = {});

// What an ended run of pagetailor-batch reported: its exit code, output and
// the report file.
TBatchRun FinishedRun(QProcess &process, const QString &reportFile);

// Every regular file below root (links not followed) with its bytes, keyed
// by relative path: a source tree compared before and after a run.
QMap<QString, QByteArray> TreeSnapshot(const QString &root);
