// bench_page: the median time of converting one slightly-off A4 scan at
// 300 dpi onto an A4 page, from bilevel, grey and RGB input, and the
// compression of the pages written; then the time of reading every page's
// header of 10, 100 and 1,000-page TIFFs through one reader, which grows
// linearly with the page count (and, for comparison, opening the file again
// for every page).
#include "app/BatchRun.h"
#include "app/SourceScan.h"
#include "imaging/VellGDIPOBJ.h"
#include "samples/SampleScans.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int Runs = 7;

QString CompressionName(const QString &path) {
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif)
    return QStringLiteral("unreadable");
  quint16 compression = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tif);
  const TIFFCodec *codec = TIFFFindCODEC(compression);
  return codec ? QString::fromLatin1(codec->name) : QString::number(compression);
}

double MedianMs(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Milliseconds to read every page's header: through one reader, or by
// opening the file again for every page.
double HeadersMs(QBuffer &device, bool oneReader) {
  QElapsedTimer timer;
  timer.start();
  device.seek(0);
  TVellImageReader reader(&device);
  const quint32 pages = reader.GetPageCount();
  if (pages == 0)
    return -1;
  for (quint32 page = 0; page < pages; ++page) {
    ImageHeader header;
    device.seek(0);
    const GpStatus status =
        oneReader ? reader.GetHeader(page, header) : GdipReadImageHeaderFromStream(&device, page, &header);
    if (status != Ok)
      return -1;
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

void BenchHeaders(QTextStream &out, const QString &folder) {
  out << "headers of every page of an n-page TIFF, median of " << Runs << " runs\n";
  for (int pages : {10, 100, 1000}) {
    const QString path = folder + QStringLiteral("/pages-%1.tif").arg(pages);
    WriteManyPageTiff(path, pages);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QBuffer device;
    device.setData(file.readAll());
    device.open(QIODevice::ReadOnly);
    std::vector<double> once, again;
    for (int run = 0; run < Runs; ++run) {
      once.push_back(HeadersMs(device, true));
      again.push_back(HeadersMs(device, false));
    }
    out << QStringLiteral("  %1 pages: one reader %2 ms (%3 us a page); opened per page %4 ms\n")
               .arg(pages, 5)
               .arg(MedianMs(once), 0, 'f', 2)
               .arg(MedianMs(once) * 1000 / pages, 0, 'f', 1)
               .arg(MedianMs(again), 0, 'f', 1);
    out.flush();
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  QTextStream out(stdout);
  VellGdiplusStartup();
  QTemporaryDir dir;
  const QString source = dir.path() + "/in/";
  const struct {
    const char *name;
    TScanKind kind;
  } inputs[] = {{"bilevel", TScanKind::Bilevel}, {"grey", TScanKind::Grey}, {"rgb", TScanKind::Rgb}};
  out << "one 2400 x 3300 scan at 300 dpi onto an A4 page (2480 x 3508), median of " << Runs << " runs\n";
  for (const auto &input : inputs) {
    QDir().mkpath(source + input.name);
    WriteScan(source + input.name + "/scan.tif", {input.kind, 2400, 3300, 300});
    TBatchItemList list;
    ScanFolder(list, source + input.name + "/");
    const TBatchSettings settings{source, dir.path() + "/out/", {}};
    std::vector<double> times;
    TBatchOutcome outcome;
    for (int run = 0; run < Runs; ++run) {
      QElapsedTimer timer;
      timer.start();
      outcome = ExecuteBatch(list, settings);
      times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const TBatchResult &result = outcome.Results.value(0);
    out << QStringLiteral("  %1: %2 ms, %3, page written with %4 compression, %5 KiB\n")
               .arg(QString::fromLatin1(input.name), -8)
               .arg(MedianMs(times), 0, 'f', 1)
               .arg(BatchActionName(result.Action))
               .arg(CompressionName(result.Target))
               .arg(QFileInfo(result.Target).size() / 1024);
    out.flush();
  }
  BenchHeaders(out, dir.path());
  VellGdiplusShutdown();
  return 0;
}
