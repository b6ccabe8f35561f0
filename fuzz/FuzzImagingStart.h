// The start of the fuzz targets that read through the imaging service: a
// Qt application, the decoders' messages (expected by the thousand on damaged
// input) discarded, and the service started.
#pragma once

#include "imaging/VellGDIPOBJ.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

inline void DiscardFuzzMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

inline void StartImagingFuzzer(int *argc, char ***argv) {
  static QCoreApplication application(*argc, *argv);
  qInstallMessageHandler(DiscardFuzzMessage);
  VellGdiplusStartup();
}

// The input read through one reader of the service, its format chosen by
// signature; the reader's status says whether it opened.
class TFuzzSource {
public:
  TFuzzSource(const uint8_t *data, size_t size)
      : FBytes(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))), FInput(&FBytes),
        FOpened(FInput.open(QIODevice::ReadOnly)), Reader(&FInput) {}

private:
  QByteArray FBytes;
  QBuffer FInput;
  bool FOpened;

public:
  TVellImageReader Reader;
};
