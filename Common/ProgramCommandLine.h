// The command line of every program of the project, parsed by
// QCommandLineParser and answered alike: --help and --version on standard
// output; a wrong argument on standard error as "program: what is wrong"
// (lower-case start, no full stop), an unknown option named with its dashes
// and the nearest known option suggested.
#pragma once

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// "pagetailor-batch 0.1": the program's name and the project's version.
QString ProgramVersionText(const QString &program);

// The line after a wrong argument: "(pagetailor-batch --help lists the options)".
QString UsageHint(const QString &program);

// A message in the programs' style: first letter lower-case, no full stop at
// the end ("Missing value after '--target'." becomes "missing value after
// '--target'").
QString InMessageStyle(const QString &text);

// The known option nearest to an unknown one (names without dashes), for a
// "did you mean"; empty when none is near enough to be meant.
QString NearestOption(const QString &unknown, const QStringList &known);

// Why the parser refused the arguments, in the programs' style; known holds
// every option name the parser was given.
QString CommandLineErrorText(const QCommandLineParser &parser, const QStringList &known,
                             const QStringList &arguments);

// A positional count for a program whose other arguments are Qt's own
// (-platform NAME, ...): neither unknown options nor positional arguments
// are refused.
constexpr int QtTakesTheRest = -1;

// For a program whose command line is the parser's own options and
// positional arguments: adds --help and --version, parses arguments (the
// program's path first) and answers what ends the program before it does
// anything. Returns the exit status when it is done (0 after --help or
// --version, 2 after a wrong argument or a positional count other than
// positionalCount), or -1 when the program should run.
int AnswerCommandLine(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                      const QStringList &arguments, int positionalCount);

// The arguments as the program got them, before any Qt application object
// exists (so that --help needs no display).
QStringList ProgramArguments(int argc, char **argv);
