/*
 * Implements the JPEG codec picture on the imaging layer's JPEG encoder and header reader. The
 * format class publishes the quality, progressive and Huffman settings as named properties, and
 * each accessor forwards to the held picture.
 */
#include "PicFiles/JpgFormat.h"

#include "imaging/VellJpegCodec.h"

#include <QIODevice>

VELL_IMPLEMENT_CLASS(TJpegGraphic, TImagingPicture)

namespace {

// Density unit 1 is dots per inch and unit 2 dots per centimetre; any other unit yields 0 (JFIF's
// unit 0 gives only an aspect ratio).
quint16 DotsPerInch(const TJpegHeader &header, quint16 density) {
  switch (header.DensityUnit) {
  case 1:
    return density;
  case 2:
    return WholeDpiFromDotsPerCentimetre(density);
  default:
    return 0;
  }
}

} // namespace

void TJpegGraphic::NewImage(int width, int height, TImageFormatEnum format) {
  // Relies on the enum order: every format ordered before ifeColor16 is saved as grey.
  TRasterCodecPicture::NewImage(width, height, format < ifeColor16 ? ifeGray256 : ifeTrueColor);
}

void TJpegGraphic::SaveToStream(QIODevice &stream) const {
  if (ImageFormat() != ifeGray256 && ImageFormat() != ifeTrueColor)
    Fail(QStringLiteral("JPEG image must be gray scale or true color"));
  const QImage &image = Pixels().Image();
  // Grey pictures go to the encoder as one-channel 8-bit rows; true colour goes as held.
  const QImage rows = ImageFormat() == ifeGray256 ? image.convertToFormat(QImage::Format_Grayscale8) : image;
  const TJpegOptions options{Quality, Progressive, OptimizedHuffman, XDotsPerInch(), YDotsPerInch()};
  QString error;
  if (!TVellJpegCodec::Encode(rows, options, stream, error))
    Fail(error);
}

void TJpegGraphic::ReadHeader(QIODevice &stream, TPicInfo &info) const {
  TJpegHeader header;
  QString error;
  if (!TVellJpegCodec::ReadHeader(stream, header, error))
    Fail(error);
  // Checked before any field of info is written, so a failing header leaves info untouched.
  if (header.ColorSpace == TJpegColorSpace::Other)
    Fail(QStringLiteral("Unsupported color space"));
  info.Width = header.Width;
  info.Height = header.Height;
  // Every accepted colour space other than grey counts as 24 bits, CMYK and YCCK included.
  info.BitsPerPixel = header.ColorSpace == TJpegColorSpace::Gray ? 8 : 24;
  info.XDotsPerInch = DotsPerInch(header, header.XDensity);
  info.YDotsPerInch = DotsPerInch(header, header.YDensity);
}

VELL_IMPLEMENT_CLASS(TJpgFormat, TCodecPicFormat,
                     TProp::Accessor("OptimizedHuffmanCodes", &TJpgFormat::GetOptimizedHuffmanCodes,
                                     &TJpgFormat::SetOptimizedHuffmanCodes),
                     TProp::Accessor("SaveProgressive", &TJpgFormat::GetSaveProgressive,
                                     &TJpgFormat::SetSaveProgressive),
                     TProp::Accessor("SaveQuality", &TJpgFormat::GetSaveQuality, &TJpgFormat::SetSaveQuality))

TJpgFormat::TJpgFormat() : TCodecPicFormat(std::make_unique<TJpegGraphic>()) {}

bool TJpgFormat::CanLoadFromStream(QIODevice &stream) const {
  if (stream.size() < 4)
    return false;
  const qint64 position = stream.pos();
  // The test always looks at the start of the stream, whatever the current position, and puts that
  // position back afterwards.
  stream.seek(0);
  const QByteArray start = stream.peek(2);
  stream.seek(position);
  return start == QByteArrayView("\xFF\xD8", 2);
}
