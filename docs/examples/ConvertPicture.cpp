// Reads a picture of any format the library knows and writes it as a PNG with its alpha:
//   convert-picture IN OUT.png
#include "PicFiles/PicFilesStartup.h"
#include "PicFiles/PicFormatFinder.h"
#include "PicFiles/PngFormat.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv); // no GUI application and no display needed
  PicFilesStartup();                        // the imaging service and the format registry
  const QStringList files = application.arguments().mid(1);
  try {
    const std::unique_ptr<TBasePicFormat> picture = LoadPicture(files.value(0)); // format by content, else by name
    TBitmap pixels;
    pixels.SetImage(picture->ArgbPixels()); // 32-bit ARGB with the picture's real alpha
    TPngAttr withAlpha;
    withAlpha.NeedSaveAlpha = true;
    TPngFormat png;
    png.AssignFromBitmap(pixels, &withAlpha);
    png.SaveToFile(files.value(1)); // replaced atomically, never left half-written
    QTextStream(stdout) << picture->ClassType().ClassName() << '\n';
  } catch (const EVellError &error) {
    QTextStream(stderr) << error.Message() << '\n';
    return 1;
  }
  return 0;
}
