/*
 * Implements the GUI test helpers. A global gtest environment switches to the program's language
 * before any test runs. TModalWatcher polls every 10 ms for the active modal window and answers
 * it. TWindowTest starts the imaging library once per suite and gives each test a fresh AppInfo
 * and its own history folder, and the waits spin the event loop with a 30-second cap.
 */
#include "tests/ui/UiTestSupport.h"

#include "app/AppInfo.h"
#include "imaging/VellGDIPOBJ.h"
#include "ui/VellDialogSelectFolder.h"

#include "tests/support/TestImages.h"
#include "ui/ProgramLanguage.h"
#include "ui/FileListModel.h"
#include "ui/MainFrm.h"
#include "ui/RunSummaryFrm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The suite runs in the program's language, as the program does.
class TProgramLanguage : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_TRUE(UseProgramLanguage()) << "Qt's translations are missing"; }
};

// This registration happens during static initialization, so gtest runs the environment's SetUp
// before the first test; gtest takes ownership of the object.
const ::testing::Environment *const ProgramLanguage =
    ::testing::AddGlobalTestEnvironment(new TProgramLanguage);

} // namespace

TModalWatcher::TModalWatcher(Action onWindow) : OnWindow(std::move(onWindow)) {
  FTimer.setInterval(10);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
  FTimer.start();
}

void TModalWatcher::Poll() {
  QWidget *window = QApplication::activeModalWidget();
  // FHandled makes each window get answered only once, even though later polls keep seeing it
  // until it closes; because it is a QPointer, it clears when the window is destroyed.
  if (!window || window == FHandled || !window->isVisible())
    return;
  FHandled = window;
  if (auto *box = qobject_cast<QMessageBox *>(window)) {
    Messages.append(box->text());
    if (OnMessage)
      OnMessage(box);
    else
      box->done(QMessageBox::Ok);
  } else if (auto *summary = qobject_cast<TRunSummaryForm *>(window)) {
    Messages.append(summary->lblSummary->text());
    // Adding an empty entry when there is no failure list keeps Failures index-aligned with the
    // summaries in Messages.
    Failures.append(summary->memFailures ? summary->memFailures->toPlainText() : QString());
    summary->btnOk->click();
  } else if (OnWindow) {
    OnWindow(window);
  }
}

TOpenedFiles::TOpenedFiles() {
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open");
}

TOpenedFiles::~TOpenedFiles() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TWindowTest::SetUpTestSuite() {
  VellGdiplusStartup();
}

void TWindowTest::TearDownTestSuite() {
  VellGdiplusShutdown();
}

void TWindowTest::SetUp() {
  SetHistoryFolder(Settings.Path());
  AppInfo = new TAppInfo;
}

// TearDown undoes SetUp in reverse, so no test sees another test's AppInfo.
void TWindowTest::TearDown() {
  delete AppInfo;
  AppInfo = nullptr;
  SetHistoryFolder(QString());
}

void ProcessEventsFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

::testing::AssertionResult HeadersRead(const TFileListModel &list) {
  if (QTest::qWaitFor([&list] { return list.HeadersRead(); }, 30000))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the list's headers were not read";
}

::testing::AssertionResult Listed(const TMainForm &form) {
  // Each wait has its own 30 s cap: the listing first, then the headers.
  if (!QTest::qWaitFor([&form] { return !form.IsListing(); }, 30000))
    return ::testing::AssertionFailure() << "the source folder was not listed";
  return HeadersRead(form.FileList());
}

void WriteGreyTiff(const QString &fileName, int width, int height, float dpi) {
  TTiffSpec spec;
  spec.Width = width;
  spec.Height = height;
  spec.XResolution = spec.YResolution = dpi;
  WriteTiff(fileName, spec);
}
