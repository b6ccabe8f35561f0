// Finding a picture's format by content and by file name, and loading a
// picture of unknown format in one call.
#include "PicFiles/PicFilesStartup.h"
#include "PicFiles/PicFormatFinder.h"
#include "PicFiles/PngFormat.h"
#include "PicFiles/PpmFormat.h"
#include "PicFiles/PsdFormat.h"
#include "PicFiles/TgaFormat.h"
#include "PicFiles/TiffFormat.h"
#include "PicFiles/WmfFormat.h"
#include "tests/PicFiles/PicFormatTestSupport.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

class PicFormatFinder : public ::testing::Test {
protected:
  void SetUp() override { PicFilesStartup(); }
  void TearDown() override { PicFilesShutdown(); }
};

std::unique_ptr<TBasePicFormat> NewFormat(const TMetaClass &formatClass) {
  return std::unique_ptr<TBasePicFormat>(dynamic_cast<TBasePicFormat *>(formatClass.Create()));
}

// A small file of the format: its own writer's, or ImageMagick's for a
// format the library only reads.
QByteArray FileOf(const TMetaClass &formatClass, const TTestDir &dir) {
  if (&formatClass == &TPsdFormat::StaticClass()) {
    const QString path = dir.File(QStringLiteral("made.psd"));
    RunToolOk(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("7x5"),
                                          QStringLiteral("gradient:red-blue"), path});
    return ReadWholeFile(path);
  }
  std::unique_ptr<TBasePicFormat> format = NewFormat(formatClass);
  const TBitmap gradient = GradientBitmap(7, 5);
  format->Assign(&gradient);
  return Saved(*format);
}

// Every format's file is found as that format, and no signature test moves
// the position, whichever file it is shown and wherever the position stands.
TEST_F(PicFormatFinder, EachFormatsFileIsFoundByContentAndNoTestMovesThePosition) {
  TTestDir dir;
  const QVector<const TMetaClass *> classes = PicFormatClassList().Classes();
  ASSERT_EQ(classes.size(), 11);
  for (const TMetaClass *written : classes) {
    SCOPED_TRACE(written->ClassName().toStdString());
    QBuffer buffer;
    buffer.setData(FileOf(*written, dir));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    ASSERT_GT(buffer.size(), 10);
    for (const qint64 position : {qint64(0), qint64(5)}) {
      buffer.seek(position);
      EXPECT_EQ(FindPicFormatOfStream(buffer), written);
      EXPECT_EQ(buffer.pos(), position);
      for (const TMetaClass *tester : classes) {
        SCOPED_TRACE(tester->ClassName().toStdString());
        NewFormat(*tester)->CanLoadFromStream(buffer);
        EXPECT_EQ(buffer.pos(), position);
      }
    }
  }
}

TEST_F(PicFormatFinder, FileNamesByExtensionInAnyLetterCase) {
  const struct {
    const char *name;
    const TMetaClass *format;
  } cases[] = {
      {"scan.TIF", &TTiffFormat::StaticClass()},  {"a/b.tiff", &TTiffFormat::StaticClass()},
      {"any.pnm", &TPpmFormat::StaticClass()},    {"grey.PGM", &TPpmFormat::StaticClass()},
      {"old.wmf", &TWmfFormat::StaticClass()},    {"x.tga", &TTgaFormat::StaticClass()},
      {"y.png", &TPngFormat::StaticClass()},      {"tif", nullptr},
      {"notes.txt", nullptr},                     {"dot.", nullptr},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FindPicFormatOfFileName(QString::fromLatin1(c.name)), c.format) << c.name;
  EXPECT_EQ(PicFormatMaskList(TTiffFormat::StaticClass()), "*.tiff;*.tif");
  QStringList all = AllPicFormatExtensions();
  for (const char *extension : {"bmp", "jpg", "gif", "tif", "emf", "tga", "pcx", "pnm", "psd", "dcx", "png"})
    EXPECT_TRUE(all.contains(QLatin1String(extension))) << extension;
  EXPECT_EQ(all.removeDuplicates(), 0);
}

// Content decides before the name; the name serves when the content does not
// tell; neither gives a clear refusal.
TEST_F(PicFormatFinder, LoadPictureOfUnknownFormat) {
  TTestDir dir;
  const QString misnamed = dir.Write(QStringLiteral("really-a-png.tif"), FileOf(TPngFormat::StaticClass(), dir));
  std::unique_ptr<TBasePicFormat> picture = LoadPicture(misnamed);
  EXPECT_EQ(&picture->ClassType(), &TPngFormat::StaticClass());
  EXPECT_EQ(picture->GetWidth(), 7);
  EXPECT_EQ(picture->GetHeight(), 5);

  const QString unknown = dir.Write(QStringLiteral("notes.txt"), QByteArray(64, 'x'));
  EXPECT_THROW(LoadPicture(unknown), EUnknownPicFormat);
  EXPECT_THROW(LoadPicture(dir.File(QStringLiteral("missing.png"))), EFOpenError);
}

} // namespace
