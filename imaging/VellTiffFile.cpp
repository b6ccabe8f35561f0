// libtiff on a QIODevice: client procedures, caught messages, open and close.
#include "imaging/VellTiffFile.h"

#include <QIODevice>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Keeps only the first error of the open file, formatted into 512 bytes (longer text is cut) and
// prefixed by the libtiff module when there is one. Returning 1 marks the message as handled, so
// libtiff's global handler does not print it.
int RecordError(TIFF *, void *user, const char *module, const char *format, va_list args) {
  auto *messages = static_cast<TTiffMessages *>(user);
  if (messages->FirstError.isEmpty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->FirstError = module ? QString::fromUtf8(module) + QStringLiteral(": ") + QString::fromUtf8(text)
                                  : QString::fromUtf8(text);
  }
  return 1;
}

int IgnoreWarning(TIFF *, void *, const char *, const char *, va_list) {
  return 1;
}

TDeviceClient &ClientOf(thandle_t handle) {
  return *static_cast<TDeviceClient *>(handle);
}

tmsize_t ReadDevice(thandle_t handle, void *buffer, tmsize_t size) {
  // A short read counts what arrived; never a negative count.
  return tmsize_t(std::max<qint64>(0, ClientOf(handle).Device->read(static_cast<char *>(buffer), size)));
}

tmsize_t WriteDevice(thandle_t handle, void *buffer, tmsize_t size) {
  return tmsize_t(ClientOf(handle).Device->write(static_cast<const char *>(buffer), size));
}

// libtiff sees offsets relative to client.Start. SEEK_SET counts from Start, while SEEK_CUR and
// SEEK_END count from absolute device positions. For example, with Start 100, SEEK_SET 8 moves the
// device to 108 and returns 8. A target before Start fails with -1.
toff_t SeekDevice(thandle_t handle, toff_t offset, int whence) {
  TDeviceClient &client = ClientOf(handle);
  qint64 base = client.Start;
  if (whence == SEEK_CUR)
    base = client.Device->pos();
  else if (whence == SEEK_END)
    base = client.Device->size();
  const qint64 target = base + qint64(offset);
  if (target < client.Start || !client.Device->seek(target))
    return toff_t(-1);
  return toff_t(target - client.Start);
}

int CloseDevice(thandle_t) {
  return 0;
}

// The device size less Start, so a file embedded after other data reports only its own length;
// never negative.
toff_t DeviceSize(thandle_t handle) {
  const TDeviceClient &client = ClientOf(handle);
  return toff_t(std::max<qint64>(0, client.Device->size() - client.Start));
}

// Reporting no mapping makes libtiff read through ReadDevice.
int NoMapping(thandle_t, void **, toff_t *) {
  return 0;
}

void NoUnmapping(thandle_t, void *, toff_t) {}

} // namespace

// The flush runs before Close, so its errors reach FMessages and make the result false.
bool TTiffFile::Finish() {
  const bool flushed = FHandle && TIFFFlush(FHandle) == 1;
  Close();
  return flushed && FMessages.FirstError.isEmpty();
}

// FClient and FMessages are members because libtiff keeps pointers to them for as long as the
// handle is open. Start is taken from the device position at this moment.
bool TTiffFile::Open(QIODevice &device, const char *mode) {
  FClient = {&device, device.pos()};
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaxLibtiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, RecordError, &FMessages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
  FHandle = TIFFClientOpenExt("TIFF", mode, &FClient, ReadDevice, WriteDevice, SeekDevice, CloseDevice,
                              DeviceSize, NoMapping, NoUnmapping, options);
  TIFFOpenOptionsFree(options);
  return FHandle != nullptr;
}

void TTiffFile::Close() {
  if (FHandle)
    TIFFClose(FHandle);
  FHandle = nullptr;
}

// When the tag is absent, the defaulted rows per strip exceeds any height, so the min yields the
// whole image.
quint32 TiffStripRows(TIFF *tif, quint32 height) {
  quint32 rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  return std::min(rowsPerStrip, height);
}

bool TiffStripFitsInMemory(TIFF *tif, quint32 height, tmsize_t rowBytes) {
  // 16 MiB. For example, 64 rows of 262144 bytes fit exactly; a negative rowBytes counts as 0.
  constexpr qint64 StripMemory = qint64(16) << 20;
  return qint64(TiffStripRows(tif, height)) * std::max<tmsize_t>(0, rowBytes) <= StripMemory;
}
