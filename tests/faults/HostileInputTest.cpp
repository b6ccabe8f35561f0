// Inputs that try to make the decoder or the run allocate without bound, and
// sources that change between the scan and the run.
#include "app/BatchMemory.h"
#include "app/BatchRun.h"
#include "app/SourceScan.h"
#include "imaging/VellGDIPOBJ.h"
#include "tests/faults/ScanFiles.h"
#include "tests/faults/TiffPatch.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

QByteArray Encoded(const char *format) {
  QImage image(24, 16, QImage::Format_RGB888);
  image.fill(Qt::darkYellow);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

QByteArray BmpAnnouncing(qint32 width, qint32 height) {
  QByteArray bmp = Encoded("BMP");
  qToLittleEndian(width, bmp.data() + 18);
  qToLittleEndian(height, bmp.data() + 22);
  return bmp;
}

QByteArray JpegAnnouncing(quint16 width, quint16 height) {
  QByteArray jpeg = Encoded("JPEG");
  const qsizetype frame = jpeg.indexOf("\xFF\xC0");
  EXPECT_GT(frame, 0);
  qToBigEndian(height, jpeg.data() + frame + 5);
  qToBigEndian(width, jpeg.data() + frame + 7);
  return jpeg;
}

// A PNG whose last chunk before IEND claims two gigabytes.
QByteArray PngWithOverlongChunk() {
  QByteArray png = Encoded("PNG");
  const qsizetype end = png.indexOf("IEND") - 4;
  return png.left(end) + QByteArray::fromHex("7fffff00") + "tEXt" + "short" + png.mid(end);
}

class ScopedPixelLimit {
public:
  explicit ScopedPixelLimit(qint64 pixels) : FSaved(GdipPixelLimit()) { GdipSetPixelLimit(pixels); }
  ~ScopedPixelLimit() { GdipSetPixelLimit(FSaved); }

private:
  qint64 FSaved;
};

TEST(HostileInput, HeadersAnnouncingHugeImagesAreRefusedWithAClearReason) {
  const QByteArray tiff = GreyScanBytes(QSize(40, 30), 300);
  const struct {
    const char *name;
    QByteArray bytes;
    const char *reason; // empty: any reason
  } cases[] = {
      {"tiff-100000-square", WithAnnouncedSize(tiff, 100000, 100000), "exceeds the limit"},
      {"tiff-just-over-2^30", WithAnnouncedSize(tiff, 32768, 32769), "exceeds the limit"},
      {"tiff-4G-wide", WithAnnouncedSize(tiff, 0xFFFFFFFF, 1), "exceeds the limit"},
      {"bmp-100000-square", BmpAnnouncing(100000, 100000), ""},
      {"bmp-negative-height", BmpAnnouncing(100000, -100000), ""},
      {"jpeg-60000-square", JpegAnnouncing(60000, 60000), "exceeds the limit"},
      {"png-overlong-chunk", PngWithOverlongChunk(), "damaged PNG"},
  };
  TTestDir dir;
  for (const auto &c : cases) {
    TVellBitmap image(dir.Write(QString::fromLatin1(c.name) + ".tif", c.bytes));
    EXPECT_NE(image.GetLastStatus(), Ok) << c.name;
    EXPECT_FALSE(image.GetLastErrorText().isEmpty()) << c.name;
    EXPECT_TRUE(image.GetLastErrorText().contains(QLatin1String(c.reason)))
        << c.name << ": " << image.GetLastErrorText().toStdString();
    EXPECT_EQ(image.GetWidth(), 0u) << c.name;
  }
}

TEST(HostileInput, PagesBeyondThePixelLimitOrOfNoSizeAreNotCreated) {
  const ScopedPixelLimit limit(1000000);
  const struct {
    int width, height;
    GpStatus status;
  } cases[] = {
      {1000, 1000, Ok},           {1000, 1001, ValueOverflow}, {0x7FFFFFFF, 0x7FFFFFFF, ValueOverflow},
      {0, 100, InvalidParameter}, {-5, 100, InvalidParameter}, {100, -0x7FFFFFFF, InvalidParameter},
  };
  for (const auto &c : cases) {
    TVellBitmap page(c.width, c.height, PixelFormat24bppRGB);
    EXPECT_EQ(page.GetLastStatus(), c.status) << c.width << " x " << c.height;
  }
}

class RunFaults : public ::testing::Test {
protected:
  TBatchOutcome Run() const {
    TBatchSettings settings;
    settings.SourcePath = FDir.Path() + "src/";
    settings.TargetPath = FDir.Path() + "out/";
    return ExecuteBatch(FList, settings, {2, false});
  }
  QString Src(const QString &relative = {}) const { return FDir.Path() + "src/" + relative; }
  QString Out(const QString &relative = {}) const { return FDir.Path() + "out/" + relative; }

  TTestDir FDir;
  TBatchItemList FList;
};

// Over the limit: a source, and a page made for a source within it.
TEST_F(RunFaults, ThePixelLimitFailsLargeSourcesAndPagesAndTheRunGoesOn) {
  WriteGreyScan(FDir.File("src/fits.tif"), QSize(200, 280), 50);   // A5 page of 291 x 413
  WriteGreyScan(FDir.File("src/large.tif"), QSize(700, 1000), 50); // 700000 pixels
  WriteGreyScan(FDir.File("src/paged.tif"), QSize(300, 420), 100); // A5 page of 583 x 827
  ScanFolder(FList, Src());
  const ScopedPixelLimit limit(300000);
  const TBatchOutcome outcome = Run();
  ASSERT_EQ(outcome.Results.size(), 3);
  const TBatchResult &fits = outcome.Results[0], &large = outcome.Results[1], &paged = outcome.Results[2];
  EXPECT_EQ(fits.Action, TBatchAction::Paged);
  EXPECT_EQ(large.Action, TBatchAction::Failed);
  EXPECT_TRUE(large.Error.English().contains("700 × 1000 pixels exceeds the limit of 300000"))
      << large.Error.English().toStdString();
  EXPECT_EQ(paged.Action, TBatchAction::Failed);
  EXPECT_TRUE(paged.Error.English().contains("583 × 827 pixels exceeds the limit of 300000"))
      << paged.Error.English().toStdString();
  EXPECT_EQ(QDir(Out()).entryList(QDir::Files | QDir::Hidden), QStringList{"fits.tif"});
}

// A pipe swapped in for a scan is not waited for: the run opens sources
// without blocking and converts only regular files.
TEST_F(RunFaults, SourcesThatVanishOrBreakAfterTheScanAreSkippedOrFailed) {
  for (const char *name : {"a.tif", "gone.tif", "cut.tif", "now-a-folder.tif", "now-a-pipe.tif"})
    WriteGreyScan(FDir.File(QStringLiteral("src/") + name), QSize(300, 420), 100);
  ScanFolder(FList, Src());
  ASSERT_EQ(FList.Count(), 5);
  QFile::remove(Src("gone.tif"));
  QFile(Src("cut.tif")).resize(300);
  QFile::remove(Src("now-a-folder.tif"));
  QDir().mkpath(Src("now-a-folder.tif"));
  QFile::remove(Src("now-a-pipe.tif"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(Src("now-a-pipe.tif")).constData(), 0644), 0);

  const TBatchOutcome outcome = Run();
  QMap<QString, TBatchResult> byName;
  for (const TBatchResult &result : outcome.Results)
    byName.insert(QFileInfo(result.Source).fileName(), result);
  EXPECT_EQ(byName["a.tif"].Action, TBatchAction::Paged);
  EXPECT_EQ(byName["gone.tif"].Action, TBatchAction::Skipped);
  EXPECT_EQ(byName["gone.tif"].Error.English(), "The file is gone");
  EXPECT_EQ(byName["now-a-folder.tif"].Action, TBatchAction::Failed);
  EXPECT_EQ(byName["now-a-pipe.tif"].Action, TBatchAction::Failed);
  EXPECT_EQ(byName["now-a-pipe.tif"].Error.English(), "Not a regular file (a pipe)");
  EXPECT_EQ(byName["cut.tif"].Action, TBatchAction::Failed);
  EXPECT_FALSE(byName["cut.tif"].Error.IsNone());
  EXPECT_EQ(QDir(Out()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.tif"});
  EXPECT_EQ(QFileInfo(Src("cut.tif")).size(), 300);
}

// A scan whose working memory, estimated from its header, is more than the
// machine has is refused before it is decoded, saying what it needs; the run
// goes on with the next.
TEST_F(RunFaults, AScanNeedingMoreMemoryThanThereIsFailsBeforeItIsDecoded) {
  WriteGreyScan(FDir.File("src/fits.tif"), QSize(200, 280), 50);
  // 10^6 x 10^6 grey pixels, a terabyte, within a raised pixel limit.
  FDir.Write("src/huge.tif", WithAnnouncedSize(GreyScanBytes(QSize(40, 30), 300), 1000000, 1000000));
  ScanFolder(FList, Src());
  const ScopedPixelLimit limit(qint64(1) << 42);
  const TBatchOutcome outcome = Run();
  ASSERT_EQ(outcome.Results.size(), 2);
  const TBatchResult &fits = outcome.Results[0], &huge = outcome.Results[1];
  EXPECT_EQ(fits.Action, TBatchAction::Paged);
  EXPECT_EQ(huge.Action, TBatchAction::Failed);
  // The image and one copy of it (2 * 10^12 bytes) and 16 MiB of rows, in MiB rounded up.
  EXPECT_TRUE(huge.Error.English().startsWith("Converting the image needs about 1907365 MiB of working memory"))
      << huge.Error.English().toStdString();
  EXPECT_EQ(QDir(Out()).entryList(QDir::Files | QDir::Hidden), QStringList{"fits.tif"});
}

// Takes bytes from the budget on a thread of its own; Waited turns true once
// the budget has made it wait (it asks whether to give up only then).
class TBudgetTaker {
public:
  TBudgetTaker(TMemoryBudget &budget, qint64 bytes)
      : FThread([this, &budget, bytes] {
          Taken = budget.Take(bytes, [this] {
            Waited = true;
            return GiveUp.load();
          });
          Done = true;
        }) {}
  ~TBudgetTaker() {
    GiveUp = true;
    FThread.join();
  }
  std::atomic<bool> Waited = false, Done = false, Taken = false, GiveUp = false;

private:
  std::thread FThread;
};

// Waits for a condition another thread makes true; the timeout is a guard.
bool WaitFor(const std::function<bool()> &condition) {
  const QDeadlineTimer guard(120000);
  while (!condition() && !guard.hasExpired())
    QThread::msleep(1);
  return condition();
}

// Estimates that do not fit the budget together take turns; one larger than
// the whole budget waits until nothing else is taken and then runs alone;
// a waiting item gives up when the run is cancelled. (The peak memory of a
// run under a budget is measured by bench/memory.)
TEST(MemoryBudget, ItemsThatDoNotFitTogetherTakeTurns) {
  TMemoryBudget budget(100);
  ASSERT_TRUE(budget.Take(60, [] { return false; }));
  {
    TBudgetTaker second(budget, 50);
    ASSERT_TRUE(WaitFor([&] { return second.Waited || second.Done; }));
    EXPECT_FALSE(second.Done) << "60 and 50 do not fit in 100 together";
    budget.Give(60);
    ASSERT_TRUE(WaitFor([&] { return bool(second.Done); }));
    EXPECT_TRUE(second.Taken);
    ASSERT_TRUE(budget.Take(50, [] { return false; })) << "50 and 50 fit";
    TBudgetTaker large(budget, 500);
    ASSERT_TRUE(WaitFor([&] { return large.Waited || large.Done; }));
    EXPECT_FALSE(large.Done);
    budget.Give(50);
    budget.Give(50);
    ASSERT_TRUE(WaitFor([&] { return bool(large.Done); }));
    EXPECT_TRUE(large.Taken) << "alone, an item larger than the budget runs";
    TBudgetTaker cancelled(budget, 1);
    ASSERT_TRUE(WaitFor([&] { return cancelled.Waited || cancelled.Done; }));
    EXPECT_FALSE(cancelled.Done);
    cancelled.GiveUp = true;
    ASSERT_TRUE(WaitFor([&] { return bool(cancelled.Done); }));
    EXPECT_FALSE(cancelled.Taken);
  }
}

} // namespace
