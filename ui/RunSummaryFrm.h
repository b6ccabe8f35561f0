// The end of a run as the window tells it: the counts per outcome and, in a
// list that scrolls, every failed file once with its reason; a button opens
// the output folder.
#pragma once

#include "ui/BatchRunner.h"
#include "ui/DialogOkBaseFrm.h"

class QPlainTextEdit;

class TRunSummaryForm : public TDialogOkBaseForm {
  Q_OBJECT
  VELL_CLASS(TRunSummaryForm, TDialogOkBaseForm)
public:
  // With an output folder, a button opens it.
  TRunSummaryForm(const TBatchRunEnd &end, const QString &outputFolder, QWidget *parent = nullptr);

  TLabel *lblSummary;
  TLabel *lblFailures;
  QPlainTextEdit *memFailures; // one line per failed file; absent without failures
  TButton *btnOpenOutput;      // beside 确定; hidden without an output folder
};
