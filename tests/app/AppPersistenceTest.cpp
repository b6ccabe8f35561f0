// The settings file, the settings folder and the batch as XML.
#include "app/AppInfo.h"
#include "app/BatchCommand.h"
#include "app/PTClasses.h"
#include "app/PaperRules.h"
#include "app/SettingsFolder.h"

#include "Common/VellUtils.h"
#include "tests/support/TestFiles.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The exact bytes a file of default settings is written as: an XML declaration, CRLF line ends,
// the six first settings as attributes in alphabetical order, enumerations as ordinals (A4 and B4
// are both 4), booleans as 1 or 0, and no attribute for any later setting left at its default.
const QByteArray DefaultFile =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<TAppInfo APaperSize=\"4\" AutoCheckFit=\"1\" BPaperSize=\"4\" SizeMode=\"0\" "
    "SourcePath=\"\" TargetPath=\"\"/>\r\n";

// Checks only the six first settings; the later ones are tested on their own.
bool HasDefaults(const TAppInfo &info) {
  return info.APaperSize == pseA4 && info.AutoCheckFit && info.BPaperSize == pseB4 &&
         info.SizeMode == smeAStyle && info.SourcePath.isEmpty() && info.TargetPath.isEmpty();
}

// Collects what the settings reporter is told while it lives.
class TReportCollector {
public:
  // Each problem's English text is appended; the destructor installs an empty reporter, so
  // whatever reporter was set before is not restored.
  TReportCollector() {
    SetSettingsReporter([this](const TReason &problem) { Messages << problem.English(); });
  }
  ~TReportCollector() { SetSettingsReporter({}); }
  QStringList Messages;
};

TEST(SettingsFile, FirstStartUsesTheDefaultsAndWritesThemAtExit) {
  const TTestDir dir;
  const QString file = dir.Path() + QStringLiteral("AppInfo.dat");
  {
    // Constructing with a file name reads the file if it exists; writing happens only when the
    // object is destroyed, so inside this block the file does not exist yet.
    const TAppInfo info(file);
    EXPECT_TRUE(HasDefaults(info));
    EXPECT_TRUE(info.LoadProblem().IsNone());
    EXPECT_FALSE(QFile::exists(file));
  }
  // The block's end destroyed the object, and that wrote the defaults.
  EXPECT_EQ(ReadWholeFile(file), DefaultFile);
  // Changing nothing still rewrites the file.
  QFile::remove(file);
  { const TAppInfo unchanged(file); }
  EXPECT_EQ(ReadWholeFile(file), DefaultFile);
}

TEST(SettingsFile, ValuesSurviveFromOneRunToTheNext) {
  const TTestDir dir;
  const QString file = dir.Path() + QStringLiteral("AppInfo.dat");
  {
    TAppInfo info(file);
    info.SizeMode = smeBStyle;
    info.BPaperSize = pseB2;
    info.AutoCheckFit = false;
    // An ampersand and double quotes must survive the round trip through XML escaping.
    info.SourcePath = QStringLiteral("C:\\Scans & \"old\"\\");
    info.TargetPath = QStringLiteral("/home/u/out/");
    info.WindowGeometry = QStringLiteral("AdnQywADAAA=");
  }
  // The file holds the escaped form, with &amp; and &quot; in place of the raw characters.
  EXPECT_TRUE(ReadWholeFile(file).contains("SourcePath=\"C:\\Scans &amp; &quot;old&quot;\\\""));
  // WindowGeometry is last in alphabetical order, so its attribute ends the element.
  EXPECT_TRUE(ReadWholeFile(file).endsWith("WindowGeometry=\"AdnQywADAAA=\"/>\r\n"));
  const TAppInfo next(file);
  EXPECT_EQ(next.SizeMode, smeBStyle);
  EXPECT_EQ(next.BPaperSize, pseB2);
  EXPECT_FALSE(next.AutoCheckFit);
  EXPECT_EQ(next.SourcePath, QStringLiteral("C:\\Scans & \"old\"\\"));
  EXPECT_EQ(next.TargetPath, QStringLiteral("/home/u/out/"));
  EXPECT_EQ(next.WindowGeometry, QStringLiteral("AdnQywADAAA="));
}

TEST(SettingsFile, AFileWrittenBeforeTheLaterSettingsLoadsAndDefaultsWriteItAgain) {
  const TTestDir dir;
  // A file holding only the six first settings loads without a problem, and the later settings
  // keep their defaults.
  const QString file = dir.Write(QStringLiteral("AppInfo.dat"), DefaultFile);
  {
    TAppInfo info(file);
    EXPECT_TRUE(HasDefaults(info));
    EXPECT_TRUE(info.WindowGeometry.isEmpty());
    EXPECT_TRUE(info.LoadProblem().IsNone());
  }
  EXPECT_EQ(ReadWholeFile(file), DefaultFile) << "a later setting at its default is left out";
}

// The page-shaping settings are written only where they differ from their
// defaults: a file of default settings is the file of the six settings, and
// a file without them loads with the page rules as they are.
TEST(SettingsFile, PageShapingSettingsAreWrittenOnlyWhenSet) {
  const TTestDir dir;
  const QString file = dir.Path() + QStringLiteral("AppInfo.dat");
  {
    TAppInfo info(file);
    info.FitMode = fmePad;
    info.AutoSizeRule = aseHolds;
    info.MarginLeft = 12.5;
    info.InferDpi = true;
  }
  // MarginLeft is written as a decimal number, and the other changed settings as ordinals or 1.
  const QByteArray written = ReadWholeFile(file);
  for (const char *attribute : {"FitMode=\"1\"", "AutoSizeRule=\"1\"", "MarginLeft=\"12.5\"", "InferDpi=\"1\""})
    EXPECT_TRUE(written.contains(attribute)) << attribute;
  // Settings left at their default, here zero margins and no assumed resolution, have no attribute
  // at all.
  for (const char *attribute : {"MarginTop", "MarginRight", "MarginBottom", "AssumeDpi"})
    EXPECT_FALSE(written.contains(attribute)) << attribute;
  {
    TAppInfo info(file);
    EXPECT_EQ(info.FitMode, fmePad);
    EXPECT_EQ(info.AutoSizeRule, aseHolds);
    EXPECT_EQ(info.MarginLeft, 12.5);
    EXPECT_EQ(info.MarginTop, 0);
    EXPECT_TRUE(info.InferDpi);
    // Back to the defaults: the file is the one the six settings always made.
    info.FitMode = fmeScale;
    info.AutoSizeRule = aseNearest;
    info.MarginLeft = 0;
    info.InferDpi = false;
  }
  // With every page-shaping setting back at its default, the file is byte for byte the default
  // file again.
  EXPECT_EQ(ReadWholeFile(file), DefaultFile);
  const TAppInfo old(dir.Write(QStringLiteral("old.dat"), DefaultFile));
  const TPageSettings rules;
  // TPageSettings::From builds page rules from the settings and a screen resolution; a file of
  // only the six settings gives rules equal to a default TPageSettings.
  EXPECT_TRUE(TPageSettings::From(old, rules.ScreenDpi) == rules);
  EXPECT_EQ(old.AssumeDpi, 0);
  EXPECT_FALSE(old.InferDpi);
}

// Each setting the desktop program added is written alone when set, read
// back, and leaves the file as before when set back to its default.
TEST(SettingsFile, EachLaterSettingIsWrittenOnlyWhileSetAndReadBack) {
  // Each case has the attribute text expected in the file, a setter that changes one setting, and
  // a check that it is changed.
  const struct {
    const char *Attribute;
    std::function<void(TAppInfo &)> Set;
    std::function<bool(const TAppInfo &)> IsSet;
  } cases[] = {
      {"UpdateOnly=\"1\"", [](TAppInfo &i) { i.UpdateOnly = true; }, [](const TAppInfo &i) { return i.UpdateOnly; }},
      {"AssumeDpi=\"300\"", [](TAppInfo &i) { i.AssumeDpi = 300; },
       [](const TAppInfo &i) { return i.AssumeDpi == 300; }},
      {"FitMode=\"2\"", [](TAppInfo &i) { i.FitMode = fmeReduce; },
       [](const TAppInfo &i) { return i.FitMode == fmeReduce; }},
      {"PageKind=\"1\"", [](TAppInfo &i) { i.PageKind = TPageKind::Keep; },
       [](const TAppInfo &i) { return i.PageKind == TPageKind::Keep; }},
      {"PageCompression=\"3\"", [](TAppInfo &i) { i.PageCompression = TPageCompression::Group4; },
       [](const TAppInfo &i) { return i.PageCompression == TPageCompression::Group4; }},
      {"JpegQuality=\"90\"", [](TAppInfo &i) { i.JpegQuality = 90; },
       [](const TAppInfo &i) { return i.JpegQuality == 90; }},
      {"OutputFormat=\"1\"", [](TAppInfo &i) { i.OutputFormat = TOutputFormat::Png; },
       [](const TAppInfo &i) { return i.OutputFormat == TOutputFormat::Png; }},
      {"StripMetadata=\"1\"", [](TAppInfo &i) { i.StripMetadata = true; },
       [](const TAppInfo &i) { return i.StripMetadata; }},
      {"PdfA=\"1\"", [](TAppInfo &i) { i.PdfA = true; }, [](const TAppInfo &i) { return i.PdfA; }},
      {"PdfPerFolder=\"1\"", [](TAppInfo &i) { i.PdfPerFolder = true; },
       [](const TAppInfo &i) { return i.PdfPerFolder; }},
  };
  const TTestDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Attribute);
    // Each round starts from a fresh default file, so no case depends on what an earlier one
    // wrote.
    const QString file = dir.Write(QStringLiteral("AppInfo.dat"), DefaultFile);
    {
      TAppInfo info(file);
      EXPECT_FALSE(c.IsSet(info)) << "a file from before loads with the default";
      c.Set(info);
    }
    const QByteArray written = ReadWholeFile(file);
    // Removing the attribute together with its leading space must leave exactly the default file,
    // so the file differs only by that one setting.
    EXPECT_EQ(QByteArray(written).replace(QByteArray(" ") + c.Attribute, ""), DefaultFile)
        << "the six settings and this one: " << written.constData();
    {
      TAppInfo info(file);
      EXPECT_TRUE(c.IsSet(info));
      const TAppInfo defaults;
      // Assign copies every setting from an unbound default object, so the write at destruction
      // drops the attribute again.
      info.Assign(&defaults);
    }
    EXPECT_EQ(ReadWholeFile(file), DefaultFile);
  }
}

TEST(SettingsFile, MissingAttributesAndOutOfRangeOrdinalsKeepTheDefaults) {
  // Each case is the file's content and the three values expected after loading.
  struct Case {
    const char *content;
    TAPaperSizeEnum a;
    TBPaperSizeEnum b;
    TSizeModeEnum mode;
  } cases[] = {
      {"<TAppInfo SizeMode=\"1\"/>", pseA4, pseB4, smeBStyle},
      {"<TAppInfo APaperSize=\"9\" BPaperSize=\"-1\" SizeMode=\"3\"/>", pseA4, pseB4, smeAStyle},
      {"<TAppInfo APaperSize=\"0\" BPaperSize=\"5\" SizeMode=\"2\" sizemode=\"1\"/>", pseA0, pseB5,
       smeCustom},
  };
  const TTestDir dir;
  for (const Case &c : cases) {
    // The first case leaves out the other attributes, and they keep their defaults. In the second,
    // ordinals outside the enumerations (9, -1, 3) are ignored rather than clamped. In the third,
    // attribute names are case-sensitive, so "sizemode" is ignored and SizeMode=2 gives smeCustom.
    const QString file = dir.Write(QStringLiteral("AppInfo.dat"), c.content);
    const TAppInfo info(file);
    EXPECT_EQ(info.APaperSize, c.a) << c.content;
    EXPECT_EQ(info.BPaperSize, c.b) << c.content;
    EXPECT_EQ(info.SizeMode, c.mode) << c.content;
    EXPECT_TRUE(info.AutoCheckFit) << c.content;
    // None of these contents counts as a load problem, even with no XML declaration.
    EXPECT_TRUE(info.LoadProblem().IsNone()) << c.content;
  }
}

TEST(SettingsFile, UnreadableFileGivesTheDefaultsAndIsKeptAside) {
  // Each content fails to load: an empty file, an element that is never closed, a non-integer
  // ordinal, and bytes that form no document.
  const QByteArray contents[] = {
      "",
      "<TAppInfo SizeMode=\"1\"",
      // The error comes after APaperSize was read: that value must not stay.
      "<TAppInfo APaperSize=\"2\" SizeMode=\"x\"/>",
      "\xC3(",
  };
  for (const QByteArray &content : contents) {
    const TTestDir dir;
    const QString file = dir.Write(QStringLiteral("AppInfo.dat"), content);
    {
      const TAppInfo info(file);
      // All values read before the error are thrown away, so APaperSize=2 in the third case does
      // not stay.
      EXPECT_TRUE(HasDefaults(info)) << content.constData();
      const QString problem = info.LoadProblem().English();
      EXPECT_TRUE(
          problem.startsWith(QStringLiteral("The settings file \"%1\" could not be read: ").arg(file)))
          << problem.toStdString();
      // The problem text names the file it could not read and the ".bad" copy it kept.
      EXPECT_TRUE(problem.endsWith(QStringLiteral("kept as \"%1.bad\".").arg(file)));
    }
    // The unreadable bytes are kept unchanged beside the file, and the object's destruction writes
    // the defaults in the original's place.
    EXPECT_EQ(ReadWholeFile(file + QStringLiteral(".bad")), content);
    EXPECT_EQ(ReadWholeFile(file), DefaultFile);
  }
}

TEST(SettingsFile, FailedSaveAtExitIsReported) {
  const TTestDir dir;
  // A plain file stands where the path needs a directory, so the save at destruction fails and is
  // passed to the reporter instead of being thrown.
  const QString blocker = dir.Write(QStringLiteral("plain"), "x");
  TReportCollector reports;
  { const TAppInfo info(blocker + QStringLiteral("/AppInfo.dat")); }
  EXPECT_EQ(reports.Messages, QStringList{"The settings could not be saved: Unable to create directory"});

  // An unbound object neither reads nor writes any file.
  { const TAppInfo snapshot; }
  // Still one message: an object built without a file name reported nothing.
  EXPECT_EQ(reports.Messages.size(), 1);
}

TEST(SettingsFile, CloneIsAnUnboundCopy) {
  const TTestDir dir;
  const QString file = dir.Path() + QStringLiteral("AppInfo.dat");
  TAppInfo info(file);
  info.SizeMode = smeBStyle;
  info.SourcePath = QStringLiteral("/src/");
  // Clone returns the base TXMLPersistent, and the cast checks that its dynamic type is TAppInfo.
  const std::unique_ptr<TXMLPersistent> clone = info.Clone();
  const auto *copy = dynamic_cast<const TAppInfo *>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->SizeMode, smeBStyle);
  EXPECT_EQ(copy->SourcePath, QStringLiteral("/src/"));
  // The copy has the values but no file name, so destroying it writes no file.
  EXPECT_TRUE(copy->FileName().isEmpty());
}

TEST(SettingsFolder, ProgramFolderWhenWritableElseTheUserFolder) {
  const TTestDir dir;
  // A writable program folder is chosen as given, and testing whether it is writable leaves no
  // file behind, hidden ones included (as the next check shows).
  EXPECT_EQ(SettingsFolderFor(dir.Path(), QStringLiteral("/config/")), dir.Path());
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
  // No file can be created in /proc, whoever runs the test.
  EXPECT_EQ(SettingsFolderFor(QStringLiteral("/proc/"), QStringLiteral("/config/")),
            QStringLiteral("/config/"));
  EXPECT_TRUE(UserSettingsFolder().endsWith(QStringLiteral("/pagetailor/")));
  const QString folder = SettingsFolder();
  // Which folder is chosen depends on whether the program's own folder is writable where the test
  // runs, so either answer is accepted.
  EXPECT_TRUE(folder == TVellWin::GetModulePath() || folder == UserSettingsFolder()) << folder.toStdString();
  EXPECT_EQ(DefaultSettingsFile(), folder + QStringLiteral("AppInfo.dat"));
}

TEST(BatchXML, ListWithOneItemIsSixLinesAndLoadsBack) {
  TBatchItemList list;
  auto item = std::make_unique<TBatchItem>();
  item->FileName = QStringLiteral("a.tif");
  item->FilePath = QStringLiteral("/scans/");
  item->FileSize = 1234;
  item->Width = 640;
  item->Height = 480;
  item->ModifyTime = 45000.5;
  list.Add(std::move(item));

  TMemoryStream stream;
  list.SaveToStream(&stream);
  // Items nest inside an Items element, four spaces of indent per level and CRLF line ends, and
  // each item's attributes are in alphabetical order, with ModifyTime keeping its fraction.
  EXPECT_EQ(stream.Bytes(),
            QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<TBatchItemList>\r\n"
                       "    <Items>\r\n"
                       "        <TBatchItem FileName=\"a.tif\" FilePath=\"/scans/\" "
                       "FileSize=\"1234\" Height=\"480\" ModifyTime=\"45000.5\" Width=\"640\"/>\r\n"
                       "    </Items>\r\n"
                       "</TBatchItemList>\r\n"));

  // The stream was left at its end by saving, so it must be moved back to the start before
  // loading.
  stream.seek(0);
  TBatchItemList loaded;
  loaded.LoadFromStream(&stream);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.Items(0).FileName, QStringLiteral("a.tif"));
  EXPECT_EQ(loaded.Items(0).Height, 480);
  EXPECT_EQ(loaded.Items(0).ModifyTime, 45000.5);

  TBatchItemList copy;
  // Assign copies deeply: the copy's item is a separate object with the same values.
  copy.Assign(&loaded);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_NE(&copy.Items(0), &loaded.Items(0));
  EXPECT_EQ(copy.Items(0).FileSize, 1234);
}

TEST(BatchSettingsOption, SettingsFileFillsWhatTheCommandLineLeavesOpen) {
  const TTestDir dir;
  // The file gives the B series, B size index 3 and automatic size off, and names no A size.
  const QString file = dir.Write(QStringLiteral("AppInfo.dat"),
                                 "<TAppInfo SizeMode=\"1\" BPaperSize=\"3\" AutoCheckFit=\"0\"/>");
  const QStringList base{"--source", "in", "--target", "out", "--settings", file};
  // Each case adds command-line options and gives the series, automatic size and size index the
  // parse should reach.
  const struct {
    QStringList extra;
    TSizeModeEnum series;
    bool autoSize;
    int sizeIndex;
  } cases[] = {
      {{}, smeBStyle, false, 3},
      {{"--series", "A"}, smeAStyle, false, 4},
      {{"--size", "auto"}, smeBStyle, true, 4},
      {{"--size", "B1"}, smeBStyle, false, 1},
  };
  // With no options everything comes from the file. With --series A the series changes and the
  // index is 4, the default A4, since the file names no A size. With --size auto automatic size is
  // on and the index is 4, not the file's 3. With --size B1 the index is 1 and automatic size
  // stays off, as in the file.
  for (const auto &c : cases) {
    const TParsedCommandLine parsed = ParseBatchCommandLine(base + c.extra, 2);
    ASSERT_EQ(parsed.Error, QString()) << c.extra.join(' ').toStdString();
    EXPECT_EQ(parsed.Line.Series, c.series) << c.extra.join(' ').toStdString();
    EXPECT_EQ(parsed.Line.AutoSize, c.autoSize) << c.extra.join(' ').toStdString();
    EXPECT_EQ(parsed.Line.SizeIndex, c.sizeIndex) << c.extra.join(' ').toStdString();
  }
  // With the file giving the B series, a size of the A series is refused as an error.
  EXPECT_EQ(ParseBatchCommandLine(base + QStringList{"--size", "A2"}, 2).Error,
            QStringLiteral("--size A2 is not a size of the B series"));
  // The file is only read.
  EXPECT_EQ(ReadWholeFile(file),
            QByteArray("<TAppInfo SizeMode=\"1\" BPaperSize=\"3\" AutoCheckFit=\"0\"/>"));
}

// A settings file's PDF settings hold where the command line makes PDF
// pages; the file's other output options are the window's own.
TEST(BatchSettingsOption, ThePdfSettingsHoldForPdfPages) {
  const TTestDir dir;
  // The file asks for output format 3 together with both PDF options.
  const QString file = dir.Write(QStringLiteral("AppInfo.dat"),
                                 "<TAppInfo OutputFormat=\"3\" PdfA=\"1\" PdfPerFolder=\"1\"/>");
  const QStringList base{"--source", "in", "--target", "out", "--settings", file};
  // With no --format the expected output is the default one, so the file's output format is not
  // taken. With --format pdf the file's two PDF options apply, and with png they are dropped.
  const struct {
    QStringList Extra;
    TPageOutput Output;
  } cases[] = {
      {{}, {}},
      {{"--format", "pdf"}, {.Format = TOutputFormat::Pdf, .PdfA = true, .PdfPerFolder = true}},
      {{"--format", "png"}, {.Format = TOutputFormat::Png}},
  };
  for (const auto &c : cases) {
    const TParsedCommandLine parsed = ParseBatchCommandLine(base + c.Extra, 2);
    ASSERT_EQ(parsed.Error, QString()) << c.Extra.join(' ').toStdString();
    EXPECT_EQ(parsed.Line.Output, c.Output) << c.Extra.join(' ').toStdString();
  }
}

TEST(BatchSettingsOption, OutOfRangeValuesFallBackToTheDefaultsWithAWarning) {
  const TTestDir dir;
  // Both ordinals are outside their enumerations.
  const QString file =
      dir.Write(QStringLiteral("AppInfo.dat"), "<TAppInfo SizeMode=\"7\" APaperSize=\"200\"/>");
  const TParsedCommandLine parsed =
      ParseBatchCommandLine({"--source", "in", "--target", "out", "--settings", file}, 2);
  // Out-of-range values do not make the parse fail; the A series and A4 (index 4) are used
  // instead.
  ASSERT_EQ(parsed.Error, QString());
  EXPECT_EQ(parsed.Line.Series, smeAStyle);
  EXPECT_EQ(parsed.Line.SizeIndex, 4);
  const QString quoted = QStringLiteral("the settings file \"%1\"").arg(file);
  // One warning for each bad value, series first and then size, each quoting the file and the
  // value it gave.
  EXPECT_EQ(
      parsed.Warnings,
      QStringList({quoted + " gives the series SizeMode=7, neither A (0) nor B (1); the A series is used",
                   quoted + " gives the A size 200, outside 0 to 5; A4 is used"}));
  // When the command line gives both series and size, the file's bad values are never used, so no
  // warning is given.
  EXPECT_TRUE(
      ParseBatchCommandLine(
          {"--source", "in", "--target", "out", "--settings", file, "--series", "A", "--size", "A3"}, 2)
          .Warnings.isEmpty());
}

// Problems with the settings file are told in English, the command's language.
TEST(BatchSettingsOption, MissingOrUnreadableSettingsFile) {
  const TTestDir dir;
  const QString pipe = dir.Path() + QStringLiteral("pipe.dat");
  // A named pipe exists but is not a regular file; the test needs mkfifo to succeed to check that
  // case.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  const struct {
    QString file;
    const char *problem;
  } cases[] = {
      {dir.Path() + QStringLiteral("none.dat"), "does not exist"},
      {dir.Write(QStringLiteral("bad.dat"), "<TAppInfo SizeMode=\"x\"/>"),
       "cannot be read: 'x' is not a valid integer value"},
      {dir.Write(QStringLiteral("cut.dat"), "<TAppInfo SizeMode=\"1\" APaperS"),
       "cannot be read: it is no complete XML document"},
      {pipe, "is not a regular file"},
  };
  // Each error is "the settings file" with the quoted path, followed by the case's problem text.
  for (const auto &c : cases)
    EXPECT_EQ(ParseBatchCommandLine({"--source", "in", "--target", "out", "--settings", c.file}, 2).Error,
              QStringLiteral("the settings file \"%1\" %2").arg(c.file, QString::fromUtf8(c.problem)));
}

} // namespace
