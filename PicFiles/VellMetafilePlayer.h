// Metafile playback: each record of an enhanced or placeable Windows
// metafile becomes a call on the playback device context. Records are read
// only within their own bytes; a record that is damaged or unknown is skipped.
#pragma once

#include "PicFiles/VellMetafileRecords.h"

#include <QPainter>
#include <QRectF>

// Plays the records of a metafile onto painter so that its frame (EMF) or
// bounding box (WMF) fills dest, in the painter's coordinates.
void PlayMetafile(TMetafileForm form, const TMetafileHeader &header, const QList<TMetaRecord> &records,
                  QPainter &painter, const QRectF &dest);
