/*
 * Converts resolutions between dots per metre, per centimetre and per inch, both as float and as
 * whole 16-bit dots per inch. The whole-dpi helpers all funnel through WholeDpi, which rounds with
 * nearbyint. For example, 3780 dots per metre gives 96.012 dpi as float and 96 as whole dpi.
 */
#include "imaging/VellResolution.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr double kCentimetresPerInch = 2.54;
// 1 / 0.0254: dividing by it rounds exactly where a product with 0.0254
// would not.
constexpr double kInchesPerMetre = 39.370078740157480317;

} // namespace

float DpiFromDotsPerMetre(quint32 dotsPerMetre) {
  return dotsPerMetre ? float(dotsPerMetre * kMetresPerInch) : 0.0f;
}

quint32 DotsPerMetreFromDpi(float dpi) {
  return dpi > 0 ? quint32(std::lround(dpi / kMetresPerInch)) : 0;
}

float DpiFromDotsPerCentimetre(double dotsPerCentimetre) {
  return float(dotsPerCentimetre * kCentimetresPerInch);
}

quint16 WholeDpi(double dpi) {
  return std::isfinite(dpi) && dpi > 0 ? quint16(std::min(65535.0, std::nearbyint(dpi))) : 0;
}

quint16 WholeDpiFromDotsPerMetre(qint64 dotsPerMetre) {
  return WholeDpi(double(dotsPerMetre) / kInchesPerMetre);
}

quint16 WholeDpiFromDotsPerCentimetre(double dotsPerCentimetre) {
  return WholeDpi(dotsPerCentimetre * kCentimetresPerInch);
}

quint32 DotsPerMetreFromWholeDpi(quint16 dpi) {
  // For example, 300 dpi times 39.37007874 is 11811.02, which rounds to 11811; no value up to
  // 65535 overflows quint32.
  return quint32(std::nearbyint(dpi * kInchesPerMetre));
}
