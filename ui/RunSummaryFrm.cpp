/*
 * Builds the end-of-run dialog from a TBatchRunEnd. The summary goes in a plain-text label at the
 * top of a vertical column. When RunFailureLines returns any lines, they go in a read-only
 * scrolling editor below it, which takes the spare height. Without failures the editor is never
 * created and the dialog gets the smaller size.
 */
#include "ui/RunSummaryFrm.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>

VELL_IMPLEMENT_CLASS(TRunSummaryForm, TDialogOkBaseForm)

TRunSummaryForm::TRunSummaryForm(const TBatchRunEnd &end, const QString &outputFolder, QWidget *parent)
    : TDialogOkBaseForm(QStringLiteral("RunSummaryForm"), parent),
      lblSummary(new TLabel(pnlBackClient, this, QStringLiteral("lblSummary"))),
      lblFailures(new TLabel(pnlBackClient, this, QStringLiteral("lblFailures"))), memFailures(nullptr),
      btnOpenOutput(new TButton(pnlButtons, this, QStringLiteral("btnOpenOutput"),
                                QStringLiteral("打开输出目录(&O)"))) {
  SetCaption(QStringLiteral("PageTailor"));
  btnCancel->hide();
  AddButton(btnOpenOutput);
  btnOpenOutput->SetHint(outputFolder);
  btnOpenOutput->setVisible(!outputFolder.isEmpty());
  // The folder is captured by value, so the button opens the path given at construction whatever
  // happens to the caller's string.
  connect(btnOpenOutput, &QPushButton::clicked, this,
          [outputFolder] { QDesktopServices::openUrl(QUrl::fromLocalFile(outputFolder)); });
  lblSummary->setTextFormat(Qt::PlainText);
  lblSummary->setText(RunSummaryText(end));
  auto *column = new QVBoxLayout(pnlBackClient);
  // The layout takes over the panel's margins and the panel's own are zeroed, so the spacing is
  // counted once.
  column->setContentsMargins(pnlBackClient->contentsMargins());
  pnlBackClient->setContentsMargins(0, 0, 0, 0);
  column->addWidget(lblSummary);
  const QStringList failures = RunFailureLines(end.Outcome);
  if (failures.isEmpty()) {
    lblFailures->hide();
    column->addStretch(1);
    SetClientSize(360, 170);
    return;
  }
  lblFailures->setText(QStringLiteral("失败的文件："));
  memFailures = new QPlainTextEdit(pnlBackClient);
  memFailures->setObjectName(QStringLiteral("memFailures"));
  memFailures->setReadOnly(true);
  memFailures->setPlainText(failures.join(u'\n'));
  column->addSpacing(Scaled(8));
  column->addWidget(lblFailures);
  column->addWidget(memFailures, 1);
  SetClientSize(560, 400);
}
