// What an image file's header says, read without decoding the image.
#pragma once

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
