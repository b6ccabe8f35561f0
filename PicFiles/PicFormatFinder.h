// Finding the format of a picture: by its content or by its file name, from
// one table of the format classes with their file-name extensions, and
// loading a picture of unknown format in one call.
#pragma once

#include "PicFiles/BasePicFormat.h"

#include <QStringList>

#include <memory>

class QIODevice;

VELL_DECLARE_ERROR(EUnknownPicFormat, EStreamError) // neither content nor name tells the format

// The extensions a format's files are named with, lower case, without the
// dot, the usual one first; empty for a class that is no picture format.
QStringList PicFormatExtensions(const TMetaClass &formatClass);
// Every extension of every format, in registration order of the formats.
QStringList AllPicFormatExtensions();
// The format's extensions as a mask list, "*.tiff;*.tif".
QString PicFormatMaskList(const TMetaClass &formatClass);

// The registered format whose signature test accepts the stream's content
// (read from its start; the position is left where it was), or null. The
// formats with a magic number are asked before TGA, whose test has none.
const TMetaClass *FindPicFormatOfStream(QIODevice &stream);
// The registered format whose extensions hold the name's (letter case
// ignored), or null.
const TMetaClass *FindPicFormatOfFileName(const QString &fileName);

// Loads a file of any registered format: the format is the content's, else
// the file name's. Raises EUnknownPicFormat when neither tells it, and the
// format's own errors when the file does not decode.
std::unique_ptr<TBasePicFormat> LoadPicture(const QString &fileName);
