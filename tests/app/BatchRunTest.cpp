/*
 * Tests the batch run end to end. Each test writes scans under in/ of a fresh folder, lists them
 * with ScanFolder, converts them with ExecuteBatch into out/, then checks the outcome's per-scan
 * results, the TIFF tags and pixels read back, and which files the output folder holds. fsync,
 * fdatasync, rename, renameat and linkat are defined here in the C namespace, so this process's
 * calls reach them first. They count syncs and moves in shared atomics, then forward to the C
 * library's own definitions, and fsync can be made to fail for one chosen folder. A global test
 * environment keeps the imaging service started for the whole suite, and the tests that count
 * calls reset the counters just before the run they measure.
 */
#include "app/BatchRun.h"
#include "app/SourceScan.h"

#include "ScanFixture.h"
#include "imaging/VellGDIPOBJ.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

// The syncs and the moves into place (renames, and links of unnamed
// temporary files as Qt's atomic saves make them) of this process, counted on
// the way to the C library, so a test can tell how often each output reaches
// the disk.
namespace {
// Atomic because a run with several workers may sync and move from more than one thread; a test
// sets both to zero right before the run it measures and reads them right after, since writing the
// scans also syncs and moves.
std::atomic<int> SyncCalls{0}, MoveCalls{0};
// A folder whose syncs fail with EIO, as on a failing disk; empty for none.
QByteArray FailingFolder;
// Read first by IsFailingFolder so that while it is false no descriptor path is looked up; a test
// sets it only around its own run and clears it afterwards.
std::atomic<bool> FailFolderSyncs{false};

// Finds the folder a descriptor refers to through its /proc/self/fd link, which names the resolved
// absolute path with no trailing separator, so FailingFolder must be given the same way to match.
bool IsFailingFolder(int fd) {
  if (!FailFolderSyncs)
    return false;
  char path[4096];
  // readlink writes no terminating nul, so only the returned count of bytes forms the path; a
  // failed call returns -1 and counts as no match.
  const ssize_t size = readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path, sizeof path);
  return size > 0 && QByteArray(path, int(size)) == FailingFolder;
}

// RTLD_NEXT looks the name up in the objects loaded after this one, which finds the C library's
// definition rather than the wrapper below, so forwarding does not call itself.
template <typename Function> Function *NextDefinition(const char *name) {
  return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}
} // namespace

// Every call is counted, including those made to fail; for the failing folder it returns EIO
// before reaching the real fsync, so that folder is not synced at all.
extern "C" int fsync(int fd) {
  ++SyncCalls;
  if (IsFailingFolder(fd)) {
    errno = EIO;
    return -1;
  }
  // A local static is initialised once, on the first call, and that initialisation is thread-safe,
  // so the symbol lookup is not repeated on every sync.
  static auto *const next = NextDefinition<int(int)>("fsync");
  return next(fd);
}

// Counted as a sync like fsync but never made to fail: only fsync consults the failing folder.
extern "C" int fdatasync(int fd) {
  ++SyncCalls;
  static auto *const next = NextDefinition<int(int)>("fdatasync");
  return next(fd);
}

// Declared noexcept to match how the C library declares rename to C++ code; a different exception
// specification would not compile against that declaration.
extern "C" int rename(const char *from, const char *to) noexcept {
  ++MoveCalls;
  static auto *const next = NextDefinition<int(const char *, const char *)>("rename");
  return next(from, to);
}

// renameat and linkat are counted with rename so a move into place is seen whichever call the
// writer uses; any other linkat made during a run would be counted as a move too.
extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to) noexcept {
  ++MoveCalls;
  static auto *const next = NextDefinition<int(int, const char *, int, const char *)>("renameat");
  return next(fromFolder, from, toFolder, to);
}

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags) noexcept {
  ++MoveCalls;
  static auto *const next = NextDefinition<int(int, const char *, int, const char *, int)>("linkat");
  return next(fromFolder, from, toFolder, to, flags);
}

namespace {

// The suite's own token keeps the service up while other tests start and stop the program's.
class TImagingEnvironment : public ::testing::Environment {
public:
  // gtest runs a global environment's SetUp once before the first test and its TearDown once after
  // the last, so this token stays valid for the whole suite whatever the tests start and stop in
  // between.
  void SetUp() override {
    const GdiplusStartupInput input;
    GdiplusStartup(&FToken, &input, nullptr);
  }
  void TearDown() override { GdiplusShutdown(FToken); }

private:
  // The token GdiplusStartup returns, handed back to GdiplusShutdown in TearDown.
  quintptr FToken = 0;
};
// gtest takes ownership of the environment; registering it while this namespace-scope constant is
// initialised puts it in place before RUN_ALL_TESTS runs.
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new TImagingEnvironment);

// A source tree and an output folder beside it, with the run's settings.
class BatchRunTest : public ::testing::Test {
protected:
  // Both folders end with a separator, so callers build paths by appending, e.g. Source() +
  // "a.tif"; a test that wants them bare chops that last character.
  QString Source() const { return FDir.Path() + "in/"; }
  QString Target() const { return FDir.Path() + "out/"; }
  // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
  // returning void; a failed write is still reported and the path is returned either way.
  QString Scan(const QString &relative, TScanKind kind, int width, int height, float dpi) const {
    const QString path = FDir.File("in/" + relative);
    EXPECT_TRUE(WriteSolidScan(path, kind, width, height, dpi)) << relative.toStdString();
    return path;
  }
  // The third member is left at its defaults; tests change page, resolution and output choices on
  // a copy of this.
  TBatchSettings Settings() const { return {Source(), Target(), {}}; }
  TBatchOutcome Run(const TBatchOptions &options = {}, TBatchObserver *observer = nullptr) const {
    return RunWith(Settings(), options, observer);
  }
  // Lists the sources afresh from Source() on every call, so files written since the last run are
  // included; the list comes from Source() even when settings name another source folder.
  TBatchOutcome RunWith(const TBatchSettings &settings, const TBatchOptions &options = {},
                        TBatchObserver *observer = nullptr) const {
    TBatchItemList list;
    ScanFolder(list, Source());
    return ExecuteBatch(list, settings, options, observer);
  }
  // Every file below the output folder, hidden ones included.
  // The files below the target, the records of the outputs left out.
  QStringList Written() const {
    QStringList files;
    // Paths are cut to be relative to Target() and sorted, so a test compares them with a literal
    // list whatever order the folder is read in.
    QDirIterator it(Target(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (const QString file = it.next().mid(Target().size()); !file.contains(QLatin1String(".pagetailor/")))
        files << file;
    files.sort();
    return files;
  }

  // A fresh folder per test, holding in/, out/ and any other files a test needs.
  TTestDir FDir;
};

// Matches the exact source path, so callers build it as Source() plus the relative name; the
// pointer is into outcome and is valid only while outcome lives, and null means no result has that
// source.
const TBatchResult *Find(const TBatchOutcome &outcome, const QString &source) {
  for (const TBatchResult &r : outcome.Results)
    if (r.Source == source)
      return &r;
  return nullptr;
}

// The page is white outside the drawn rectangle and black inside it.
void ExpectCentredBlackOnWhite(const QImage &page, const QRect &draw) {
  ASSERT_FALSE(page.isNull());
  const QRect all = page.rect();
  // Points outside the page are skipped, so when draw spans the page width, draw.left() - 1 = -1
  // is simply not checked.
  const auto white = [&](int x, int y) {
    if (all.contains(x, y) && !draw.contains(x, y)) {
      EXPECT_EQ(page.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
  };
  // A grey level below 16 rather than exact black, since scaling may lighten the solid scan
  // slightly.
  const auto black = [&](int x, int y) { EXPECT_LT(qGray(page.pixel(x, y)), 16) << x << "," << y; };
  // Samples a 5 x 5 grid at the page edges, just outside draw and on its centre lines; e.g. draw
  // (0, 8, 413, 568) on 413 x 585 gives rows 0, 7, 291, 576 and 584, and only the points outside
  // draw are checked for white.
  for (int x : {0, draw.left() - 1, draw.center().x(), draw.right() + 1, all.right()})
    for (int y : {0, draw.top() - 1, draw.center().y(), draw.bottom() + 1, all.bottom()})
      white(x, y);
  // Inset two pixels from each edge of draw, where blending with the white margin could lighten
  // the pixels.
  for (int x : {draw.left() + 2, draw.center().x(), draw.right() - 2})
    for (int y : {draw.top() + 2, draw.center().y(), draw.bottom() - 2})
      black(x, y);
}

// Mixed kinds, folders and extension cases go through one run; each output keeps the source's
// relative path and name.
TEST_F(BatchRunTest, ConvertsEveryKindOfScanUnderTheSameRelativePath) {
  const struct {
    const char *path;
    TScanKind kind;
    int width, height;
    float dpi;
    TBatchAction action;
    const char *page;
    QSize pagePx;
    QRect draw;
    // The resolution stored: the scan's own, or 96 where the scan has none, e.g. 800 x 1000 with
    // no resolution becomes A4 at 96 dpi, 794 x 1123, drawn 794 wide and 1000 * 794 / 800 = 992
    // high, (1123 - 992) / 2 = 65 down.
    float storedDpi;
    // Unchanged scans keep their own samples and bits (1 bit bilevel, 8 bit grey); every paged one
    // is written as 3 samples of 8 bits, the bilevel and palette sources included.
    int samples, bits;
  } cases[] = {
      // clang-format off
      {"exact-a4.tif", TScanKind::Rgb, 413, 585, 50, TBatchAction::Unchanged, "A4", {413, 585}, {0, 0, 413, 585}, 50, 3, 8},
      {"bilevel-a4.TIF", TScanKind::Bilevel, 413, 585, 50, TBatchAction::Unchanged, "A4", {413, 585}, {0, 0, 413, 585}, 50, 1, 1},
      {"sub/grey.tiff", TScanKind::Grey, 400, 550, 50, TBatchAction::Paged, "A4", {413, 585}, {0, 8, 413, 568}, 50, 3, 8},
      {"sub/deeper/landscape.tif", TScanKind::Palette, 550, 400, 50, TBatchAction::Paged, "A4", {585, 413}, {8, 0, 568, 413}, 50, 3, 8},
      {"bilevel-off.tif", TScanKind::Bilevel, 400, 550, 50, TBatchAction::Paged, "A4", {413, 585}, {0, 8, 413, 568}, 50, 3, 8},
      {"no-resolution.tif", TScanKind::Rgb, 800, 1000, 0, TBatchAction::Paged, "A4", {794, 1123}, {0, 65, 794, 992}, 96, 3, 8},
      {"a5.tif", TScanKind::Grey, 291, 413, 50, TBatchAction::Unchanged, "A5", {291, 413}, {0, 0, 291, 413}, 50, 1, 8},
      {"a4-no-resolution.tif", TScanKind::Grey, 794, 1123, 0, TBatchAction::Unchanged, "A4", {794, 1123}, {0, 0, 794, 1123}, 96, 1, 8},
      // clang-format on
  };
  for (const auto &c : cases)
    Scan(c.path, c.kind, c.width, c.height, c.dpi);
  const TBatchOutcome outcome = Run();
  ASSERT_EQ(outcome.Results.size(), std::size(cases));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const TBatchResult *r = Find(outcome, Source() + c.path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Target, Target() + c.path);
    EXPECT_EQ(r->Action, c.action) << r->Error.English().toStdString();
    EXPECT_EQ(r->PageName, c.page);
    EXPECT_EQ(r->PagePx, c.pagePx);
    EXPECT_EQ(r->Draw, c.draw);
    EXPECT_FLOAT_EQ(r->Dpi, c.storedDpi);
    const TTiffFacts facts = ReadTiffFacts(r->Target);
    ASSERT_TRUE(facts.Readable);
    EXPECT_EQ(QSize(facts.Width, facts.Height), c.pagePx);
    EXPECT_FLOAT_EQ(facts.XDpi, c.storedDpi);
    EXPECT_FLOAT_EQ(facts.YDpi, c.storedDpi);
    EXPECT_EQ(facts.SamplesPerPixel, c.samples);
    EXPECT_EQ(facts.BitsPerSample, c.bits);
    // Only paged outputs are checked pixel by pixel; unchanged ones have no margin to check.
    if (c.action == TBatchAction::Paged)
      ExpectCentredBlackOnWhite(ReadPixels(r->Target), c.draw);
  }
  // No file whose name contains .part is left in the output folder after the run.
  EXPECT_EQ(Written().filter(".part").size(), 0);
}

// A2 at the scan's 250 dpi would be 4134 x 5846; stored at 200 dpi it is 420 / 25.4 * 200 = 3307
// by 594 / 25.4 * 200 = 4677, and 300 x 400 scaled to 3307 wide is 4409 high, (4677 - 4409) / 2 =
// 134 down.
TEST_F(BatchRunTest, LargeFixedPagesAreStoredAtTheCappedResolution) {
  Scan("scan.tif", TScanKind::Grey, 300, 400, 250);
  TBatchItemList list;
  ScanFolder(list, Source());
  TBatchSettings settings = Settings();
  // Turned off here so the page is the A2 set on the next line, as the expected size shows.
  settings.Page.AutoCheckFit = false;
  settings.Page.APaperSize = pseA2;
  const TBatchOutcome outcome = ExecuteBatch(list, settings);
  ASSERT_EQ(outcome.Results.size(), 1);
  const TBatchResult &r = outcome.Results[0];
  EXPECT_EQ(r.Action, TBatchAction::Paged) << r.Error.English().toStdString();
  EXPECT_EQ(r.PagePx, QSize(3307, 4677));
  EXPECT_EQ(r.Draw, QRect(0, 134, 3307, 4409));
  const TTiffFacts facts = ReadTiffFacts(r.Target);
  EXPECT_EQ(QSize(facts.Width, facts.Height), QSize(3307, 4677));
  EXPECT_FLOAT_EQ(facts.XDpi, 200);
  EXPECT_FLOAT_EQ(facts.YDpi, 200);
}

// Mean difference of the R, G and B bytes of two RGBA buffers of one size.
double MeanRgbDifference(const QByteArray &a, const QByteArray &b) {
  EXPECT_EQ(a.size(), b.size());
  qint64 sum = 0, count = 0;
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
    if (i % 4 != 3) {
      sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
      ++count;
    }
  // 256 when nothing was compared is above any possible mean of byte differences, so the caller's
  // check fails rather than passing on empty buffers.
  return count ? double(sum) / double(count) : 256;
}

// Scans whose pixels are not square: the page measures the paper in
// millimetres with both resolutions stored, and the scan on it is the scan
// resampled to its rectangle as ImageMagick resamples it, undistorted.
TEST_F(BatchRunTest, NonSquarePixelsGivePagesOfThePaperSize) {
  // The fax case is 1728 / 204 = 8.47 by 1143 / 98 = 11.66 inches; the page is A4 in millimetres
  // along each axis at that axis's own resolution, about 1687 x 1146 pixels.
  const struct {
    const char *path;
    int width, height;
    float dpiX, dpiY;
  } cases[] = {{"fax.tif", 1728, 1143, 204, 98}, {"tall-pixels.tif", 1200, 3400, 150, 300}};
  for (const auto &c : cases)
    ASSERT_TRUE(WriteScan(FDir.File(QStringLiteral("in/") + c.path),
                          {TScanKind::Grey, c.width, c.height, c.dpiX, TScanContent::Document, c.dpiY}));
  const TBatchOutcome outcome = Run();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const TBatchResult *r = Find(outcome, Source() + c.path);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Action, TBatchAction::Paged) << r->Error.English().toStdString();
    EXPECT_EQ(r->PageName, "A4");
    const TTiffFacts facts = ReadTiffFacts(r->Target);
    EXPECT_FLOAT_EQ(facts.XDpi, c.dpiX);
    EXPECT_FLOAT_EQ(facts.YDpi, c.dpiY);
    EXPECT_NEAR(facts.Width * MillimetresPerInch / facts.XDpi, 210, 0.5);
    EXPECT_NEAR(facts.Height * MillimetresPerInch / facts.YDpi, 297, 0.5);
    // Aspects are taken in inches, each axis divided by its own resolution, so unequal pixels do
    // not count as distortion.
    const double scanAspect = (c.width / c.dpiX) / (c.height / c.dpiY);
    const double drawnAspect = (r->Draw.width() / c.dpiX) / (r->Draw.height() / c.dpiY);
    EXPECT_NEAR(drawnAspect / scanAspect, 1, 0.002);
    // The ! in the geometry makes ImageMagick resize to exactly the drawn width and height,
    // ignoring the aspect, so the reference has the same pixel count as the drawn area.
    const QByteArray resampled =
        RunTool(QStringLiteral("convert"), {Source() + c.path, QStringLiteral("-resize"),
                                            QStringLiteral("%1x%2!").arg(r->Draw.width()).arg(r->Draw.height()),
                                            QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("RGBA:-")});
    EXPECT_LT(MeanRgbDifference(Rgba(ReadPixels(r->Target).copy(r->Draw)), resampled), 2.0);
  }
}

// Padded at its own size, a bilevel scan's pixels are copied as they are:
// black and white exactly, in place, and white around them.
TEST_F(BatchRunTest, APaddedBilevelScanIsCopiedBitForBit) {
  // A4 at 100 dpi is 827 x 1169; padded, the 815 x 1157 scan keeps its size and sits (827 - 815) /
  // 2 = 6 and (1169 - 1157) / 2 = 6 from the edges.
  const QString source = FDir.File(QStringLiteral("in/cropped.tif"));
  ASSERT_TRUE(WriteScan(source, {TScanKind::Bilevel, 815, 1157, 100, TScanContent::Document}));
  TBatchSettings settings = Settings();
  settings.Page.FitMode = fmePad;
  const TBatchOutcome outcome = RunWith(settings);
  ASSERT_EQ(outcome.Results.size(), 1);
  const TBatchResult &r = outcome.Results[0];
  ASSERT_EQ(r.Action, TBatchAction::Paged) << r.Error.English().toStdString();
  EXPECT_EQ(r.PagePx, QSize(827, 1169));
  ASSERT_EQ(r.Draw, QRect(6, 6, 815, 1157));
  const QImage scan = ReadPixels(source).convertToFormat(QImage::Format_RGB32);
  const QImage page = ReadPixels(r.Target).convertToFormat(QImage::Format_RGB32);
  int blacks = 0, wrong = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QRgb expected = r.Draw.contains(x, y) ? scan.pixel(x - r.Draw.x(), y - r.Draw.y()) : qRgb(255, 255, 255);
      wrong += page.pixel(x, y) != expected;
      blacks += page.pixel(x, y) == qRgb(0, 0, 0);
    }
  EXPECT_EQ(wrong, 0);
  // Ensures the exact comparison was not trivially met by an all-white page.
  EXPECT_GT(blacks, 1000); // the document's frame and text
}

// A placeholder resolution inferred: the page written unchanged carries the
// inferred resolution in its tags, and its report says why.
TEST_F(BatchRunTest, AnInferredResolutionIsTheOneStored) {
  // 1240 x 1754 is A4 at 150 dpi (210 / 25.4 * 150 = 1240, 297 / 25.4 * 150 = 1754), so once 150
  // is inferred for the 96 tag the page needs no change.
  Scan(QStringLiteral("a4-150-tagged-96.tif"), TScanKind::Grey, 1240, 1754, 96);
  TBatchSettings settings = Settings();
  settings.Resolution.InferDpi = true;
  const TBatchOutcome outcome = RunWith(settings);
  ASSERT_EQ(outcome.Results.size(), 1);
  const TBatchResult &r = outcome.Results[0];
  EXPECT_EQ(r.Action, TBatchAction::Unchanged) << r.Error.English().toStdString();
  ASSERT_EQ(r.Warnings.size(), 1);
  EXPECT_EQ(r.Warnings[0].Kind, TPageWarningKind::PlaceholderResolution);
  const TTiffFacts facts = ReadTiffFacts(r.Target);
  EXPECT_FLOAT_EQ(facts.XDpi, 150);
  EXPECT_FLOAT_EQ(facts.YDpi, 150);
}

// An empty output folder, the source itself and a folder inside it are each refused with
// EInOutError before anything is created: the source ends up holding only its scan.
TEST_F(BatchRunTest, RefusedRunsWriteNothing) {
  Scan("a.tif", TScanKind::Grey, 400, 550, 50);
  TBatchItemList list;
  ScanFolder(list, Source());
  for (const QString &target : {QString(), Source(), Source() + "out/"}) {
    const TBatchSettings settings{Source(), target, {}};
    EXPECT_THROW(ExecuteBatch(list, settings), EInOutError) << target.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(Source() + "out"));
  EXPECT_EQ(QDir(Source()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"a.tif"}));
}

// Four workers and no dry run; with nothing to convert, the output folder is not even created.
TEST_F(BatchRunTest, AnEmptyBatchDoesNothing) {
  const TBatchOutcome outcome = ExecuteBatch(TBatchItemList(), Settings(), {4, false});
  EXPECT_TRUE(outcome.Results.isEmpty());
  EXPECT_FALSE(outcome.Cancelled);
  EXPECT_FALSE(QFileInfo::exists(Target()));
}

TEST_F(BatchRunTest, FailedItemsSayWhyLoseNothingAndTheRunGoesOn) {
  // A TIFF byte-order header followed by text, so it is recognised as TIFF yet cannot be decoded.
  FDir.Write("in/corrupt.tif", "II*\0 this is no image");
  // An output from an earlier run that must survive the failed conversion of the same scan.
  FDir.Write("out/corrupt.tif", "the good page of an earlier run");
  FDir.Write("in/empty.tif", "");
  Scan("blocked/a.tif", TScanKind::Grey, 400, 550, 50);
  // A file where the output subfolder must go, so that folder cannot be created.
  FDir.Write("out/blocked", "a file where the folder should be");
  Scan("occupied.tif", TScanKind::Grey, 400, 550, 50);
  // A folder, not empty, at the output's path, so nothing can be moved into its place.
  QDir().mkpath(Target() + "occupied.tif/keep");
  const QString gone = Scan("gone.tif", TScanKind::Grey, 400, 550, 50);
  Scan("good.tif", TScanKind::Grey, 400, 550, 50);

  TBatchItemList list;
  ScanFolder(list, Source());
  // Removed after listing and before the run, so the scan vanishes between the two and is skipped.
  QFile::remove(gone);
  const TBatchOutcome outcome = ExecuteBatch(list, Settings());

  const struct {
    const char *path;
    TBatchAction action;
    TReasonKind reason;
  } cases[] = {
      {"corrupt.tif", TBatchAction::Failed, TReasonKind::CannotReadImage},
      {"empty.tif", TBatchAction::Failed, TReasonKind::EmptyFile},
      {"blocked/a.tif", TBatchAction::Failed, TReasonKind::CannotCreateFolder},
      {"occupied.tif", TBatchAction::Failed, TReasonKind::CannotMoveIntoPlace},
      {"gone.tif", TBatchAction::Skipped, TReasonKind::FileGone},
      {"good.tif", TBatchAction::Paged, TReasonKind::None},
  };
  ASSERT_EQ(outcome.Results.size(), std::size(cases));
  for (const auto &c : cases) {
    const TBatchResult *r = Find(outcome, Source() + c.path);
    ASSERT_NE(r, nullptr) << c.path;
    EXPECT_EQ(r->Action, c.action) << c.path;
    EXPECT_EQ(r->Error.Kind, c.reason) << c.path << ": " << r->Error.English().toStdString();
    if (c.action != TBatchAction::Paged) {
      EXPECT_TRUE(r->PageName.isEmpty()) << c.path;
    }
  }
  EXPECT_EQ(ReadWholeFile(Target() + "corrupt.tif"), "the good page of an earlier run");
  EXPECT_EQ(ReadWholeFile(Target() + "blocked"), "a file where the folder should be");
  EXPECT_TRUE(QFileInfo(Target() + "occupied.tif/keep").isDir());
  // Only good.tif is added; blocked and corrupt.tif were there before, and no failed item leaves a
  // file behind.
  EXPECT_EQ(Written(), QStringList({"blocked", "corrupt.tif", "good.tif"}));
}

TEST_F(BatchRunTest, NeverWritesOverASourceFile) {
  // A link in the output folder leads back to the sources: in/sub/a.tif would go to in/a.tif.
  const QString inner = Scan("sub/a.tif", TScanKind::Grey, 400, 550, 50);
  const QString outer = Scan("a.tif", TScanKind::Rgb, 400, 550, 50);
  const QByteArray before = ReadWholeFile(outer);
  QDir().mkpath(Target());
  // out/sub links to in/, so the output for in/sub/a.tif, out/sub/a.tif, resolves to the source
  // in/a.tif.
  ASSERT_TRUE(QFile::link(Source(), Target() + "sub"));
  TBatchItemList list;
  ScanFolder(list, Source());
  const TBatchOutcome outcome = ExecuteBatch(list, Settings());
  const TBatchResult *r = Find(outcome, inner);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Action, TBatchAction::Failed);
  EXPECT_EQ(r->Error.Kind, TReasonKind::TargetFolderInSource);
  EXPECT_EQ(ReadWholeFile(outer), before);
  EXPECT_EQ(Find(outcome, outer)->Action, TBatchAction::Paged);
}

// Results come back in list order, indexed 0 to n - 1, whether one worker or four made them, and
// each output that was written is byte-identical across the two runs.
TEST_F(BatchRunTest, WorkersWriteWhatASequentialRunWrites) {
  const TScanKind kinds[] = {TScanKind::Bilevel, TScanKind::Grey, TScanKind::Palette, TScanKind::Rgb};
  // Eight scans over three folders and four kinds, each of a different size; e.g. i = 7 gives
  // f1/s7.tif, RGB, 471 x 497 at 50 dpi, and i = 5 has no resolution.
  for (int i = 0; i < 8; ++i)
    Scan(QStringLiteral("f%1/s%2.tif").arg(i % 3).arg(i), kinds[i % 4], 380 + 13 * i, 560 - 9 * i,
         i == 5 ? 0 : 50);
  // A big-endian TIFF header and nothing more, the one failure the sequential run must report.
  FDir.Write("in/f1/broken.tif", "MM\0*");
  TBatchItemList list;
  ScanFolder(list, Source());
  const TBatchSettings one{Source(), FDir.Path() + "one/", {}};
  const TBatchSettings four{Source(), FDir.Path() + "four/", {}};
  const TBatchOutcome sequential = ExecuteBatch(list, one, {1, false});
  const TBatchOutcome parallel = ExecuteBatch(list, four, {4, false});
  ASSERT_EQ(sequential.Results.size(), list.Count());
  ASSERT_EQ(parallel.Results.size(), list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    const TBatchResult &a = sequential.Results[i];
    const TBatchResult &b = parallel.Results[i];
    SCOPED_TRACE(a.Source.toStdString());
    EXPECT_EQ(a.Index, i);
    EXPECT_EQ(b.Source, a.Source);
    EXPECT_EQ(b.Action, a.Action);
    EXPECT_EQ(b.PagePx, a.PagePx);
    EXPECT_EQ(b.Draw, a.Draw);
    if (a.Action != TBatchAction::Failed) {
      EXPECT_EQ(ReadWholeFile(b.Target), ReadWholeFile(a.Target));
    }
  }
  EXPECT_EQ(sequential.CountOf(TBatchAction::Failed), 1);
}

TEST_F(BatchRunTest, DryRunDecidesLikeARealRunAndWritesNothing) {
  Scan("a.tif", TScanKind::Rgb, 413, 585, 50);
  Scan("sub/b.tif", TScanKind::Grey, 550, 400, 0);
  FDir.Write("in/c.tif", "not an image");
  // Two workers, dry run: decisions are made but no output folder appears.
  const TBatchOutcome dry = Run({2, true});
  EXPECT_FALSE(QFileInfo::exists(Target()));
  const TBatchOutcome real = Run();
  ASSERT_EQ(dry.Results.size(), 3);
  ASSERT_EQ(real.Results.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dry.Results[i].Action, real.Results[i].Action);
    EXPECT_EQ(dry.Results[i].PageName, real.Results[i].PageName);
    EXPECT_EQ(dry.Results[i].PagePx, real.Results[i].PagePx);
    EXPECT_EQ(dry.Results[i].Draw, real.Results[i].Draw);
    EXPECT_EQ(dry.Results[i].Dpi, real.Results[i].Dpi);
    EXPECT_EQ(dry.Results[i].ImageMm, real.Results[i].ImageMm);
  }
  const TBatchResult *landscape = Find(dry, Source() + "sub/b.tif");
  ASSERT_NE(landscape, nullptr);
  // 550 x 400 at the screen's 96 dpi is 550 / 96 * 25.4 = 146 by 400 / 96 * 25.4 = 106
  // millimetres, which matches no named size and is reported as ?.
  EXPECT_EQ(landscape->ImageMm, QSize(146, 106));
  EXPECT_EQ(landscape->SizeName, "?");
  EXPECT_EQ(landscape->Action, TBatchAction::Paged);
}

// A resolution far outside what scanners make plans a page no writer can
// make (no pixels at 0.001 dpi, 2^31 - 1 a side at 10^9 dpi, beyond the
// pixel limit at 6000 dpi): the scan fails when its page is planned, in a
// dry run as in a real one, before its pixels are read. A missing resolution
// takes the screen's.
TEST_F(BatchRunTest, PagesNoWriterCanMakeFailWhenPlanned) {
  const struct {
    const char *Name;
    float Dpi;
    const char *Error; // none: paged
  } cases[] = {
      {"none.tif", 0, nullptr},
      {"tiny.tif", 0.001f, "The A0 page at 0.001 dpi cannot be made: it would be 0 × 0 pixels"},
      {"absurd.tif", 1e9f,
       "The A5 page at 1e+09 dpi cannot be made: an image of 2147483647 × 2147483647 pixels exceeds the limit of "
       "1073741824 pixels"},
      {"large.tif", 6000,
       "The A5 page at 6000 dpi cannot be made: an image of 34961 × 49606 pixels exceeds the limit of 1073741824 "
       "pixels"},
  };
  for (const auto &c : cases)
    Scan(c.Name, TScanKind::Grey, 400, 550, c.Dpi);
  // Dry run first, then the real one; after both, only none.tif has been written, so neither run
  // wrote anything for the refused pages.
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    const TBatchOutcome outcome = Run({1, dryRun});
    for (const auto &c : cases) {
      const TBatchResult *result = Find(outcome, Source() + c.Name);
      ASSERT_NE(result, nullptr) << c.Name;
      EXPECT_EQ(result->Action, c.Error ? TBatchAction::Failed : TBatchAction::Paged) << c.Name;
      EXPECT_EQ(result->Error.English(), QString::fromUtf8(c.Error ? c.Error : "")) << c.Name;
      if (!c.Error) {
        // A5 is 148 x 210 millimetres, 148 / 25.4 * 96 = 559 by 210 / 25.4 * 96 = 794 pixels.
        EXPECT_EQ(result->PagePx, QSize(559, 794)) << "A5 at the screen's 96 dpi";
      }
    }
  }
  EXPECT_EQ(Written(), QStringList{"none.tif"});
}

class TCancelAfterFirst : public TBatchObserver {
public:
  // Records each report as finished/count, e.g. 1/3 after the first of three items.
  void ItemFinished(const TBatchResult &, int finished, int count) override {
    Calls << QStringLiteral("%1/%2").arg(finished).arg(count);
  }
  // Asks to cancel as soon as any item has finished.
  bool CancelRequested() override { return !Calls.isEmpty(); }
  QStringList Calls;
};

// With a.tif listed first, the run stops after it: one result, one report, one output.
TEST_F(BatchRunTest, CancelStopsBetweenItems) {
  for (const char *name : {"a.tif", "b.tif", "c.tif"})
    Scan(name, TScanKind::Grey, 400, 550, 50);
  TCancelAfterFirst observer;
  const TBatchOutcome outcome = Run({}, &observer);
  EXPECT_TRUE(outcome.Cancelled);
  EXPECT_EQ(observer.Calls, QStringList({"1/3"}));
  ASSERT_EQ(outcome.Results.size(), 1);
  EXPECT_EQ(outcome.Results[0].Source, Source() + "a.tif");
  EXPECT_EQ(Written(), QStringList({"a.tif"}));
}

// Writes the files as the pages of one TIFF.
void JoinPages(const QStringList &pages, const QString &target) {
  // A negative result means no TIFF encoder was found; a fatal assertion here leaves only this
  // helper, not the calling test.
  CLSID tiff;
  ASSERT_GE(GetEncoderClsid("image/tiff", tiff), 0);
  TVellPageWriter writer(target, tiff);
  for (const QString &page : pages) {
    TVellBitmap image(page);
    ASSERT_EQ(writer.AddImage(&image), Ok) << page.toStdString();
  }
  // The pages are added in list order, and Commit is what completes the file.
  ASSERT_EQ(writer.Commit(), Ok);
}

// Scans whose outputs would meet (a.tif and a.tiff both as a.png; the second
// page of a two-page b.tif and b-1.tif both as b-1.png) fail, each naming
// the other, before anything is written, in a dry run too; the other scans
// are converted. Formats that keep the scan's name never clash.
TEST_F(BatchRunTest, ScansWhoseOutputsWouldMeetFailAndWriteNothing) {
  // Single-page scans are written straight into in/; a two-page scan is joined from p0.tif and
  // p1.tif, which lie outside in/ so that clearing in/ between cases keeps them.
  const auto makeScans = [this](const QStringList &single, const QString &twoPages) {
    for (const QString &name : single)
      Scan(name, TScanKind::Grey, 400, 550, 50);
    if (!twoPages.isEmpty())
      JoinPages({FDir.File("p0.tif"), FDir.File("p1.tif")}, FDir.File("in/" + twoPages));
  };
  ASSERT_TRUE(WriteSolidScan(FDir.File("p0.tif"), TScanKind::Grey, 400, 550, 50));
  ASSERT_TRUE(WriteSolidScan(FDir.File("p1.tif"), TScanKind::Rgb, 413, 585, 50));
  // PNG and JPEG outputs take a page suffix after the first page (b-1.png for the second page of
  // b.tif); TIFF keeps the scan's name, so the last case has no clash. sub/b.tif goes to
  // sub/b.png, a different folder; the whole two-page b.tif fails, so neither b.png nor b-1.png is
  // written.
  const struct {
    TOutputFormat format;
    bool dryRun;
    QStringList single;
    QString twoPages;
    QMap<QString, QString> failed; // scan → its failure
    QStringList written;
  } cases[] = {
      {TOutputFormat::Png,
       false,
       {"a.tif", "a.tiff", "c.tif"},
       {},
       {{"a.tif", "Output a.png would also be written for a.tiff; rename one of the scans"},
        {"a.tiff", "Output a.png would also be written for a.tif; rename one of the scans"}},
       {"c.png"}},
      {TOutputFormat::Jpeg,
       true,
       {"a.tif", "a.tiff", "c.tif"},
       {},
       {{"a.tif", "Output a.jpg would also be written for a.tiff; rename one of the scans"},
        {"a.tiff", "Output a.jpg would also be written for a.tif; rename one of the scans"}},
       {}},
      {TOutputFormat::Png,
       false,
       {"b-1.tif", "c.tif", "sub/b.tif"},
       "b.tif",
       {{"b.tif", "Output b-1.png would also be written for b-1.tif; rename one of the scans"},
        {"b-1.tif", "Output b-1.png would also be written for b.tif; rename one of the scans"}},
       {"c.png", "sub/b.png"}},
      {TOutputFormat::Tiff,
       false,
       {"a.tif", "a.tiff", "b-1.tif"},
       "b.tif",
       {},
       {"a.tif", "a.tiff", "b-1.tif", "b.tif"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.written.join(' ').toStdString());
    // removeRecursively also returns true for a folder that does not exist, as on the first case.
    ASSERT_TRUE(QDir(Source()).removeRecursively() && QDir(Target()).removeRecursively());
    makeScans(c.single, c.twoPages);
    TBatchSettings settings = Settings();
    settings.Output.Format = c.format;
    TBatchOptions options;
    options.DryRun = c.dryRun;
    const TBatchOutcome outcome = RunWith(settings, options);
    // One result per single-page scan plus one for the joined file.
    ASSERT_EQ(outcome.Results.size(), c.single.size() + (c.twoPages.isEmpty() ? 0 : 1));
    for (const TBatchResult &result : outcome.Results) {
      const QString scan = result.Source.mid(Source().size());
      EXPECT_EQ(result.Action == TBatchAction::Failed, c.failed.contains(scan)) << scan.toStdString();
      // A missing key gives an empty string, the error text of a scan that did not fail.
      EXPECT_EQ(result.Error.English(), c.failed.value(scan)) << scan.toStdString();
    }
    EXPECT_EQ(Written(), c.written);
  }
}

// A source of several pages becomes one file of as many pages, each the page
// a source of that image alone becomes.
// A file that announces more pages than any document has fails before its
// pages are read.
TEST_F(BatchRunTest, AFileOfTooManyPagesFailsWithTheLimit) {
  TTiffSpec spec;
  spec.Width = 2;
  spec.Height = 2;
  // One page over the limit of 10000; tiny pages keep the file small.
  spec.Pages = 10001;
  WriteTiff(FDir.File("in/many.tif"), spec);
  const TBatchOutcome outcome = Run();
  const TBatchResult *many = Find(outcome, Source() + "many.tif");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->Action, TBatchAction::Failed);
  EXPECT_EQ(many->Error.English(), "The file has 10001 pages, more than the limit of 10000 a file");
  EXPECT_FALSE(QFileInfo::exists(Target() + "many.tif"));
}

TEST_F(BatchRunTest, EveryPageOfAMultiPageSourceIsWritten) {
  const struct {
    TScanKind kind;
    int width, height;
    TBatchAction action;
  } pages[] = {{TScanKind::Grey, 400, 550, TBatchAction::Paged},
               {TScanKind::Rgb, 413, 585, TBatchAction::Unchanged},
               {TScanKind::Bilevel, 300, 420, TBatchAction::Paged}};
  // The single scans stay under in/single and are converted in the same run, so each page of the
  // joined file can be checked against what its scan alone becomes.
  QStringList mixed, iso;
  for (int i = 0; i < 3; ++i)
    mixed << Scan(QStringLiteral("single/p%1.tif").arg(i), pages[i].kind, pages[i].width, pages[i].height,
                  50);
  for (int i = 0; i < 2; ++i)
    iso << Scan(QStringLiteral("single/iso%1.tif").arg(i), TScanKind::Grey, 413, 585, 50);
  JoinPages(mixed, FDir.File("in/mixed.tif"));
  JoinPages(iso, FDir.File("in/iso.tif"));
  const TBatchOutcome outcome = Run();

  const TBatchResult *joined = Find(outcome, Source() + "mixed.tif");
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->Action, TBatchAction::Paged);
  EXPECT_EQ(joined->Pages, 3);
  ASSERT_EQ(joined->PageList.size(), 3);
  for (int i = 0; i < 3; ++i) {
    const TBatchResult *single = Find(outcome, mixed[i]);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->Action, pages[i].action) << i;
    // The cast compares only the page part of the single scan's result with the joined file's
    // entry for that page.
    EXPECT_TRUE(joined->PageList[i] == static_cast<const TBatchPage &>(*single)) << i;
    EXPECT_EQ(ReadPixels(Target() + "mixed.tif", i),
              ReadPixels(Target() + QStringLiteral("single/p%1.tif").arg(i)))
        << i;
  }
  // No fourth page: reading past the last page gives a null image.
  EXPECT_TRUE(ReadPixels(Target() + "mixed.tif", 3).isNull());

  const TBatchResult *allIso = Find(outcome, Source() + "iso.tif");
  ASSERT_NE(allIso, nullptr);
  EXPECT_EQ(allIso->Action, TBatchAction::Unchanged);
  EXPECT_EQ(allIso->Pages, 2);
  // Both pages are A4 already, so the file is unchanged and its pages are not listed one by one.
  EXPECT_TRUE(allIso->PageList.isEmpty()) << "alike pages are not listed";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(ReadPixels(Target() + "iso.tif", i), ReadPixels(iso[i])) << i;
}

// Each output, of one page or several, reaches the disk with one sync and one
// move into place, and its record with one move (unsynced: a lost record
// only means the scan is converted again); each output folder and each
// record folder is synced once at the end.
TEST_F(BatchRunTest, EachOutputIsSyncedOnceAndRenamedOnce) {
  Scan("a.tif", TScanKind::Grey, 400, 550, 50);
  Scan("b.tif", TScanKind::Rgb, 413, 585, 50);
  Scan("sub/c.tif", TScanKind::Bilevel, 300, 420, 50);
  JoinPages({Scan("pages/p0.tif", TScanKind::Grey, 400, 550, 50),
             Scan("pages/p1.tif", TScanKind::Rgb, 413, 585, 50)},
            FDir.File("in/sub/joined.tif"));
  // The page scans are removed once joined, leaving four sources: a.tif, b.tif, sub/c.tif and
  // sub/joined.tif.
  QFile::remove(Source() + "pages/p0.tif");
  QFile::remove(Source() + "pages/p1.tif");
  QDir(Source()).rmdir("pages");
  // Reset after the setup, whose own writes sync and move too.
  SyncCalls = 0;
  MoveCalls = 0;
  const TBatchOutcome outcome = Run();
  const int syncs = SyncCalls, moves = MoveCalls;
  ASSERT_EQ(outcome.Results.size(), 4u);
  for (const TBatchResult &result : outcome.Results)
    EXPECT_NE(result.Action, TBatchAction::Failed) << result.Source.toStdString();
  // One move per output and one per record, four scans each.
  EXPECT_EQ(moves, 4 + 4);
  EXPECT_EQ(syncs, 4 + 2 + 2) << "four files, two folders, two record folders";
}

// Targets follow the path relative to the source folder, taken once as a
// prefix: a source path that recurs deeper in the tree, or folders given
// without their trailing separator, never lead outside the output folder.
// Renames into a folder whose sync failed may not survive a power cut: the
// items written there are reported failed with that reason, the others not.
TEST_F(BatchRunTest, ItemsInAnOutputFolderThatCannotBeSyncedAreReportedFailed) {
  Scan("a.tif", TScanKind::Grey, 400, 550, 50);
  Scan("sub/b.tif", TScanKind::Grey, 400, 550, 50);
  Scan("sub/c.tif", TScanKind::Rgb, 413, 585, 50);
  // Canonical and without a trailing separator, as readlink reports a descriptor's folder, so it
  // matches even if the test folder's path passes through a link.
  FailingFolder = QFile::encodeName(QFileInfo(FDir.Path()).canonicalFilePath() + "/out/sub");
  FailFolderSyncs = true;
  const TBatchOutcome outcome = Run();
  FailFolderSyncs = false;
  ASSERT_EQ(outcome.Results.size(), 3);
  // a.tif goes into out/ itself, whose sync succeeds.
  EXPECT_EQ(Find(outcome, Source() + "a.tif")->Action, TBatchAction::Paged);
  for (const char *name : {"sub/b.tif", "sub/c.tif"}) {
    const TBatchResult *r = Find(outcome, Source() + name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Action, TBatchAction::Failed) << name;
    EXPECT_EQ(r->Error.Kind, TReasonKind::FolderNotFlushed) << name;
  }
  EXPECT_EQ(outcome.CountOf(TBatchAction::Failed), 2);
}

TEST_F(BatchRunTest, TargetsLieAtTheirRelativePathInsideTheOutputFolder) {
  // Source() is absolute, so this relative path repeats the source folder's path below archive/,
  // and a target made by replacing that path wherever it occurs would land elsewhere.
  const QString recurring = "archive" + Source() + "deep.tif";
  Scan(recurring, TScanKind::Grey, 400, 550, 50);
  Scan("top.tif", TScanKind::Grey, 400, 550, 50);
  TBatchItemList list;
  ScanFolder(list, Source());
  TBatchSettings bare = Settings();
  // Both folders without their trailing separator.
  bare.SourcePath.chop(1);
  bare.TargetPath.chop(1);
  const TBatchOutcome outcome = ExecuteBatch(list, bare);
  EXPECT_EQ(outcome.CountOf(TBatchAction::Paged), 2);
  EXPECT_EQ(Written(), QStringList({recurring, "top.tif"}));
  // Nothing was written beside in/ and out/.
  EXPECT_EQ(QDir(FDir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"in", "out"}));
}

TEST(BatchRun, RefusesOutputFoldersThatWouldMixWithTheSources) {
  TTestDir dir;
  QDir(dir.Path()).mkpath("src/sub");
  QDir(dir.Path()).mkpath("elsewhere");
  dir.Write("file", "x");
  // elsewhere/link leads into src/sub, so an output folder under it lies inside the source.
  ASSERT_TRUE(QFile::link(dir.Path() + "src/sub", dir.Path() + "elsewhere/link"));
  const QString src = dir.Path() + "src/";
  const struct {
    QString source, target;
    // src-out/ shares the source's name as a prefix yet is a sibling, and elsewhere/../src/./
    // normalises to src itself, so refusals do not rest on plain string prefixes.
    TReasonKind refusal; // None: the run may start
  } cases[] = {
      {src, "", TReasonKind::NoTargetFolder},
      {"", dir.Path() + "out/", TReasonKind::NoSourceFolder},
      {src, src, TReasonKind::TargetIsSource},
      {src, dir.Path() + "src", TReasonKind::TargetIsSource},
      {src, dir.Path() + "elsewhere/../src/./", TReasonKind::TargetIsSource},
      {src, src + "out/new/", TReasonKind::TargetInsideSource},
      {src, src + "sub/", TReasonKind::TargetInsideSource},
      {src, dir.Path() + "elsewhere/link/out/", TReasonKind::TargetInsideSource},
      {src, dir.Path() + "src-out/", TReasonKind::None},
      {src, dir.Path(), TReasonKind::SourceInsideTarget},
      {src + "sub/", src, TReasonKind::SourceInsideTarget},
      {src, dir.Path() + "file", TReasonKind::TargetIsAFile},
  };
  for (const auto &c : cases) {
    const TBatchSettings settings{c.source, c.target, {}};
    EXPECT_EQ(RunRefusal(settings).Kind, c.refusal) << c.target.toStdString();
  }
  EXPECT_EQ(RunRefusal({src, dir.Path() + "file", {}}).English(),
            "The output folder " + dir.Path() + "file is a file.");
}

} // namespace

namespace {

// AppStartup loads the settings object from the given file; the overloads without settings read
// AppInfo. AppShutdown runs before the assertions so a failed one cannot skip it.
TEST_F(BatchRunTest, TheWindowsOverloadsReadTheSettingsObject) {
  const QString a4 = Scan("a4.tif", TScanKind::Grey, 413, 585, 50);
  AppStartup(FDir.Path() + "AppInfo.dat");
  AppInfo->SourcePath = Source();
  AppInfo->TargetPath = Target();
  TVellBitmap image(a4);
  // A4 at 50 dpi needs no page under the default size mode; in smeBStyle mode the same scan gets a
  // B5 page.
  EXPECT_FALSE(NeedsPage(image));
  AppInfo->SizeMode = smeBStyle;
  EXPECT_TRUE(NeedsPage(image));
  EXPECT_EQ(ComputePagePlacement(image).PageName, "B5");
  TBatchItemList list;
  ScanFolder(list, Source());
  const TBatchOutcome outcome = ExecuteBatch(list);
  AppShutdown();
  ASSERT_EQ(outcome.Results.size(), 1);
  EXPECT_EQ(outcome.Results[0].Action, TBatchAction::Paged);
  EXPECT_EQ(outcome.Results[0].PageName, "B5");
  EXPECT_TRUE(QFileInfo(Target() + "a4.tif").isFile());
}

} // namespace
