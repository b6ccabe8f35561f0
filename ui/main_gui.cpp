// The desktop program: starts the modules in their order, shows the main
// window until it is closed, and stops them in reverse.
#include "ui/MainFrm.h"
#include "ui/ProgramLanguage.h"
#include "ui/SettingsMessages.h"

#include "app/AppInfo.h"

#include "Common/ProgramCommandLine.h"
#include "Common/VellLangMan.h"

#include <QApplication>

int main(int argc, char **argv) {
  // Answered before the window system is opened or the settings are read.
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "The desktop program: puts the scans below a source folder on pages of an ISO paper size. Its settings "
      "are "
      "kept in AppInfo.dat. Qt's own options (-platform NAME, -style NAME, ...) are taken as well."));
  if (const int status = AnswerCommandLine(parser, {}, ProgramArguments(argc, argv), QtTakesTheRest);
      status >= 0)
    return status;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("PageTailor"));
  UseProgramLanguage();
  GlobalLangMan = std::make_unique<TVellLangMan>();
  AppStartup();
  ReportSettingsSaveFailuresInMessageBoxes();
  ReportSettingsLoadProblem();
  int status = 0;
  {
    TMainForm form;
    form.show();
    status = QApplication::exec();
  }
  AppShutdown();
  GlobalLangMan.reset();
  return status;
}
