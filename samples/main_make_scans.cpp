// pt-make-scans DIR: writes the sample scans that scripts/run converts: exact
// and slightly-off pages, a landscape and a large 400 dpi scan, one without
// resolution, every pixel kind, a corrupt file and nested folders.
// pt-make-scans --corpus DIR: writes the corpus of the batch benchmark.
// pt-make-scans --help: tells so.
#include "samples/SampleScans.h"
#include "samples/ScanCorpus.h"

#include "Common/ProgramCommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// One sample: its path under the output folder, the scan to write, and the description printed for
// it.
struct TSample {
  const char *Path;
  TScanSpec Spec;
  const char *What;
};

// Each spec gives only kind, width, height and dpi, so the content is the document page and DpiY
// falls back to Dpi. The zero dpi of no-resolution.tif writes no resolution tags.
const TSample Samples[] = {
    {"a4-exact.tif", {TScanKind::Rgb, 1240, 1754, 150}, "exact A4 at 150 dpi (written unchanged)"},
    {"a4-slightly-off.tif", {TScanKind::Grey, 1200, 1650, 150}, "a little short of A4, grey"},
    {"landscape/wide-scan.TIF", {TScanKind::Rgb, 1650, 1200, 150}, "landscape RGB"},
    {"large/a2-400dpi.tiff",
     {TScanKind::Bilevel, 6400, 9000, 400},
     "large 400 dpi bilevel (page capped at 200 dpi)"},
    {"no-resolution.tif", {TScanKind::Grey, 800, 1000, 0}, "no resolution tags (screen resolution used)"},
    {"bilevel/letter-g4.tif", {TScanKind::Bilevel, 2550, 3300, 300}, "US letter, bilevel Group 4"},
    {"bilevel/a4-g4.tif", {TScanKind::Bilevel, 2480, 3508, 300}, "exact A4, bilevel Group 4 (stays bilevel)"},
    {"palette/card.tif", {TScanKind::Palette, 1000, 1400, 200}, "palette colours"},
    {"grey/deeper/b5-page.tif", {TScanKind::Grey, 1039, 1476, 150}, "a B5 page, nested two folders deep"},
};

// True only when the file opens and all 8 header bytes are written.
bool WriteCorrupt(const QString &path) {
  QFile file(path);
  // A TIFF header whose first directory lies far beyond the end of the file.
  return file.open(QIODevice::WriteOnly) && file.write(QByteArray("II*\0\xff\xff\xff\x7f", 8)) == 8;
}

// True only when the file opens and every byte of text is written.
bool WriteText(const QString &path, const QByteArray &text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Writes the sample scans that scripts/run converts into DIR, or with --corpus the corpus of the "
      "batch benchmark."));
  parser.addPositionalArgument(QStringLiteral("DIR"),
                               QStringLiteral("folder to write into, created when missing"));
  const QCommandLineOption corpus(QStringLiteral("corpus"),
                                  QStringLiteral("write the benchmark corpus instead"));
  // A non-negative status means the command line has been answered, and the program ends with that
  // status; a negative one goes on to write.
  if (const int status = AnswerCommandLine(parser, {corpus}, application.arguments(), 1); status >= 0)
    return status;
  // Made absolute with a trailing slash, since file names are appended to it directly.
  const QString root = QDir(parser.positionalArguments().first()).absolutePath() + QLatin1Char('/');
  if (parser.isSet(corpus))
    return WriteScanCorpus(root) == 0 ? 0 : 1;
  bool ok = true;
  for (const TSample &sample : Samples) {
    const QString path = root + QString::fromLatin1(sample.Path);
    // Each sample is attempted and listed even after an earlier failure, because written is
    // computed before it is combined with ok.
    const bool written = QDir().mkpath(QFileInfo(path).path()) && WriteScan(path, sample.Spec);
    out << (written ? "  " : "  FAILED ") << sample.Path << ": " << sample.What << '\n';
    ok = ok && written;
  }
  // && stops at the first false, so the three extra files are only attempted while everything
  // before them has succeeded.
  ok = ok && WriteCorrupt(root + "corrupt.tif") && WriteText(root + ".hidden.tif", "left out by the scan") &&
       WriteText(root + "notes.txt", "not a TIFF name");
  out << "  corrupt.tif: a damaged TIFF (reported as failed)\n"
      << "  .hidden.tif, notes.txt: not listed by the scan\n";
  // Flushed before the error line so that the listing comes first.
  out.flush();
  if (!ok)
    err << "pt-make-scans: could not write every sample below " << root << '\n';
  return ok ? 0 : 1;
}
