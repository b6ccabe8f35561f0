// Helpers of the GUI tests: answering modal windows without blocking.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QMessageBox;

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

// While it lives, answers every modal window that opens: a message box or a
// run's summary is recorded and closed (a message box by OnMessage when set,
// which must close it), any other window is handed to the action (which must
// close it).
class TModalWatcher {
public:
  using Action = std::function<void(QWidget *)>;
  explicit TModalWatcher(Action onWindow = {});
  QStringList Messages; // the message boxes' texts and the summaries' counts
  QStringList Failures; // per summary: its list of failed files
  Action OnWindow;
  std::function<void(QMessageBox *)> OnMessage;

private:
  void Poll();
  QTimer FTimer;
  QPointer<QWidget> FHandled;
};

// Runs the event loop for a while (lets timers and queued work happen).
void ProcessEventsFor(int milliseconds);

class TFileListModel;
// Runs the event loop until the list has read the header of every row; fails
// when that takes longer than any test should wait.
::testing::AssertionResult HeadersRead(const TFileListModel &list);
class TMainForm;
// Runs the event loop until the window has listed its source folder and read
// the header of every row.
::testing::AssertionResult Listed(const TMainForm &form);

// Writes an 8-bit grey TIFF of the given size and resolution.
void WriteGreyTiff(const QString &fileName, int width, int height, float dpi);

// While it lives, the files and folders the program hands to the desktop to
// open are recorded here instead of opened.
class TOpenedFiles : public QObject {
  Q_OBJECT
public:
  TOpenedFiles();
  ~TOpenedFiles() override;
  QStringList Paths;

public slots:
  void Open(const QUrl &url) { Paths.append(url.toLocalFile()); }
};

// The frame of a main window's test: the imaging service the window reads
// headers with, a fresh settings object and a history folder of its own.
class TWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  TTestDir Settings;
};
