// TIFF decoding with libtiff.
//
// Decoding keeps what the file holds where QImage has a matching format
// (bilevel, grey 2-16 bits, palettes, RGB and RGBA of 8 and 16 bits), reads
// planar files as interleaved rows, converts CMYK and CIE L*a*b* to sRGB
// through LittleCMS, scales 32-bit integer and float samples to 8 bits, turns
// 16-bit palettes into RGB, and hands every other kind libtiff understands
// (YCbCr, old JPEG, LogLuv, ...) to libtiff's RGBA reader. Any page can be
// read; orientation is applied. A reader keeps the file open between pages.
#include "imaging/VellColorConvert.h"
#include "imaging/VellPixelPool.h"
#include "imaging/VellResample.h"
#include "imaging/VellTiffCodec.h"
#include "imaging/VellTiffFile.h"

#include <QIODevice>
#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the RGBA raster of libtiff is read as RGBA8888 bytes");

namespace {

struct TTiffLayout {
  quint32 Width = 0;
  quint32 Height = 0;
  quint16 SamplesPerPixel = 1;
  quint16 BitsPerSample = 1;
  quint16 Photometric = PHOTOMETRIC_MINISWHITE;
  quint16 Planar = PLANARCONFIG_CONTIG;
  quint16 SampleFormat = SAMPLEFORMAT_UINT;
  quint16 Alpha = EXTRASAMPLE_UNSPECIFIED; // kind of the first extra sample, if any
  bool HasAlpha = false;
  quint16 Orientation = ORIENTATION_TOPLEFT;
  int Reduction = 1; // a reduced decode's whole factor; 1 decodes the whole page
};

TTiffLayout ReadLayout(TIFF *tif) {
  TTiffLayout layout;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.Width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.Height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.SamplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.BitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.Planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.SampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &layout.Orientation);
  if (layout.Orientation < ORIENTATION_TOPLEFT || layout.Orientation > ORIENTATION_LEFTBOT)
    layout.Orientation = ORIENTATION_TOPLEFT;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.Photometric))
    layout.Photometric = layout.SamplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  quint16 extraCount = 0;
  quint16 *extraKinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0) {
    layout.Alpha = extraKinds[0];
    layout.HasAlpha = layout.Alpha == EXTRASAMPLE_ASSOCALPHA || layout.Alpha == EXTRASAMPLE_UNASSALPHA;
  }
  return layout;
}

// Resolution in dots per inch; 0 when the file has none or only an aspect ratio.
void ReadResolution(TIFF *tif, float &dpiX, float &dpiY) {
  float x = 0, y = 0;
  quint16 unit = RESUNIT_INCH;
  const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1;
  const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  auto dpi = [unit](double value) {
    if (!std::isfinite(value) || value <= 0)
      return 0.0f;
    return unit == RESUNIT_CENTIMETER ? DpiFromDotsPerCentimetre(value) : unit == RESUNIT_INCH ? float(value) : 0.0f;
  };
  dpiX = dpi(hasX ? x : hasY ? y : 0);
  dpiY = dpi(hasY ? y : hasX ? x : 0);
}

// The embedded ICC colour profile, empty when there is none.
QByteArray IccProfileOf(TIFF *tif) {
  quint32 length = 0;
  const void *data = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) || !data)
    return {};
  return QByteArray(static_cast<const char *>(data), qsizetype(length));
}

using TRowConsumer = std::function<void(quint32, const uchar *)>;

bool ForEachScanline(TIFF *tif, const TTiffLayout &layout, tmsize_t rowBytes, const TRowConsumer &consume) {
  std::vector<uchar> row(static_cast<size_t>(rowBytes));
  for (quint32 y = 0; y < layout.Height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
      return false;
    consume(y, row.data());
  }
  return true;
}

// The rows from top of one plane (0 for contiguous files) into band, rowBytes
// apart: one strip, or one row of tiles.
class TBandReader {
public:
  TBandReader(TIFF *tif, const TTiffLayout &layout, quint16 samplesInRow, tmsize_t rowBytes)
      : FTif(tif), FLayout(layout), FRowBytes(rowBytes),
        FBitsPerPixel(quint64(layout.BitsPerSample) * samplesInRow) {
    if (TIFFIsTiled(tif)) {
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &FTileWidth);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &FBandRows);
      const tmsize_t tileBytes = TIFFTileSize(tif);
      FTileRowBytes = TIFFTileRowSize(tif);
      if (FTileWidth > 0 && FBandRows > 0 && tileBytes > 0 && FTileRowBytes > 0 &&
          !ExceedsPixelLimit(FTileWidth, FBandRows))
        FTile.resize(size_t(tileBytes));
    } else {
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &FBandRows);
    }
  }

  // Rows in a band; 0 when the file's tiling cannot be read.
  quint32 BandRows() const {
    if (TIFFIsTiled(FTif) && FTile.empty())
      return 0;
    return std::min(FBandRows, FLayout.Height);
  }

  bool Read(quint32 top, quint32 rows, quint16 plane, uchar *band) {
    if (!TIFFIsTiled(FTif)) {
      const tmsize_t bytes = tmsize_t(rows) * FRowBytes;
      return TIFFReadEncodedStrip(FTif, TIFFComputeStrip(FTif, top, plane), band, bytes) == bytes;
    }
    for (quint32 left = 0; left < FLayout.Width; left += FTileWidth) {
      if (TIFFReadTile(FTif, FTile.data(), left, top, 0, plane) < 0)
        return false;
      const tmsize_t offset = tmsize_t(left * FBitsPerPixel / 8);
      const tmsize_t bytes = std::min(FTileRowBytes, FRowBytes - offset);
      for (quint32 r = 0; r < rows; ++r)
        std::memcpy(band + r * FRowBytes + offset, FTile.data() + r * FTileRowBytes, size_t(bytes));
    }
    return true;
  }

private:
  TIFF *FTif;
  const TTiffLayout &FLayout;
  tmsize_t FRowBytes;
  quint64 FBitsPerPixel;
  quint32 FTileWidth = 0;
  quint32 FBandRows = 0;
  tmsize_t FTileRowBytes = 0;
  std::vector<uchar> FTile;
};

// Samples of one row of every plane side by side, as a contiguous file
// stores them; planar layouts read here have whole-byte samples.
void Interleave(const uchar *planes, size_t planeBytes, int planeCount, size_t sampleBytes, size_t width,
                uchar *row) {
  for (size_t x = 0; x < width; ++x)
    for (int p = 0; p < planeCount; ++p, row += sampleBytes)
      std::memcpy(row, planes + size_t(p) * planeBytes + x * sampleBytes, sampleBytes);
}

// Calls consume(y, row) for every row, the samples of a pixel side by side
// as libtiff delivers contiguous scanlines, from strips or tiles, contiguous
// or planar files alike.
bool ForEachRow(TIFF *tif, const TTiffLayout &layout, const TRowConsumer &consume) {
  const tmsize_t planeRowBytes = TIFFScanlineSize(tif);
  if (planeRowBytes <= 0 || planeRowBytes > MaxLibtiffAllocation)
    return false;
  const bool planar = layout.Planar == PLANARCONFIG_SEPARATE && layout.SamplesPerPixel > 1;
  if (!planar && !TIFFIsTiled(tif) && !TiffStripFitsInMemory(tif, layout.Height, planeRowBytes))
    return ForEachScanline(tif, layout, planeRowBytes, consume);
  const int planes = planar ? layout.SamplesPerPixel : 1;
  const size_t sampleBytes = layout.BitsPerSample / 8;
  if (planar && (sampleBytes == 0 || size_t(planeRowBytes) != layout.Width * sampleBytes))
    return false;
  TBandReader reader(tif, layout, planar ? 1 : layout.SamplesPerPixel, planeRowBytes);
  const quint32 bandRows = reader.BandRows();
  if (bandRows == 0)
    return false;
  const size_t planeBytes = size_t(planeRowBytes) * bandRows;
  std::vector<uchar> bands(planeBytes * size_t(planes));
  std::vector<uchar> row(planar ? size_t(planeRowBytes) * size_t(planes) : 0);
  for (quint32 top = 0; top < layout.Height; top += bandRows) {
    const quint32 rows = std::min(bandRows, layout.Height - top);
    for (int p = 0; p < planes; ++p)
      if (!reader.Read(top, rows, quint16(p), bands.data() + size_t(p) * planeBytes))
        return false;
    for (quint32 r = 0; r < rows; ++r) {
      const uchar *first = bands.data() + size_t(r) * size_t(planeRowBytes);
      if (planar)
        Interleave(first, planeBytes, planes, sampleBytes, layout.Width, row.data());
      consume(top + r, planar ? row.data() : first);
    }
  }
  return true;
}

// Sample x of a row of packed samples of the given bit depth (1 to 8).
inline uint PackedSample(const uchar *row, quint32 x, int bits) {
  if (bits == 8)
    return row[x];
  const quint32 bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

QList<QRgb> TiffColourMap(TIFF *tif, int bits) {
  quint16 *red = nullptr, *green = nullptr, *blue = nullptr;
  const int count = 1 << bits;
  QList<QRgb> colours;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
    return colours;
  // Some writers store 8-bit values in the 16-bit map.
  bool eightBit = true;
  for (int i = 0; i < count; ++i)
    eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  const int shift = eightBit ? 0 : 8;
  for (int i = 0; i < count; ++i)
    colours.append(qRgb(red[i] >> shift, green[i] >> shift, blue[i] >> shift));
  return colours;
}

bool IsGrey(const TTiffLayout &layout) {
  return layout.SamplesPerPixel == 1 &&
         (layout.Photometric == PHOTOMETRIC_MINISBLACK || layout.Photometric == PHOTOMETRIC_MINISWHITE);
}

// A new image for decoded pixels; running out of memory throws, so that a
// failed decode names one cause.
QImage NewPixels(const TTiffLayout &layout, QImage::Format format) {
  QImage image = TVellPixelPool::NewImage(int(layout.Width), int(layout.Height), format);
  if (image.isNull())
    throw std::bad_alloc();
  return image;
}

// Decoded pixels in another format; running out of memory throws, as in
// NewPixels (a failed conversion gives a null image, which would pass for
// pixels libtiff could not read).
QImage Converted(const QImage &image, QImage::Format format) {
  QImage converted = image.convertToFormat(format);
  if (converted.isNull() && !image.isNull())
    throw std::bad_alloc();
  return converted;
}

// Where a decoder puts its rows: the whole image, or for a reduced decode a
// single row, folded into the reduced image when the decoder moves on to
// the next one. Decoders fill each row once, from top to bottom.
class TDecodedRows {
public:
  TDecodedRows(const TTiffLayout &layout, QImage::Format format) {
    if (layout.Reduction <= 1) {
      FImage = NewPixels(layout, format);
      return;
    }
    TTiffLayout row = layout;
    row.Height = 1;
    FImage = NewPixels(row, format);
    FReducer = std::make_unique<TVellRowReducer>(int(layout.Width), int(layout.Height), layout.Reduction);
  }

  void SetColorTable(const QList<QRgb> &colours) { FImage.setColorTable(colours); }
  int ColorCount() const { return FImage.colorCount(); }

  uchar *Row(quint32 y) {
    if (!FReducer)
      return FImage.scanLine(int(y));
    if (FFilled)
      FReducer->AddRow(FImage);
    FFilled = true;
    return FImage.scanLine(0);
  }

  // The pixels decoded: the whole image, or the reduced one.
  QImage Image() {
    if (!FReducer)
      return FImage;
    if (FFilled)
      FReducer->AddRow(FImage);
    FFilled = false;
    return FReducer->Result();
  }

private:
  QImage FImage;
  std::unique_ptr<TVellRowReducer> FReducer;
  bool FFilled = false; // the row in FImage awaits folding
};

QImage DecodeBilevelOrOneBitPalette(TIFF *tif, const TTiffLayout &layout) {
  TDecodedRows image(layout, QImage::Format_Mono);
  if (layout.Photometric == PHOTOMETRIC_PALETTE)
    image.SetColorTable(TiffColourMap(tif, 1));
  else if (layout.Photometric == PHOTOMETRIC_MINISWHITE)
    image.SetColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  else
    image.SetColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  if (image.ColorCount() != 2)
    return {};
  const size_t bytes = (layout.Width + 7) / 8;
  const bool ok = ForEachRow(
      tif, layout, [&](quint32 y, const uchar *row) { std::memcpy(image.Row(y), row, bytes); });
  return ok ? image.Image() : QImage();
}

QImage DecodeGrey(TIFF *tif, const TTiffLayout &layout) {
  const bool invert = layout.Photometric == PHOTOMETRIC_MINISWHITE;
  const int bits = layout.BitsPerSample;
  if (bits == 16) {
    TDecodedRows image(layout, QImage::Format_Grayscale16);
    const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
      auto *out = reinterpret_cast<quint16 *>(image.Row(y));
      std::memcpy(out, row, layout.Width * 2);
      if (invert)
        for (quint32 x = 0; x < layout.Width; ++x)
          out[x] = quint16(0xFFFF - out[x]);
    });
    return ok ? image.Image() : QImage();
  }
  TDecodedRows image(layout, QImage::Format_Grayscale8);
  const uint maximum = (1u << bits) - 1;
  const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
    uchar *out = image.Row(y);
    if (bits == 8 && !invert) {
      std::memcpy(out, row, layout.Width);
      return;
    }
    for (quint32 x = 0; x < layout.Width; ++x) {
      const uint level = PackedSample(row, x, bits) * 255 / maximum;
      out[x] = uchar(invert ? 255 - level : level);
    }
  });
  return ok ? image.Image() : QImage();
}

QImage DecodePalette(TIFF *tif, const TTiffLayout &layout) {
  const int bits = layout.BitsPerSample;
  const QList<QRgb> colours = TiffColourMap(tif, bits);
  if (colours.isEmpty())
    return {};
  TDecodedRows image(layout, QImage::Format_Indexed8);
  image.SetColorTable(colours);
  const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
    uchar *out = image.Row(y);
    for (quint32 x = 0; x < layout.Width; ++x)
      out[x] = uchar(PackedSample(row, x, bits));
  });
  return ok ? image.Image() : QImage();
}

// Contiguous RGB with 8 or 16 bits per sample, with or without alpha.
QImage DecodeRgb(TIFF *tif, const TTiffLayout &layout) {
  const bool alpha = layout.HasAlpha;
  const bool premultiplied = layout.Alpha == EXTRASAMPLE_ASSOCALPHA;
  const int samples = layout.SamplesPerPixel;
  const bool wide = layout.BitsPerSample == 16;
  QImage::Format read;
  if (wide)
    read = !alpha          ? QImage::Format_RGBX64
           : premultiplied ? QImage::Format_RGBA64_Premultiplied
                           : QImage::Format_RGBA64;
  else
    read = !alpha          ? QImage::Format_BGR888
           : premultiplied ? QImage::Format_RGBA8888_Premultiplied
                           : QImage::Format_RGBA8888;
  TDecodedRows image(layout, read);
  const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
    uchar *out = image.Row(y);
    if (wide) {
      const auto *in = reinterpret_cast<const quint16 *>(row);
      auto *o = reinterpret_cast<quint16 *>(out);
      for (quint32 x = 0; x < layout.Width; ++x, in += samples, o += 4) {
        o[0] = in[0], o[1] = in[1], o[2] = in[2];
        o[3] = alpha ? in[3] : 0xFFFF;
      }
    } else if (alpha) {
      for (quint32 x = 0; x < layout.Width; ++x, row += samples, out += 4)
        out[0] = row[0], out[1] = row[1], out[2] = row[2], out[3] = row[3];
    } else if (samples == 3) {
      TVellResample::SwapRedBlue(row, out, layout.Width);
    } else {
      for (quint32 x = 0; x < layout.Width; ++x, row += samples, out += 3)
        out[0] = row[2], out[1] = row[1], out[2] = row[0];
    }
  });
  if (!ok)
    return {};
  // A reduced image is ARGB32 with straight alpha already.
  if (!alpha || layout.Reduction > 1)
    return image.Image();
  return Converted(image.Image(), wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
}

// One 32-bit sample as 8 bits: unsigned integers by their top bits, signed
// ones likewise over their non-negative range (negative values are black),
// floats from 0.0-1.0, clamped.
uchar Level8(const uchar *row, size_t index, quint16 sampleFormat) {
  const uchar *at = row + index * 4;
  if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
    const float value = qFromUnaligned<float>(at);
    return value > 0 ? uchar(std::lround(std::min(value, 1.0f) * 255)) : 0; // NaN is black too
  }
  if (sampleFormat == SAMPLEFORMAT_INT) {
    const qint32 value = qFromUnaligned<qint32>(at);
    return value > 0 ? uchar(value >> 23) : 0;
  }
  return uchar(qFromUnaligned<quint32>(at) >> 24);
}

// Grey or RGB(A) with 32-bit integer or float samples, scaled to 8 bits.
QImage DecodeScaled(TIFF *tif, const TTiffLayout &layout) {
  const bool grey = IsGrey(layout);
  const bool invert = layout.Photometric == PHOTOMETRIC_MINISWHITE;
  const bool alpha = !grey && layout.HasAlpha;
  const bool premultiplied = layout.Alpha == EXTRASAMPLE_ASSOCALPHA;
  const size_t samples = layout.SamplesPerPixel;
  const quint16 format = layout.SampleFormat;
  TDecodedRows image(layout, grey            ? QImage::Format_Grayscale8
                                   : !alpha        ? QImage::Format_BGR888
                                   : premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                   : QImage::Format_ARGB32);
  const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
    uchar *out = image.Row(y);
    for (size_t x = 0, first = 0; x < layout.Width; ++x, first += samples) {
      if (grey) {
        const uchar level = Level8(row, first, format);
        out[x] = invert ? uchar(255 - level) : level;
      } else if (alpha) {
        reinterpret_cast<QRgb *>(out)[x] =
            qRgba(Level8(row, first, format), Level8(row, first + 1, format), Level8(row, first + 2, format),
                  Level8(row, first + 3, format));
      } else {
        for (size_t c = 0; c < 3; ++c)
          out[3 * x + 2 - c] = Level8(row, first + c, format);
      }
    }
  });
  if (!ok)
    return {};
  return premultiplied && alpha ? Converted(image.Image(), QImage::Format_ARGB32) : image.Image();
}

// Palettes of 16-bit indices: more colours than an indexed image holds, so
// the colours themselves.
QImage DecodeWidePalette(TIFF *tif, const TTiffLayout &layout) {
  const QList<QRgb> colours = TiffColourMap(tif, 16);
  if (colours.isEmpty())
    return {};
  TDecodedRows image(layout, QImage::Format_BGR888);
  const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
    uchar *out = image.Row(y);
    for (quint32 x = 0; x < layout.Width; ++x, out += 3) {
      const QRgb colour = colours[qFromUnaligned<quint16>(row + 2 * size_t(x))];
      out[0] = uchar(qBlue(colour)), out[1] = uchar(qGreen(colour)), out[2] = uchar(qRed(colour));
    }
  });
  return ok ? image.Image() : QImage();
}

// CMYK of 8 or 16 bits as sRGB, through the file's profile when it has one.
QImage DecodeCmyk(TIFF *tif, const TTiffLayout &layout) {
  const TCmykToBgr convert(IccProfileOf(tif), layout.BitsPerSample);
  TDecodedRows image(layout, QImage::Format_BGR888);
  const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
    convert.Convert(row, image.Row(y), layout.Width);
  });
  return ok ? image.Image() : QImage();
}

// CIE L*a*b* of 8 or 16 bits as sRGB, relative to the file's white point.
QImage DecodeLab(TIFF *tif, const TTiffLayout &layout) {
  float *white = nullptr;
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_WHITEPOINT, &white) || !white)
    return {};
  const TLabToBgr convert(layout.BitsPerSample, white[0], white[1]);
  if (!convert.IsValid())
    return {};
  TDecodedRows image(layout, QImage::Format_BGR888);
  const bool ok = ForEachRow(tif, layout, [&](quint32 y, const uchar *row) {
    convert.Convert(row, image.Row(y), layout.Width);
  });
  return ok ? image.Image() : QImage();
}

// libtiff's RGBA reader flips rows and columns for the orientations it knows
// (2-4) and treats the transposed ones (5-8) as their flipped partner; asking
// for that partner gives the raster as stored.
quint16 StoredOrder(quint16 orientation) {
  return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT ? quint16(orientation - 4)
         : orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_BOTLEFT
             ? orientation
             : quint16(ORIENTATION_TOPLEFT);
}

// Everything else libtiff can turn into RGBA: CMYK, YCbCr, JPEG, CIE Lab,
// planar files, grey with alpha, ...
QImage DecodeThroughRgba(TIFF *tif, const TTiffLayout &layout) {
  QImage raster = NewPixels(layout, QImage::Format_RGBA8888_Premultiplied);
  // The libtiff raster is packed ABGR words, that is R, G, B, A bytes here.
  if (raster.bytesPerLine() != qsizetype(layout.Width) * 4 ||
      !TIFFReadRGBAImageOriented(tif, layout.Width, layout.Height, reinterpret_cast<quint32 *>(raster.bits()),
                                 StoredOrder(layout.Orientation), 0))
    return {};
  return Converted(raster, layout.HasAlpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
}

// JPEG-compressed YCbCr as RGB rows, converted by the JPEG codec itself as
// libtiff's RGBA reader would have it do, without the RGBA raster.
QImage DecodeJpegAsRgb(TIFF *tif, const TTiffLayout &layout) {
  if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
    return {};
  TTiffLayout rgb = layout;
  rgb.Photometric = PHOTOMETRIC_RGB;
  return DecodeRgb(tif, rgb);
}

bool IsJpegYCbCr(TIFF *tif, const TTiffLayout &layout) {
  quint16 compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  return compression == COMPRESSION_JPEG && layout.Photometric == PHOTOMETRIC_YCBCR &&
         layout.BitsPerSample == 8 && layout.SamplesPerPixel == 3 && layout.Planar == PLANARCONFIG_CONTIG &&
         !TIFFIsTiled(tif);
}

// How a layout is decoded and the pixel format that gives; no decoder, with
// the reason, for layouts nothing here reads.
struct TDecodePath {
  QImage (*Decoder)(TIFF *, const TTiffLayout &) = nullptr;
  PixelFormat Format = PixelFormatDontCare;
  QString Refusal;
};

bool IsUnsignedInteger(const TTiffLayout &layout) {
  return layout.SampleFormat == SAMPLEFORMAT_UINT || layout.SampleFormat == SAMPLEFORMAT_VOID;
}

bool IsCmyk(TIFF *tif, const TTiffLayout &layout) {
  quint16 inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
  return layout.Photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && layout.SamplesPerPixel == 4;
}

// The decoders for unsigned integer samples.
TDecodePath IntegerPath(TIFF *tif, const TTiffLayout &layout) {
  const int bits = layout.BitsPerSample;
  const bool single = layout.SamplesPerPixel == 1;
  const bool palette = layout.Photometric == PHOTOMETRIC_PALETTE;
  if (bits == 1 && single && (IsGrey(layout) || palette))
    return {DecodeBilevelOrOneBitPalette, PixelFormat1bppIndexed, {}};
  if (IsGrey(layout) && (bits == 2 || bits == 4 || bits == 8))
    return {DecodeGrey, PixelFormat8bppIndexed, {}};
  if (IsGrey(layout) && bits == 16)
    return {DecodeGrey, PixelFormat16bppGrayScale, {}};
  if (palette && single && bits >= 2 && bits <= 8)
    return {DecodePalette, bits <= 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed, {}};
  if (palette && single && bits == 16)
    return {DecodeWidePalette, PixelFormat24bppRGB, {}};
  if (IsCmyk(tif, layout) && (bits == 8 || bits == 16))
    return {DecodeCmyk, PixelFormat24bppRGB, {}};
  if (layout.Photometric == PHOTOMETRIC_CIELAB && layout.SamplesPerPixel == 3 && (bits == 8 || bits == 16))
    return {DecodeLab, PixelFormat24bppRGB, {}};
  if (layout.Photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16) &&
      layout.SamplesPerPixel >= (layout.HasAlpha ? 4 : 3)) {
    if (bits == 16)
      return {DecodeRgb, layout.HasAlpha ? PixelFormat64bppARGB : PixelFormat48bppRGB, {}};
    return {DecodeRgb, layout.HasAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB, {}};
  }
  return {};
}

TDecodePath PathFor(TIFF *tif, const TTiffLayout &layout) {
  if (IsJpegYCbCr(tif, layout))
    return {DecodeJpegAsRgb, PixelFormat24bppRGB, {}};
  const int bits = layout.BitsPerSample;
  // Planar files are read as rows of whole-byte samples side by side.
  const bool rowsReadable =
      (layout.Planar == PLANARCONFIG_CONTIG || layout.SamplesPerPixel == 1 || bits % 8 == 0) &&
      layout.SamplesPerPixel <= 8;
  if (rowsReadable && IsUnsignedInteger(layout))
    if (TDecodePath path = IntegerPath(tif, layout); path.Decoder)
      return path;
  const bool rgb =
      layout.Photometric == PHOTOMETRIC_RGB && layout.SamplesPerPixel >= (layout.HasAlpha ? 4 : 3);
  if (rowsReadable && bits == 32 && (IsGrey(layout) || rgb))
    return {DecodeScaled,
            IsGrey(layout)    ? PixelFormat8bppIndexed
            : layout.HasAlpha ? PixelFormat32bppARGB
                              : PixelFormat24bppRGB,
            {}};
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message))
    return {nullptr, PixelFormatDontCare, QString::fromUtf8(message)};
  return {DecodeThroughRgba, layout.HasAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB, {}};
}

// The image turned upright: rows and columns in the order the orientation
// tag gives, the transposed orientations (5-8) turned by a quarter.
QImage Upright(const QImage &image, quint16 orientation) {
  switch (orientation) {
  case ORIENTATION_TOPRIGHT:
    return image.mirrored(true, false);
  case ORIENTATION_BOTRIGHT:
    return image.mirrored(true, true);
  case ORIENTATION_BOTLEFT:
    return image.mirrored(false, true);
  case ORIENTATION_LEFTTOP:
    return image.transformed(QTransform().rotate(90)).mirrored(true, false);
  case ORIENTATION_RIGHTTOP:
    return image.transformed(QTransform().rotate(90));
  case ORIENTATION_RIGHTBOT:
    return image.transformed(QTransform().rotate(90)).mirrored(false, true);
  case ORIENTATION_LEFTBOT:
    return image.transformed(QTransform().rotate(270));
  default:
    return image;
  }
}

bool IsTurned(quint16 orientation) {
  return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
}

// The resolution along the axes of the upright image.
void ReadUprightResolution(TIFF *tif, const TTiffLayout &layout, float &dpiX, float &dpiY) {
  if (IsTurned(layout.Orientation))
    ReadResolution(tif, dpiY, dpiX);
  else
    ReadResolution(tif, dpiX, dpiY);
}

// The layout of the selected page, refused when it has no pixels or too many.
GpStatus CheckedLayout(TIFF *tif, TTiffLayout &layout) {
  layout = ReadLayout(tif);
  if (layout.Width == 0 || layout.Height == 0)
    return RecordFailure(UnknownImageFormat, QStringLiteral("the TIFF image has no pixels"));
  if (ExceedsPixelLimit(layout.Width, layout.Height))
    return RecordFailure(ValueOverflow, PixelLimitText(layout.Width, layout.Height));
  return Ok;
}

// A failed pixel decode with libtiff's reason, told apart: memory libtiff
// could not (or may not) allocate, or damaged data.
GpStatus PixelFailure(const QString &reason) {
  const bool memory = reason.contains(QLatin1String("memory"), Qt::CaseInsensitive) ||
                      reason.contains(QLatin1String("allocat"), Qt::CaseInsensitive) ||
                      reason.contains(QLatin1String("No space"), Qt::CaseInsensitive);
  if (memory)
    return RecordFailure(OutOfMemory,
                         QStringLiteral("not enough memory to decode the TIFF image (%1)").arg(reason));
  return RecordFailure(UnknownImageFormat, QStringLiteral("damaged TIFF image data (%1)").arg(reason));
}

// Whether the directory carries descriptive tags, Exif, XMP or IPTC data.
bool HasDescriptiveMetadata(TIFF *tif) {
  static const ttag_t textTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                                    TIFFTAG_MODEL,        TIFFTAG_PAGENAME,         TIFFTAG_SOFTWARE,
                                    TIFFTAG_DATETIME,     TIFFTAG_ARTIST,           TIFFTAG_HOSTCOMPUTER,
                                    TIFFTAG_COPYRIGHT};
  const char *text = nullptr;
  for (ttag_t tag : textTags)
    if (TIFFGetField(tif, tag, &text) == 1)
      return true;
  quint32 count = 0;
  const void *data = nullptr;
  toff_t exif = 0;
  return TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) == 1 ||
         TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &data) == 1 ||
         TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif) == 1;
}

// How the page's one strip is coded, where its data can pass through: CCITT
// bilevel data without uncompressed mode, and new-style JPEG of grey, RGB or
// YCbCr pixels. Stores the coding's flags in stored.
TStoredCoding StoredCodingOf(TIFF *tif, const TTiffLayout &layout, TStoredImage &stored) {
  quint16 compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const bool bilevel = layout.SamplesPerPixel == 1 && layout.BitsPerSample == 1 &&
                       (layout.Photometric == PHOTOMETRIC_MINISWHITE || layout.Photometric == PHOTOMETRIC_MINISBLACK);
  stored.CodedBlackIsWhite = layout.Photometric == PHOTOMETRIC_MINISBLACK;
  quint32 options = 0;
  if (compression == COMPRESSION_CCITTFAX3 && bilevel) {
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
    if (options & GROUP3OPT_UNCOMPRESSED)
      return TStoredCoding::None;
    stored.ByteAlignedRows = options & GROUP3OPT_FILLBITS;
    return options & GROUP3OPT_2DENCODING ? TStoredCoding::Group3TwoD : TStoredCoding::Group3;
  }
  if (compression == COMPRESSION_CCITTFAX4 && bilevel) {
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
    return options & GROUP4OPT_UNCOMPRESSED ? TStoredCoding::None : TStoredCoding::Group4;
  }
  const bool jpegKind = (layout.SamplesPerPixel == 1 && layout.Photometric == PHOTOMETRIC_MINISBLACK) ||
                        (layout.SamplesPerPixel == 3 && (layout.Photometric == PHOTOMETRIC_RGB ||
                                                         layout.Photometric == PHOTOMETRIC_YCBCR));
  if (compression == COMPRESSION_JPEG && jpegKind && layout.BitsPerSample == 8 && !layout.HasAlpha) {
    stored.Components = layout.SamplesPerPixel;
    stored.JpegTransformed = layout.Photometric == PHOTOMETRIC_YCBCR;
    return TStoredCoding::Jpeg;
  }
  return TStoredCoding::None;
}

// A JPEG strip completed by the file's shared tables: the tables' stream
// without its end marker, then the strip's without its start marker. A strip
// that is a whole stream of its own stays as it is.
bool CompleteJpegStream(TIFF *tif, QByteArray &strip) {
  quint32 count = 0;
  const void *data = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &data) || !data || count < 4)
    return strip.startsWith("\xFF\xD8");
  const QByteArray tables(static_cast<const char *>(data), qsizetype(count));
  if (!tables.startsWith("\xFF\xD8") || !tables.endsWith("\xFF\xD9") || !strip.startsWith("\xFF\xD8"))
    return false;
  strip = tables.left(tables.size() - 2) + strip.mid(2);
  return true;
}

// The current page's data as stored: only a page of one strip can pass
// through (the strips of a CCITT page cannot be joined: each ends its own
// coding). The coding None otherwise.
GpStatus ReadStoredPage(TIFF *tif, const TTiffLayout &layout, TStoredImage &stored) {
  if (TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != 1 || layout.Planar != PLANARCONFIG_CONTIG)
    return Ok;
  const TStoredCoding coding = StoredCodingOf(tif, layout, stored);
  if (coding == TStoredCoding::None)
    return Ok;
  const tmsize_t size = TIFFRawStripSize(tif, 0);
  const TDeviceClient *client = static_cast<const TDeviceClient *>(TIFFClientdata(tif));
  if (size <= 0 || size > MaxLibtiffAllocation || size > client->Device->size() - client->Start)
    return RecordFailure(UnknownImageFormat, QStringLiteral("damaged TIFF image data (a strip of %1 bytes)").arg(size));
  QByteArray bytes(qsizetype(size), Qt::Uninitialized);
  if (TIFFReadRawStrip(tif, 0, bytes.data(), size) != size)
    return PixelFailure(QStringLiteral("the strip ends early"));
  quint16 fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  if (fillOrder == FILLORDER_LSB2MSB && coding != TStoredCoding::Jpeg)
    TIFFReverseBits(reinterpret_cast<uint8_t *>(bytes.data()), size);
  if (coding == TStoredCoding::Jpeg && !CompleteJpegStream(tif, bytes))
    return Ok;
  stored.Coding = coding;
  stored.Bytes = bytes;
  stored.Width = layout.Width;
  stored.Height = layout.Height;
  stored.Orientation = layout.Orientation;
  stored.IccProfile = IccProfileOf(tif);
  return Ok;
}

// The pages of a TIFF file on one libtiff handle. Moving to the next page
// reads one directory, so reading every header in order costs as many
// directory reads as there are pages.
class TTiffReader final : public TImageReader {
public:
  // Opens the device; the failure recorded otherwise.
  GpStatus Open(QIODevice &device) {
    if (!FFile.OpenForReading(device))
      return RecordFailure(UnknownImageFormat,
                           QStringLiteral("not a readable TIFF file (%1)")
                               .arg(FFile.Error(QStringLiteral("libtiff could not open it"))));
    FPageCount = TIFFNumberOfDirectories(FFile.Handle());
    return Ok;
  }

  quint32 PageCount() const override { return FPageCount; }

  GpStatus ReadHeader(quint32 page, ImageHeader &header) override {
    if (GpStatus status = Select(page); status != Ok)
      return status;
    TIFF *tif = FFile.Handle();
    const TTiffLayout layout = ReadLayout(tif);
    const bool turned = IsTurned(layout.Orientation);
    header.Width = turned ? layout.Height : layout.Width;
    header.Height = turned ? layout.Width : layout.Height;
    ReadUprightResolution(tif, layout, header.DpiX, header.DpiY);
    header.PixelFormat = PathFor(tif, layout).Format;
    header.Palette = layout.Photometric == PHOTOMETRIC_PALETTE;
    header.PageCount = FPageCount;
    header.Orientation = layout.Orientation;
    header.HasIccProfile = !IccProfileOf(tif).isEmpty();
    header.HasMetadata = HasDescriptiveMetadata(tif);
    return Ok;
  }

  GpStatus Decode(quint32 page, TRaster &raster) override { return DecodePage(page, 0, raster); }

  // Rows are reduced as they are decoded; only what libtiff's RGBA reader
  // decodes (old JPEG, LogLuv, uncompressed YCbCr, ...) is decoded whole first.
  GpStatus DecodeReduced(quint32 page, int side, TRaster &raster) override {
    return DecodePage(page, std::max(side, 1), raster);
  }

  GpStatus ReadStored(quint32 page, TStoredImage &stored) override {
    stored = {};
    if (GpStatus status = Select(page); status != Ok)
      return status;
    TTiffLayout layout;
    if (GpStatus status = CheckedLayout(FFile.Handle(), layout); status != Ok)
      return status;
    FFile.ClearError();
    const GpStatus status = ReadStoredPage(FFile.Handle(), layout, stored);
    if (status == Ok && FFile.HasError()) {
      stored = {};
      return PixelFailure(FFile.Error(QStringLiteral("libtiff could not read the strip")));
    }
    return status;
  }

private:
  // The page whole (side 0), or reduced for no less than side pixels on its longer side.
  GpStatus DecodePage(quint32 page, int side, TRaster &raster) {
    if (GpStatus status = Select(page); status != Ok)
      return status;
    FTouched = true; // decoders may set pseudo-tags (the JPEG colour mode)
    TIFF *tif = FFile.Handle();
    TTiffLayout layout;
    if (GpStatus status = CheckedLayout(tif, layout); status != Ok)
      return status;
    const TDecodePath path = PathFor(tif, layout);
    if (!path.Decoder)
      return RecordFailure(UnknownImageFormat,
                           QStringLiteral("cannot decode this kind of TIFF image (%1)").arg(path.Refusal));
    if (path.Decoder != DecodeThroughRgba)
      layout.Reduction = TVellRowReducer::FactorFor(QSize(int(layout.Width), int(layout.Height)), side);
    // Errors reading the directory are warnings in effect; from here on any
    // error means damaged pixel data, even where libtiff went on decoding.
    FFile.ClearError();
    const QImage decoded = path.Decoder(tif, layout);
    if (decoded.isNull() || FFile.HasError())
      return PixelFailure(FFile.Error(QStringLiteral("libtiff could not read the pixels")));
    raster.Pixels = Upright(decoded, layout.Orientation);
    raster.Format = layout.Reduction > 1 ? PixelFormatOf(raster.Pixels) : path.Format;
    ReadUprightResolution(tif, layout, raster.DpiX, raster.DpiY);
    raster.DpiX /= float(layout.Reduction);
    raster.DpiY /= float(layout.Reduction);
    // CMYK and Lab pixels are sRGB now; their profile no longer describes them.
    const bool converted =
        layout.Photometric == PHOTOMETRIC_SEPARATED || layout.Photometric == PHOTOMETRIC_CIELAB;
    raster.IccProfile = converted ? QByteArray() : IccProfileOf(tif);
    return Ok;
  }

  // Makes page the current directory: the next one is read on from the
  // current, any other found from the start; a directory a decode has
  // touched is read again.
  GpStatus Select(quint32 page) {
    if (page >= FPageCount)
      return RecordFailure(
          InvalidParameter,
          QStringLiteral("the TIFF file has %1 pages, no page %2").arg(FPageCount).arg(page + 1));
    TIFF *tif = FFile.Handle();
    const tdir_t current = TIFFCurrentDirectory(tif);
    if (page == current && !FTouched)
      return Ok;
    FFile.ClearError();
    const bool next = page == current + 1u && !FTouched;
    FTouched = true; // until the directory is read whole
    if (!(next ? TIFFReadDirectory(tif) : TIFFSetDirectory(tif, tdir_t(page))))
      return RecordFailure(UnknownImageFormat, QStringLiteral("cannot read page %1 (%2)")
                                                   .arg(page + 1)
                                                   .arg(FFile.Error(QStringLiteral("damaged directory"))));
    FTouched = false;
    return Ok;
  }

  TTiffFile FFile;
  quint32 FPageCount = 0;
  bool FTouched = false;
};

} // namespace

GpStatus OpenTiffReader(QIODevice &device, std::unique_ptr<TImageReader> &reader) {
  auto tiff = std::make_unique<TTiffReader>();
  if (GpStatus status = tiff->Open(device); status != Ok)
    return status;
  reader = std::move(tiff);
  return Ok;
}

bool ReadTiffDirectory(QIODevice &device, TTiffDirectory &directory, QString &error) {
  TTiffFile file;
  if (!file.OpenForReading(device)) {
    error = file.Error(QStringLiteral("libtiff could not open it"));
    return false;
  }
  TIFF *tif = file.Handle();
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &directory.Width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &directory.Height);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &directory.Photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &directory.Compression);
  directory.HasBitsPerSample = TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &directory.BitsPerSample) == 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &directory.ResolutionUnit);
  directory.HasXResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &directory.XResolution) == 1;
  directory.HasYResolution = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &directory.YResolution) == 1;
  directory.ScanlineSize = qint64(TIFFScanlineSize64(tif));
  return true;
}
