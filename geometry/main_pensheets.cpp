// pt-pen-sheets FOLDER: draws the contact sheets line-caps.png and
// dash-styles.png into FOLDER: every registered cap class and dash style,
// in registry order, drawn by the imaging service and labelled with its
// class name.
#include "geometry/VellCustomPens.h"

#include "Common/ProgramCommandLine.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <functional>

namespace {

constexpr ARGB cInk = 0xFF1F2A44;
constexpr ARGB cWhite = 0xFFFFFFFF;

// Cells fill the sheet column by column, Rows cells down each column; LabelWidth is the strip at
// the left of each cell that holds the label, and the line starts just after it.
struct TSheetLayout {
  int Columns, Rows, CellWidth, CellHeight, LabelWidth;
};

// Draws one labelled cell per item; draw gets the surface and the line's
// start and end in the cell.
bool DrawSheet(const QString &fileName, const TSheetLayout &layout, const QStringList &labels,
               const std::function<void(TVellGraphics &, int, PointF, PointF)> &draw) {
  TVellBitmap sheet(layout.Columns * layout.CellWidth, layout.Rows * layout.CellHeight, PixelFormat24bppRGB);
  TVellGraphics graphics(&sheet);
  graphics.Clear(cWhite);
  graphics.SetSmoothingMode(SmoothingModeAntiAlias);
  for (int i = 0; i < labels.size(); ++i) {
    // For example, with 18 rows item 20 lands in column 1, row 2, so x = 350 and y = 112 on the
    // cap sheet.
    const int x = (i / layout.Rows) * layout.CellWidth, y = (i % layout.Rows) * layout.CellHeight;
    const float middle = float(y) + layout.CellHeight / 2.0f;
    draw(graphics, i, {float(x + layout.LabelWidth), middle}, {float(x + layout.CellWidth - 30), middle});
    // The label is painted after the line through the painter that GetHDC hands out. A null
    // painter ends the sheet with false and nothing is saved, and each painter is released before
    // the next cell's line is drawn.
    QPainter *painter = graphics.GetHDC();
    if (!painter)
      return false;
    QFont font = painter->font();
    font.setPixelSize(13);
    painter->setFont(font);
    painter->setPen(QColor::fromRgba(cInk));
    painter->drawText(QRect(x + 10, y, layout.LabelWidth - 14, layout.CellHeight),
                      Qt::AlignVCenter | Qt::AlignLeft, labels[i]);
    graphics.ReleaseHDC(painter);
  }
  CLSID png;
  // The short-circuit means nothing is saved when drawing failed or no PNG encoder is found.
  return graphics.GetLastStatus() == Ok && GetEncoderClsid(QStringLiteral("image/png"), png) >= 0 &&
         sheet.Save(fileName, png) == Ok;
}

QStringList NamesOf(const QVector<const TMetaClass *> &classes) {
  QStringList names;
  for (const TMetaClass *metaClass : classes)
    names << metaClass->ClassName();
  return names;
}

bool DrawCapSheet(const QString &fileName) {
  const TLineCapClassMgr &caps = LineCapClasses();
  // The cap sheet is 3 x 350 = 1050 pixels wide and 18 x 56 = 1008 high, room for 54 cells.
  const TSheetLayout layout{3, 18, 350, 56, 170};
  return DrawSheet(fileName, layout, NamesOf(caps.Classes()),
                   [&](TVellGraphics &graphics, int index, PointF from, PointF to) {
                     // The pen is given the cap's address, so the cap is kept in scope until
                     // DrawLine has drawn with it.
                     const TBaseLineCap cap(caps.Items(index), 4);
                     TVellPen pen(cInk, 3);
                     pen.SetCustomEndCap(&cap);
                     graphics.DrawLine(&pen, from, to);
                   });
}

bool DrawDashSheet(const QString &fileName) {
  const TLineDashStyleClassMgr &dashes = LineDashStyleClasses();
  // A single column with one 30-pixel row per registered dash style, so the sheet's height follows
  // the registry's count.
  const TSheetLayout layout{1, dashes.Count(), 640, 30, 230};
  return DrawSheet(fileName, layout, NamesOf(dashes.Classes()),
                   [&](TVellGraphics &graphics, int index, PointF from, PointF to) {
                     TSingleDynArray pattern;
                     // The pattern comes from the style at the same index as its label, so labels
                     // and lines stay paired in registry order.
                     dashes.Items(index).GetDashPattern(pattern);
                     TVellPen pen(cInk, 2);
                     pen.SetDashPattern(pattern);
                     graphics.DrawLine(&pen, from, to);
                   });
}

} // namespace

int main(int argc, char **argv) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Draws every line-cap class and dash style into FOLDER/line-caps.png and FOLDER/dash-styles.png."));
  parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("an existing folder"));
  // A non-negative status ends the program with that status; only a negative one goes on to draw.
  if (const int status = AnswerCommandLine(parser, {}, ProgramArguments(argc, argv), 1); status >= 0)
    return status;
  // The application is created only after parsing; text drawn through QPainter needs a
  // QGuiApplication.
  QGuiApplication application(argc, argv);
  const QDir folder(parser.positionalArguments().first());
  VellGdiplusStartup();
  // Both registries are filled before drawing because the sheets take their class lists from them;
  // they are freed and the service shut down before the result is reported, drawn or not.
  RegisterLineCapClasses();
  RegisterLineDashStyleClasses();
  // Because of the &&, the dash sheet is not attempted when the cap sheet fails.
  const bool drawn = DrawCapSheet(folder.filePath(QStringLiteral("line-caps.png"))) &&
                     DrawDashSheet(folder.filePath(QStringLiteral("dash-styles.png")));
  FreeLineCapAndDashStyleClasses();
  VellGdiplusShutdown();
  if (!drawn)
    std::fprintf(stderr, "pt-pen-sheets: the sheets could not be drawn into %s\n", qPrintable(folder.path()));
  return drawn ? 0 : 1;
}
