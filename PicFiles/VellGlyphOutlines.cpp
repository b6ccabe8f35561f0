/*
 * Turns characters into QPainterPath outlines measured in pixels. MatchedFile asks fontconfig for
 * a scalable face file, the constructor opens it with FreeType at pixelSize, and Glyph walks the
 * glyph's outline through OutlineFunctions into a TOutlineSink, flipping y so it grows downwards.
 * Any failure while opening leaves a TFace without a face, so the metrics read 0 and the outlines
 * come back empty.
 */
#include "PicFiles/VellGlyphOutlines.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

namespace {

// FreeType's 26.6 fixed-point values count 64 steps per pixel.
constexpr double Fixed26_6 = 64.0;

// The font file fontconfig matches to the request, with the face's index in it.
QByteArray MatchedFile(const QString &family, int weight, bool italic, int &index) {
  FcPattern *pattern = FcPatternCreate();
  if (!family.isEmpty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
  // The weight is given on the OpenType scale and converted to fontconfig's own.
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  QByteArray file;
  FcChar8 *path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = QByteArray(reinterpret_cast<const char *>(path));
    // A match without an index is the first face in its file; when nothing matches, index keeps
    // the caller's value.
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
      index = 0;
  }
  if (match)
    FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

QPointF PointOf(const FT_Vector *v, double x) {
  // y is negated because the outline has y upwards and the path y downwards: v = (128, 640) with x
  // = 10 becomes (12, -10).
  return QPointF(x + v->x / Fixed26_6, -v->y / Fixed26_6);
}

struct TOutlineSink {
  QPainterPath Path;
  double X = 0;
};

TOutlineSink &SinkOf(void *user) {
  return *static_cast<TOutlineSink *>(user);
}

// Shift and delta are 0, so FreeType hands over the 26.6 coordinates unchanged and PointOf does
// the scaling; each callback returns 0 so the decomposition goes on.
const FT_Outline_Funcs OutlineFunctions{
    [](const FT_Vector *to, void *user) {
      TOutlineSink &sink = SinkOf(user);
      // Each new contour first closes the one before it.
      sink.Path.closeSubpath();
      sink.Path.moveTo(PointOf(to, sink.X));
      return 0;
    },
    [](const FT_Vector *to, void *user) {
      TOutlineSink &sink = SinkOf(user);
      sink.Path.lineTo(PointOf(to, sink.X));
      return 0;
    },
    [](const FT_Vector *control, const FT_Vector *to, void *user) {
      TOutlineSink &sink = SinkOf(user);
      sink.Path.quadTo(PointOf(control, sink.X), PointOf(to, sink.X));
      return 0;
    },
    [](const FT_Vector *control1, const FT_Vector *control2, const FT_Vector *to, void *user) {
      TOutlineSink &sink = SinkOf(user);
      sink.Path.cubicTo(PointOf(control1, sink.X), PointOf(control2, sink.X), PointOf(to, sink.X));
      return 0;
    },
    0, 0};

} // namespace

struct TGlyphOutlines::TFace {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  double Scale = 0; // pixels per font unit

  // The face is released before the library that created it.
  ~TFace() {
    if (Face)
      FT_Done_Face(Face);
    if (Library)
      FT_Done_FreeType(Library);
  }
  bool Load(char32_t code) const {
    // Unhinted and without embedded bitmaps, so the slot holds a scalable outline at the size set
    // in the constructor.
    return Face && FT_Load_Char(Face, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
  }
  QPainterPath Bar(double x, double width, double middle, double thickness) const {
    QPainterPath bar;
    // The bar is centred on middle but never less than 1 pixel thick.
    bar.addRect(QRectF(x, middle - thickness / 2, width, std::max(thickness, 1.0)));
    return bar;
  }
};

TGlyphOutlines::TGlyphOutlines(const QString &family, int weight, bool italic, double pixelSize)
    : F(std::make_unique<TFace>()) {
  int index = 0;
  const QByteArray file = MatchedFile(family, weight, italic, index);
  // Every failed step, a face without outlines included, ends here. At 72 dots per inch a point is
  // a pixel, so a char size of pixelSize × 64 asks for pixelSize pixels per em.
  if (file.isEmpty() || FT_Init_FreeType(&F->Library) != 0 ||
      FT_New_Face(F->Library, file.constData(), index, &F->Face) != 0 || !FT_IS_SCALABLE(F->Face) ||
      FT_Set_Char_Size(F->Face, 0, FT_F26Dot6(pixelSize * Fixed26_6), 72, 72) != 0) {
    // Replacing F destroys the half-opened TFace, which releases whatever library or face it
    // already held.
    F = std::make_unique<TFace>();
    return;
  }
  // For example 16 pixels on a face of 2048 units per em gives 0.0078125 pixels per unit.
  F->Scale = pixelSize / F->Face->units_per_EM;
}

TGlyphOutlines::~TGlyphOutlines() = default;

double TGlyphOutlines::Ascent() const {
  return F->Face ? F->Face->ascender * F->Scale : 0;
}

double TGlyphOutlines::Descent() const {
  // FreeType's descender is negative below the baseline, so negating it gives a positive depth.
  return F->Face ? -F->Face->descender * F->Scale : 0;
}

double TGlyphOutlines::Advance(char32_t code) const {
  // After a load the advance is in 26.6 pixels at the set size; a code that does not load advances
  // 0.
  return F->Load(code) ? F->Face->glyph->advance.x / Fixed26_6 : 0;
}

QPainterPath TGlyphOutlines::Glyph(char32_t code, double x) const {
  TOutlineSink sink;
  sink.X = x;
  // Only outline glyphs are decomposed; any other glyph leaves the path empty.
  if (F->Load(code) && F->Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Decompose(&F->Face->glyph->outline, &OutlineFunctions, &sink);
  // Closes the last contour, which no later move_to closes.
  sink.Path.closeSubpath();
  return sink.Path;
}

QPainterPath TGlyphOutlines::Underline(double x, double width) const {
  if (!F->Face)
    return {};
  // The font's position has y upwards, so negating it places the bar's centre in the path's
  // downward y.
  return F->Bar(x, width, -F->Face->underline_position * F->Scale, F->Face->underline_thickness * F->Scale);
}

QPainterPath TGlyphOutlines::StrikeOut(double x, double width) const {
  if (!F->Face)
    return {};
  // The OS/2 table exists only in SFNT fonts; otherwise the pointer is null.
  const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(F->Face, FT_SFNT_OS2));
  if (os2 && os2->yStrikeoutSize > 0)
    return F->Bar(x, width, -os2->yStrikeoutPosition * F->Scale, os2->yStrikeoutSize * F->Scale);
  // Without a usable strike-out size the bar sits a third of the ascent above the baseline, as
  // thick as the underline.
  return F->Bar(x, width, -Ascent() / 3, F->Face->underline_thickness * F->Scale);
}
