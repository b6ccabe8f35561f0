// Resolutions: dots per inch from dots per metre or per centimetre and back,
// for every codec and picture that stores one. The imaging service keeps dots
// per inch as float; the picture library keeps whole dots per inch.
#pragma once

#include <QtGlobal>

// The service's dots per inch from dots per metre (0 stays 0) and back
// (rounded to the nearest whole dot per metre; 0 for no resolution).
float DpiFromDotsPerMetre(quint32 dotsPerMetre);
quint32 DotsPerMetreFromDpi(float dpi);
// The service's dots per inch from dots per centimetre.
float DpiFromDotsPerCentimetre(double dotsPerCentimetre);

// Whole dots per inch as the picture library keeps them: rounded half to
// even, at most 65535; 0 for no resolution, a negative one or one that is no
// number.
quint16 WholeDpi(double dpi);
quint16 WholeDpiFromDotsPerMetre(qint64 dotsPerMetre);
quint16 WholeDpiFromDotsPerCentimetre(double dotsPerCentimetre);
// Whole dots per metre from whole dots per inch (never a tie, so plainly
// rounded).
quint32 DotsPerMetreFromWholeDpi(quint16 dpi);
