// The recording surface of a metafile: a drawing surface whose painter turns
// what is drawn (figures, text, bitmaps, another metafile's playback) into
// metafile records, EMF or WMF as the metafile's Enhanced flag says.
#pragma once

#include "PicFiles/VellHostGraphics.h"
#include "PicFiles/VellMetafileRecords.h"

#include <functional>
#include <memory>

class TMetafileRecorder;

class TMetafileCanvas : public TCanvas {
public:
  // What was drawn, when the canvas is destroyed.
  using TFinished = std::function<void(const TMetafileHeader &header, QList<TMetaRecord> records)>;

  // Records EMF (enhanced) or WMF records at size; no reference device is
  // used: a recording pixel is one pixel at 96 dots per inch.
  TMetafileCanvas(bool enhanced, QSize size, TFinished finished);
  // Hands what was drawn to finished.
  ~TMetafileCanvas() override;

private:
  QSize FSize;
  TFinished FFinished;
  std::unique_ptr<TMetafileRecorder> FRecorder;
  std::unique_ptr<QPainter> FPainter;
};
