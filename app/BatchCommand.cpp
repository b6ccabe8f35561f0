/*
 * Runs the pagetailor-batch command: it parses the arguments into a TBatchCommandLine, checks the
 * source, target and report paths, lists the scans, runs the conversion and prints the outcome
 * with an exit status. OptionSpecs is the one table from which both the Qt parser's options and
 * the usage text are built. Parsing runs ApplyValues (with ApplyPageOutput and then
 * ApplyPageShaping), then ApplySettingsFile for what the command line left open, then
 * CheckComplete. RunBatchCommand refuses bad paths before anything is written, cuts the listing to
 * the requested shard and runs ExecuteBatch on a TWatchedRun thread. Meanwhile TConsoleProgress
 * draws progress and counts interrupts, so that a second interrupt can end the program with a
 * partial report.
 */
#include "app/BatchCommand.h"

#include "app/AppInfo.h"
#include "app/BatchReport.h"
#include "app/OutputFile.h"
#include "app/PathChecks.h"
#include "app/SourceScan.h"
#include "imaging/VellGDIPOBJ.h"

#include "Common/ProgramCommandLine.h"
#include "Common/VellUtils.h"
#include "Common/VellXMLUtils.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every option, declared once: the parser and the usage text are made from it.
struct TOptionSpec {
  // The first name is the long one the usage text shows; any further names, such as "h", are
  // aliases the parser also accepts.
  QStringList Names;
  QString ValueName; // empty for a switch
  QString Help;
};

// The order here is the order of the usage text; the value name both labels the option there and
// tells the parser that the option takes a value.
const TOptionSpec OptionSpecs[] = {
    {{"source"}, "DIR", "folder tree of scans"},
    {{"target"}, "DIR", "output folder, created when missing; not the source folder, nor inside it,\n"
                        "nor holding it"},
    {{"series"}, "A|B", "paper series (default A)"},
    {{"size"}, "SIZE", "A0 to A5 or B0 to B5 of the series, or auto for the best fit per scan (default auto)"},
    {{"jobs"}, "N", "scans converted at the same time, 1 to 256 (default: the number of cores)"},
    {{"memory-limit"}, "BYTES", "working memory the scans in progress share, in bytes or with K, M or G\n"
                                "(default: half the memory available at start)"},
    {{"fit"}, "MODE", "scale: fill the page, enlarging or reducing (default); pad: the scan at its own\n"
                      "size, its pixels copied, reduced only where it does not fit; reduce: scale but\n"
                      "never enlarge"},
    {{"auto-size"}, "RULE", "with --size auto: nearest, the size nearest the scan's (default); holds, the\n"
                            "smallest size that holds the scan at its own size"},
    {{"margin"}, "MM", "white margin in millimetres on every side, or T,R,B,L (default 0)"},
    {{"assume-dpi"}, "N", "resolution of scans that have none (default: the screen's, 96)"},
    {{"infer-dpi"}, "", "replace a missing or placeholder (72, 96) resolution by the one the pixel size\n"
                        "implies, where exactly one common scan resolution fits within 1 %"},
    {{"page-kind"}, "KIND", "rgb: paged scans become 24-bit RGB pages (default); keep: bilevel scans\n"
                            "stay bilevel, grey ones grey (16-bit stays 16), colour keeps its depth,\n"
                            "palettes become RGB"},
    {{"compression"}, "NAME", "auto (default: g4 for bilevel pages, lzw for the others, the format's own\n"
                              "for png and jpeg), lzw, deflate, g4, jpeg or none"},
    {{"quality"}, "N", QStringLiteral("JPEG quality, 1 to 100 (default %1)").arg(DefaultJpegQuality)},
    {{"format"}, "FORMAT", QStringLiteral("%1 (default tiff); a scan of several pages in a format of one\n"
                                          "image is written as name-1.png, name-2.png ...; pdf places the\n"
                                          "scan's own image on a page of its paper size, its Group 4 and\n"
                                          "JPEG data unchanged, other pages deflated, one document a scan")
                               .arg(OutputFormatWords().join(QStringLiteral(", ")))},
    {{"pdfa"}, "", "with --format pdf: write what PDF/A-2b asks of a document of images (XMP\n"
                   "identification, an sRGB output intent; CMYK without a profile decoded to RGB)"},
    {{"pdf-per-folder"}, "", "with --format pdf: one document of the scans of each source folder, in the\n"
                             "listing's order, named after the folder, beside its output folder; --shard\n"
                             "then cuts the listing into runs of whole folders"},
    {{"strip-metadata"}, "", "write pages without the scan's colour profile, descriptive TIFF tags, Exif,\n"
                             "XMP and IPTC data (carried by default, resolutions rewritten to the page's)"},
    {{"dry-run"}, "", "read headers only and write nothing; print per scan its size, whether it\n"
                      "needs a page, the page, the scale, the page's kind, compression and format\n"
                      "and the warnings"},
    {{"update"}, "", "convert only scans whose output is missing or was not made from the scan as it is\n"
                     "now with the same page options (as its record in .pagetailor/ says)"},
    {{"shard"},
     "K/N",
     "convert only the K-th (0 to N-1) of N equal runs of consecutive listed scans\n"
     "(of folders with --pdf-per-folder)"},
    {{"files-from"}, "FILE", "convert the scans FILE names, one path relative to the source folder a line,\n"
                             "instead of every scan below it; - reads standard input"},
    {{"report"}, "FILE", "write a JSON array with one object per scan"},
    {{"settings"}, "FILE", "take the series, size, fit, margins, resolution policy and PDF settings the\n"
                           "command line leaves open from a settings file such as the desktop program's\n"
                           "AppInfo.dat"},
    {{"max-pixels"}, "N", "refuse scans and pages of more than N pixels (default 1073741824, 2^30)"},
    {{"help", "h"}, "", "show this text"},
    {{"version"}, "", "show the program's version"},
};

// Also handed to the parser as the first argument, which it skips as the program's own name.
const QString ProgramName = QStringLiteral("pagetailor-batch");

// For example "--jobs N" for an option with a value and "--dry-run" for a switch.
QString OptionColumn(const TOptionSpec &spec) {
  QString column = QStringLiteral("--") + spec.Names.first();
  if (!spec.ValueName.isEmpty())
    column += QLatin1Char(' ') + spec.ValueName;
  return column;
}

QString MakeUsageText() {
  QString text = QStringLiteral(
      "usage: pagetailor-batch --source DIR --target DIR [options]\n"
      "\n"
      "Puts every .tif/.tiff scan below DIR on a page of an ISO paper size and writes it as TIFF (or in\n"
      "the --format chosen) under the target folder at the same relative path. Scans that already have a\n"
      "size of the series are written unchanged.\n"
      "\n");
  // Two spaces, the option column padded to 21 characters and one space make 24, so the help
  // starts at character 24 and each continuation line of a help text is indented by 24 spaces to
  // stay under it; leftJustified never cuts, so a longer option column would push its help to the
  // right.
  constexpr int column = 24;
  for (const TOptionSpec &spec : OptionSpecs) {
    const QString help = QString(spec.Help).replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(column, ' '));
    text += QStringLiteral("  ") + OptionColumn(spec).leftJustified(column - 3) + QLatin1Char(' ') + help + '\n';
  }
  text += QStringLiteral("\nExit status: 0 when no scan failed, 1 when any failed or the run was cancelled, 2 "
                         "when the\narguments are wrong or the run was refused.\n");
  return text;
}

// Built once when the program's statics are initialised, not per call.
const QString UsageText = MakeUsageText();

// Case-insensitive; on an unknown letter the series is left as it was and false is returned.
bool ParseSeries(const QString &text, TSizeModeEnum &series) {
  if (text.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0)
    series = smeAStyle;
  else if (text.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
    series = smeBStyle;
  else
    return false;
  return true;
}

// "auto", or a series letter followed by 0 to 5.
bool ParseSize(const QString &text, TBatchCommandLine &line, QChar &letter) {
  if (text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
    line.AutoSize = true;
    return true;
  }
  // The digit is compared as a character, so "A6", "A-" and "A12" all fail.
  if (text.size() != 2 || !QStringLiteral("AB").contains(text[0].toUpper()) || text[1] < QLatin1Char('0') ||
      text[1] > QLatin1Char('5'))
    return false;
  letter = text[0].toUpper();
  line.AutoSize = false;
  line.SizeIndex = text[1].digitValue();
  return true;
}

// A whole number of bytes, or of KiB, MiB or GiB with the suffix K, M or G.
qint64 ParseBytes(const QString &text) {
  // The suffix picks a shift of 10, 20 or 30 bits: "512M" finds M at index 1, shifts by 20 and
  // gives 536870912.
  static const QString suffixes = QStringLiteral("KMG");
  QString digits = text.trimmed().toUpper();
  int shift = 0;
  // indexOf on an empty string finds it at 0, so the empty check keeps "" from being read as K;
  // "K" alone leaves no digits and fails in toLongLong.
  if (const qsizetype unit = suffixes.indexOf(digits.right(1)); !digits.isEmpty() && unit >= 0) {
    digits.chop(1);
    shift = 10 * int(unit + 1);
  }
  bool ok = false;
  const qint64 value = digits.toLongLong(&ok);
  // The value is compared against the largest number that survives the shift, so an overflowing
  // size returns 0 like a zero, negative or unreadable one; callers treat 0 as the error.
  return ok && value > 0 && value <= (std::numeric_limits<qint64>::max() >> shift) ? value << shift : 0;
}

// The words of --fit and --auto-size, in the order of their enumerations.
const QStringList FitWords{"scale", "pad", "reduce"};
// The index of a word is cast straight to the enumeration, so these lists must keep the
// enumerations' order.
const QStringList AutoSizeWords{"nearest", "holds"};

// "MM" for every side or "T,R,B,L", none negative.
bool ParseMargins(const QString &text, TPageMargins &margins) {
  // One part is used for all four sides and four parts go top, right, bottom, left: "5" gives
  // 5,5,5,5 and "1,2,3,4" gives top 1 and left 4; two or three parts are refused.
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 1 && parts.size() != 4)
    return false;
  double values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[parts.size() == 1 ? 0 : i].trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(values[i]) || values[i] < 0)
      return false;
  }
  margins = {values[0], values[1], values[2], values[3]};
  return true;
}

// Why the margins leave too little room; empty when they do not.
QString MarginProblem(const TPageMargins &margins) {
  // The negative check repeats ParseMargins because margins from a settings file reach this
  // function without passing through it.
  if (margins.Top < 0 || margins.Right < 0 || margins.Bottom < 0 || margins.Left < 0)
    return QStringLiteral("margins cannot be negative");
  if (!MarginsLeaveRoom(margins))
    return QStringLiteral("the margins of two opposite sides must leave room on an A5 page, together less than "
                          "%1 mm")
        .arg(SmallestPageSideMm);
  return {};
}

QString MarginsText(const TPageMargins &margins) {
  return QStringLiteral("%1,%2,%3,%4").arg(margins.Top).arg(margins.Right).arg(margins.Bottom).arg(margins.Left);
}

// "K/N" with 0 <= K < N.
bool ParseShard(const QString &text, TBatchShard &shard) {
  // "1/4" gives Index 1 and Count 4; a text without exactly one slash leaves both flags false and
  // is refused.
  const QStringList parts = text.split(QLatin1Char('/'));
  bool kOk = false, nOk = false;
  if (parts.size() == 2) {
    shard.Index = parts[0].toInt(&kOk);
    shard.Count = parts[1].toInt(&nOk);
  }
  return kOk && nOk && shard.Count >= 1 && shard.Index >= 0 && shard.Index < shard.Count;
}

// The fit, the automatic size rule, the margins and the resolution policy;
// the reason when one is wrong.
QString ApplyPageShaping(const QCommandLineParser &parser, TBatchCommandLine &line) {
  // Set whether or not the switch is present, so a missing switch means false here;
  // ApplyFilePageShaping may still take the file's value, since it asks isSet and not this field.
  line.Resolution.InferDpi = parser.isSet(QStringLiteral("infer-dpi"));
  // Fills value and says whether the option was given; value is empty when it was not.
  const auto given = [&](const char *name, QString &value) {
    value = parser.value(QString::fromLatin1(name));
    return parser.isSet(QString::fromLatin1(name));
  };
  QString value;
  if (given("fit", value)) {
    // Lower-cased first, so "PAD" is accepted like "pad".
    const qsizetype fit = FitWords.indexOf(value.toLower());
    if (fit < 0)
      return QStringLiteral("--fit takes scale, pad or reduce, not \"%1\"").arg(value);
    line.Fit = TFitModeEnum(fit);
  }
  if (given("auto-size", value)) {
    const qsizetype rule = AutoSizeWords.indexOf(value.toLower());
    if (rule < 0)
      return QStringLiteral("--auto-size takes nearest or holds, not \"%1\"").arg(value);
    line.AutoSizeRule = TAutoSizeEnum(rule);
  }
  if (given("margin", value)) {
    if (!ParseMargins(value, line.Margins))
      return QStringLiteral("--margin takes millimetres, MM or T,R,B,L, not \"%1\"").arg(value);
    // Only the room check can fail here, since ParseMargins already turned away negative values.
    if (const QString problem = MarginProblem(line.Margins); !problem.isEmpty())
      return QStringLiteral("--margin %1: %2").arg(value, problem);
  }
  if (given("assume-dpi", value)) {
    bool ok = false;
    line.Resolution.AssumeDpi = value.toDouble(&ok);
    // Written as a negated range test so that a NaN, which compares false with everything, is
    // refused too.
    if (!ok || !(line.Resolution.AssumeDpi >= 1 && line.Resolution.AssumeDpi <= HighestAssumedDpi))
      return QStringLiteral("--assume-dpi takes a resolution from 1 to %1, not \"%2\"")
          .arg(HighestAssumedDpi)
          .arg(value);
  }
  return {};
}

// "a, b or c".
QString Choices(const QStringList &words) {
  // "rgb or keep" for two words and "a, b or c" for three; a single word stands alone and an empty
  // list gives an empty text.
  return words.size() < 2 ? words.join(QString())
                          : words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
                                words.last();
}

// The value of a word option, its index in words; the reason when it is none.
QString ParseWord(const QCommandLineParser &parser, const QString &name, const QStringList &words, int &index) {
  // An option that was not given leaves index unchanged, so the caller's current value stays.
  if (!parser.isSet(name))
    return {};
  const QString value = parser.value(name);
  const qsizetype found = words.indexOf(value.toLower());
  if (found < 0)
    return QStringLiteral("--%1 takes %2, not \"%3\"").arg(name, Choices(words), value);
  index = int(found);
  return {};
}

// The kind, compression, quality and format of the pages; the reason when
// one is wrong or they cannot go together.
QString ApplyPageOutput(const QCommandLineParser &parser, TPageOutput &output) {
  // Starts from the current output values, so an option that is not given keeps them.
  int kind = int(output.Kind), compression = int(output.Compression), format = int(output.Format);
  // All three words are parsed before any is checked, and the first problem in the order kind,
  // compression, format is returned; output is only changed once all three are valid.
  for (const QString &problem : {ParseWord(parser, QStringLiteral("page-kind"), PageKindWords(), kind),
                                 ParseWord(parser, QStringLiteral("compression"), PageCompressionWords(), compression),
                                 ParseWord(parser, QStringLiteral("format"), OutputFormatWords(), format)})
    if (!problem.isEmpty())
      return problem;
  output.Kind = TPageKind(kind);
  output.Compression = TPageCompression(compression);
  output.Format = TOutputFormat(format);
  output.StripMetadata = parser.isSet(QStringLiteral("strip-metadata"));
  output.PdfA = parser.isSet(QStringLiteral("pdfa"));
  output.PdfPerFolder = parser.isSet(QStringLiteral("pdf-per-folder"));
  // Only an explicit --page-kind rgb is refused: the default kind is also Rgb, so testing the
  // value alone would refuse every plain --format pdf.
  if (output.Format == TOutputFormat::Pdf && parser.isSet(QStringLiteral("page-kind")) &&
      output.Kind == TPageKind::Rgb)
    return QStringLiteral(
        "--page-kind rgb does not apply to --format pdf, whose pages show the scan's own image "
        "as it is stored");
  if (parser.isSet(QStringLiteral("quality"))) {
    const QString value = parser.value(QStringLiteral("quality"));
    bool ok = false;
    output.Quality = value.toInt(&ok);
    if (!ok || output.Quality < 1 || output.Quality > 100)
      return QStringLiteral("--quality takes a whole number from 1 to 100, not \"%1\"").arg(value);
    // Asks which compression an RGB page would get, so quality passes with --compression jpeg or
    // --format jpeg and is refused with the default TIFF and auto compression.
    if (PageCompressionFor(output, TPixelKind::Rgb) != TPageCompression::Jpeg)
      return QStringLiteral("--quality applies to JPEG only (--compression jpeg or --format jpeg)");
  }
  // The combination of the now valid parts is checked last.
  return PageOutputProblem(output);
}

// The values of the options that take one; the reason when one is wrong.
QString ApplyValues(const QCommandLineParser &parser, TBatchCommandLine &line, QChar &sizeLetter) {
  // Read whether given or not; an absent option yields an empty text, which later checks treat as
  // not given.
  line.Source = parser.value(QStringLiteral("source"));
  line.Target = parser.value(QStringLiteral("target"));
  line.ReportFile = parser.value(QStringLiteral("report"));
  line.SettingsFile = parser.value(QStringLiteral("settings"));
  line.FilesFrom = parser.value(QStringLiteral("files-from"));
  line.DryRun = parser.isSet(QStringLiteral("dry-run"));
  line.Update = parser.isSet(QStringLiteral("update"));
  const auto given = [&](const char *name, QString &value) {
    value = parser.value(QString::fromLatin1(name));
    return parser.isSet(QString::fromLatin1(name));
  };
  QString value;
  // The options are checked in this order and the first wrong one is the error reported.
  if (given("series", value) && !ParseSeries(value, line.Series))
    return QStringLiteral("--series takes A or B, not \"%1\"").arg(value);
  if (given("size", value) && !ParseSize(value, line, sizeLetter))
    return QStringLiteral("--size takes A0 to A5, B0 to B5 or auto, not \"%1\"").arg(value);
  if (given("jobs", value)) {
    bool ok = false;
    line.Jobs = value.toInt(&ok);
    if (!ok || line.Jobs < 1 || line.Jobs > MaxJobs)
      return QStringLiteral("--jobs takes a whole number from 1 to %1, not \"%2\"").arg(MaxJobs).arg(value);
  }
  // The parsed value is stored as part of the condition, and 0 from ParseBytes marks the wrong
  // text.
  if (given("memory-limit", value) && (line.MemoryLimit = ParseBytes(value)) == 0)
    return QStringLiteral("--memory-limit takes a number of bytes, with K, M or G if wanted, not \"%1\"")
        .arg(value);
  if (given("max-pixels", value)) {
    bool ok = false;
    line.MaxPixels = value.toLongLong(&ok);
    // Stays at its initial value when not given; RunBatchCommand applies the limit only when it is
    // positive.
    if (!ok || line.MaxPixels < 1)
      return QStringLiteral("--max-pixels takes a whole number of at least 1, not \"%1\"").arg(value);
  }
  if (given("shard", value) && !ParseShard(value, line.Shard))
    return QStringLiteral("--shard takes K/N with 0 <= K < N, not \"%1\"").arg(value);
  // A page-output error is reported before any page-shaping error.
  if (const QString problem = ApplyPageOutput(parser, line.Output); !problem.isEmpty())
    return problem;
  return ApplyPageShaping(parser, line);
}

// The number an attribute of the settings file's root element holds, as
// written; -1 when it holds none.
int RawSetting(const IXMLNodePtr &root, const QString &name) {
  // Reads the raw attribute because loading has already replaced out-of-range values by the
  // defaults: SizeMode="7" gives 7, while a missing attribute or "x" gives -1.
  if (!root || !root->HasAttribute(name))
    return -1;
  bool isNumber = false;
  const int value = root->GetAttributes()->GetAttribute(name)->GetValue().toInt(&isNumber);
  return isNumber ? value : -1;
}

// Values only a hand-edited file holds, which loading replaced by the
// defaults: each with a word, where the command line left it to the file.
QStringList OutOfRangeWarnings(const TBatchCommandLine &line, bool seriesGiven, bool sizeGiven) {
  // Returns no warnings when the file cannot be reopened or parsed, since ApplySettingsFile has
  // already loaded it successfully.
  QFile file(line.SettingsFile);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  IXMLNodePtr root;
  try {
    root = LoadXMLDocument(&file)->GetRootNode();
  } catch (const EVellError &) {
    return {};
  }
  const QString quoted = QStringLiteral("the settings file \"%1\"").arg(line.SettingsFile);
  QStringList warnings;
  // Anything above 1 is warned about, the declared smeCustom (2) included, because
  // ApplySettingsFile takes every series but B as A.
  if (const int series = RawSetting(root, QStringLiteral("SizeMode")); !seriesGiven && series > smeBStyle)
    warnings << quoted + QStringLiteral(" gives the series SizeMode=%1, neither A (0) nor B (1); the A series is used")
                             .arg(series);
  // The series in use after the file was applied decides which size attribute is examined,
  // APaperSize or BPaperSize.
  const QChar letter = line.Series == smeBStyle ? QLatin1Char('B') : QLatin1Char('A');
  // line.SizeIndex already holds the default that loading put in place of the bad value, so the
  // warning names the size actually used.
  if (const int size = RawSetting(root, letter + QStringLiteral("PaperSize")); !sizeGiven && size > 5)
    warnings << quoted + QStringLiteral(" gives the %1 size %2, outside 0 to 5; %1%3 is used")
                             .arg(letter)
                             .arg(size)
                             .arg(line.SizeIndex);
  return warnings;
}

// The fit, the automatic size rule, the margins and the resolution policy of
// the settings file, where the command line gave none; the reason when the
// file's margins leave no room.
QString ApplyFilePageShaping(const TAppInfo &settings, const QCommandLineParser &parser, TBatchCommandLine &line) {
  // True when the command line left the option open, so the file's value applies.
  const auto open = [&parser](const char *name) { return !parser.isSet(QString::fromLatin1(name)); };
  if (open("fit"))
    line.Fit = settings.FitMode;
  if (open("auto-size"))
    line.AutoSizeRule = settings.AutoSizeRule;
  if (open("assume-dpi"))
    line.Resolution.AssumeDpi = settings.AssumeDpi;
  if (open("infer-dpi"))
    line.Resolution.InferDpi = settings.InferDpi;
  // The file's margins are checked because they never went through ParseMargins.
  if (!open("margin"))
    return {};
  line.Margins = {settings.MarginTop, settings.MarginRight, settings.MarginBottom, settings.MarginLeft};
  if (const QString problem = MarginProblem(line.Margins); !problem.isEmpty())
    return QStringLiteral("the settings file \"%1\" gives the margins %2: %3")
        .arg(line.SettingsFile, MarginsText(line.Margins), problem);
  return {};
}

// The series and size of the settings file, where the command line gave
// none, and its page-shaping settings.
QString ApplySettingsFile(TBatchCommandLine &line, const QCommandLineParser &parser, QChar &sizeLetter,
                          QStringList &warnings) {
  // Taken before the file is read, to decide which values the file may fill.
  const bool seriesGiven = parser.isSet(QStringLiteral("series"));
  const bool sizeGiven = parser.isSet(QStringLiteral("size"));
  const QFileInfo file(line.SettingsFile);
  // Each way the file can be unusable gets its own message before any attempt to parse it.
  if (!file.exists())
    return QStringLiteral("the settings file \"%1\" does not exist").arg(line.SettingsFile);
  if (!file.isFile())
    return QStringLiteral("the settings file \"%1\" is not a regular file").arg(line.SettingsFile);
  if (!file.isReadable())
    return QStringLiteral("the settings file \"%1\" cannot be read: permission denied").arg(line.SettingsFile);
  // A default-constructed object is bound to no file, so destroying it does not write anything
  // back to the settings file.
  TAppInfo settings;
  try {
    settings.LoadFromFile(line.SettingsFile);
  } catch (const EXMLException &) {
    // The XML library's own messages are in the desktop program's language.
    return QStringLiteral("the settings file \"%1\" cannot be read: it is no complete XML document")
        .arg(line.SettingsFile);
  } catch (const EVellError &error) {
    return QStringLiteral("the settings file \"%1\" cannot be read: %2")
        .arg(line.SettingsFile, error.Message());
  }
  // Every series but B, smeCustom included, becomes A.
  if (!seriesGiven)
    line.Series = settings.SizeMode == smeBStyle ? smeBStyle : smeAStyle;
  if (!sizeGiven) {
    const bool bSeries = line.Series == smeBStyle;
    // AutoCheckFit turns the automatic size on; the fixed size comes from the field of the series
    // in use, and sizeLetter is set to that series so that CheckComplete accepts it.
    line.AutoSize = settings.AutoCheckFit;
    line.SizeIndex = bSeries ? int(settings.BPaperSize) : int(settings.APaperSize);
    sizeLetter = bSeries ? QLatin1Char('B') : QLatin1Char('A');
  }
  // Replaces the warnings; nothing was put there before the file was read.
  warnings = OutOfRangeWarnings(line, seriesGiven, sizeGiven);
  // The file's PDF settings, where the pages are PDF; the other output
  // options are the window's own.
  const bool pdf = line.Output.Format == TOutputFormat::Pdf;
  // A command-line switch always wins, and the file can only turn a PDF option on when the command
  // line chose PDF output; the format itself is never taken from the file.
  line.Output.PdfA = line.Output.PdfA || (settings.PdfA && pdf);
  line.Output.PdfPerFolder = line.Output.PdfPerFolder || (settings.PdfPerFolder && pdf);
  return ApplyFilePageShaping(settings, parser, line);
}

QString CheckComplete(const TBatchCommandLine &line, QChar sizeLetter) {
  // Checked in this order, so a missing --source is reported before a missing --target.
  if (line.Source.isEmpty())
    return QStringLiteral("--source is missing");
  if (line.Output.PdfPerFolder && !line.FilesFrom.isEmpty())
    return QStringLiteral(
        "--pdf-per-folder makes a document of every scan of a folder, and --files-from names "
        "scans one by one");
  if (line.Target.isEmpty())
    return QStringLiteral("--target is missing");
  const QChar seriesLetter = line.Series == smeBStyle ? QLatin1Char('B') : QLatin1Char('A');
  // With a fixed size the letter must match the series: --series B --size A4 gives "--size A4 is
  // not a size of the B series", and so does a B series from the settings file beside --size A3.
  if (!line.AutoSize && sizeLetter != seriesLetter)
    return QStringLiteral("--size %1%2 is not a size of the %3 series")
        .arg(sizeLetter)
        .arg(line.SizeIndex)
        .arg(seriesLetter);
  return {};
}

QString WithSlash(const QString &folder) {
  return TVellStr::IncludeTrailingChar(folder, QLatin1Char('/'));
}

QString AbsoluteFolder(const QString &folder) {
  // Relative folders are resolved against the current directory and cleaned, so "scans/../in"
  // becomes the absolute path of "in" with a trailing slash.
  return WithSlash(QDir::cleanPath(QDir(folder).absolutePath()));
}

// Progress on the error stream: a bar redrawn in place on a terminal, one
// line per item otherwise.
class TConsoleProgress : public TBatchObserver {
public:
  // The display function turns the absolute paths of the results back into the paths as the user
  // gave them.
  TConsoleProgress(TBatchConsole &console, TPathDisplay display)
      : FConsole(console), FDisplay(std::move(display)) {}

  void ItemFinished(const TBatchResult &result, int finished, int count) override {
    {
      QMutexLocker lock(&FLock);
      FFinished.append(result);
    }
    const QString name = FDisplay(result.Source);
    // When the error stream is not a terminal, one line is written per item and Qt::endl flushes
    // it at once.
    if (!FConsole.ErrIsTerminal) {
      FConsole.Err << QStringLiteral("[%1/%2] %3 %4")
                          .arg(finished)
                          .arg(count)
                          .arg(BatchActionName(result.Action), name)
                   << Qt::endl;
      return;
    }
    DrawBar(name, finished, count);
  }

  // Ends the bar's line, where a stopped run left it open, so that what
  // follows starts on a line of its own; the bar is not drawn again.
  void EndBar() {
    QMutexLocker lock(&FLock);
    FBarEnded = true;
    if (FBarOpen)
      FConsole.Err << '\n';
    FBarOpen = false;
    FConsole.Err.flush();
  }

  // The first interrupt already asks the run to stop.
  bool CancelRequested() override { return InterruptCount() > 0; }

  // No interrupt counter means the run is never cancelled this way.
  int InterruptCount() const { return FConsole.Interrupts ? FConsole.Interrupts->load() : 0; }

  // The items finished so far, as the outcome of a cancelled run.
  TBatchOutcome FinishedSoFar() const {
    // Items finish in any order, so the results are sorted back into listing order by Index.
    TBatchOutcome outcome;
    {
      QMutexLocker lock(&FLock);
      outcome.Results = FFinished;
    }
    std::sort(outcome.Results.begin(), outcome.Results.end(),
              [](const TBatchResult &a, const TBatchResult &b) { return a.Index < b.Index; });
    outcome.Cancelled = true;
    return outcome;
  }

private:
  void DrawBar(const QString &name, int finished, int count) {
    QMutexLocker lock(&FLock);
    // After EndBar no more bars are drawn, so items that finish during an abort cannot write over
    // the summary.
    if (FBarEnded)
      return;
    constexpr int width = 30;
    // For example 7 of 20 finished gives 7 * 30 / 20 = 10 hashes and 20 spaces; a count of 0 gives
    // a full bar rather than a division by zero. "\r\x1b[K" returns to the start of the line and
    // clears it, and only the last 40 characters of the name are shown.
    const int filled = count ? finished * width / count : width;
    FConsole.Err << QStringLiteral("\r\x1b[K[%1%2] %3/%4 %5")
                        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
                        .arg(finished)
                        .arg(count)
                        .arg(name.right(40));
    // The line stays open until the last item, which ends it with a newline itself.
    FBarOpen = finished < count;
    if (!FBarOpen)
      FConsole.Err << '\n';
    FConsole.Err.flush();
  }

  TBatchConsole &FConsole;
  TPathDisplay FDisplay;
  mutable QMutex FLock;
  QVector<TBatchResult> FFinished;
  bool FBarOpen = false;  // the bar was drawn and its line not ended
  bool FBarEnded = false; // the summary follows: no more bars
};

// The run on a thread of its own, so that a second interrupt can end the
// program with the report of the finished items even while an item is stuck
// in the kernel.
class TWatchedRun {
public:
  // The thread starts in the member initialiser; FThread is declared last, so the lock, the signal
  // and the outcome already exist when it runs. The arguments are captured by reference and must
  // outlive this object, whose destructor joins the thread.
  TWatchedRun(const TBatchItemList &list, const TBatchSettings &settings, const TBatchOptions &options,
              TConsoleProgress &progress)
      : FThread([&, this] {
          TBatchOutcome outcome;
          std::exception_ptr error;
          try {
            outcome = ExecuteBatch(list, settings, options, &progress);
          } catch (...) {
            // The exception is kept and rethrown on the waiting thread by Outcome.
            error = std::current_exception();
          }
          std::lock_guard lock(FLock);
          FOutcome = std::move(outcome);
          FError = error;
          FDone = true;
          FDoneSignal.notify_all();
        }) {}
  ~TWatchedRun() {
    if (FThread.joinable())
      FThread.join();
  }

  // True when the run ended by itself; false after a second interrupt.
  bool WaitUnlessAborted(const TConsoleProgress &progress) {
    std::unique_lock lock(FLock);
    // Waits in 100 ms steps so that the interrupt count can be polled; false is returned only
    // while the run is still going and more than one interrupt has come.
    while (!FDone)
      if (!FDoneSignal.wait_for(lock, std::chrono::milliseconds(100), [this] { return FDone; }) &&
          progress.InterruptCount() > 1)
        return false;
    return true;
  }

  // The outcome; rethrows the run's refusal.
  TBatchOutcome Outcome() {
    // Blocks until the run thread has ended, so FOutcome and FError are complete before they are
    // read.
    FThread.join();
    if (FError)
      std::rethrow_exception(FError);
    return std::move(FOutcome);
  }

private:
  std::mutex FLock;
  std::condition_variable FDoneSignal;
  bool FDone = false;
  TBatchOutcome FOutcome;
  std::exception_ptr FError;
  std::thread FThread;
};

// Exit status 2, which the usage text gives for wrong arguments and refused runs.
int Refuse(TBatchConsole &console, const QString &message) {
  console.Err << ProgramName << ": " << InMessageStyle(message) << Qt::endl;
  return becRefused;
}

// Adds the hint on how to see the usage text, for errors in the arguments themselves.
int UsageError(TBatchConsole &console, const QString &message) {
  Refuse(console, message);
  console.Err << UsageHint(ProgramName) << Qt::endl;
  return becRefused;
}

QString SystemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Why the source folder cannot be scanned; empty when it can.
QString SourceFolderProblem(const QString &source) {
  // Something that exists but is neither a folder nor a regular file, such as a device, gets the
  // middle message.
  const QFileInfo folder(source);
  if (folder.isDir())
    return {};
  if (folder.isFile())
    return QStringLiteral("the source \"%1\" is a file, not a folder").arg(source);
  if (folder.exists())
    return QStringLiteral("the source \"%1\" is not a folder").arg(source);
  return QStringLiteral("the source folder \"%1\" does not exist").arg(source);
}

// Why a missing output folder cannot be made, known before anything is
// written: its missing folders are made and removed again, so that the
// system itself answers (a virtual or read-only file system, no permission,
// a file in the path, a name too long). Empty when it can be made or exists.
// Only the folders this run made are removed again.
QString TargetFolderProblem(const QString &target) {
  // Walks up to the first existing ancestor, prepending each missing folder, so the list runs from
  // the shallowest down: for a target /out/a/b with only /out existing it holds /out/a, then
  // /out/a/b.
  QStringList missing;
  for (QString path = QDir::cleanPath(QDir(target).absolutePath()); !QFileInfo::exists(path);
       path = QFileInfo(path).path())
    missing.prepend(path);
  QString problem;
  QStringList made;
  for (const QString &folder : missing) {
    // The system call is used directly so that errno names the cause; the mode is reduced by the
    // process umask.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
      // Prepended so that the removal below runs from the deepest folder up, as rmdir only removes
      // empty folders.
      made.prepend(folder);
      continue;
    }
    // Another run (a shard started beside this one) may have made it meanwhile.
    if (errno == EEXIST && QFileInfo(folder).isDir())
      continue;
    // The message names the target as given, while errno describes the component that failed.
    problem = QStringLiteral("cannot create the output folder \"%1\": %2").arg(target, SystemError(errno));
    break;
  }
  // The folders are removed even when all could be made, so the check itself leaves nothing
  // behind.
  for (const QString &folder : made)
    ::rmdir(QFile::encodeName(folder).constData());
  return problem;
}

TBatchSettings SettingsOf(const TBatchCommandLine &line) {
  // The same index goes into both series fields; CheckComplete made sure a fixed size belongs to
  // line.Series.
  const TPageSettings page{line.Series,
                           line.AutoSize,
                           static_cast<TAPaperSizeEnum>(line.SizeIndex),
                           static_cast<TBPaperSizeEnum>(line.SizeIndex),
                           VellScreenResolution(),
                           line.Fit,
                           line.AutoSizeRule,
                           line.Margins};
  return {AbsoluteFolder(line.Source), AbsoluteFolder(line.Target), page, line.Resolution, line.Output};
}

// Paths are shown as given: the folder the user named followed by the relative path.
TPathDisplay DisplayAsGiven(const TBatchSettings &settings, const TBatchCommandLine &line) {
  // The roots are captured by value, so the function stays valid after the settings go out of
  // scope. With source "scans" resolved to /data/scans/, the path /data/scans/x/a.tif is shown as
  // scans/x/a.tif, and a path under neither root is shown unchanged.
  return [sourceRoot = settings.SourcePath, targetRoot = settings.TargetPath, source = WithSlash(line.Source),
          target = WithSlash(line.Target)](const QString &path) {
    if (path.startsWith(sourceRoot))
      return source + path.mid(sourceRoot.size());
    if (path.startsWith(targetRoot))
      return target + path.mid(targetRoot.size());
    return path;
  };
}

// An existing file may only be replaced by a report when it is one: a JSON array.
bool IsReport(const QString &path) {
  QFile file(path);
  // A file that cannot be opened or is not a JSON array counts as no report.
  return file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll()).isArray();
}

// Why the report must not be written where the command line puts it: it
// would add to the scans or the output, replace the settings file, or
// replace a file that is no report. Empty when it may.
QString ReportRefusal(const TBatchCommandLine &line, const TBatchSettings &settings) {
  const QString &path = line.ReportFile;
  const QString quoted = QStringLiteral("the report \"%1\"").arg(path);
  if (IsSameOrInside(path, settings.SourcePath))
    return quoted + QStringLiteral(" would lie inside the source folder");
  if (IsSameOrInside(path, settings.TargetPath))
    return quoted + QStringLiteral(" would lie inside the output folder");
  if (!line.SettingsFile.isEmpty() && IsSameOrInside(path, line.SettingsFile))
    return quoted + QStringLiteral(" would replace the settings file");
  const QFileInfo file(path);
  if (file.exists() && !file.isFile())
    return quoted + QStringLiteral(" names something that is not a regular file");
  if (file.exists() && !IsReport(path))
    return quoted + QStringLiteral(" names an existing file that is no report (a JSON array); it is left alone");
  // The folder the system puts it in: links resolved where they are met.
  const QString resolved = ResolvedPath(path);
  const QFileInfo folder(resolved.left(std::max<qsizetype>(resolved.lastIndexOf(QLatin1Char('/')), 1)));
  // stat follows links, so a link to a folder passes and a link to anything else fails.
  if (struct stat info; ::stat(QFile::encodeName(folder.filePath()).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    return quoted + QStringLiteral(" cannot be written: its folder \"%1\" does not exist").arg(folder.filePath());
  // access checks with the real user and leaves errno set for the message.
  if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK) != 0)
    return quoted + QStringLiteral(" cannot be written: %1").arg(SystemError(errno));
  return {};
}

void PrintOutcome(TBatchConsole &console, const TBatchCommandLine &line, const TBatchOutcome &outcome,
                  int count, const TPathDisplay &display) {
  // A dry run lists one line per item before the summary.
  if (line.DryRun)
    for (const TBatchResult &result : outcome.Results)
      console.Out << DryRunLine(result, display) << '\n';
  console.Out << BatchSummaryText(outcome, count, display, line.DryRun);
  // Named only when it exists: a run with nothing to write creates no folder.
  if (!line.DryRun && QFileInfo(line.Target).isDir())
    console.Out << "Output: " << WithSlash(line.Target) << '\n';
  console.Out.flush();
}

// The items of the run: the files --files-from names, or every scan below
// the source folder.
struct TListing {
  QString Problem; // why the list cannot be read; empty when it was
  bool Stopped = false; // interrupted while the list was read
};

TListing ListItems(TBatchItemList &list, const TBatchCommandLine &line, const TBatchSettings &settings,
                   const TConsoleProgress &progress) {
  // Without a list, the whole tree below the source folder is scanned.
  if (line.FilesFrom.isEmpty()) {
    ScanFolder(list, settings.SourcePath, settings.TargetPath);
    return {};
  }
  // "-" reads standard input, which is used as it is and not closed afterwards.
  const bool standardInput = line.FilesFrom == QLatin1String("-");
  // Without waiting: a FIFO opens at once even while no writer has come.
  const int fd = standardInput ? STDIN_FILENO
                               : ::open(QFile::encodeName(line.FilesFrom).constData(),
                                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const QString quoted = QStringLiteral("the list \"%1\"").arg(line.FilesFrom);
  if (fd < 0)
    return {QStringLiteral("cannot read %1: %2").arg(quoted, QString::fromLocal8Bit(std::strerror(errno)))};
  // The reader polls this callback, so an interrupt while waiting for names stops it.
  const TNameList names = ReadNameList(fd, [&progress] { return progress.InterruptCount() > 0; });
  if (!standardInput)
    ::close(fd);
  if (names.Stopped)
    return {QStringLiteral("stopped while reading %1; nothing was converted").arg(quoted), true};
  if (!names.Problem.isEmpty())
    return {quoted + QStringLiteral(" ") + names.Problem};
  if (const QString problem = ListNamedFiles(list, settings.SourcePath, names.Paths); !problem.isEmpty())
    return {quoted + QStringLiteral(", ") + problem};
  return {};
}

// Prints the outcome, writes the report; the exit status.
int Finish(TBatchConsole &console, const TBatchCommandLine &line, const TBatchOutcome &outcome, int count,
           const TPathDisplay &display, TConsoleProgress &progress) {
  // The bar is ended first, so the summary starts on its own line and no late bar is drawn over
  // it.
  progress.EndBar();
  PrintOutcome(console, line, outcome, count, display);
  bool reportWritten = true;
  if (!line.ReportFile.isEmpty()) {
    // The report is written even for a cancelled or failed run; a failure only changes the exit
    // status.
    const TReason error = ReplaceFileWith(line.ReportFile, BatchReportJson(outcome, display));
    reportWritten = error.IsNone();
    if (!reportWritten)
      console.Err << ProgramName << ": the report was not written: " << error.English() << Qt::endl;
  }
  // Status 0 needs all three: the run was not cancelled, no item failed and the report, when asked
  // for, was written.
  const bool complete = !outcome.Cancelled && outcome.CountOf(TBatchAction::Failed) == 0 && reportWritten;
  return complete ? becSuccess : becItemsFailed;
}

} // namespace

TParsedCommandLine ParseBatchCommandLine(const QStringList &arguments, int defaultJobs) {
  TParsedCommandLine parsed;
  TBatchCommandLine &line = parsed.Line;
  // The default is held within range: 0 cores becomes 1 and anything above MaxJobs becomes
  // MaxJobs.
  line.Jobs = std::clamp(defaultJobs, 1, MaxJobs);
  QCommandLineParser parser;
  // Words after a single dash are read as long options, so "-source" works like "--source".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QStringList known;
  for (const TOptionSpec &spec : OptionSpecs) {
    parser.addOption(QCommandLineOption(spec.Names, spec.Help, spec.ValueName));
    known += spec.Names;
  }
  // The program name goes first because the parser skips the first element.
  if (!parser.parse(QStringList{ProgramName} + arguments)) {
    parsed.Error = CommandLineErrorText(parser, known, arguments);
    return parsed;
  }
  line.Help = parser.isSet(QStringLiteral("help"));
  line.Version = parser.isSet(QStringLiteral("version"));
  // Help and version return before any value is checked, so they work beside wrong values, though
  // not beside an unknown option.
  if (line.Help || line.Version)
    return parsed;
  if (!parser.positionalArguments().isEmpty()) {
    parsed.Error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
    return parsed;
  }
  // 'A' matches the default series; CheckComplete looks at the letter only for a fixed size.
  QChar sizeLetter = QLatin1Char('A');
  if (parsed.Error = ApplyValues(parser, line, sizeLetter); !parsed.Error.isEmpty())
    return parsed;
  // The settings file is read only after the command line, so it fills only what the command line
  // left open.
  if (!line.SettingsFile.isEmpty())
    if (parsed.Error = ApplySettingsFile(line, parser, sizeLetter, parsed.Warnings); !parsed.Error.isEmpty())
      return parsed;
  parsed.Error = CheckComplete(line, sizeLetter);
  return parsed;
}

void KeepShard(TBatchItemList &list, TBatchShard shard, bool byFolder) {
  // A unit is one item, or with byFolder one folder's group of items, so a shard never splits a
  // folder.
  QVector<QVector<int>> units;
  if (byFolder)
    units = FolderGroups(list);
  else
    for (int index = 0; index < list.Count(); ++index)
      units.append(QVector<int>{index});
  const qint64 count = units.size();
  // The bounds are computed in 64 bits as count * K / N: 10 units cut into 3 shards give [0,3),
  // [3,6) and [6,10), so every unit falls into exactly one shard.
  const qsizetype first = qsizetype(count * shard.Index / shard.Count);
  const qsizetype end = qsizetype(count * (shard.Index + 1) / shard.Count);
  QVector<int> items;
  for (qsizetype unit = first; unit < end; ++unit)
    items += units[unit];
  // Sorting the item indices restores listing order across the kept units.
  std::sort(items.begin(), items.end());
  TBatchItemList kept;
  for (int index : items)
    kept.Add(std::unique_ptr<TBatchItem>(static_cast<TBatchItem *>(list.Items(index).Clone().release())));
  // The kept copies replace the whole list.
  list.Assign(&kept);
}

QString BatchUsageText() {
  return UsageText;
}

int RunBatchCommand(const QStringList &arguments, int defaultJobs, TBatchConsole &console) {
  const TParsedCommandLine parsed = ParseBatchCommandLine(arguments, defaultJobs);
  // Help and version print and exit with 0 before any error is considered.
  if (parsed.Line.Help || parsed.Line.Version) {
    console.Out << (parsed.Line.Help ? UsageText : ProgramVersionText(ProgramName) + QLatin1Char('\n'));
    console.Out.flush();
    return becSuccess;
  }
  // Errors in the arguments exit with 2 and a usage hint.
  if (!parsed.Error.isEmpty())
    return UsageError(console, parsed.Error);
  for (const QString &warning : parsed.Warnings)
    console.Err << ProgramName << ": warning: " << warning << Qt::endl;
  const TBatchCommandLine &line = parsed.Line;
  // The source, the run's settings, the report and the target are all checked in this order before
  // anything is written.
  if (const QString problem = SourceFolderProblem(line.Source); !problem.isEmpty())
    return Refuse(console, problem);

  const TBatchSettings settings = SettingsOf(line);
  if (const TReason refusal = RunRefusal(settings); !refusal.IsNone())
    return Refuse(console, refusal.English());
  if (!line.ReportFile.isEmpty())
    if (const QString refusal = ReportRefusal(line, settings); !refusal.isEmpty())
      return Refuse(console, refusal);
  // A dry run writes nothing, so the target folder need not be creatable.
  if (!line.DryRun)
    if (const QString problem = TargetFolderProblem(line.Target); !problem.isEmpty())
      return Refuse(console, problem);
  const TPathDisplay display = DisplayAsGiven(settings, line);

  // The pixel limit is set only for a positive value.
  if (line.MaxPixels > 0)
    GdipSetPixelLimit(line.MaxPixels);
  TBatchItemList list;
  TConsoleProgress progress(console, display);
  if (const TListing listing = ListItems(list, line, settings, progress); !listing.Problem.isEmpty()) {
    Refuse(console, listing.Problem);
    return listing.Stopped ? becItemsFailed : becRefused;
  }
  // On the whole listing: two scans whose outputs meet may fall into different shards.
  QHash<QString, TReason> clashes = OutputClashes(list, settings);
  // The shard is cut after the clashes were found on the full listing.
  KeepShard(list, line.Shard, line.Output.PdfPerFolder);
  TBatchOutcome outcome;
  {
    const TBatchOptions options{
        line.Jobs, line.DryRun, line.Update, line.MemoryLimit, !line.FilesFrom.isEmpty(), std::move(clashes)};
    // options is declared in the same block before run, so it outlives the thread that holds it by
    // reference.
    TWatchedRun run(list, settings, options, progress);
    // On a second interrupt with an exit function, the finished items are printed and reported and
    // handed to console.Exit; without one, the command keeps waiting for the run in Outcome below.
    if (!run.WaitUnlessAborted(progress) && console.Exit) {
      outcome = progress.FinishedSoFar();
      console.Exit(Finish(console, line, outcome, list.Count(), display, progress));
    }
    try {
      // A refusal thrown by the run exits with status 2; other exceptions leave this function.
      outcome = run.Outcome();
    } catch (const EVellError &error) {
      return Refuse(console, error.Message());
    }
  }
  return Finish(console, line, outcome, list.Count(), display, progress);
}
