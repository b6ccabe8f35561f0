// What the TIFF codec's reading half (VellTiffRead.cpp) and writing half
// (VellTiffWrite.cpp) share: an open libtiff handle on a QIODevice that
// catches libtiff's messages, the strip-memory rule, and each half's entry
// in the codec row (VellTiffCodec.cpp).
#pragma once

#include "imaging/VellImageCodecs.h"

#include <tiffio.h>

// libtiff's largest single allocation; the pixel limit guards our own buffers.
constexpr tmsize_t MaxLibtiffAllocation = tmsize_t(1) << 30;

// Messages of one open file; libtiff reports through these instead of stderr.
struct TTiffMessages {
  QString FirstError;
};

// libtiff's client procedures work on this; offsets are relative to where the
// device stood when the file was opened.
struct TDeviceClient {
  QIODevice *Device;
  qint64 Start;
};

// An open TIFF file on a device that closes itself (the device stays open).
class TTiffFile {
public:
  TTiffFile() = default;
  TTiffFile(const TTiffFile &) = delete;
  TTiffFile &operator=(const TTiffFile &) = delete;
  ~TTiffFile() { Close(); }

  bool OpenForReading(QIODevice &device) { return Open(device, "rm"); }
  bool OpenForWriting(QIODevice &device, bool bigTiff) { return Open(device, bigTiff ? "w8m" : "wm"); }
  // Flushes and closes; false when anything failed on the way.
  bool Finish();

  TIFF *Handle() const { return FHandle; }
  bool HasError() const { return !FMessages.FirstError.isEmpty(); }
  // Forgets the errors reported so far (those of reading the directory).
  void ClearError() { FMessages.FirstError.clear(); }
  QString Error(const QString &fallback) const {
    return FMessages.FirstError.isEmpty() ? fallback : FMessages.FirstError;
  }

private:
  bool Open(QIODevice &device, const char *mode);
  void Close();

  TIFF *FHandle = nullptr;
  TDeviceClient FClient{};
  TTiffMessages FMessages;
};

// Rows per strip of the current directory's image of height rows.
quint32 TiffStripRows(TIFF *tif, quint32 height);
// Whether a strip fits the working memory the batch run allows for strips.
// Such strips are read whole (libtiff then inflates Deflate strips with
// libdeflate, about 2.5 times faster than row by row) and LZW ones are written
// whole by our compressor; larger strips are streamed row by row.
bool TiffStripFitsInMemory(TIFF *tif, quint32 height, tmsize_t rowBytes);

// The codec row's reader and page encoder.
GpStatus OpenTiffReader(QIODevice &device, std::unique_ptr<TImageReader> &reader);
std::unique_ptr<TPageEncoder> NewTiffEncoder(QIODevice &device);
