/*
 * Turns output options into the window's words: each enum value indexes a fixed table of texts,
 * and PageOutputText joins the file format's word in capitals, the pixel kind and the compression
 * into one line.
 */
#include "ui/OutputTexts.h"

QString CompressionText(TPageCompression compression) {
  static const QStringList texts{QStringLiteral("自动"),    QStringLiteral("LZW"),
                                 QStringLiteral("Deflate"), QStringLiteral("CCITT G4（黑白）"),
                                 QStringLiteral("JPEG"),    QStringLiteral("不压缩")};
  // QStringList::value returns an empty string for an index outside the six texts, so an unlisted
  // value shows as nothing.
  return texts.value(int(compression));
}

QString PixelKindText(TPixelKind kind) {
  static const QStringList texts{QStringLiteral("黑白"),      QStringLiteral("调色板"),
                                 QStringLiteral("8 位灰度"),  QStringLiteral("16 位灰度"),
                                 QStringLiteral("24 位 RGB"), QStringLiteral("48 位 RGB")};
  return texts.value(int(kind));
}

QString PageOutputText(TOutputFormat format, TPixelKind kind, TPageCompression compression) {
  // The None text is used bare; every other compression's text gets the compression suffix.
  const QString stored = compression == TPageCompression::None
                             ? CompressionText(compression)
                             : CompressionText(compression) + QStringLiteral(" 压缩");
  return QStringLiteral("%1，%2，%3")
      .arg(OutputFormatRow(format).Word.toUpper(), PixelKindText(kind), stored);
}
