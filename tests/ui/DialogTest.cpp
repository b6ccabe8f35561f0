/*
 * Drives the folder selection dialog and the OK/Cancel dialog base through their widgets, with the
 * history file in a temporary settings folder and every message box caught by a watcher. The tests
 * cover reading history in several encodings and writing it back as UTF-16, and how Prepare cleans
 * it. They also cover how typed folders are checked, created or refused, how the tree follows
 * typing, how the history tab's delete button behaves and what Execute returns. Dialogs sit in
 * inner blocks where the test needs the history written on destruction before reading the file.
 * The last tests check Enter and Escape, and translation from a language file on show.
 */
#include "ui/VellDialogSelectFolder.h"

#include "Common/VellLangMan.h"
#include "Common/VellTextFile.h"

#include "tests/support/TestFiles.h"
#include "tests/ui/UiTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A byte-order mark first, then each UTF-16 unit in the chosen byte order.
QByteArray Utf16(const QString &text, bool bigEndian) {
  QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
  for (QChar c : text) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    bytes.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
  }
  return bytes;
}

class FolderDialog : public ::testing::Test {
protected:
  // Every test reads and writes history under its own temporary folder; TearDown clears that
  // setting again.
  void SetUp() override { SetHistoryFolder(Settings.Path()); }
  void TearDown() override { SetHistoryFolder(QString()); }
  // Creates the folder, with any missing parents, and returns its path.
  QString Folder(const QString &name) const {
    QDir().mkpath(Tree.Path() + name);
    return Tree.Path() + name;
  }
  void WriteHistory(const QByteArray &bytes) const {
    Settings.Write(QStringLiteral("HistoryPath.xml"), bytes);
  }
  QByteArray HistoryBytes() const { return ReadWholeFile(HistoryFilePath()); }

  TTestDir Settings;
  TTestDir Tree;
  TModalWatcher Watcher; // no test may block on a message box
};

TEST_F(FolderDialog, ReadsEveryHistoryEncodingAndWritesUtf16Back) {
  // A non-ASCII folder name checks that each encoding keeps it intact.
  const QString a = Folder(QStringLiteral("甲")), b = Folder(QStringLiteral("b"));
  // Mixed CRLF and LF endings must both split lines.
  const QString lines = a + QStringLiteral("\r\n") + b + QStringLiteral("\n");
  for (const QByteArray &bytes :
       {Utf16(lines, false), Utf16(lines, true), "\xEF\xBB\xBF" + lines.toUtf8(), lines.toLocal8Bit()}) {
    WriteHistory(bytes);
    {
      TVellSelectFolderDialog dialog;
      EXPECT_EQ(dialog.History(), (QStringList{a, b}));
    }
    // Whatever was read, the file comes back as UTF-16 LE with a mark and CRLF after every line.
    EXPECT_EQ(HistoryBytes(), Utf16(a + QStringLiteral("\r\n") + b + QStringLiteral("\r\n"), false));
  }
}

TEST_F(FolderDialog, PrepareDropsVanishedFoldersAndKeepsCaseVariants) {
  const QString kept = Folder(QStringLiteral("Case"));
  const QString variant = Folder(QStringLiteral("CASE"));
  const QString typed = Folder(QStringLiteral("case"));
  const QString gone = Tree.Path() + QStringLiteral("gone");
  WriteHistory(Utf16(gone + "\r\n" + kept + "\r\n\r\n" + variant + "\r\n", false));
  {
    TVellSelectFolderDialog dialog;
    // Before Prepare the history is exactly as stored, blank line and vanished folder included.
    EXPECT_EQ(dialog.History(), (QStringList{gone, kept, QString(), variant}));
    dialog.Prepare(QString());
    // Prepare removes missing folders and empty entries but keeps Case and CASE as two entries.
    EXPECT_EQ(dialog.History(), (QStringList{kept, variant}));
    EXPECT_EQ(dialog.edtCurrentSelect->text(), kept) << "the newest entry is selected in the tree";
    EXPECT_TRUE(dialog.bbDeleteHistory->isEnabled());
    dialog.edtCurrentSelect->setText(typed);
    // The typed folder equals an existing entry apart from case, so OK accepts it without adding
    // it.
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.History(), (QStringList{kept, variant})) << "an entry equal but for case exists";
  }
  EXPECT_EQ(HistoryBytes(), Utf16(kept + "\r\n" + variant + "\r\n", false)) << "written back on destruction";
  EXPECT_TRUE(Watcher.Messages.isEmpty());
}

TEST_F(FolderDialog, RefusesAnEmptySelectionAndStaysOpen) {
  TVellSelectFolderDialog dialog;
  dialog.Prepare(QString());
  dialog.show();
  EXPECT_FALSE(dialog.bbDeleteHistory->isEnabled()) << "empty history";
  EXPECT_TRUE(dialog.edtCurrentSelect->text().isEmpty());
  // OK with empty text must show one message and leave the dialog open and unaccepted.
  dialog.btnOk->click();
  EXPECT_EQ(Watcher.Messages, QStringList{QStringLiteral("请输入或选择文件夹！")});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.History().isEmpty());
}

TEST_F(FolderDialog, CreatesATypedFolderOrSaysWhyNot) {
  const QString fresh = Tree.Path() + QStringLiteral("新的");
  const QString orphan = Tree.Path() + QStringLiteral("missing/child");
  TVellSelectFolderDialog dialog;
  dialog.show();
  // A plain file at a path where folders are asked for.
  const QString file = Tree.Write(QStringLiteral("plain"), "a file");
  const struct {
    QString folder;
    QString message;
  } refusals[] = {
      {orphan, QStringLiteral("无法创建文件夹“%1”：上一级文件夹不存在。").arg(orphan)},
      {file, QStringLiteral("无法创建文件夹“%1”：已有同名的文件。").arg(file)},
      {file + QStringLiteral("/child"),
       QStringLiteral("无法创建文件夹“%1/child”：路径中有一段不是文件夹。").arg(file)},
      {QStringLiteral("relative"), QStringLiteral("“relative”不是完整的文件夹路径。")},
      // The kernel says "no such file" where the parent exists but takes no folders.
      {QStringLiteral("/proc/pagetailor-test"),
       QStringLiteral("无法创建文件夹“/proc/pagetailor-test”：上一级文件夹“/proc”不允许新建文件夹。")},
  };
  // Each refusal shows exactly its own message, keeps the dialog open and creates nothing.
  for (const auto &c : refusals) {
    Watcher.Messages.clear();
    dialog.edtCurrentSelect->setText(c.folder);
    dialog.btnOk->click();
    EXPECT_EQ(Watcher.Messages, QStringList{c.message});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(QFileInfo(c.folder).isDir());
  }
  Watcher.Messages.clear();

  dialog.edtCurrentSelect->setText(fresh);
  // The create button makes the typed folder and selects it.
  dialog.btnCreateFolder->click();
  EXPECT_TRUE(QFileInfo(fresh).isDir());
  EXPECT_EQ(dialog.edtCurrentSelect->text(), fresh) << "the new folder is selected in the tree";
  EXPECT_TRUE(dialog.isVisible()) << "creating a folder does not close the dialog";
  dialog.btnOk->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Confirming puts the new folder into history as its first row.
  EXPECT_EQ(dialog.History(), QStringList{fresh});
  EXPECT_EQ(dialog.lbHistory->currentRow(), 0);
  EXPECT_TRUE(Watcher.Messages.isEmpty());
}

TEST_F(FolderDialog, ARefusedFolderIsToldAndNotCreated) {
  const QString inside = Tree.Path() + QStringLiteral("in/out");
  const QString elsewhere = Folder(QStringLiteral("elsewhere"));
  TVellSelectFolderDialog dialog;
  // A non-empty string from the callback is shown as the message and blocks the folder; an empty
  // string allows it.
  dialog.SetRefusal([this](const QString &folder) {
    return folder.startsWith(Tree.Path() + QStringLiteral("in")) ? QStringLiteral("不行") : QString();
  });
  dialog.show();
  // The in folder exists, so only the callback can refuse it.
  QDir().mkpath(Tree.Path() + QStringLiteral("in"));
  for (const QString &folder : {inside, Tree.Path() + QStringLiteral("in")}) {
    dialog.edtCurrentSelect->setText(folder);
    dialog.btnCreateFolder->click();
    dialog.btnOk->click();
  }
  // Create and OK are each refused for both folders, giving four messages.
  EXPECT_EQ(Watcher.Messages, QStringList(4, QStringLiteral("不行")));
  EXPECT_FALSE(QFileInfo::exists(inside)) << "not created";
  EXPECT_TRUE(dialog.isVisible());
  dialog.edtCurrentSelect->setText(elsewhere);
  dialog.btnOk->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(FolderDialog, OpensOnTheHomeFolderAndFollowsATypedPath) {
  TVellSelectFolderDialog dialog;
  dialog.Prepare(QString());
  dialog.show();
  const auto *folders = qobject_cast<const QFileSystemModel *>(dialog.stFolder->model());
  ASSERT_NE(folders, nullptr);
  EXPECT_TRUE(dialog.stFolder->isExpanded(folders->index(QDir::homePath()))) << "not a collapsed /";
  EXPECT_TRUE(dialog.edtCurrentSelect->text().isEmpty()) << "nothing chosen yet";

  const QString deep = Folder(QStringLiteral("one/two"));
  const QString typed = deep + QStringLiteral("/thr");
  dialog.edtCurrentSelect->setFocus();
  // Typing key by key lets the tree follow; thr does not exist, so the selection stops at one/two.
  QTest::keyClicks(dialog.edtCurrentSelect, typed);
  EXPECT_EQ(dialog.stFolder->SelectedPath(), deep) << "the deepest folder of the typed path";
  EXPECT_EQ(dialog.edtCurrentSelect->text(), typed) << "the typing stays";
  EXPECT_TRUE(dialog.stFolder->isExpanded(folders->index(Tree.Path() + QStringLiteral("one"))));
}

TEST_F(FolderDialog, DeleteButtonFollowsTheHistoryTab) {
  const QString a = Folder(QStringLiteral("a")), b = Folder(QStringLiteral("b"));
  WriteHistory(Utf16(a + "\r\n" + b + "\r\n", false));
  {
    TVellSelectFolderDialog dialog;
    dialog.Prepare(b);
    dialog.show();
    EXPECT_EQ(dialog.edtCurrentSelect->text(), b) << "the initial folder is selected";
    // The delete button is shown only on the history tab.
    EXPECT_FALSE(dialog.bbDeleteHistory->isVisible());
    dialog.pcSelectFolder->setCurrentWidget(dialog.tsHistory);
    EXPECT_TRUE(dialog.bbDeleteHistory->isVisible());
    dialog.bbDeleteHistory->click();
    EXPECT_EQ(dialog.History().size(), 2) << "nothing selected, nothing deleted";
    dialog.lbHistory->setCurrentRow(1);
    // Selecting a history row puts that folder into the edit.
    EXPECT_EQ(dialog.edtCurrentSelect->text(), b);
    dialog.bbDeleteHistory->click();
    dialog.lbHistory->setCurrentRow(0);
    dialog.bbDeleteHistory->click();
    EXPECT_TRUE(dialog.History().isEmpty());
    EXPECT_FALSE(dialog.bbDeleteHistory->isEnabled());
    dialog.pcSelectFolder->setCurrentWidget(dialog.tsFolder);
    EXPECT_FALSE(dialog.bbDeleteHistory->isVisible());
    dialog.reject();
  }
  // An empty history is written as the bare little-endian mark.
  EXPECT_EQ(HistoryBytes(), QByteArray("\xFF\xFE", 2)) << "deletions are kept even on cancel";
}

TEST_F(FolderDialog, ExecuteReturnsTheConfirmedFolderOnly) {
  const QString chosen = Folder(QStringLiteral("chosen"));
  QString folder = QStringLiteral("unchanged");
  // OnWindow runs on the modal dialog that Execute opens; Escape cancels it, so Execute returns
  // false and leaves its argument alone.
  Watcher.OnWindow = [](QWidget *window) { QTest::keyClick(window, Qt::Key_Escape); };
  EXPECT_FALSE(TVellSelectFolderDialog::Execute(folder));
  EXPECT_EQ(folder, QStringLiteral("unchanged"));
  Watcher.OnWindow = [&](QWidget *window) {
    auto *dialog = qobject_cast<TVellSelectFolderDialog *>(window);
    ASSERT_NE(dialog, nullptr);
    dialog->edtCurrentSelect->setText(chosen);
    // Return in the edit confirms, so Execute writes the folder back and records it in history.
    QTest::keyClick(dialog->edtCurrentSelect, Qt::Key_Return);
  };
  EXPECT_TRUE(TVellSelectFolderDialog::Execute(folder));
  EXPECT_EQ(folder, chosen);
  EXPECT_EQ(TVellTextFile::ReadLines(HistoryFilePath()), QStringList{chosen});
}

TEST_F(FolderDialog, AHistoryThatCannotBeWrittenIsReportedAndTheChoiceStands) {
  const QString chosen = Folder(QStringLiteral("chosen"));
  // A file where the settings folder should be: it can be neither created nor written into.
  SetHistoryFolder(Settings.Write(QStringLiteral("blocker"), "file"));
  QString folder;
  Watcher.OnWindow = [&](QWidget *window) {
    if (auto *dialog = qobject_cast<TVellSelectFolderDialog *>(window)) {
      dialog->edtCurrentSelect->setText(chosen);
      dialog->btnOk->click();
    }
  };
  // The choice still counts although the history cannot be saved; the failure comes as one message
  // led by the create-file error.
  EXPECT_TRUE(TVellSelectFolderDialog::Execute(folder));
  EXPECT_EQ(folder, chosen);
  ASSERT_EQ(Watcher.Messages.size(), 1);
  EXPECT_TRUE(
      Watcher.Messages[0].startsWith(QStringLiteral("Cannot create file \"%1\".").arg(HistoryFilePath())))
      << Watcher.Messages[0].toStdString();
}

TEST_F(FolderDialog, AnUnreadableHistoryIsReportedAndTheDialogStillOpens) {
  QDir().mkpath(HistoryFilePath()); // a folder where the file should be
  {
    TVellSelectFolderDialog dialog;
    // The read failure is already reported while the constructor runs.
    ASSERT_EQ(Watcher.Messages.size(), 1);
    EXPECT_TRUE(
        Watcher.Messages[0].startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(HistoryFilePath())))
        << Watcher.Messages[0].toStdString();
    EXPECT_TRUE(dialog.History().isEmpty());
    dialog.Prepare(QString());
  }
  EXPECT_EQ(Watcher.Messages.size(), 2) << "writing it back fails too, and says so";
}

TEST(DialogBases, EnterConfirmsAndEscCancels) {
  // Return must accept and Escape reject, and either key closes the dialog.
  for (const auto &[key, expected] :
       {std::pair{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}}) {
    TDialogOkBaseForm dialog(QStringLiteral("Sample"));
    dialog.show();
    QTest::keyClick(&dialog, key);
    EXPECT_EQ(dialog.result(), expected);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST(DialogBases, ShowingTranslatesOnlyWithALanguageFile) {
  TTestDir dir;
  const QString file =
      dir.Write(QStringLiteral("lang.ini"), "[TDialogOkBaseForm]\nCaption=Sample\nbtnOk.Caption=OK\n"
                                            "pnlButtons.btnCancel.Caption=nested\nbtnCancel.Name=renamed\n"
                                            "Font=Arial;clRed;-12;0;9;[fsBold]\n");
  // A language manager with no file yet: showing keeps the built-in captions and the default font.
  GlobalLangMan = std::make_unique<TVellLangMan>();
  {
    TDialogOkBaseForm dialog(QStringLiteral("Sample"));
    dialog.show();
    EXPECT_EQ(dialog.btnOk->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialog.Font(), TFont());
    GlobalLangMan->SetFileName(file);
    dialog.hide();
    // Hiding and showing again applies the file just set.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sample"));
    EXPECT_EQ(dialog.btnOk->text(), QStringLiteral("OK"));
    // A key under pnlButtons does not reach the form's own cancel button, and a Name key does not
    // rename it.
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("取消")) << "owned by the form, not the strip";
    EXPECT_EQ(dialog.btnCancel->objectName(), QStringLiteral("btnCancel"));
    EXPECT_EQ(dialog.Font().Name, QStringLiteral("Arial"));
    EXPECT_TRUE(dialog.font().bold());
    // The -12 size in the font entry becomes a pixel size of 12, scaled.
    EXPECT_EQ(dialog.font().pixelSize(), Scaled(12));
    EXPECT_EQ(dialog.btnOk->font().family(), QStringLiteral("Arial")) << "controls keep the form's font";
  }
  // Resets the global manager so the following tests start without one.
  GlobalLangMan.reset();
}

} // namespace
