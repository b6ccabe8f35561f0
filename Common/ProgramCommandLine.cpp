/*
 * Parses a program's arguments with QCommandLineParser and turns the result into an exit status
 * and the text printed on standard output or standard error. AnswerCommandLine registers help,
 * version and the caller's options, then parses. It then checks, in order, a parse failure,
 * --help, --version and the positional count. CommandLineErrorText and PositionalCountError word
 * the failures. An unknown option is shown the way the user typed it (AsTyped), with a suggestion
 * from NearestOption, which ranks the known names by EditDistance. ProgramArguments builds the
 * argument list before any Qt application object exists.
 */
#include "Common/ProgramCommandLine.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Edits between two names, a swap of neighbours counting as one edit
// ("soruce" is one from "source").
qsizetype EditDistance(const QString &a, const QString &b) {
  // A (size(a)+1) by (size(b)+1) table: d[i][j] is the distance between the first i characters of
  // a and the first j characters of b; row 0 and column 0 count pure insertions or deletions.
  std::vector<std::vector<qsizetype>> d(size_t(a.size() + 1), std::vector<qsizetype>(size_t(b.size() + 1)));
  for (qsizetype i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (qsizetype j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (qsizetype i = 1; i <= a.size(); ++i)
    for (qsizetype j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours: "soruce" against "source" at i = j = 4 ("soru" and "sour") costs
      // d[2][2] + 1 = 0 + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The option as it was typed ("-soruce", "--soruce=x" gives "--soruce").
QString AsTyped(const QString &name, const QStringList &arguments) {
  for (const QString &argument : arguments) {
    // Only the part before any '=' is compared, so a value given inline does not stop the match.
    const QString typed = argument.section(QLatin1Char('='), 0, 0);
    if (typed.startsWith(QLatin1Char('-')) &&
        QStringView(typed).mid(typed.startsWith(QLatin1String("--")) ? 2 : 1) == name)
      return typed;
  }
  // When no argument matches, the name is returned with two dashes.
  return QStringLiteral("--") + name;
}

QString PositionalCountError(const QStringList &given, int wanted) {
  if (given.size() < wanted)
    return QStringLiteral("missing argument");
  if (given.size() > wanted)
    return QStringLiteral("unexpected argument \"%1\"").arg(given.value(wanted));
  return {};
}

// The parser's help naming the program by its name, not by the path it was
// started with (nor by a stand-in, where no application object exists yet).
QString HelpText(const QCommandLineParser &parser, const QString &startedAs, const QString &program) {
  const QString space(QLatin1Char(' '));
  // The started path is replaced only where it stands between spaces, so the same text inside a
  // longer word is left alone.
  return parser.helpText()
      .replace(QStringLiteral("<executable_name>"), program)
      .replace(space + startedAs + space, space + program + space);
}

void Print(std::FILE *stream, const QString &text) {
  // Converted to the local 8-bit encoding, the same one ProgramArguments decodes from.
  std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

QString ProgramVersionText(const QString &program) {
  // PT_VERSION must be a string literal, because it is joined to the space at compile time.
  return program + QStringLiteral(" " PT_VERSION);
}

QString UsageHint(const QString &program) {
  return QStringLiteral("(%1 --help lists the options)").arg(program);
}

QString InMessageStyle(const QString &text) {
  QString message = text.trimmed();
  // Only one trailing full stop is removed, so "Done.." keeps one.
  if (message.endsWith(QLatin1Char('.')))
    message.chop(1);
  // An empty or all-blank text stays empty; otherwise only its first character is lowered.
  if (!message.isEmpty())
    message[0] = message[0].toLower();
  return message;
}

QString NearestOption(const QString &unknown, const QStringList &known) {
  QString nearest;
  // At most two edits (a third of a long name), and fewer than its letters.
  qsizetype best = std::min(std::max<qsizetype>(2, unknown.size() / 3) + 1, unknown.size());
  for (const QString &name : known) {
    // A started name ("--mem") means the one it starts, when only one does.
    const qsizetype distance =
        name.startsWith(unknown) && unknown.size() > 1 ? 0 : EditDistance(unknown, name);
    // A tie at the best distance clears the answer, so two equally near names suggest nothing;
    // best keeps its value, so only a strictly nearer later name can set a suggestion again.
    if (distance < best)
      best = distance, nearest = name;
    else if (distance == best)
      nearest.clear();
  }
  return nearest;
}

QString CommandLineErrorText(const QCommandLineParser &parser, const QStringList &known,
                             const QStringList &arguments) {
  const QStringList unknown = parser.unknownOptionNames();
  // Without an unknown option, the parser's own message is used after restyling.
  if (unknown.isEmpty())
    return InMessageStyle(parser.errorText());
  const QString name = unknown.first();
  QString text = QStringLiteral("unknown option '%1'").arg(AsTyped(name, arguments));
  if (const QString nearest = NearestOption(name, known); !nearest.isEmpty())
    text += QStringLiteral("; did you mean '%1%2'?").arg(nearest.size() == 1 ? "-" : "--", nearest);
  return text;
}

int AnswerCommandLine(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                      const QStringList &arguments, int positionalCount) {
  // The program's name is the file name of argument 0, without its folders.
  const QString program = QFileInfo(arguments.value(0)).fileName();
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  QStringList known = help.names() + version.names();
  for (const QCommandLineOption &option : options) {
    parser.addOption(option);
    known += option.names();
  }
  // A single-dash word such as "-source" is read as that long option, not as a run of one-letter
  // options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const bool parsed = parser.parse(arguments);
  QString error;
  // A parse failure is checked before --help, so an unknown option next to --help still ends with
  // status 2. With QtTakesTheRest the failure is ignored, and --help and --version are still
  // answered.
  if (!parsed && positionalCount != QtTakesTheRest)
    error = CommandLineErrorText(parser, known, arguments);
  else if (parser.isSet(help)) {
    Print(stdout, HelpText(parser, arguments.value(0), program));
    return 0;
  } else if (parser.isSet(version)) {
    Print(stdout, ProgramVersionText(program) + QLatin1Char('\n'));
    return 0;
  } else if (positionalCount != QtTakesTheRest)
    error = PositionalCountError(parser.positionalArguments(), positionalCount);
  // No error: -1 tells the caller to go on and run the program.
  if (error.isEmpty())
    return -1;
  // Two lines on standard error: "program: error", then the usage hint.
  Print(stderr, QStringLiteral("%1: %2\n%3\n").arg(program, error, UsageHint(program)));
  return 2;
}

QStringList ProgramArguments(int argc, char **argv) {
  QStringList arguments;
  // Every argument, argv[0] included, is decoded from the local 8-bit encoding.
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}
