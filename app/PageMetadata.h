// The metadata a page takes from its scan: the TIFF descriptive tags
// (Artist, Copyright, DateTime, ImageDescription, Make, Model, Software,
// DocumentName, PageName, HostComputer), the Exif, XMP and IPTC data, read
// and written with exiv2, and the colour profile the writer put in; every
// resolution and pixel size they hold is rewritten to the page's.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

// What a written file's first page is.
struct TPageFacts {
  QSize Pixels;
  float Dpi = 0;
  float DpiY = 0;
};

struct TCarriedMetadata {
  QStringList Parts; // of icc, tiff-tags, exif, xmp, iptc
  QString Error;     // why it could not be carried; empty when it was
};

// Puts the metadata of the scan at source into file, the bytes of a TIFF,
// PNG or JPEG file whose first page is page; with strip, removes the
// colour profile from file instead and carries nothing. Safe to call from
// several threads.
TCarriedMetadata CarryMetadata(const QString &source, QByteArray &file, const TPageFacts &page, bool strip);
