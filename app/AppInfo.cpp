/*
 * Loads the settings object from its file at construction, falling back to the defaults and moving
 * an unreadable file aside, and writes it back when an object bound to a file is destroyed. The
 * property list registered here is what the XML persistence reads and writes; SaveToXML leaves out
 * each later setting whose value still equals that of a fresh default object. A failed write at
 * destruction goes to a replaceable reporter, stderr unless replaced. AppStartup creates the
 * global object before starting the other modules, and AppShutdown stops them in reverse before
 * deleting it, which triggers the save.
 */
#include "app/AppInfo.h"

#include "app/SettingsFolder.h"

#include "Common/VellUtils.h"
#include "PicFiles/PicFilesStartup.h"
#include "geometry/VellCustomPens.h"
#include "imaging/VellGDIPOBJ.h"

#include <QFile>

#include <cstdio>

// clang-format off
VELL_IMPLEMENT_CLASS(TAppInfo, TXMLPersistent,
                     TProp::Field("APaperSize", &TAppInfo::APaperSize),
                     TProp::Field("AutoCheckFit", &TAppInfo::AutoCheckFit),
                     TProp::Field("BPaperSize", &TAppInfo::BPaperSize),
                     TProp::Field("SizeMode", &TAppInfo::SizeMode),
                     TProp::Field("SourcePath", &TAppInfo::SourcePath),
                     TProp::Field("TargetPath", &TAppInfo::TargetPath),
                     TProp::Field("WindowGeometry", &TAppInfo::WindowGeometry),
                     TProp::Field("FitMode", &TAppInfo::FitMode),
                     TProp::Field("AutoSizeRule", &TAppInfo::AutoSizeRule),
                     TProp::Field("MarginTop", &TAppInfo::MarginTop),
                     TProp::Field("MarginRight", &TAppInfo::MarginRight),
                     TProp::Field("MarginBottom", &TAppInfo::MarginBottom),
                     TProp::Field("MarginLeft", &TAppInfo::MarginLeft),
                     TProp::Field("AssumeDpi", &TAppInfo::AssumeDpi),
                     TProp::Field("InferDpi", &TAppInfo::InferDpi),
                     TProp::Field("UpdateOnly", &TAppInfo::UpdateOnly),
                     TProp::Field("PageKind", &TAppInfo::PageKind),
                     TProp::Field("PageCompression", &TAppInfo::PageCompression),
                     TProp::Field("JpegQuality", &TAppInfo::JpegQuality),
                     TProp::Field("OutputFormat", &TAppInfo::OutputFormat),
                     TProp::Field("StripMetadata", &TAppInfo::StripMetadata),
                     TProp::Field("PdfA", &TAppInfo::PdfA),
                     TProp::Field("PdfPerFolder", &TAppInfo::PdfPerFolder))
// clang-format on

namespace {

// Converts the English text to the local 8-bit encoding, since stderr takes bytes.
void ReportToStderr(const TReason &problem) {
  std::fprintf(stderr, "%s\n", problem.English().toLocal8Bit().constData());
}

// The six settings every settings file has; those declared after them are
// written only when they differ from their default.
const QStringList &FirstSettings() {
  static const QStringList names{"APaperSize", "AutoCheckFit", "BPaperSize",
                                 "SizeMode",   "SourcePath",   "TargetPath"};
  return names;
}

TSettingsReporter &Reporter() {
  // Built on first use, so SetSettingsReporter and the destructor find it ready whatever order
  // static objects are initialised in.
  static TSettingsReporter reporter = ReportToStderr;
  return reporter;
}

} // namespace

void SetSettingsReporter(TSettingsReporter reporter) {
  // An empty function would do nothing when called, so it is replaced by the stderr reporter.
  Reporter() = reporter ? std::move(reporter) : TSettingsReporter(ReportToStderr);
}

QString DefaultSettingsFile() {
  // SettingsFolder() is joined without a separator, so its result must end in one.
  return SettingsFolder() + QStringLiteral("AppInfo.dat");
}

TAppInfo::TAppInfo() = default;

TAppInfo::TAppInfo(const QString &fileName) : FFileName(fileName) {
  try {
    LoadFromFile(FFileName);
  } catch (const EVellError &error) {
    // Only EVellError is caught; any other exception leaves the constructor and no object is made.
    Recover(error.Message());
  }
}

// Back to the defaults, with the unreadable file moved aside so that the save
// at shut-down does not destroy what the user may want to look at.
void TAppInfo::Recover(const QString &reason) {
  const TAppInfo defaults;
  Assign(&defaults);
  const QString badFile = FFileName + QStringLiteral(".bad");
  // QFile::rename does not overwrite, so an older .bad file is removed first; when the rename
  // still fails the reason kind records that the file was not kept.
  QFile::remove(badFile);
  const bool kept = QFile::rename(FFileName, badFile);
  FLoadProblem = TReason(kept ? TReasonKind::SettingsUnreadable : TReasonKind::SettingsUnreadableNotKept,
                         {FFileName, reason, badFile});
}

TAppInfo::~TAppInfo() {
  if (FFileName.isEmpty())
    return;
  try {
    Save();
  } catch (const std::exception &error) {
    Reporter()(TReason(TReasonKind::SettingsNotSaved, {QString::fromUtf8(error.what()), FFileName}));
  }
}

void TAppInfo::Save() const {
  SaveToFile(FFileName);
}

void TAppInfo::SaveToXML(const IXMLNodePtr &element) const {
  VELL_ASSERT(element);
  element->GetChildNodes()->Clear();
  QStringList ignore;
  GetIgnoreProps(ignore);
  WriteProperties(*this, element, ignore + LaterSettingsAtDefault());
}

QStringList TAppInfo::LaterSettingsAtDefault() const {
  const TAppInfo defaults;
  QStringList names;
  // Each property is read from this object and from a fresh default one: MarginTop 0 matches and
  // is left out, MarginTop 5 differs and is written, while the six first settings are written
  // either way.
  for (const TPropInfo *prop : PropList())
    if (!FirstSettings().contains(prop->Name) && prop->Read(*this) == prop->Read(defaults))
      names.append(prop->Name);
  return names;
}

// The copy constructor is deleted, so the copy is built by assignment.
std::unique_ptr<TXMLPersistent> TAppInfo::Clone() const {
  return CloneByAssign(*this);
}

TAppInfo *AppInfo = nullptr;

void AppStartup(const QString &settingsFile) {
  VELL_ASSERT_MSG(!AppInfo, QStringLiteral("The program is already started"));
  // The constructor handles an unreadable file itself, so a bad settings file does not stop
  // start-up.
  AppInfo = new TAppInfo(settingsFile);
  VellGdiplusStartup();
  RegisterLineCapClasses();
  RegisterLineDashStyleClasses();
  PicFilesStartup();
  VellComInitialize();
}

void AppShutdown() {
  VellComUninitialize();
  PicFilesShutdown();
  FreeLineCapAndDashStyleClasses();
  VellGdiplusShutdown();
  // Deleting the object writes the settings file; the pointer is reset so that the assertion lets
  // AppStartup run again.
  delete AppInfo;
  AppInfo = nullptr;
}
