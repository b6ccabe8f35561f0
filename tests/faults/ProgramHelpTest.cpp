// Every program of the project answers --help and --version on standard
// output without touching anything (no window system needed, no settings
// read or written, no folder made), and names an unknown option with the
// nearest known one.
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Result of one run; ExitCode stays -1 when the program crashed or was killed, so no exit code
// check can pass by accident.
struct TProgramRun {
  int ExitCode = -1;
  QString Out, Err;
};

// Runs the program in an empty folder that is also its home, with no display.
TProgramRun RunProgram(const QString &program, const QStringList &arguments, const QString &folder) {
  // The display variables are removed so a program that reached for a window system would fail
  // rather than connect. HOME points into the checked folder so any settings written under home
  // show up there.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("HOME", folder);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  // A program still running after 60 s fails this expectation, but the function still returns
  // whatever the program printed.
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardOutput()),
          QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(ProgramHelp, EveryProgramAnswersHelpAndVersionWithoutSideEffects) {
  // PT_PROGRAMS is a colon-separated list of program paths. Requiring at least six catches a list
  // that came out short.
  const QStringList programs = QString::fromUtf8(PT_PROGRAMS).split(u':');
  ASSERT_GE(programs.size(), 6);
  for (const QString &program : programs) {
    const QString name = QFileInfo(program).fileName();
    TTestDir folder;
    // Both spellings of help must exit 0, print a usage line that starts with the program's own
    // file name on standard output, and print nothing on standard error.
    for (const char *help : {"--help", "-h"}) {
      const TProgramRun run = RunProgram(program, {help}, folder.Path());
      EXPECT_EQ(run.ExitCode, 0) << name.toStdString() << " " << help << ": " << run.Err.toStdString();
      EXPECT_TRUE(QRegularExpression("^[Uu]sage: " + name + " ").match(run.Out).hasMatch())
          << name.toStdString() << ": " << run.Out.toStdString();
      EXPECT_TRUE(run.Err.isEmpty()) << name.toStdString() << ": " << run.Err.toStdString();
    }
    const TProgramRun version = RunProgram(program, {"--version"}, folder.Path());
    EXPECT_EQ(version.ExitCode, 0) << name.toStdString();
    EXPECT_TRUE(QRegularExpression("^" + name + " \\d+\\.\\d+").match(version.Out).hasMatch())
        << version.Out.toStdString();
    // Checked once after all three runs and with hidden entries included, so a dot-file left by
    // any of them fails the test.
    EXPECT_TRUE(QDir(folder.Path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << name.toStdString() << " wrote into its folder";
  }
}

TEST(ProgramHelp, AnUnknownOptionIsNamedWithTheNearestKnownOne) {
  const struct {
    QString program;
    QStringList arguments;
    const char *message;
  } cases[] = {
      {PT_MAKE_SCANS_PROGRAM, {"--corpsu", "scans"}, "unknown option '--corpsu'; did you mean '--corpus'?"},
      {PT_MAKE_SCANS_PROGRAM, {"-hepl"}, "unknown option '-hepl'; did you mean '--help'?"},
      {PT_MAKE_SCANS_PROGRAM, {}, "missing argument"},
      {PT_MAKE_SCANS_PROGRAM, {"scans", "more"}, "unexpected argument \"more\""},
      {PT_BATCH_PROGRAM,
       {"--soruce", "in", "--target", "out"},
       "unknown option '--soruce'; did you mean '--source'?"},
  };
  // Each case runs in a fresh folder. Standard error must be exactly two lines: the name with the
  // message, then the hint to run --help. The exit code is 2, not 1.
  for (const auto &c : cases) {
    TTestDir folder;
    const QString name = QFileInfo(c.program).fileName();
    const TProgramRun run = RunProgram(c.program, c.arguments, folder.Path());
    EXPECT_EQ(run.ExitCode, 2) << c.message;
    EXPECT_EQ(run.Err.toStdString(),
              (name + ": " + c.message + "\n(" + name + " --help lists the options)\n").toStdString());
    EXPECT_TRUE(QDir(folder.Path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << c.message;
  }
}

} // namespace
