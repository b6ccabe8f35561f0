// The output options and the kinds of pages in the window's words.
#pragma once

#include "app/PageOutput.h"

QString CompressionText(TPageCompression compression);
QString PixelKindText(TPixelKind kind);
// The file format, kind and compression of a page: "TIFF，24 位 RGB，LZW 压缩".
QString PageOutputText(TOutputFormat format, TPixelKind kind, TPageCompression compression);
