// The picture library in a program with a core application object only (no
// GUI application, no display), as the batch command is: every format loads,
// saves and draws, metafile text included; and the README's example program,
// which is such a program, converts a file of every format.
#include "PicFiles/PicFilesStartup.h"
#include "PicFiles/PicFormatFinder.h"
#include "PicFiles/PngFormat.h"
#include "PicFiles/PsdFormat.h"
#include "PicFiles/VellBitmapEx.h"
#include "PicFiles/VellMetafile.h"
#include "PicFiles/WmfFormat.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class HeadlessPictures : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), nullptr);
    PicFilesStartup(); // starts the imaging service too
  }
  void TearDown() override { PicFilesShutdown(); }
};

std::unique_ptr<TBasePicFormat> NewFormat(const TMetaClass &formatClass) {
  return std::unique_ptr<TBasePicFormat>(dynamic_cast<TBasePicFormat *>(formatClass.Create()));
}

// 8 × 6 pixels: red left half, blue right half.
TBitmap TwoColours() {
  QImage image(8, 6, QImage::Format_BGR888);
  image.fill(Qt::red);
  QPainter painter(&image);
  painter.fillRect(4, 0, 4, 6, Qt::blue);
  painter.end();
  TBitmap bitmap;
  bitmap.SetImage(image);
  return bitmap;
}

int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// A file of the format: its own writer's, ImageMagick's for PSD.
QString FileOf(const TMetaClass &formatClass, const TTestDir &dir) {
  const QString path = dir.File(formatClass.ClassName() + QLatin1Char('.') + PicFormatExtensions(formatClass).first());
  if (&formatClass == &TPsdFormat::StaticClass()) {
    RunToolOk("convert", {"-size", "4x6", "xc:red", "-size", "4x6", "xc:blue", "+append", path});
    return path;
  }
  const std::unique_ptr<TBasePicFormat> format = NewFormat(formatClass);
  const TBitmap pixels = TwoColours();
  format->Assign(&pixels);
  format->SaveToFile(path);
  return path;
}

TEST_F(HeadlessPictures, EveryFormatLoadsSavesAndDraws) {
  const TTestDir dir;
  for (const TMetaClass *formatClass : PicFormatClassList().Classes()) {
    SCOPED_TRACE(formatClass->ClassName().toStdString());
    const std::unique_ptr<TBasePicFormat> picture = LoadPicture(FileOf(*formatClass, dir));
    ASSERT_EQ(&picture->ClassType(), formatClass);
    ASSERT_EQ(QSize(picture->GetWidth(), picture->GetHeight()), QSize(8, 6));
    const QImage argb = picture->ArgbPixels();
    ASSERT_EQ(argb.size(), QSize(8, 6));
    EXPECT_LT(Distance(argb.pixel(1, 3), qRgb(255, 0, 0)), 48);
    EXPECT_LT(Distance(argb.pixel(6, 3), qRgb(0, 0, 255)), 48);

    TVellBitmapEx container;
    picture->AssignToBitmapEx(container);
    TBitmap copy;
    container.AssignToBitmap(copy);
    ASSERT_EQ(copy.Image().size(), QSize(8, 6));
    EXPECT_LT(Distance(copy.Image().pixel(6, 3), qRgb(0, 0, 255)), 48);

    TBitmap stretched(16, 12, 24);
    {
      TBitmapCanvas canvas(stretched);
      picture->StretchDraw(canvas, QRect(0, 0, 16, 12), true);
    }
    EXPECT_LT(Distance(stretched.Image().pixel(2, 6), qRgb(255, 0, 0)), 48);

    TPngFormat png;
    png.Assign(picture.get());
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    png.SaveToStream(saved);
    EXPECT_GT(saved.size(), 8);
  }
}

// An EMF with a line of text (an EXTCREATEFONTINDIRECTW and an
// EXTTEXTOUTW record, written byte by byte here) draws its glyphs, and so
// does the WMF it is saved as.
TEST_F(HeadlessPictures, MetafileTextDrawsWithoutAGuiApplication) {
  TRecordBuilder font;
  font.U32(1).I32(-40).I32(0).I32(0).I32(0).I32(700).U32(0).U32(0);
  const QString face = QStringLiteral("DejaVu Sans");
  for (int i = 0; i < 32; ++i)
    font.U16(i < face.size() ? face[i].unicode() : 0);
  font.Bytes(QByteArray(320 - 64, '\0'));
  const QString text = QStringLiteral("HH");
  TRecordBuilder out;
  out.I32(0).I32(0).I32(-1).I32(-1).U32(1).Float(1).Float(1);
  out.I32(10).I32(10).U32(quint32(text.size())).U32(76).U32(0);
  out.I32(0).I32(0).I32(0).I32(0).U32(0);
  for (QChar ch : text)
    out.U16(ch.unicode());
  const auto record = [](quint32 type, const TRecordBuilder &params) {
    TRecordBuilder bytes;
    bytes.U32(type).U32(quint32(8 + (params.Size() + 3) / 4 * 4)).Bytes(params.Result()).PadTo4();
    return TMetaRecord{type, bytes.Result()};
  };
  TMetafile recorded;
  recorded.NewImage(120, 60, ifeTrueColor);
  recorded.SetRecords(TMetafileForm::Enhanced, TMetafile::RecordingHeader(120, 60),
                      {record(82, font), record(37, TRecordBuilder().U32(1)), record(24, TRecordBuilder().U32(0xC0)),
                       record(84, out)});
  QBuffer emf;
  emf.open(QIODevice::ReadWrite);
  recorded.SaveToStream(emf);

  const auto ink = [](const TBasePicFormat &picture) {
    const QImage argb = picture.ArgbPixels();
    int dark = 0;
    for (int y = 0; y < argb.height(); ++y)
      for (int x = 0; x < argb.width(); ++x)
        dark += qAlpha(argb.pixel(x, y)) > 128 && Distance(argb.pixel(x, y), qRgb(192, 0, 0)) < 60;
    return dark;
  };
  TWmfFormat metafile;
  emf.seek(0);
  metafile.LoadFromStream(emf);
  EXPECT_GT(ink(metafile), 150);
  metafile.SetEnHanced(false);
  QBuffer wmf;
  wmf.open(QIODevice::ReadWrite);
  metafile.SaveToStream(wmf);
  TWmfFormat again;
  wmf.seek(0);
  again.LoadFromStream(wmf);
  EXPECT_GT(ink(again), 150);
}

} // namespace

namespace {

// The README quotes the example program whole, in one C++ block.
TEST(PictureLibraryExample, TheReadmeQuotesTheExampleFile) {
  const QString readme = QString::fromUtf8(ReadWholeFile(QStringLiteral(PT_README)));
  const QString example = QString::fromUtf8(ReadWholeFile(QStringLiteral(PT_EXAMPLE_SOURCE)));
  ASSERT_FALSE(example.isEmpty());
  EXPECT_TRUE(readme.contains(QStringLiteral("```cpp\n") + example + QStringLiteral("```\n")))
      << "README.md's example differs from docs/examples/ConvertPicture.cpp";
}

// The example turns a file of every format into a PNG of the same pixels,
// alpha included (an ImageMagick TGA with an alpha ramp among them), and
// refuses a file of no known format with a message and status 1.
TEST_F(HeadlessPictures, TheExampleProgramConvertsEveryFormat) {
  const TTestDir dir;
  QStringList inputs;
  for (const TMetaClass *formatClass : PicFormatClassList().Classes())
    inputs << FileOf(*formatClass, dir);
  const QString alphaTga = dir.File(QStringLiteral("alpha.tga"));
  ASSERT_TRUE(RunToolOk("convert", {"-size", "8x6", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx",
                                    "i/w", "+channel", alphaTga}));
  inputs << alphaTga;
  for (const QString &input : inputs) {
    SCOPED_TRACE(input.toStdString());
    const QString output = input + QStringLiteral(".png");
    QByteArray printed;
    ASSERT_TRUE(RunToolOk(QStringLiteral(PT_EXAMPLE_PROGRAM), {input, output}, &printed));
    const std::unique_ptr<TBasePicFormat> source = LoadPicture(input);
    EXPECT_EQ(printed.trimmed(), source->ClassType().ClassName().toUtf8());
    const QImage expected = source->ArgbPixels();
    const QImage written = LoadPicture(output)->ArgbPixels();
    ASSERT_EQ(written.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        EXPECT_EQ(written.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
  }
  QProcess refused;
  refused.start(QStringLiteral(PT_EXAMPLE_PROGRAM), {dir.Write("notes.txt", "no picture"), dir.File("out.png")});
  ASSERT_TRUE(refused.waitForFinished());
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_TRUE(refused.readAllStandardError().contains("no picture of a known format"));
}

} // namespace
