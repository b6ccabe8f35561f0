// What an image file's header says, read without decoding the image.
#pragma once

#include "app/Reasons.h"
#include "imaging/VellGDIPAPI.h"

#include <QSize>
#include <QString>

// The header of the file's first image as shown (upright), read by the
// imaging service; the status says why not when it could not be read.
GpStatus ReadImageHeader(const QString &fileName, ImageHeader &header);
// Width and height of the file's first image; an invalid size when the file
// is no image this program reads. The file's page count goes to pageCount
// when given.
QSize ReadImageSize(const QString &fileName, int *pageCount = nullptr);

// A scan's header as the window shows it, or why it could not be read.
struct TScanHeader {
  GpStatus Status = GenericError;
  ImageHeader Header;
  TReason Problem; // none when the header was read

  bool IsRead() const { return Status == Ok; }
};
// The header of one page of the file; safe on any thread.
TScanHeader ReadScanHeader(const QString &fileName, quint32 page = 0);
// Why a file whose header could not be read with status is unusable: it is
// empty, or no image this program reads.
TReason UnreadableReason(const QString &fileName, GpStatus status);
