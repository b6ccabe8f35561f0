// The settings object: the user's folders, paper series and sizes, with the
// one global instance and the process start-up and shut-down order.
#pragma once

#include "Common/VellClasses.h"
#include "Common/VellTypInfo.h"
#include "app/PageOutput.h"
#include "app/Reasons.h"

#include <QString>

#include <functional>

// Paper sizes of the A series; the ordinal is the ISO size number.
enum TAPaperSizeEnum : quint8 { pseA0, pseA1, pseA2, pseA3, pseA4, pseA5 };
// Paper sizes of the B series; the ordinal is the ISO size number.
enum TBPaperSizeEnum : quint8 { pseB0, pseB1, pseB2, pseB3, pseB4, pseB5 };
// The paper series a run uses; smeCustom is declared but offered by no control.
enum TSizeModeEnum : quint8 { smeAStyle, smeBStyle, smeCustom };

// How a scan is drawn on its page: scaled to fill it (the page rules), at its
// own size where it fits and reduced where not, or scaled but never enlarged.
enum TFitModeEnum : quint8 { fmeScale, fmePad, fmeReduce };
// Which size the automatic choice takes: the nearest of the series (the page
// rules), or the smallest that holds the scan at its own size.
enum TAutoSizeEnum : quint8 { aseNearest, aseHolds };

VELL_ENUM_INFO(TAPaperSizeEnum, QStringLiteral("pseA0"), QStringLiteral("pseA1"), QStringLiteral("pseA2"),
               QStringLiteral("pseA3"), QStringLiteral("pseA4"), QStringLiteral("pseA5"))
VELL_ENUM_INFO(TBPaperSizeEnum, QStringLiteral("pseB0"), QStringLiteral("pseB1"), QStringLiteral("pseB2"),
               QStringLiteral("pseB3"), QStringLiteral("pseB4"), QStringLiteral("pseB5"))
VELL_ENUM_INFO(TSizeModeEnum, QStringLiteral("smeAStyle"), QStringLiteral("smeBStyle"),
               QStringLiteral("smeCustom"))
VELL_ENUM_INFO(TFitModeEnum, QStringLiteral("fmeScale"), QStringLiteral("fmePad"),
               QStringLiteral("fmeReduce"))
VELL_ENUM_INFO(TAutoSizeEnum, QStringLiteral("aseNearest"), QStringLiteral("aseHolds"))
VELL_ENUM_INFO(TPageKind, QStringLiteral("pkRgb"), QStringLiteral("pkKeep"))
VELL_ENUM_INFO(TPageCompression, QStringLiteral("pcAuto"), QStringLiteral("pcLzw"),
               QStringLiteral("pcDeflate"), QStringLiteral("pcGroup4"), QStringLiteral("pcJpeg"),
               QStringLiteral("pcNone"))
VELL_ENUM_INFO(TOutputFormat, QStringLiteral("ofTiff"), QStringLiteral("ofPng"), QStringLiteral("ofJpeg"),
               QStringLiteral("ofPdf"))

class TAppInfo : public TXMLPersistent {
  VELL_CLASS(TAppInfo, TXMLPersistent)
public:
  // The defaults, bound to no file: copies and snapshots never touch the
  // settings file.
  TAppInfo();
  // The settings object of a settings file: the defaults, then the file's
  // values when a file exists there. A file that cannot be read leaves the
  // defaults, is kept as "<file>.bad" and is described by LoadProblem().
  explicit TAppInfo(const QString &fileName);
  // Writes the settings file when the object is bound to one; a failure goes
  // to the settings reporter.
  ~TAppInfo() override;
  TAppInfo(const TAppInfo &) = delete;
  TAppInfo &operator=(const TAppInfo &) = delete;

  TAPaperSizeEnum APaperSize = pseA4;
  bool AutoCheckFit = true;
  TBPaperSizeEnum BPaperSize = pseB4;
  TSizeModeEnum SizeMode = smeAStyle;
  QString SourcePath;
  QString TargetPath;
  // Settings added later: an older file without them loads with these
  // defaults, and they stay out of the file while at their default.
  QString WindowGeometry; // the main window's place and size, as the window encodes it
  // How pages are shaped beyond the page rules; the defaults are the rules.
  TFitModeEnum FitMode = fmeScale;
  TAutoSizeEnum AutoSizeRule = aseNearest;
  double MarginTop = 0; // millimetres
  double MarginRight = 0;
  double MarginBottom = 0;
  double MarginLeft = 0;
  double AssumeDpi = 0;  // resolution of scans that have none; 0: the screen's
  bool InferDpi = false; // replace a missing or placeholder resolution by the one the pixel size implies
  // A run converts only scans whose output is missing or was made from
  // another scan or with other page settings (the batch's --update).
  bool UpdateOnly = false;
  // What the pages are written as (the batch's --page-kind, --compression,
  // --quality, --format); the defaults write 24-bit RGB LZW TIFF pages.
  TPageKind PageKind = TPageKind::Rgb;
  TPageCompression PageCompression = TPageCompression::Auto;
  int JpegQuality = DefaultJpegQuality;
  TOutputFormat OutputFormat = TOutputFormat::Tiff;
  bool StripMetadata = false; // the batch's --strip-metadata
  bool PdfA = false;          // the batch's --pdfa
  bool PdfPerFolder = false;  // the batch's --pdf-per-folder

  // The output options these settings give a run (the PDF settings kept
  // while another format is chosen, for when PDF is chosen again).
  TPageOutput PageOutput() const {
    const bool pdf = OutputFormat == TOutputFormat::Pdf;
    return {PageKind,      PageCompression, JpegQuality,        OutputFormat,
            StripMetadata, PdfA && pdf,     PdfPerFolder && pdf};
  }

  // Full path of the settings file; empty when bound to none.
  const QString &FileName() const { return FFileName; }
  // Why the settings file could not be read at creation, for the user; none
  // when it was read or did not exist.
  const TReason &LoadProblem() const { return FLoadProblem; }
  // Writes the settings file now (EInOutError, EFCreateError on failure).
  void Save() const;
  std::unique_ptr<TXMLPersistent> Clone() const override;
  // Writes every setting except the later ones at their default.
  void SaveToXML(const IXMLNodePtr &element) const override;

private:
  void Recover(const QString &reason);
  QStringList LaterSettingsAtDefault() const;

  QString FFileName;
  TReason FLoadProblem;
};

// The settings file of the program: "AppInfo.dat" in SettingsFolder().
QString DefaultSettingsFile();

// Tells the user that the settings file could not be written at shut-down.
// Writes the English text to stderr unless the program installs its own (the
// GUI shows a message box); an empty function restores the default.
using TSettingsReporter = std::function<void(const TReason &problem)>;
void SetSettingsReporter(TSettingsReporter reporter);

// The one settings object, alive between AppStartup and AppShutdown.
extern TAppInfo *AppInfo;

// Starts the program's modules in their fixed order: the settings object
// (bound to settingsFile), then the imaging service, then the component
// library of the main thread.
void AppStartup(const QString &settingsFile = DefaultSettingsFile());
// Stops them in reverse order; the settings object goes last.
void AppShutdown();
