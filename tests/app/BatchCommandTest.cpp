/*
 * Tests the batch command at two levels: the parser ParseBatchCommandLine, by comparing parsed
 * fields and exact error texts, and whole runs of RunBatchCommand on scans written into a
 * temporary folder. RunCommand gathers standard output and error into strings through a
 * TBatchConsole, so the tests can check the exit status, the per-item lines, the summary and the
 * JSON report. TreeContents takes snapshots of folder trees, which show that refused runs write
 * nothing and that shards together write what one run writes. The update tests change scans,
 * records and outputs between runs and count the items the summary calls current, using
 * modification times set to the nanosecond.
 */
#include "app/BatchCommand.h"
#include "app/SourceScan.h"

#include "ScanFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

// Passes 3 as the fallback job count; DefaultsAndEveryOption shows it as Jobs when --jobs is
// absent, so the test can tell it apart from any built-in number.
TParsedCommandLine Parse(const QStringList &arguments) {
  return ParseBatchCommandLine(arguments, 3);
}

TEST(BatchCommandLine, DefaultsAndEveryOption) {
  // Both the spaced form and the --name=value form are accepted; with nothing else given, the
  // series is A, the size is chosen automatically and Jobs is the 3 that Parse supplies.
  const TParsedCommandLine plain = Parse({"--source", "in", "--target=out"});
  ASSERT_TRUE(plain.Error.isEmpty()) << plain.Error.toStdString();
  EXPECT_EQ(plain.Line.Source, "in");
  EXPECT_EQ(plain.Line.Target, "out");
  EXPECT_EQ(plain.Line.Series, smeAStyle);
  EXPECT_TRUE(plain.Line.AutoSize);
  EXPECT_EQ(plain.Line.Jobs, 3);
  EXPECT_FALSE(plain.Line.DryRun);
  EXPECT_TRUE(plain.Line.ReportFile.isEmpty());

  // --size B2 with --series b fixes the size, so AutoSize turns off and SizeIndex is the digit
  // after the letter; --memory-limit 3G is read as 3 × 2^30 bytes, and --files-from keeps the dash
  // as given.
  const TParsedCommandLine full =
      Parse({"--source", "in", "--target", "out", "--series", "b", "--size", "B2", "--jobs", "4", "--dry-run",
             "--report", "r.json", "--update", "--shard", "1/3", "--memory-limit", "3G", "--files-from", "-"});
  ASSERT_TRUE(full.Error.isEmpty()) << full.Error.toStdString();
  EXPECT_EQ(full.Line.Series, smeBStyle);
  EXPECT_FALSE(full.Line.AutoSize);
  EXPECT_EQ(full.Line.SizeIndex, 2);
  EXPECT_EQ(full.Line.Jobs, 4);
  EXPECT_TRUE(full.Line.DryRun);
  EXPECT_EQ(full.Line.ReportFile, "r.json");
  EXPECT_TRUE(full.Line.Update);
  EXPECT_EQ(full.Line.Shard.Index, 1);
  EXPECT_EQ(full.Line.Shard.Count, 3);
  EXPECT_EQ(full.Line.FilesFrom, "-");
  EXPECT_EQ(full.Line.MemoryLimit, 3LL << 30);

  // A repeated --size keeps the last value, A3, and the lower-case a5 before it is accepted
  // without error.
  const TParsedCommandLine fixedA = Parse({"--source=in", "--target=out", "--size=a5", "--size", "A3"});
  ASSERT_TRUE(fixedA.Error.isEmpty());
  EXPECT_EQ(fixedA.Line.SizeIndex, 3);
  // --help and --version need no --source or --target; only their flags are checked here.
  EXPECT_TRUE(Parse({"--help"}).Line.Help);
  EXPECT_TRUE(Parse({"--version"}).Line.Version);
}

TEST(BatchCommandLine, PageShapingOptions) {
  // Without page-shaping options, the fit is scale, the size rule is nearest, and the margins and
  // the resolution policy equal their default-constructed values.
  const TParsedCommandLine plain = Parse({"--source", "in", "--target", "out"});
  EXPECT_EQ(plain.Line.Fit, fmeScale);
  EXPECT_EQ(plain.Line.AutoSizeRule, aseNearest);
  EXPECT_EQ(plain.Line.Margins, TPageMargins());
  EXPECT_EQ(plain.Line.Resolution, TResolutionPolicy());

  // Enum values are read without regard to case (Pad); four margins are read in the T,R,B,L order
  // that the margin error names, and --assume-dpi 300 with --infer-dpi makes the policy {300,
  // true}.
  const TParsedCommandLine full = Parse({"--source", "in", "--target", "out", "--fit", "Pad", "--auto-size",
                                         "holds", "--margin", "10,5,20,7.5", "--assume-dpi", "300", "--infer-dpi"});
  ASSERT_TRUE(full.Error.isEmpty()) << full.Error.toStdString();
  EXPECT_EQ(full.Line.Fit, fmePad);
  EXPECT_EQ(full.Line.AutoSizeRule, aseHolds);
  EXPECT_EQ(full.Line.Margins, (TPageMargins{10, 5, 20, 7.5}));
  EXPECT_EQ(full.Line.Resolution, (TResolutionPolicy{300, true}));
  // A single margin value applies to all four sides.
  EXPECT_EQ(Parse({"--source", "in", "--target", "out", "--margin", "12"}).Line.Margins,
            (TPageMargins{12, 12, 12, 12}));
  EXPECT_EQ(Parse({"--source", "in", "--target", "out", "--fit", "reduce"}).Line.Fit, fmeReduce);
}

// A settings file gives what the command line leaves open; one written by
// today's program gives the page rules as they are.
TEST(BatchCommandLine, SettingsFileGivesThePageShapingTheCommandLineLeavesOpen) {
  const TTestDir dir;
  // The numeric attributes map onto the enums as the checks below show, FitMode 2 to fmeReduce and
  // AutoSizeRule 1 to aseHolds; the margins the file leaves out stay 0.
  const QString shaped = dir.Write("shaped.dat", "<TAppInfo FitMode=\"2\" AutoSizeRule=\"1\" MarginTop=\"5\" "
                                                 "AssumeDpi=\"200\" InferDpi=\"1\"/>");
  const TParsedCommandLine fromFile = Parse({"--source", "in", "--target", "out", "--settings", shaped});
  ASSERT_TRUE(fromFile.Error.isEmpty()) << fromFile.Error.toStdString();
  EXPECT_EQ(fromFile.Line.Fit, fmeReduce);
  EXPECT_EQ(fromFile.Line.AutoSizeRule, aseHolds);
  EXPECT_EQ(fromFile.Line.Margins, (TPageMargins{5, 0, 0, 0}));
  EXPECT_EQ(fromFile.Line.Resolution, (TResolutionPolicy{200, true}));

  // The options given after the settings file replace its values; --infer-dpi is not given, so the
  // file's InferDpi stays true while 150 replaces its 200.
  const TParsedCommandLine overridden = Parse({"--source", "in", "--target", "out", "--settings", shaped, "--fit",
                                               "pad", "--auto-size", "nearest", "--margin", "0", "--assume-dpi",
                                               "150"});
  ASSERT_TRUE(overridden.Error.isEmpty()) << overridden.Error.toStdString();
  EXPECT_EQ(overridden.Line.Fit, fmePad);
  EXPECT_EQ(overridden.Line.AutoSizeRule, aseNearest);
  EXPECT_EQ(overridden.Line.Margins, TPageMargins());
  EXPECT_EQ(overridden.Line.Resolution, (TResolutionPolicy{150, true}));

  // A file holding only other attributes sets no page-shaping field, so each one keeps its
  // default.
  const QString old = dir.Write("old.dat", "<TAppInfo APaperSize=\"4\" AutoCheckFit=\"1\" BPaperSize=\"4\" "
                                           "SizeMode=\"0\" SourcePath=\"\" TargetPath=\"\"/>");
  const TParsedCommandLine today = Parse({"--source", "in", "--target", "out", "--settings", old});
  EXPECT_EQ(today.Line.Fit, fmeScale);
  EXPECT_EQ(today.Line.AutoSizeRule, aseNearest);
  EXPECT_EQ(today.Line.Margins, TPageMargins());
  EXPECT_EQ(today.Line.Resolution, TResolutionPolicy());

  // MarginLeft 100 and MarginRight 60 add up to 160 mm, which is not less than the 148 mm width of
  // A5, so the parse fails; the message names the file and lists the margins in T,R,B,L order as
  // 0,60,0,100.
  const QString wide = dir.Write("wide.dat", "<TAppInfo MarginLeft=\"100\" MarginRight=\"60\"/>");
  EXPECT_EQ(Parse({"--source", "in", "--target", "out", "--settings", wide}).Error,
            QStringLiteral("the settings file \"%1\" gives the margins 0,60,0,100: the margins of two opposite "
                           "sides must leave room on an A5 page, together less than 148 mm")
                .arg(wide));
}

// The pages' kind, compression, quality, format and metadata stripping come
// from the settings file where the command line gives none; a combination
// that cannot work names what the file gave.
TEST(BatchCommandLine, SettingsFileGivesThePageOutputTheCommandLineLeavesOpen) {
  const TTestDir dir;
  const QString keepG4 = dir.Write("keep-g4.dat", "<TAppInfo PageKind=\"1\" PageCompression=\"3\" StripMetadata=\"1\"/>");
  const QString jpeg = dir.Write("jpeg.dat", "<TAppInfo OutputFormat=\"2\" JpegQuality=\"40\"/>");
  const QString badQuality = dir.Write("bad-quality.dat", "<TAppInfo OutputFormat=\"2\" JpegQuality=\"0\"/>");
  const QString tiffQuality = dir.Write("tiff-quality.dat", "<TAppInfo JpegQuality=\"0\"/>");
  using enum TPageKind;
  using enum TPageCompression;
  // JpegFile keeps the JPEG format apart from the Jpeg compression that the using enum brings into
  // scope.
  constexpr TOutputFormat Tiff = TOutputFormat::Tiff, JpegFile = TOutputFormat::Jpeg;
  // Each case gives a settings file, extra options, and either the expected TPageOutput (kind,
  // compression, quality, format, stripping) or the exact error; an empty error means the output
  // is compared.
  const struct {
    QString File;
    QStringList Options;
    TPageOutput Output;
    QString Error;
  } cases[] = {
      {keepG4, {}, {Keep, Group4, 75, Tiff, true}, {}},
      {keepG4, {"--page-kind", "keep", "--compression", "lzw"}, {Keep, Lzw, 75, Tiff, true}, {}},
      {jpeg, {}, {Rgb, Auto, 40, JpegFile, false}, {}},
      {jpeg, {"--quality", "90", "--strip-metadata"}, {Rgb, Auto, 90, JpegFile, true}, {}},
      {jpeg, {"--format", "tiff"}, {}, {}},
      {jpeg, {"--format", "tiff", "--compression", "jpeg"}, {Rgb, Jpeg, 40, Tiff, false}, {}},
      {tiffQuality, {}, {}, {}},
      {keepG4, {"--page-kind", "rgb"}, {},
       QStringLiteral("--compression g4 needs bilevel pages, and --page-kind rgb makes 24-bit RGB pages "
                      "(--page-kind keep keeps bilevel scans bilevel) (the settings file \"%1\" gives "
                      "--compression g4)")
           .arg(keepG4)},
      {keepG4, {"--format", "png"}, {},
       QStringLiteral("--compression g4 cannot be stored in --format png, which stores deflate only (the settings "
                      "file \"%1\" gives --page-kind keep, --compression g4)")
           .arg(keepG4)},
      {jpeg, {"--compression", "lzw"}, {},
       QStringLiteral("--compression lzw cannot be stored in --format jpeg, which stores jpeg only (the settings "
                      "file \"%1\" gives --format jpeg)")
           .arg(jpeg)},
      {keepG4, {"--quality", "50"}, {}, "--quality applies to JPEG only (--compression jpeg or --format jpeg)"},
      {badQuality, {}, {}, QStringLiteral("the settings file \"%1\" gives the JPEG quality 0, not 1 to 100").arg(badQuality)},
  };
  // Where a case expects empty braces, the parsed output must equal the default TPageOutput:
  // --format tiff over the JPEG file, and a file giving quality 0 with no JPEG in use, both drop
  // the file's quality, while --compression jpeg keeps its 40; --quality 50 with the G4 file fails
  // with no file named, since the quality came from the command line.
  for (const auto &c : cases) {
    // --settings comes before the case's options, so those options override what the file gives.
    const QStringList arguments = QStringList{"--source", "in", "--target", "out", "--settings", c.File} + c.Options;
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const TParsedCommandLine parsed = Parse(arguments);
    EXPECT_EQ(parsed.Error, c.Error);
    // Only successful parses are compared field by field, since the error cases give no output to
    // compare.
    if (c.Error.isEmpty()) {
      EXPECT_EQ(parsed.Line.Output, c.Output);
    }
  }
}

// Each wrong argument list must give one exact message: a missing required option, a size outside
// the chosen series or outside A0 to B5, a number out of range (1000000000 jobs is refused like
// 0), a value on a flag, a misspelt option in its one-dash or two-dash form with the nearest name
// suggested, a bare argument, and margins that leave no room on A5.
TEST(BatchCommandLine, WrongArgumentsSayWhy) {
  const struct {
    QStringList arguments;
    const char *message;
  } cases[] = {
      {{"--target", "out"}, "--source is missing"},
      {{"--source", "in"}, "--target is missing"},
      {{"--source", "in", "--target", "out", "--size", "B4"}, "--size B4 is not a size of the A series"},
      {{"--source", "in", "--target", "out", "--series", "B", "--size", "A4"},
       "--size A4 is not a size of the B series"},
      {{"--source", "in", "--target", "out", "--size", "A6"},
       "--size takes A0 to A5, B0 to B5 or auto, not \"A6\""},
      {{"--source", "in", "--target", "out", "--series", "C"}, "--series takes A or B, not \"C\""},
      {{"--source", "in", "--target", "out", "--jobs", "0"}, "--jobs takes a whole number from 1 to 256, not \"0\""},
      {{"--source", "in", "--target", "out", "--jobs", "1000000000"},
       "--jobs takes a whole number from 1 to 256, not \"1000000000\""},
      {{"--source", "in", "--target", "out", "--jobs", "x"}, "--jobs takes a whole number from 1 to 256, not \"x\""},
      {{"--source", "in", "--target"}, "missing value after '--target'"},
      {{"--source", "in", "--target", "out", "--dry-run=yes"}, "unexpected value after '--dry-run'"},
      {{"--soruce", "in", "--target", "out"}, "unknown option '--soruce'; did you mean '--source'?"},
      {{"-soruce", "in", "--target", "out"}, "unknown option '-soruce'; did you mean '--source'?"},
      {{"--source", "in", "--target", "out", "--dryrun"}, "unknown option '--dryrun'; did you mean '--dry-run'?"},
      {{"--source", "in", "--target", "out", "--mem=1G"}, "unknown option '--mem'; did you mean '--memory-limit'?"},
      {{"--source", "in", "--target", "out", "--colour", "red"}, "unknown option '--colour'"},
      {{"--source", "in", "--target", "out", "--memory-limit", "lots"},
       "--memory-limit takes a number of bytes, with K, M or G if wanted, not \"lots\""},
      {{"--source", "in", "--target", "out", "--shard", "2/2"}, "--shard takes K/N with 0 <= K < N, not \"2/2\""},
      {{"in", "out"}, "unexpected argument \"in\""},
      {{"--source", "in", "--target", "out", "--fit", "stretch"}, "--fit takes scale, pad or reduce, not \"stretch\""},
      {{"--source", "in", "--target", "out", "--auto-size", "largest"},
       "--auto-size takes nearest or holds, not \"largest\""},
      {{"--source", "in", "--target", "out", "--margin", "1,2,3"},
       "--margin takes millimetres, MM or T,R,B,L, not \"1,2,3\""},
      {{"--source", "in", "--target", "out", "--margin", "-1"}, "--margin takes millimetres, MM or T,R,B,L, not \"-1\""},
      {{"--source", "in", "--target", "out", "--margin", "0,80,0,70"},
       "--margin 0,80,0,70: the margins of two opposite sides must leave room on an A5 page, together less than "
       "148 mm"},
      {{"--source", "in", "--target", "out", "--assume-dpi", "0"},
       "--assume-dpi takes a resolution from 1 to 100000, not \"0\""},
  };
  // --colour matches no option closely enough and gets no suggestion, unlike --soruce, --dryrun
  // and --mem.
  for (const auto &c : cases)
    EXPECT_EQ(Parse(c.arguments).Error, QString::fromUtf8(c.message)) << c.arguments.join(' ').toStdString();
}

} // namespace

namespace {

// The exit status of one run and the text it wrote to each stream.
struct TCommandRun {
  int Status = -1;
  QString Out;
  QString Err;
};

// Every file below root with its bytes, by relative path.
QMap<QString, QByteArray> TreeContents(const QString &root) {
  // Hidden files are included so the record files kept in the output are compared too; paths are
  // relative so that trees under different roots compare equal.
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(root).relativeFilePath(path), ReadWholeFile(path));
  }
  return files;
}

// Runs the whole command with 2 as the fallback job count, writing into in-memory streams; the
// console gets false where the interrupt test passes true, and no interrupt counter.
TCommandRun RunCommand(const QStringList &arguments) {
  TCommandRun run;
  QTextStream out(&run.Out);
  QTextStream err(&run.Err);
  TBatchConsole console{out, err, false, nullptr, {}};
  run.Status = RunBatchCommand(arguments, 2, console);
  return run;
}

class BatchCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A 413 × 585 RGB scan at 50 dpi, which the tests report as A4 and leave unchanged, and a 400
    // × 550 grey scan in a subfolder that is paged onto A4.
    WriteSolidScan(FDir.File("in/a4.tif"), TScanKind::Rgb, 413, 585, 50);
    WriteSolidScan(FDir.File("in/sub/small.tif"), TScanKind::Grey, 400, 550, 50);
  }
  // FDir.Path() ends in a slash, which these joins rely on.
  QString In() const { return FDir.Path() + "in"; }
  QString Out() const { return FDir.Path() + "out"; }
  TTestDir FDir;
};

TEST_F(BatchCommandTest, ReportsEveryItemWithPathsAsGiven) {
  // A file too short to be an image makes this item fail.
  FDir.Write("in/sub/broken.tif", "II*\\0");
  const QString report = FDir.Path() + "report.json";
  const TCommandRun run =
      RunCommand({"--source", In(), "--target", Out(), "--report", report, "--jobs", "2"});
  // A single failed item makes the status becItemsFailed even though the other items succeed.
  EXPECT_EQ(run.Status, becItemsFailed);
  EXPECT_TRUE(run.Out.contains("3 of 3 items: 1 unchanged, 1 paged, 0 skipped, 1 failed."))
      << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains("failed: " + In() + "/sub/broken.tif: Cannot read the image: "))
      << run.Out.toStdString();
  EXPECT_EQ(run.Err.count('\n'), 3) << run.Err.toStdString();

  // The entries come in path order, a4.tif, sub/broken.tif, sub/small.tif, even with two jobs, and
  // keep the source and target paths in the form they were given.
  const QJsonArray entries = QJsonDocument::fromJson(ReadWholeFile(report)).array();
  ASSERT_EQ(entries.size(), 3);
  const QJsonObject a4 = entries[0].toObject();
  EXPECT_EQ(a4["source"].toString(), In() + "/a4.tif");
  EXPECT_EQ(a4["target"].toString(), Out() + "/a4.tif");
  EXPECT_EQ(a4["action"].toString(), "unchanged");
  EXPECT_EQ(a4["page"].toString(), "A4");
  // An unchanged scan gets a page of its own pixel size, with the draw rectangle covering all of
  // it.
  EXPECT_EQ(a4["page_px"].toArray(), QJsonArray({413, 585}));
  EXPECT_EQ(a4["draw"].toArray(), QJsonArray({0, 0, 413, 585}));
  EXPECT_EQ(a4["dpi"].toDouble(), 50);
  EXPECT_EQ(a4["pages"].toInt(), 1);
  EXPECT_FALSE(a4.contains("page_list"));
  EXPECT_TRUE(a4["error"].isNull());
  const QJsonObject broken = entries[1].toObject();
  EXPECT_EQ(broken["action"].toString(), "failed");
  // These keys are present with null values, as is the error key of a good item; missing keys
  // would read as undefined and fail isNull.
  for (const char *key : {"page", "page_px", "draw", "dpi"})
    EXPECT_TRUE(broken[key].isNull()) << key;
  EXPECT_TRUE(broken["error"].toString().startsWith("Cannot read the image: "));
  const QJsonObject small = entries[2].toObject();
  EXPECT_EQ(small["action"].toString(), "paged");
  // The 400 × 550 scan is scaled to the page width, 413 / 400 = 1.0325, so 550 px becomes 568;
  // (585 − 568) / 2 = 8.5 is placed at 8.
  EXPECT_EQ(small["draw"].toArray(), QJsonArray({0, 8, 413, 568}));
  EXPECT_TRUE(QFileInfo::exists(Out() + "/sub/small.tif"));
}

TEST_F(BatchCommandTest, ExitStatusTellsSuccessFromRefusal) {
  // In the B series neither scan has a paper size, so both are paged.
  const TCommandRun good = RunCommand({"--source", In(), "--target", Out(), "--series", "B"});
  EXPECT_EQ(good.Status, becSuccess) << good.Out.toStdString();
  EXPECT_TRUE(good.Out.contains("2 of 2 items: 0 unchanged, 2 paged, 0 skipped, 0 failed."));
  EXPECT_TRUE(good.Out.contains("Output: " + Out() + "/"));
  QDir().mkpath(FDir.Path() + "empty");
  // An empty source folder is a success in which the target is never created, so no Output line is
  // printed.
  const TCommandRun empty = RunCommand({"--source", FDir.Path() + "empty", "--target", FDir.Path() + "never"});
  EXPECT_EQ(empty.Status, becSuccess);
  EXPECT_FALSE(empty.Out.contains("Output:")) << "no output folder was made";

}

// Each refusal names the path and the cause, in the style of the other
// messages ("program: lower-case text", no full stop), ends with status 2
// and writes nothing.
TEST_F(BatchCommandTest, RefusalsNameThePathAndTheCauseAndWriteNothing) {
  // An output folder that holds a folder named in lets one case name a source inside the output;
  // the last check shows that folder stays empty.
  QDir().mkpath(Out() + "/in");
  const QString a4 = In() + "/a4.tif";
  const QString notes = FDir.Write("notes.txt", "my notes");
  // The refusals cover nested folders either way, a missing source, a source that is a file, an
  // option error (which adds a line pointing to --help), a target that is a file, and output
  // folders that cannot be created under /proc or under a file, where the system's error text ends
  // the message.
  const struct {
    QStringList arguments;
    QString message;
  } refusals[] = {
      {{"--source", In(), "--target", In() + "/out"},
       "the output folder lies inside the source folder: the output would mix with the scans"},
      {{"--source", In() + "/none", "--target", Out()}, "the source folder \"" + In() + "/none\" does not exist"},
      {{"--source", a4, "--target", Out()}, "the source \"" + a4 + "\" is a file, not a folder"},
      {{"--source", In(), "--target", Out(), "--size", "B1"},
       "--size B1 is not a size of the A series\n(pagetailor-batch --help lists the options)"},
      {{"--source", Out() + "/in", "--target", Out()},
       "the source folder lies inside the output folder: each run would convert the output of the run before"},
      {{"--source", In(), "--target", notes}, "the output folder " + notes + "/ is a file"},
      {{"--source", In(), "--target", "/proc/pagetailor-out/a"},
       "cannot create the output folder \"/proc/pagetailor-out/a\": No such file or directory"},
      {{"--source", In(), "--target", notes + "/out"},
       "cannot create the output folder \"" + notes + "/out\": Not a directory"},
  };
  // The snapshot taken before the refusals is compared with the tree after all of them.
  const QMap<QString, QByteArray> before = TreeContents(FDir.Path());
  for (const auto &c : refusals) {
    const TCommandRun run = RunCommand(c.arguments);
    EXPECT_EQ(run.Status, becRefused) << c.message.toStdString();
    // All of standard error must be one line: the program name, a colon, the message and a
    // newline.
    EXPECT_EQ(run.Err.toStdString(), ("pagetailor-batch: " + c.message + "\n").toStdString());
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
  }
  // Comparing the whole tree shows that no refusal created, changed or removed a file.
  EXPECT_EQ(TreeContents(FDir.Path()), before);
  EXPECT_FALSE(QFileInfo::exists(In() + "/out"));
  EXPECT_TRUE(QDir(Out() + "/in").isEmpty());
}

TEST_F(BatchCommandTest, HelpAndVersionAnswerOnStandardOutput) {
  // Neither --help nor --version needs the folders, and neither creates the output folder.
  const TCommandRun help = RunCommand({"--help"});
  EXPECT_EQ(help.Status, becSuccess);
  EXPECT_TRUE(help.Out.startsWith("usage: pagetailor-batch --source DIR --target DIR [options]\n"));
  EXPECT_TRUE(help.Out.contains("\n  --version ")) << help.Out.toStdString();
  const TCommandRun version = RunCommand({"--version"});
  EXPECT_EQ(version.Status, becSuccess);
  // The version is the program name and a dotted number of two or more parts, then a newline and
  // nothing else.
  EXPECT_TRUE(QRegularExpression("^pagetailor-batch \\d+\\.\\d+(\\.\\d+)*\n$").match(version.Out).hasMatch())
      << version.Out.toStdString();
  EXPECT_TRUE(help.Err.isEmpty() && version.Err.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Out()));
}

// A report never replaces a scan, an output, the settings file or a file
// that is no report, and never adds a file to the scans or the output.
TEST_F(BatchCommandTest, TheReportGoesOnlyWhereItHarmsNothing) {
  // The settings file lies beside the folders, so a report path naming it must be refused on its
  // own grounds.
  const QString settings = FDir.Write("AppInfo.dat", "<TAppInfo SizeMode=\"0\"/>");
  const QString notes = FDir.Write("notes.txt", "my notes");
  const QString previous = FDir.Write("previous.json", "[]");
  QDir().mkpath(Out());
  // Links resolved where they are met: lnk/.. is the source folder, not FDir.
  ASSERT_TRUE(QFile::link(In() + "/sub", FDir.Path() + "lnk"));
  // dangling.json links to a file not yet inside the source; writing the report through it would
  // create that file there, so it counts as inside the source folder.
  ASSERT_TRUE(QFile::link(In() + "/new-through-link.json", FDir.Path() + "dangling.json"));
  // The scan's bytes are kept to show afterwards that no report path overwrote it.
  const QByteArray scan = ReadWholeFile(In() + "/a4.tif");
  // Each case gives a report path and part of the expected refusal: paths inside the source or
  // output, existing or new, the settings file spelt with a ./ step, a file that holds no JSON
  // array, a folder that does not exist, and the two paths through links.
  const struct {
    QString report;
    const char *message;
  } refusals[] = {
      {In() + "/a4.tif", "would lie inside the source folder"},
      {In() + "/new.json", "would lie inside the source folder"},
      {Out() + "/a4.tif", "would lie inside the output folder"},
      {FDir.Path() + "./AppInfo.dat", "would replace the settings file"},
      {notes, "is no report (a JSON array); it is left alone"},
      {FDir.Path() + "missing/report.json", "its folder"},
      {FDir.Path() + "lnk/../keep.json", "would lie inside the source folder"},
      {FDir.Path() + "dangling.json", "would lie inside the source folder"},
  };
  for (const auto &c : refusals) {
    const TCommandRun run =
        RunCommand({"--source", In(), "--target", Out(), "--settings", settings, "--report", c.report});
    EXPECT_EQ(run.Status, becRefused) << c.report.toStdString();
    // Only the cause is matched, not the whole message.
    EXPECT_TRUE(run.Err.contains(c.message)) << run.Err.toStdString();
  }
  EXPECT_EQ(ReadWholeFile(In() + "/a4.tif"), scan);
  for (const char *created : {"/new.json", "/keep.json", "/new-through-link.json"})
    EXPECT_FALSE(QFileInfo::exists(In() + created)) << created;
  EXPECT_EQ(ReadWholeFile(settings), "<TAppInfo SizeMode=\"0\"/>");
  EXPECT_EQ(ReadWholeFile(notes), "my notes");
  // No refused run may leave anything in the existing output folder.
  EXPECT_TRUE(QDir(Out()).isEmpty());

  // previous.json holds an empty JSON array, which counts as a report, so it is replaced by the
  // new report of two entries.
  const TCommandRun again = RunCommand({"--source", In(), "--target", Out(), "--report", previous});
  EXPECT_EQ(again.Status, becSuccess) << again.Err.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(ReadWholeFile(previous)).array().size(), 2);
}

TEST_F(BatchCommandTest, DryRunSaysWhatWouldHappenAndWritesNothing) {
  // The trailing slash on the source does not double the slash in the printed paths.
  const TCommandRun run = RunCommand({"--source", In() + "/", "--target", Out(), "--dry-run"});
  EXPECT_EQ(run.Status, becSuccess);
  // 413 px at 50 dpi is 413 / 50 × 25.4 ≈ 210 mm and 585 px ≈ 297 mm, so the first scan is A4 and
  // needs no page; the grey scan is 203 × 279 mm and is paged at 413 / 400 ≈ 1.033; each line ends
  // with the kind, compression and format.
  EXPECT_EQ(run.Out, In() + "/a4.tif: 210 x 297 mm (A4), no page needed, would be written unchanged at 50 dpi; rgb "
                         "lzw tiff\n" +
                         In() + "/sub/small.tif: 203 x 279 mm (no paper size), would be paged: A4 413 x 585 px "
                                "at 50 dpi, image at 0,8 size 413 x 568, scale 1.033; rgb lzw tiff\n"
                                "2 of 2 items: 1 would be written unchanged, 1 would be paged, 0 skipped, 0 failed; "
                                "nothing was written (dry run).\n");
  // A dry run does not even create the target folder.
  EXPECT_FALSE(QFileInfo::exists(Out()));
}

// The dry run explains each page: the scale, the runner-up size and the
// warnings, which the summary counts by kind and the report lists.
TEST(BatchCommandDryRun, ExplainsEveryPage) {
  const TTestDir dir;
  const QString in = dir.Path() + "in";
  // A bilevel scan a little smaller than A4 at 300 dpi, A4's pixel size tagged 72 dpi, and a
  // square that matches no paper size.
  ASSERT_TRUE(WriteSolidScan(dir.File("in/cropped.tif"), TScanKind::Bilevel, 2445, 3472, 300));
  ASSERT_TRUE(WriteSolidScan(dir.File("in/tagged-72.tif"), TScanKind::Bilevel, 2480, 3508, 72));
  ASSERT_TRUE(WriteSolidScan(dir.File("in/square.tif"), TScanKind::Bilevel, 3000, 3000, 150));
  const QString report = dir.Path() + "report.json";
  const TCommandRun run =
      RunCommand({"--source", in, "--target", dir.Path() + "out", "--dry-run", "--report", report});
  EXPECT_EQ(run.Status, becSuccess) << run.Err.toStdString();
  // The cropped scan is enlarged to the page height, 3508 / 3472 ≈ 1.010, giving width 2470 and x
  // = (2480 − 2470) / 2 = 5; at 72 dpi the second measures 875 × 1238 mm and goes onto A0; the
  // square gets 3508 / 3000 ≈ 1.169 onto A1, with A2 next best, y = (4967 − 3508) / 2 rounded down
  // to 729, and a warning because 17 % is over 10 %.
  for (const QString &line :
       {in + "/cropped.tif: 207 x 294 mm (no paper size), would be paged: A4 2480 x 3508 px at 300 dpi, image at 5,0 size "
             "2470 x 3508, scale 1.010; rgb lzw tiff",
        in + "/tagged-72.tif: 875 x 1238 mm (no paper size), would be paged: A0 2384 x 3370 px at 72 dpi, image at 1,0 size "
             "2382 x 3370, scale 0.961; rgb lzw tiff",
        in + "/tagged-72.tif: warning: The resolution 72 dpi looks like a placeholder: the pixel size is A4 at "
             "300 dpi",
        in + "/square.tif: 508 x 508 mm (no paper size), would be paged: A1 3508 x 4967 px at 150 dpi, image at 0,729 size "
             "3508 x 3508, scale 1.169, runner-up A2; rgb lzw tiff",
        in + "/square.tif: warning: Enlarged by 17 % onto A1",
        QString("Warnings: 1 placeholder resolution, 1 enlarged by more than 10 %.")})
    EXPECT_TRUE(run.Out.contains(line + "\n")) << line.toStdString() << "\n" << run.Out.toStdString();
  // The report holds the same explanation; only the square's entry is checked in detail.
  const QJsonArray items = QJsonDocument::fromJson(ReadWholeFile(report)).array();
  ASSERT_EQ(items.size(), 3);
  for (const QJsonValue &item : items) {
    const QJsonObject entry = item.toObject();
    if (!entry["source"].toString().endsWith("square.tif"))
      continue;
    EXPECT_EQ(entry["runner_up"].toString(), "A2");
    EXPECT_NEAR(entry["scale"].toDouble(), 1.1693, 0.0001);
    EXPECT_EQ(entry["dpi_y"].toDouble(), 150);
    const QJsonArray warnings = entry["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].toObject()["kind"].toString(), "enlarged");
    EXPECT_EQ(warnings[0].toObject()["text"].toString(), "Enlarged by 17 % onto A1");
    EXPECT_EQ(entry["kind"].toString(), "rgb");
    EXPECT_EQ(entry["compression"].toString(), "lzw");
    EXPECT_EQ(entry["format"].toString(), "tiff");
  }

  // With --fit pad the cropped scan keeps its size and is centred at (2480 − 2445) / 2 = 17 and
  // (3508 − 3472) / 2 = 18; --infer-dpi replaces 72 dpi by 300, at which the scan is A4 and needs
  // no page; --page-kind keep keeps the bilevel scans bilevel, stored as g4.
  const TCommandRun shaped = RunCommand({"--source", in, "--target", dir.Path() + "out", "--dry-run", "--fit",
                                         "pad", "--infer-dpi", "--page-kind", "keep"});
  for (const QString &line :
       {in + "/cropped.tif: 207 x 294 mm (no paper size), would be paged: A4 2480 x 3508 px at 300 dpi, image at 17,18 size "
             "2445 x 3472, scale 1.000; bilevel g4 tiff",
        in + "/tagged-72.tif: 210 x 297 mm (A4), no page needed, would be written unchanged at 300 dpi; bilevel g4 "
             "tiff",
        in + "/tagged-72.tif: warning: The resolution 72 dpi looks like a placeholder: replaced by 300 dpi, at "
             "which the pixel size is A4",
        QString("Warnings: 1 placeholder resolution.")})
    EXPECT_TRUE(shaped.Out.contains(line + "\n")) << line.toStdString() << "\n" << shaped.Out.toStdString();
}

// Counts interrupts as the progress bar is drawn: the first drawing stops
// the run, as a Ctrl-C at that moment would.
class TInterruptingTerminal : public QIODevice {
public:
  // Opened write-only at once so that a QTextStream can write to it.
  explicit TInterruptingTerminal(std::atomic<int> &interrupts) : FInterrupts(interrupts) {
    open(QIODevice::WriteOnly);
  }
  QByteArray Written;

protected:
  qint64 readData(char *, qint64) override { return -1; }
  // Every write is kept; once the text holds a carriage return, each write sets the counter to 1
  // again, which changes nothing after the first.
  qint64 writeData(const char *data, qint64 size) override {
    Written.append(data, size);
    if (Written.contains('\r'))
      FInterrupts = 1;
    return size;
  }

private:
  std::atomic<int> &FInterrupts;
};

TEST_F(BatchCommandTest, TheSummaryOfAStoppedRunStartsOnANewLine) {
  std::atomic<int> interrupts = 0;
  TInterruptingTerminal terminal(interrupts);
  QTextStream both(&terminal);
  // Both streams go to the one device so the order of the bar and the summary can be checked; the
  // console gets true where RunCommand passes false, and the counter the device sets.
  TBatchConsole console{both, both, true, &interrupts, {}};
  // With one job the run stops after the first item, which gives the summary "1 of 2 items".
  const int status = RunBatchCommand({"--source", In(), "--target", Out(), "--jobs", "1"}, 1, console);
  both.flush();
  // A cancelled run ends with the items-failed status.
  EXPECT_EQ(status, becItemsFailed);
  const QString written = QString::fromUtf8(terminal.Written);
  const qsizetype summary = written.indexOf("1 of 2 items");
  ASSERT_GT(summary, 0) << written.toStdString();
  // The summary must begin a line of its own and not continue the line of the bar.
  EXPECT_EQ(written[summary - 1], '\n') << written.toStdString();
  EXPECT_TRUE(written.contains("The run was cancelled")) << written.toStdString();
}

// An update leaves every target made from its scan as it is, and converts a
// scan changed since the last run.
TEST_F(BatchCommandTest, UpdateConvertsOnlyWhatChanged) {
  // After a full run, an update finds both outputs current, and its summary gains a current count.
  ASSERT_EQ(RunCommand({"--source", In(), "--target", Out()}).Status, becSuccess);
  const TCommandRun nothing = RunCommand({"--source", In(), "--target", Out(), "--update"});
  EXPECT_EQ(nothing.Status, becSuccess);
  EXPECT_TRUE(nothing.Out.contains("2 of 2 items: 0 unchanged, 0 paged, 2 current, 0 skipped, 0 failed."))
      << nothing.Out.toStdString();

  const QString touched = In() + "/sub/small.tif";
  QFile file(touched);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Moving the scan's modification time a minute ahead makes it count as changed, so only this
  // scan is paged again.
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
  file.close();
  const TCommandRun one = RunCommand({"--source", In(), "--target", Out(), "--update"});
  EXPECT_TRUE(one.Out.contains("2 of 2 items: 0 unchanged, 1 paged, 1 current, 0 skipped, 0 failed."))
      << one.Out.toStdString();
}

// The number of outputs an update took as current, from its summary.
int CurrentCount(const TCommandRun &run) {
  // A summary with no current count, as in a run without --update, gives 0.
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(" (\\d+) current,")).match(run.Out);
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

timespec ModifiedAt(const QString &path) {
  // info starts zeroed, so a path that stat cannot read gives the time 0.
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return info.st_mtim;
}

// Gives the file a modification time to the nanosecond, as "touch -d" would.
void SetModified(const QString &path, const timespec &time) {
  // UTIME_OMIT in the first slot leaves the access time as it is; the second slot sets the
  // modification time.
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The fit, the size rule, the margins and the resolution policy are page
// options of the record: changing one converts again.
TEST_F(BatchCommandTest, UpdateRedoesPagesShapedOtherwise) {
  ASSERT_EQ(RunCommand({"--source", In(), "--target", Out()}).Status, becSuccess);
  // Each step adds one option to the one before, so the first run of a step differs from the
  // records in one page option and must convert both scans, and its repeat must find both current.
  const QStringList steps[] = {{"--fit", "pad"}, {"--fit", "pad", "--auto-size", "holds"},
                               {"--fit", "pad", "--auto-size", "holds", "--margin", "5"},
                               {"--fit", "pad", "--auto-size", "holds", "--margin", "5", "--infer-dpi"},
                               {"--fit", "pad", "--auto-size", "holds", "--margin", "5", "--infer-dpi",
                                "--assume-dpi", "300"}};
  for (const QStringList &options : steps) {
    const QStringList arguments = QStringList{"--source", In(), "--target", Out(), "--update"} + options;
    EXPECT_EQ(CurrentCount(RunCommand(arguments)), 0) << options.join(' ').toStdString();
    EXPECT_EQ(CurrentCount(RunCommand(arguments)), 2) << options.join(' ').toStdString();
  }
}

// An update takes an output as current only when its record says it was
// made from the scan as it is now, with the same page options: not after a
// run with another size, nor from a scan replaced with its size and time
// kept, nor without its record or its output.
TEST_F(BatchCommandTest, UpdateRedoesWhatTheRecordDoesNotVouchFor) {
  const QString small = In() + "/sub/small.tif";
  // The scan's original time and bytes, used to put it back with its size and time unchanged.
  const timespec scanned = ModifiedAt(small);
  const QByteArray bytes = ReadWholeFile(small);
  struct TStep {
    const char *Name;
    std::function<void()> Change;
    const char *Size;
    int Current;
  };
  // The steps run in order, each on the state the last one left: A3 after the A4 run redoes both,
  // the repeat finds both current; small.tif rewritten in place or replaced by a rename, with its
  // size and time kept, is redone, so size and time alone do not make an output current; a removed
  // record or output redoes that one item.
  const TStep steps[] = {
      {"another size", [] {}, "A3", 0},
      {"the same size again", [] {}, "A3", 2},
      {"rewritten in place with its time kept",
       [&] {
         FDir.Write("in/sub/small.tif", bytes);
         SetModified(small, scanned);
       },
       "A3", 1},
      {"replaced by renaming with its time kept",
       [&] {
         const QString other = FDir.Write("other.tif", bytes);
         SetModified(other, scanned);
         // The rename puts a different file at the scan's path, holding the same bytes and the
         // same time.
         ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(small).constData()), 0);
       },
       "A3", 1},
      {"the record removed", [&] { ASSERT_TRUE(QFile::remove(Out() + "/sub/.pagetailor/small.tif.json")); }, "A3",
       1},
      {"the output removed", [&] { ASSERT_TRUE(QFile::remove(Out() + "/a4.tif")); }, "A3", 1},
      {"nothing changed", [] {}, "A3", 2},
  };
  ASSERT_EQ(RunCommand({"--source", In(), "--target", Out(), "--size", "A4"}).Status, becSuccess);
  for (const TStep &step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    const TCommandRun run = RunCommand({"--source", In(), "--target", Out(), "--update", "--size", step.Size});
    EXPECT_EQ(run.Status, becSuccess) << run.Err.toStdString();
    EXPECT_EQ(CurrentCount(run), step.Current) << run.Out.toStdString();
    // After each step the scan's modification time is still the one it was given, to the
    // nanosecond.
    EXPECT_EQ(ModifiedAt(small).tv_nsec, scanned.tv_nsec);
    EXPECT_EQ(ModifiedAt(small).tv_sec, scanned.tv_sec);
  }
}

// A scan of several pages written as PNG is one file a page: an update takes
// it as current only while every one of them is there as it was written.
TEST_F(BatchCommandTest, UpdateOfAScanWrittenAsAFileAPageChecksEveryFile) {
  TTiffSpec spec;
  // Three pages of 400 × 283 px at 48 dpi; in PNG each page goes to its own file, three-1.png to
  // three-3.png.
  spec.Width = 400, spec.Height = 283, spec.XResolution = spec.YResolution = 48, spec.Pages = 3;
  WriteTiff(FDir.File("in/three.tif"), spec);
  const QString page1 = Out() + "/three-1.png", page2 = Out() + "/three-2.png", page3 = Out() + "/three-3.png";
  // The update after each change writes again the page that was removed or altered, so all three
  // pages exist after every step; a count of 2 means the other two scans stayed current and this
  // one was redone, whichever page was touched and whether by removal, rename or rewrite.
  const struct {
    const char *Name;
    std::function<void()> Change;
    int Current;
  } steps[] = {
      {"nothing changed", [] {}, 3},
      {"a later page removed", [&] { ASSERT_TRUE(QFile::remove(page3)); }, 2},
      {"a later page replaced by another file",
       [&] {
         const QString other = FDir.Write("other.png", ReadWholeFile(page2));
         ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(page2).constData()), 0);
       },
       2},
      {"a later page rewritten in place", [&] { FDir.Write("out/three-2.png", ReadWholeFile(page1)); }, 2},
      {"the first page removed", [&] { ASSERT_TRUE(QFile::remove(page1)); }, 2},
      {"nothing changed again", [] {}, 3},
  };
  const QStringList png{"--source", In(), "--target", Out(), "--format", "png"};
  // The first run writes every scan as PNG; each update repeats the same options so that only the
  // change can make it redo a scan.
  ASSERT_EQ(RunCommand(png).Status, becSuccess);
  for (const auto &step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    const TCommandRun run = RunCommand(png + QStringList{"--update"});
    EXPECT_EQ(run.Status, becSuccess) << run.Err.toStdString();
    EXPECT_EQ(CurrentCount(run), step.Current) << run.Out.toStdString();
    for (const QString &page : {page1, page2, page3})
      EXPECT_TRUE(QFileInfo::exists(page)) << page.toStdString();
  }
}

// Shards write together what one run writes, and their reports, joined in
// shard order, are its report.
TEST_F(BatchCommandTest, ShardsTogetherAreOneRun) {
  // Five more grey scans of widths 300 to 304 px, so the items can be split over three shards.
  for (int i = 0; i < 5; ++i)
    WriteSolidScan(FDir.File(QStringLiteral("in/more/s%1.tif").arg(i)), TScanKind::Grey, 300 + i, 420, 50);
  const QString whole = FDir.Path() + "whole";
  // One run of all items into another folder serves as the reference, with its own report.
  ASSERT_EQ(RunCommand({"--source", In(), "--target", whole, "--report", FDir.Path() + "whole.json"}).Status,
            becSuccess);
  QJsonArray joined;
  for (int k = 0; k < 3; ++k) {
    const QString report = FDir.Path() + QStringLiteral("shard%1.json").arg(k);
    // All three shards write into the same output folder, each with its own report.
    const TCommandRun shard = RunCommand(
        {"--source", In(), "--target", Out(), "--shard", QStringLiteral("%1/3").arg(k), "--report", report});
    ASSERT_EQ(shard.Status, becSuccess) << shard.Err.toStdString();
    for (const QJsonValue &entry : QJsonDocument::fromJson(ReadWholeFile(report)).array())
      joined.append(entry);
  }
  // With the hidden records included, the shards' outputs together equal those of the single run
  // byte for byte.
  EXPECT_TRUE(TreeContents(Out()) == TreeContents(whole));
  // The reports name target paths, so Out is swapped for whole before comparing; the shard reports
  // joined in order 0, 1, 2 must equal the single report entry for entry.
  EXPECT_EQ(QJsonDocument(joined).toJson().replace(Out().toUtf8(), whole.toUtf8()),
            QJsonDocument::fromJson(ReadWholeFile(FDir.Path() + "whole.json")).toJson());
}

// Scans whose outputs would meet fail in whichever shards they fall into.
TEST_F(BatchCommandTest, ScansWhoseOutputsMeetFailAcrossShards) {
  // x.tif and x.tiff both lead to the output x.png.
  WriteSolidScan(FDir.File("in/x.tif"), TScanKind::Grey, 400, 550, 50);
  WriteSolidScan(FDir.File("in/x.tiff"), TScanKind::Grey, 400, 550, 50);
  int failed = 0;
  // Across four shards the two scans may fall into one shard or two; either way each must fail,
  // counted once apiece, x.png is never written, and the other scans still are.
  for (int k = 0; k < 4; ++k) {
    const TCommandRun shard =
        RunCommand({"--source", In(), "--target", Out(), "--format", "png", "--shard", QStringLiteral("%1/4").arg(k)});
    if (shard.Out.contains("Output x.png would also be written for x.tif;")) {
      EXPECT_EQ(shard.Status, becItemsFailed);
      ++failed;
    }
    if (shard.Out.contains("Output x.png would also be written for x.tiff;")) {
      EXPECT_EQ(shard.Status, becItemsFailed);
      ++failed;
    }
  }
  EXPECT_EQ(failed, 2);
  EXPECT_TRUE(QFileInfo::exists(Out() + "/a4.png"));
  EXPECT_FALSE(QFileInfo::exists(Out() + "/x.png"));
}

TEST_F(BatchCommandTest, FilesFromNamesTheScansToConvert) {
  FDir.Write("in/notes.txt", "not a scan");
  FDir.Write("in/x.ti", "not a scan");
  // The list holds a blank line and a CRLF line ending; the summary counts four items, so the
  // blank line is skipped and the carriage return is dropped from missing.tif.
  const QString list = FDir.Write("list.txt", "sub/small.tif\n\nmissing.tif\r\nnotes.txt\nx.ti\n");
  const TCommandRun run = RunCommand({"--source", In(), "--target", Out(), "--files-from", list});
  // A file the list names that is missing, or is no TIFF by its name, is a failure.
  EXPECT_EQ(run.Status, becItemsFailed) << run.Err.toStdString();
  // notes.txt fails as well, like x.ti, because its name does not end in .tif or .tiff.
  EXPECT_TRUE(run.Out.contains("4 of 4 items: 0 unchanged, 1 paged, 0 skipped, 3 failed.")) << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains("failed: " + In() + "/missing.tif: The list names a file that does not exist"))
      << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains("failed: " + In() + "/x.ti: The name does not end in .tif or .tiff"))
      << run.Out.toStdString();
  // Only the listed scan is written, with its record in the hidden folder beside it; a4.tif is not
  // in the list and is left out.
  EXPECT_EQ(TreeContents(Out()).keys(), QStringList({"sub/.pagetailor/small.tif.json", "sub/small.tif"}));

  // Faults that refuse the whole list: a path leading out of the source, an absolute path, a
  // folder path, a NUL byte (the length 25 keeps the NUL and the junk after it and leaves out the
  // last newline), a line one byte over MaxNameLineBytes, and MaxNameLines newlines that put
  // a4.tif on the line after the limit.
  const struct {
    QByteArray list;
    const char *reason;
  } refused[] = {
      {"a4.tif\n../in/a4.tif", "line 2: \"../in/a4.tif\" is no file path relative"},
      {"a4.tif\n/etc/passwd", "line 2: \"/etc/passwd\" is no file path relative"},
      {"a4.tif\nsub/", "line 2: \"sub/\" is no file path relative"},
      {QByteArray("a4.tif\nsub/small.tif\0junk\n", 25), "line 2 holds a NUL byte"},
      {"a4.tif\n" + QByteArray(MaxNameLineBytes + 1, 'a'), "line 2 is longer than 65536 bytes"},
      {QByteArray(MaxNameLines, '\n') + "a4.tif\n",
       "line 1000001: the list holds more than 1000000 lines"},
  };
  for (const auto &c : refused) {
    const QString bad = FDir.Write("bad.txt", c.list);
    // The target does not exist beforehand; it must still not exist after the refusal, so the list
    // is checked before any folder is made.
    const TCommandRun run = RunCommand({"--source", In(), "--target", FDir.Path() + "none", "--files-from", bad});
    EXPECT_EQ(run.Status, becRefused) << c.reason;
    EXPECT_TRUE(run.Err.contains(c.reason)) << run.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(FDir.Path() + "none")) << c.reason;
  }
  // An endless source of NUL bytes ends at the first line.
  const TCommandRun zero = RunCommand({"--source", In(), "--target", Out(), "--files-from", "/dev/zero"});
  // The NUL byte is found on the first line, so the run stops there instead of reading the endless
  // source.
  EXPECT_EQ(zero.Status, becRefused);
  EXPECT_TRUE(zero.Err.contains("line 1 holds a NUL byte")) << zero.Err.toStdString();
}

} // namespace
