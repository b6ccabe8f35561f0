// The TIFF row of the codec table: the signature test here, the reader in
// VellTiffRead.cpp, the encoder in VellTiffWrite.cpp, both on libtiff.
#include "imaging/VellTiffCodec.h"
#include "imaging/VellTiffFile.h"

#include <QIODevice>

namespace {

bool IsTiff(QIODevice &device) {
  return PeekStartsWith(device, QByteArrayView("II*\0", 4)) ||
         PeekStartsWith(device, QByteArrayView("MM\0*", 4)) ||
         PeekStartsWith(device, QByteArrayView("II+\0", 4)) ||
         PeekStartsWith(device, QByteArrayView("MM\0+", 4));
}

} // namespace

const TImageCodec VellTiffCodec{
    u"TIFF",
    u"image/tiff",
    u"Built-in TIFF Codec",
    u"*.TIF;*.TIFF",
    QUuid(0x557cf405, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    QUuid(0xb96b3cb1, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e),
    IsTiff,
    OpenTiffReader,
    NewTiffEncoder};
