// Text as outlines, in the font face fontconfig matches and with the glyphs
// FreeType draws: the metafile player's text needs no GUI application object
// (Qt's own fonts do, and a batch run has a core application only).
#pragma once

#include <QPainterPath>
#include <QString>

#include <memory>

class TGlyphOutlines {
public:
  // The face fontconfig matches to the family, weight (1 to 1000, 400
  // regular, 700 bold) and slant, at pixelSize pixels per em. Without any
  // font on the system the outlines are empty and the metrics 0.
  TGlyphOutlines(const QString &family, int weight, bool italic, double pixelSize);
  ~TGlyphOutlines();
  TGlyphOutlines(const TGlyphOutlines &) = delete;
  TGlyphOutlines &operator=(const TGlyphOutlines &) = delete;

  // Above and below the baseline, both positive.
  double Ascent() const;
  double Descent() const;
  double Height() const { return Ascent() + Descent(); }
  double Advance(char32_t code) const;
  // The glyph's outline, its origin on the baseline at (x, 0), y downwards.
  QPainterPath Glyph(char32_t code, double x) const;
  // The underline and strike-out bars under and through width from x.
  QPainterPath Underline(double x, double width) const;
  QPainterPath StrikeOut(double x, double width) const;

private:
  struct TFace;
  std::unique_ptr<TFace> F;
};
