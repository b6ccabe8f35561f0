/*
 * Copies a scan's metadata into the bytes of a page already encoded, using exiv2 on the page held
 * in memory. When stripping, only the page's ICC profile is removed, both its Exif tag and the
 * profile itself. Otherwise the scan's descriptive TIFF tags, its picture Exif groups, its XMP and
 * its IPTC are carried over, with pixel size and resolution rewritten to the page's, and the parts
 * found are named. CarryMetadata starts exiv2 once per process, then runs Carry. An exception
 * becomes the result's message, and file is replaced only after the rewritten bytes were read back
 * in full.
 */
#include "app/PageMetadata.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

// The descriptive tags of a TIFF's first directory that go with the page.
const char *const DescriptiveTags[] = {"Artist",   "Copyright", "DateTime",     "ImageDescription", "Make",
                                       "Model",    "Software",  "DocumentName", "PageName",         "HostComputer"};
// The Exif groups that describe the picture rather than the file's layout
// (the first directory's tags other than the descriptive ones describe the
// scan's strips, thumbnails its old pixels).
const char *const PictureGroups[] = {"Photo", "GPSInfo", "Iop"};

// A linear scan comparing the exiv2 name with each listed C string; false when none matches.
template <std::size_t N> bool Among(const char *const (&names)[N], const std::string &name) {
  for (const char *candidate : names)
    if (name == candidate)
      return true;
  return false;
}

// exiv2 calls this around every use of its XMP toolkit, handing back the mutex given at
// initialisation as an untyped pointer.
void LockXmpToolkit(void *mutex, bool lock) {
  lock ? static_cast<std::mutex *>(mutex)->lock() : static_cast<std::mutex *>(mutex)->unlock();
}

// exiv2's XMP toolkit, once per process, with a lock for the workers;
// exiv2's own messages silenced (failures come back as exceptions).
void StartExiv2() {
  static std::once_flag once;
  static std::mutex xmpLock;
  // call_once makes workers that start together wait until the muting and the XMP initialisation
  // have run exactly once.
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpLock);
  });
}

// A resolution within 1e-4 of a whole number is stored as n/1, otherwise in thousandths: 300 gives
// 300/1, and 299.5 gives 299500/1000.
Exiv2::URational Resolution(float dpi) {
  const double rounded = std::round(double(dpi));
  if (std::abs(double(dpi) - rounded) < 1e-4)
    return {uint32_t(rounded), 1};
  return {uint32_t(std::lround(double(dpi) * 1000)), 1000};
}

// XMP takes the rational as text, for example "300/1".
QString RationalText(const Exiv2::URational &value) {
  return QStringLiteral("%1/%2").arg(value.first).arg(value.second);
}

// The scan's Exif data that describes the picture, with its pixel size and
// resolution replaced by the page's; whether tags of each kind were found.
Exiv2::ExifData PictureExif(const Exiv2::ExifData &scan, const Exiv2::ExifData &file, const TPageFacts &page,
                            bool &tiffTags, bool &exif) {
  // Starting from the page's own Exif keeps the layout tags of the encoded page; the scan's tags
  // overwrite by key.
  Exiv2::ExifData carried = file;
  for (const Exiv2::Exifdatum &datum : scan) {
    const bool descriptive = datum.groupName() == "Image" && Among(DescriptiveTags, datum.tagName());
    const bool picture = Among(PictureGroups, datum.groupName());
    if (!descriptive && !picture)
      continue;
    carried[datum.key()] = datum.value();
    (descriptive ? tiffTags : exif) = true;
  }
  // Pixel dimensions are only written when picture Exif was carried, and resolution whenever
  // anything was. ResolutionUnit 2 is inches in TIFF.
  if (exif) {
    carried["Exif.Photo.PixelXDimension"] = uint32_t(page.Pixels.width());
    carried["Exif.Photo.PixelYDimension"] = uint32_t(page.Pixels.height());
  }
  if (tiffTags || exif) {
    carried["Exif.Image.XResolution"] = Resolution(page.Dpi);
    carried["Exif.Image.YResolution"] = Resolution(page.DpiY);
    carried["Exif.Image.ResolutionUnit"] = uint16_t(2);
  }
  return carried;
}

// The scan's XMP with every resolution and pixel size it states set to the page's.
Exiv2::XmpData PageXmp(Exiv2::XmpData xmp, const TPageFacts &page) {
  const std::pair<const char *, QString> facts[] = {
      {"Xmp.tiff.XResolution", RationalText(Resolution(page.Dpi))},
      {"Xmp.tiff.YResolution", RationalText(Resolution(page.DpiY))},
      {"Xmp.tiff.ResolutionUnit", QStringLiteral("2")},
      {"Xmp.tiff.ImageWidth", QString::number(page.Pixels.width())},
      {"Xmp.tiff.ImageLength", QString::number(page.Pixels.height())},
      {"Xmp.exif.PixelXDimension", QString::number(page.Pixels.width())},
      {"Xmp.exif.PixelYDimension", QString::number(page.Pixels.height())},
  };
  // Only keys the scan's XMP already holds are replaced; none is added.
  for (const auto &[key, value] : facts)
    if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
      xmp[key] = value.toStdString();
  return xmp;
}

QByteArray FileBytes(Exiv2::BasicIo &io) {
  // The page's I/O is reopened after writeMetadata to read back what was written; a short read
  // throws rather than return part of the page.
  if (io.open() != 0)
    throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, io.path(), "cannot reopen the written page");
  QByteArray bytes(qsizetype(io.size()), Qt::Uninitialized);
  const long read = io.read(reinterpret_cast<Exiv2::byte *>(bytes.data()), long(bytes.size()));
  io.close();
  if (read != long(bytes.size()))
    throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
  return bytes;
}

TCarriedMetadata Carry(const QString &source, QByteArray &file, const TPageFacts &page, bool strip) {
  TCarriedMetadata carried;
  const std::unique_ptr<Exiv2::Image> written =
      Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(file.constData()), long(file.size()));
  written->readMetadata();
  // Stripping leaves the page's other Exif, XMP and IPTC as the encoder wrote them, and reports no
  // parts.
  if (strip) {
    Exiv2::ExifData exif = written->exifData();
    if (const auto profile = exif.findKey(Exiv2::ExifKey("Exif.Image.InterColorProfile")); profile != exif.end())
      exif.erase(profile);
    written->setExifData(exif);
    written->clearIccProfile();
  } else {
    // The scan is read again from disk by its encoded path; an unreadable or unknown file throws
    // from exiv2.
    const std::unique_ptr<Exiv2::Image> scan = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
    scan->readMetadata();
    bool tiffTags = false, exif = false;
    written->setExifData(PictureExif(scan->exifData(), written->exifData(), page, tiffTags, exif));
    written->setXmpData(PageXmp(scan->xmpData(), page));
    written->setIptcData(scan->iptcData());
    // The ICC entry reflects the written page's profile, which this code does not change. The
    // other entries reflect what was found in the scan.
    const std::pair<bool, const char *> parts[] = {{written->iccProfileDefined(), "icc"},
                                                   {tiffTags, "tiff-tags"},
                                                   {exif, "exif"},
                                                   {!scan->xmpData().empty(), "xmp"},
                                                   {!scan->iptcData().empty(), "iptc"}};
    for (const auto &[present, name] : parts)
      if (present)
        carried.Parts.append(QString::fromLatin1(name));
  }
  written->writeMetadata();
  // file is assigned only when the read-back succeeded, so a failure leaves the caller's bytes as
  // they were.
  file = FileBytes(written->io());
  return carried;
}

} // namespace

TCarriedMetadata CarryMetadata(const QString &source, QByteArray &file, const TPageFacts &page, bool strip) {
  StartExiv2();
  try {
    return Carry(source, file, page, strip);
  } catch (const std::exception &error) {
    // The result then has no parts, and the exception's text as its second member.
    return {{}, QString::fromLocal8Bit(error.what())};
  }
}
