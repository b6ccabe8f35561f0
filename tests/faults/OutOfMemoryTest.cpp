// Memory that runs out while a scan is decoded is reported as such, never as
// damaged image data (which would send the user after a file that is whole).
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(OutOfMemory, IsReportedAsSuchNotAsDamagedData) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the allocation shim cannot stand in for the sanitizer's allocator";
#endif
  TTestDir dir;
  // RGB with alpha: decoded into the pixel pool, then converted by a large
  // allocation, which the shim makes fail.
  TTiffSpec spec;
  spec.Width = 2100;
  spec.Height = 2100;
  spec.Photometric = PHOTOMETRIC_RGB;
  spec.SamplesPerPixel = 4;
  spec.ExtraSample = EXTRASAMPLE_UNASSALPHA;
  WriteTiff(dir.File("src/rgba.tif"), spec);
  const QString report = dir.Path() + "report.json";

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LD_PRELOAD", PT_FAIL_ALLOC_SHIM);
  environment.insert("PT_FAIL_ALLOC_FROM", QString::number(16 << 20));
  QProcess run;
  run.setProcessEnvironment(environment);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(PT_BATCH_PROGRAM,
            {"--source", dir.Path() + "src", "--target", dir.Path() + "out", "--report", report});
  ASSERT_TRUE(run.waitForFinished(120000));
  const QString output = QString::fromUtf8(run.readAll());
  EXPECT_EQ(run.exitCode(), 1) << output.toStdString();
  const QJsonArray entries = QJsonDocument::fromJson(ReadWholeFile(report)).array();
  ASSERT_EQ(entries.size(), 1) << output.toStdString();
  const QString error = entries[0].toObject()["error"].toString();
  EXPECT_TRUE(error.contains("out of memory")) << error.toStdString();
  EXPECT_FALSE(error.contains("damaged")) << error.toStdString();
}

} // namespace
