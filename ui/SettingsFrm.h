// The settings beyond the series and the size: how a scan is fitted on its
// page, the margins, the automatic size's rule, what to do with scans
// without a usable resolution, what the pages are written as (kind,
// compression, format) and whether a run converts only what changed.
// The values go into the settings object when the dialog is confirmed.
#pragma once

#include "app/AppInfo.h"
#include "ui/DialogOkBaseFrm.h"

#include <array>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class TSettingsForm : public TDialogOkBaseForm {
  Q_OBJECT
  VELL_CLASS(TSettingsForm, TDialogOkBaseForm)
public:
  explicit TSettingsForm(QWidget *parent = nullptr);

  // Shows the dialog on the settings; true when the user confirmed, and
  // then the values are in settings.
  static bool Execute(TAppInfo &settings, QWidget *parent);

  void ReadFrom(const TAppInfo &settings);
  void WriteTo(TAppInfo &settings) const;
  // Why the values shown cannot be taken, in Chinese; empty when they can.
  QString Problem() const;

  TGroupBox *gbPage;
  TLabel *lblFitMode;
  QComboBox *cbFitMode; // in the order of TFitModeEnum
  TLabel *lblAutoSizeRule;
  QComboBox *cbAutoSizeRule; // in the order of TAutoSizeEnum
  TLabel *lblMargins;
  std::array<QDoubleSpinBox *, 4> seMargins; // top, right, bottom, left, in millimetres
  TGroupBox *gbResolution;
  TLabel *lblAssumeDpi;
  QSpinBox *seAssumeDpi; // 0 stands for the screen's resolution
  TCheckBox *cbInferDpi;
  TGroupBox *gbOutput;
  TLabel *lblOutputFormat;
  QComboBox *cbOutputFormat; // in the order of TOutputFormat
  TLabel *lblPageKind;
  QComboBox *cbPageKind; // in the order of TPageKind
  TLabel *lblCompression;
  QComboBox *cbCompression; // automatic, then what the format stores; the value as item data
  TLabel *lblJpegQuality;
  QSpinBox *seJpegQuality; // enabled where the pages are JPEG
  TCheckBox *cbStripMetadata;
  TGroupBox *gbRun;
  TCheckBox *cbUpdateOnly;

protected:
  // Confirms only values that can be taken; otherwise says why.
  void accept() override;

private:
  void BuildPageBox();
  void BuildResolutionBox();
  void BuildOutputBox();
  void BuildRunBox();
  // The compressions the chosen format stores, keeping the chosen one where it can.
  void FillCompressions(TPageCompression chosen);
  TPageOutput ShownOutput() const;
  void UpdateQuality();
  void SetHints();
};
