// What the metafile suites share: the committed metafiles and renderings,
// and the comparison of a rendering with a reference.
#pragma once

#include "PicFiles/VellMetafile.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

QString MetafileFixture(const QString &name);
QByteArray MetafileFixtureBytes(const QString &name);
// The metafile those bytes hold (EPicCodecError when they hold none).
TMetafile LoadedMetafile(const QByteArray &bytes);
// The metafile played back at its size over white.
QImage RenderedMetafile(const TMetafile &metafile);
// A reference rendering with transparency shown over white, as ours are.
QImage OverWhite(const QImage &image);
// The largest difference of the three colour channels.
int ColourDistance(QRgb a, QRgb b);
// The share of pixels of two renderings of one size that differ by more
// than anti-aliasing explains; ours is kept in the temporary folder under
// name for a look when the share reaches limit.
double MismatchShare(const QImage &ours, const QImage &reference, const QString &name, double limit);

// Checks a metafile's header against its records, read here without the
// library: sizes and record counts, the largest record, the placeable
// header's checksum, and the object table the records need (EMF: the highest
// object index + 1; WMF: the most entries in use at once, each new object
// taking the lowest free one). objects, when given, gets the table's size.
void ExpectHeaderMatchesRecords(const QByteArray &file, int *objects = nullptr);

// libwmf's rendering (wmf2gd) of a placeable WMF at size, over white; a null
// image when it fails.
QImage LibwmfRendering(const QByteArray &wmf, QSize size);

// shapes.svg's fills and strokes (the red rectangle's black frame, the
// triangle's purple edges, the teal curve) found where the drawing puts them
// in a rendering of its 200 x 150 pixels (or more), up to tolerance.
void ExpectShapesDrawing(const QImage &rendering, int tolerance);
