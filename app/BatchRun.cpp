#include "app/BatchRun.h"

#include "Common/VellUtils.h"
#include "app/BatchMemory.h"
#include "app/PathChecks.h"
#include "app/OutputFile.h"
#include "app/OutputRecord.h"
#include "app/PageMetadata.h"
#include "app/PdfPages.h"
#include "app/SourceScan.h"
#include "imaging/VellGDIPOBJ.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why an imaging object's last call failed.
QString FailureText(const TGdiplusStatus &object) {
  const QString text = object.GetLastErrorText();
  return text.isEmpty() ? GdipStatusText(object.GetLastStatus()) : text;
}

QString WithSlash(const QString &folder) {
  return TVellStr::IncludeTrailingChar(folder, QLatin1Char('/'));
}

QString SourceFileOf(const TBatchItem &item) {
  return TVellStr::IncludeTrailingChar(item.FilePath, QLatin1Char('/')) + item.FileName;
}

// The output folders of a run: each is created and cleared of abandoned
// temporary files when its first item needs it, and synced once at the end
// of the run, so that the renames into it survive a power cut.
class TOutputFolders {
public:
  // Creates folder if needed; the reason when it cannot be.
  TReason Prepare(const QString &folder) {
    QMutexLocker lock(&FLock);
    if (FPrepared.contains(folder))
      return {};
    if (const int error = MakeFolderChain(folder); error != 0)
      return TReason(TReasonKind::CannotCreateFolder, {folder}).WithSystemError(error);
    RemoveStaleTemporaries(folder);
    FPrepared.insert(folder);
    return {};
  }

  // Syncs every prepared folder; the folders that could not be synced.
  QSet<QString> SyncAll() const {
    QSet<QString> failed;
    for (const QString &folder : FPrepared)
      if (SyncFolder(folder) != 0)
        failed.insert(folder);
    return failed;
  }

private:
  QMutex FLock;
  QSet<QString> FPrepared;
};

bool SameTime(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Why the file at path is not the file known as was: another file is there
// now, or it changed.
TReason FileChangeSince(const QString &path, const struct stat &was) {
  struct stat now;
  if (::stat(QFile::encodeName(path).constData(), &now) != 0 || now.st_dev != was.st_dev ||
      now.st_ino != was.st_ino)
    return TReason(TReasonKind::SourceReplaced);
  if (now.st_size != was.st_size || !SameTime(now.st_mtim, was.st_mtim) ||
      !SameTime(now.st_ctim, was.st_ctim))
    return TReason(TReasonKind::SourceModified);
  return {};
}

// A source opened without waiting (a pipe put in its place cannot block the
// run) and known to be a regular file; the decoders read that descriptor,
// never the name again.
class TSourceFile {
public:
  explicit TSourceFile(const QString &path) : FPath(path) {
    FFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (FFd < 0) {
      FOpenError = errno;
      return;
    }
    FRegular = ::fstat(FFd, &FInfo) == 0 && S_ISREG(FInfo.st_mode);
  }
  ~TSourceFile() {
    if (FFd >= 0)
      ::close(FFd);
  }
  TSourceFile(const TSourceFile &) = delete;
  TSourceFile &operator=(const TSourceFile &) = delete;

  bool Gone() const { return FFd < 0 && FOpenError == ENOENT; }
  bool Usable() const { return FFd >= 0 && FRegular; }

  // Why the file cannot be converted; none when it can.
  TReason Problem() const {
    if (FFd < 0)
      return FOpenError == ENAMETOOLONG ? TReason(TReasonKind::PathTooLong)
                                        : TReason(TReasonKind::CannotOpenFile).WithSystemError(FOpenError);
    if (!FRegular)
      return TReason(TReasonKind::NotARegularFile, KindNames(FInfo.st_mode));
    return {};
  }

  // Its identity when it was opened.
  const struct stat &Info() const { return FInfo; }

  // Why the output of the file must not be placed: the name leads to
  // another file now, or the file changed since it was opened.
  TReason ChangeSinceOpened() const { return FileChangeSince(FPath, FInfo); }

  int Descriptor() const { return FFd; }

private:
  // The kind of file in English and in Chinese.
  static QStringList KindNames(mode_t mode) {
    if (S_ISFIFO(mode))
      return {QStringLiteral("a pipe"), QStringLiteral("管道")};
    if (S_ISCHR(mode) || S_ISBLK(mode))
      return {QStringLiteral("a device"), QStringLiteral("设备")};
    if (S_ISSOCK(mode))
      return {QStringLiteral("a socket"), QStringLiteral("套接字")};
    return {QStringLiteral("not a file"), QStringLiteral("不是文件")};
  }

  const QString FPath;
  int FFd = -1;
  int FOpenError = 0;
  bool FRegular = false;
  struct stat FInfo = {};
};

// Where a run may write, by identity: into folders inside the real output
// folder and outside the source tree, whatever links or mounts lie on the
// way, and never over a listed source.
class TWriteGuard {
public:
  TWriteGuard(const TBatchItemList &list, const TBatchSettings &settings)
      : FTargetRoot(settings.TargetPath) {
    if (const std::optional<TFileIdentity> root = IdentityOf(settings.SourcePath))
      FSourceFolders.insert(*root);
    QSet<QString> seen;
    for (int i = 0; i < list.Count(); ++i) {
      const TBatchItem &item = list.Items(i);
      if (const std::optional<TFileIdentity> file = IdentityOf(SourceFileOf(item)))
        FSourceFiles.insert(*file);
      AddSourceFolders(WithSlash(item.FilePath), settings.SourcePath, seen);
    }
  }

  // Why nothing may be written into folder (or created on the way to it):
  // between it and the output folder lies a folder of the source tree, or
  // it is not inside the output folder at all. None when it may, and while
  // the output folder does not exist (nothing below it can exist either).
  TReason FolderRefusal(const QString &folder) const {
    const std::optional<TFileIdentity> root = IdentityOf(FTargetRoot);
    if (!root)
      return {};
    for (const TFileIdentity &identity : IdentityChain(folder)) {
      if (identity == *root)
        return {};
      if (FSourceFolders.contains(identity))
        return TReason(TReasonKind::TargetFolderInSource, {folder});
    }
    return TReason(TReasonKind::TargetFolderOutsideTarget, {folder});
  }

  // True when the file at target is one of the listed sources.
  bool ReplacesSource(const QString &target) const {
    const std::optional<TFileIdentity> file = IdentityOf(target);
    return file && FSourceFiles.contains(*file);
  }

  // True when a source reached through a link lies inside the output folder.
  bool InsideTarget(const QString &source) const {
    const std::optional<TFileIdentity> root = IdentityOf(FTargetRoot);
    return root && IdentityChain(source).contains(*root);
  }

private:
  // The item's folder and every folder between it and the source folder,
  // as spelled, so that a link on the way adds the folder it leads to.
  void AddSourceFolders(QString folder, const QString &sourceRoot, QSet<QString> &seen) {
    while (folder.startsWith(sourceRoot) && !seen.contains(folder)) {
      seen.insert(folder);
      if (const std::optional<TFileIdentity> identity = IdentityOf(folder); identity && !InsideTarget(folder))
        FSourceFolders.insert(*identity);
      folder.truncate(folder.lastIndexOf(QLatin1Char('/'), -2) + 1);
    }
  }

  const QString FTargetRoot;
  QSet<TFileIdentity> FSourceFolders;
  QSet<TFileIdentity> FSourceFiles;
};

// Everything an item's conversion reads; shared read-only by the workers.
struct TRunContext {
  const TBatchSettings &Settings;
  const TBatchOptions &Options;
  CLSID Encoder; // of the output format
  const TWriteGuard &Guard;
  const QHash<QString, TReason> &Clashes; // scans whose outputs would meet another's
  TOutputFolders &Folders;
  TMemoryBudget &Budget;
  qint64 MemoryCeiling; // the most one item may take, running alone
  std::function<bool()> Cancelled;
};

// One page of a source: its header and what the page rules decided for it.
struct TPagePlan {
  ImageHeader Header;
  TBatchPage Page;
  TPagePlacement Placement; // for a paged page
};

// Memory taken from the budget for as long as the object lives.
class TMemoryShare {
public:
  TMemoryShare(TMemoryBudget &budget, qint64 bytes, const std::function<bool()> &cancelled)
      : FBudget(budget), FBytes(bytes), FTaken(budget.Take(bytes, cancelled)) {}
  ~TMemoryShare() {
    if (FTaken)
      FBudget.Give(FBytes);
  }
  TMemoryShare(const TMemoryShare &) = delete;
  TMemoryShare &operator=(const TMemoryShare &) = delete;
  bool Taken() const { return FTaken; }

private:
  TMemoryBudget &FBudget;
  const qint64 FBytes;
  const bool FTaken;
};

// The resolution stored with a page: the screen's where the image has none.
float StoredDpi(float dpi, const TPageSettings &settings) {
  return IsZeroDpi(dpi) ? float(settings.ScreenDpi) : dpi;
}
// The encoder parameters of a page: the compression of a TIFF page where one
// was chosen (none leaves the encoder's default, today's bytes), the quality
// of a JPEG one.
class TEncoderParameters {
public:
  TEncoderParameters(const TPageOutput &output, TPageCompression compression)
      : FCompression(EncoderCompressionValue(compression)), FQuality(quint32(output.Quality)) {
    if (output.Format == TOutputFormat::Tiff && output.Compression != TPageCompression::Auto)
      Add(EncoderCompression, &FCompression);
    if (compression == TPageCompression::Jpeg)
      Add(EncoderQuality, &FQuality);
  }
  TEncoderParameters(const TEncoderParameters &) = delete;
  TEncoderParameters &operator=(const TEncoderParameters &) = delete;

  const EncoderParameters *Get() const { return FParameters.Count ? &FParameters : nullptr; }

private:
  void Add(const GUID &id, quint32 *value) {
    FParameters.Parameter[FParameters.Count++] = {id, 1, EncoderParameterValueTypeLong, value};
  }

  quint32 FCompression;
  quint32 FQuality;
  EncoderParameters FParameters;
};

// More pages than any scanned document has: a file that announces more is
// refused before its pages are read.
constexpr quint32 MaxPagesPerFile = 10000;

// The memory the largest of the pages takes decoded.
qint64 LargestDecodedPage(const std::vector<TPagePlan> &plans) {
  qint64 largest = 0;
  for (const TPagePlan &plan : plans)
    largest = std::max(largest, PageMemoryEstimate(plan.Header, QSize()));
  return largest;
}

// A PDF document is held whole until it is written: at most twice its
// scans' bytes (deflated pages may outgrow their strips), and the largest
// page decoded.
qint64 PdfDocumentMemory(qint64 largestPage, qint64 sourceBytes) {
  return largestPage + 2 * sourceBytes;
}

QString MiBText(qint64 bytes) {
  return QString::number((bytes + (1 << 20) - 1) >> 20);
}

using TOutputList = std::vector<std::unique_ptr<TOutputFile>>;

// The record folder of targetFolder, created as a real folder: a link there
// could lead the records anywhere.
TReason PrepareRecordFolder(TOutputFolders &folders, const QString &targetFolder) {
  const QString folder = RecordFolderOf(targetFolder);
  if (const TReason error = folders.Prepare(folder); !error.IsNone())
    return error;
  struct stat info;
  if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
    return TReason(TReasonKind::WriteFailed, {folder}).WithSystemError(errno);
  return S_ISDIR(info.st_mode) ? TReason()
                               : TReason(TReasonKind::WriteFailed, {folder}).WithSystemError(ENOTDIR);
}

// The outputs synced and closed, the record written (not synced: a record
// lost in a power cut only makes --update convert the scan again).
TReason FinishOutputs(TOutputList &outputs, TOutputFile &made, const QByteArray &record) {
  for (const std::unique_ptr<TOutputFile> &output : outputs)
    if (const TReason error = output->Finish(); !error.IsNone())
      return error;
  if (const TReason error = made.Create(); !error.IsNone())
    return error;
  made.write(record);
  return made.Finish(false);
}

// The old record of target goes before the new outputs replace the old
// ones, the new record comes after them: a record never describes another
// output. Where a step fails, the outputs already placed are removed again.
TReason PlaceOutputs(TOutputList &outputs, TOutputFile &made, const QString &target) {
  const QByteArray recordPath = QFile::encodeName(RecordPathOf(target));
  if (::unlink(recordPath.constData()) != 0 && errno != ENOENT)
    return TReason(TReasonKind::WriteFailed, {RecordPathOf(target)}).WithSystemError(errno);
  TReason error;
  size_t placed = 0;
  while (placed < outputs.size() && error.IsNone())
    if (error = outputs[placed]->Place(); error.IsNone())
      ++placed;
  if (error.IsNone())
    error = made.Place();
  if (!error.IsNone())
    for (size_t file = 0; file < placed; ++file)
      ::unlink(QFile::encodeName(outputs[file]->Target()).constData());
  return error;
}

// The document written to output; the reason when it cannot be.
TReason WritePdf(TPdfDocument &document, TOutputFile &output) {
  QString error;
  if (document.Write(output, error))
    return {};
  return output.FirstError() != 0
             ? TReason(TReasonKind::WriteFailed, {output.Target()}).WithSystemError(output.FirstError())
             : TReason(TReasonKind::CannotWriteTarget, {output.Target(), error});
}

class TItemConversion {
public:
  TItemConversion(const TBatchItem &item, int index, const TRunContext &run) : FRun(run) {
    FResult.Index = index;
    FResult.Source = SourceFileOf(item);
    FTargetFolder = TargetFolderOf(item.FilePath, run.Settings);
    FScanName = item.FileName;
    FResult.Target = FTargetFolder + OutputFileName(FScanName, run.Settings.Output.Format);
    if (run.Settings.Output.PdfPerFolder && !FTargetFolder.isEmpty()) {
      FResult.Target = FolderDocumentPath(item.FilePath, run.Settings);
      FTargetFolder = QFileInfo(FResult.Target).path() + QLatin1Char('/');
    }
  }

  // The outcome; none when the run was cancelled before the item started.
  std::optional<TBatchResult> Run() {
    try {
      Convert();
    } catch (const std::exception &error) {
      Fail(TReason(TReasonKind::UnexpectedError, {QString::fromUtf8(error.what())}));
    }
    if (FNotStarted)
      return std::nullopt;
    return FResult;
  }

  const TBatchResult &Result() const { return FResult; }
  void MarkCurrent() { FResult.Action = TBatchAction::Current; }
  bool Written() const { return FResult.Action == TBatchAction::Unchanged || FResult.Action == TBatchAction::Paged; }
  void Fail(const TReason &reason) {
    FResult.Action = TBatchAction::Failed;
    FResult.PageList.clear();
    FResult.PageName.clear();
    FResult.PassedThrough.clear();
    FResult.Error = reason;
  }

  // --pdf-per-folder, first: the scan checked, read and planned for the
  // folder's document; false when the item ended there.
  bool PlanForDocument() {
    const TSourceFile source(FResult.Source);
    if (!Admit(source))
      return false;
    QFile device;
    std::unique_ptr<TVellImageReader> reader;
    if (!ReadPlans(source, device, reader, FPlans))
      return false;
    FOpened = source.Info();
    return true;
  }

  // Then: the scan opened again, known to be the one planned, its pages
  // added to the document; false when the item failed.
  bool AddToDocument(TPdfDocument &document) {
    const TSourceFile source(FResult.Source);
    if (!source.Usable())
      return Stop(UnusableSourceReason(source));
    if (const TReason change = ChangeSinceRead(); !change.IsNone())
      return Stop(change);
    QFile device;
    if (!device.open(source.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
      return Stop(TReason(TReasonKind::CannotReadImage, {device.errorString()}));
    TVellImageReader reader(&device);
    return AddPdfPages(document, reader, FPlans);
  }

  // Why the scan is no longer the one planned: another file, or changed.
  TReason ChangeSinceRead() const { return FileChangeSince(FResult.Source, FOpened); }

  // The scan's identity when it was planned, its name and the memory its
  // largest page takes decoded.
  const struct stat &Opened() const { return FOpened; }
  const QString &ScanName() const { return FScanName; }
  qint64 LargestPageMemory() const { return LargestDecodedPage(FPlans); }

private:
  void Convert() {
    const TSourceFile source(FResult.Source);
    if (!Admit(source))
      return;
    const QByteArray record =
        OutputRecord(source.Info(), FRun.Settings.Page, FRun.Settings.Resolution, FRun.Settings.Output);
    if (FRun.Options.Update && IsCurrentOutput(FResult.Target, record)) {
      FResult.Action = TBatchAction::Current;
      return;
    }
    QFile device;
    std::unique_ptr<TVellImageReader> reader;
    std::vector<TPagePlan> plans;
    if (!ReadPlans(source, device, reader, plans) || FRun.Options.DryRun)
      return;
    const qint64 estimate = MemoryEstimate(plans, source.Info().st_size);
    if (estimate > FRun.MemoryCeiling)
      return Fail(TReason(TReasonKind::NotEnoughMemory, {MiBText(estimate), MiBText(FRun.MemoryCeiling)}));
    const TMemoryShare share(FRun.Budget, estimate, FRun.Cancelled);
    if (!share.Taken()) {
      FNotStarted = true;
      return;
    }
    if (const TReason error = FRun.Folders.Prepare(FTargetFolder); !error.IsNone())
      return Fail(error);
    // Again once the folder exists: only now is it known where it leads.
    if (const TReason refusal = FRun.Guard.FolderRefusal(FTargetFolder); !refusal.IsNone())
      return Fail(refusal);
    Write(*reader, plans, source, record);
  }

  bool Stop(const TReason &reason) {
    Fail(reason);
    return false;
  }

  // The checks of the item before its scan is read; false when the item
  // ended with one.
  bool Admit(const TSourceFile &source) {
    if (FTargetFolder.isEmpty())
      return Stop(TReason(TReasonKind::OutsideSourceFolder));
    if (!MatchesMaskList(ExtensionMaskList, ExtractFileExt(FResult.Source)))
      return Stop(TReason(TReasonKind::NotATiffName));
    if (const auto clash = FRun.Clashes.constFind(FResult.Source); clash != FRun.Clashes.cend())
      return Stop(*clash);
    if (!source.Usable() && source.Gone() && !FRun.Options.NamedSources &&
        !HasUnspellableName(FResult.Source)) {
      Skip(TReason(TReasonKind::FileGone));
      return false;
    }
    if (!source.Usable())
      return Stop(UnusableSourceReason(source));
    if (FRun.Guard.InsideTarget(FResult.Source))
      return Stop(TReason(TReasonKind::SourceInsideOutput));
    if (const TReason refusal = FRun.Guard.FolderRefusal(FTargetFolder); !refusal.IsNone())
      return Stop(refusal);
    if (FRun.Guard.ReplacesSource(FResult.Target))
      return Stop(TReason(TReasonKind::TargetReplacesSource));
    return true;
  }

  // The scan's pages read through a reader on device and planned, the
  // result described; false when the item failed.
  bool ReadPlans(const TSourceFile &source, QFile &device, std::unique_ptr<TVellImageReader> &reader,
                 std::vector<TPagePlan> &plans) {
    if (!device.open(source.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
      return Stop(TReason(TReasonKind::CannotReadImage, {device.errorString()}));
    if (device.size() == 0)
      return Stop(TReason(TReasonKind::EmptyFile));
    reader = std::make_unique<TVellImageReader>(&device);
    if (!PlanPages(*reader, plans))
      return false;
    Describe(plans);
    return true;
  }

  // Why a source that cannot be opened as a regular file fails.
  TReason UnusableSourceReason(const TSourceFile &source) const {
    if (HasUnspellableName(FResult.Source))
      return TReason(QFileInfo(FResult.Source).fileName().contains(QChar::ReplacementCharacter)
                         ? TReasonKind::UnspellableName
                         : TReasonKind::UnspellableFolderName);
    if (source.Gone())
      return TReason(TReasonKind::NamedFileMissing);
    return source.Problem();
  }

  // The most memory converting the scan takes at once.
  qint64 MemoryEstimate(const std::vector<TPagePlan> &plans, qint64 sourceBytes) const {
    if (FRun.Settings.Output.Format == TOutputFormat::Pdf)
      return PdfDocumentMemory(LargestDecodedPage(plans), sourceBytes);
    qint64 estimate = 0;
    for (const TPagePlan &plan : plans) {
      const bool paged = plan.Page.Action == TBatchAction::Paged;
      const bool built =
          paged && FRun.Settings.Output.Kind == TPageKind::Keep && plan.Page.Kind != TPixelKind::Rgb;
      estimate = std::max(estimate, PageMemoryEstimate(plan.Header, paged ? plan.Page.PagePx : QSize()) +
                                        PageKindMemoryEstimate(plan.Page.Kind, plan.Page.PagePx, built,
                                                               TouchesMetadata(plans.front().Header)));
    }
    return estimate;
  }

  // Reads the header of every page and decides each page; false when the
  // item failed.
  bool PlanPages(TVellImageReader &reader, std::vector<TPagePlan> &plans) {
    quint32 count = 1;
    for (quint32 page = 0; page < count; ++page) {
      TPagePlan plan;
      if (reader.GetLastStatus() != Ok || reader.GetHeader(page, plan.Header) != Ok) {
        const GpStatus status = reader.GetLastStatus();
        Fail(TReason(TReasonKind::CannotReadImage, {ErrorText(status)}, status));
        return false;
      }
      count = DocumentPageCount(plan.Header);
      if (count > MaxPagesPerFile) {
        Fail(TReason(TReasonKind::TooManyPages, {QString::number(count), QString::number(MaxPagesPerFile)}));
        return false;
      }
      if (!Decide(plan))
        return false;
      plans.push_back(std::move(plan));
    }
    return true;
  }

  // The page as the page rules place it, with the kind, compression and
  // format it is written in; false, the item failed, when the page's kind
  // cannot be stored so.
  bool Decide(TPagePlan &plan) {
    plan.Page = PlanPage(plan.Header, FRun.Settings.Page, &plan.Placement, FRun.Settings.Resolution);
    if (const TReason problem = PlanPageOutput(plan.Page, plan.Header, FRun.Settings.Output);
        !problem.IsNone()) {
      Fail(problem);
      return false;
    }
    return true;
  }

  // The result as planned: the first page's fields, the page count, every
  // page where they differ, paged when any page is.
  void Describe(const std::vector<TPagePlan> &plans) {
    static_cast<TBatchPage &>(FResult) = plans.front().Page;
    FResult.Pages = int(plans.size());
    bool paged = false, alike = true;
    for (const TPagePlan &plan : plans) {
      paged = paged || plan.Page.Action == TBatchAction::Paged;
      alike = alike && plan.Page.Action == plans.front().Page.Action &&
              plan.Page.PagePx == plans.front().Page.PagePx && plan.Page.Kind == plans.front().Page.Kind &&
              plan.Page.Warnings == plans.front().Page.Warnings;
    }
    FResult.Action = paged ? TBatchAction::Paged : TBatchAction::Unchanged;
    if (!alike)
      for (const TPagePlan &plan : plans)
        FResult.PageList.append(plan.Page);
  }

  // The files of the item: a file of every page for a scan of several pages
  // in a format of one image, else one file of all pages.
  QStringList OutputNames(size_t pages) const {
    const TOutputFormat format = FRun.Settings.Output.Format;
    if (OutputFormatRow(format).MultiPage || pages == 1)
      return {FResult.Target};
    QStringList names;
    for (size_t page = 1; page <= pages; ++page)
      names.append(FTargetFolder + OutputFileName(FScanName, format, int(page)));
    return names;
  }

  // Decodes the pages one at a time into the item's files under temporary
  // names, writes the record beside the first, and moves them all into
  // place when the scan is still the one that was read.
  void Write(TVellImageReader &reader, const std::vector<TPagePlan> &plans, const TSourceFile &source,
             const QByteArray &record) {
    const QStringList names = OutputNames(plans.size());
    FResult.Target = names.first();
    const size_t pagesPerFile = plans.size() / size_t(names.size());
    TOutputList outputs;
    for (qsizetype file = 0; file < names.size(); ++file) {
      if (FRun.Guard.ReplacesSource(names[file]))
        return Fail(TReason(TReasonKind::TargetReplacesSource));
      outputs.push_back(std::make_unique<TOutputFile>(names[file]));
      if (const TReason error = outputs.back()->Create(); !error.IsNone())
        return Fail(error);
      if (!EncodeFile(*outputs.back(), reader, plans, size_t(file) * pagesPerFile, pagesPerFile))
        return;
    }
    if (const TReason error = PrepareRecordFolder(FRun.Folders, FTargetFolder); !error.IsNone())
      return Fail(error);
    TOutputFile made(RecordPathOf(FResult.Target));
    if (const TReason error = FinishOutputs(outputs, made, record); !error.IsNone())
      return Fail(error);
    if (const TReason error = source.ChangeSinceOpened(); !error.IsNone())
      return Fail(error);
    if (const TReason error = PlaceOutputs(outputs, made, FResult.Target); !error.IsNone())
      Fail(error);
  }

  // Whether the file made of a scan's pages goes through exiv2: when the scan
  // has metadata to carry, or a colour profile to leave out.
  bool TouchesMetadata(const ImageHeader &scan) const {
    return FRun.Settings.Output.StripMetadata ? scan.HasIccProfile : scan.HasMetadata || scan.HasIccProfile;
  }

  // Pages first to first + count - 1 into one file, with the scan's metadata
  // carried (or its profile stripped) in memory before the file is written.
  bool EncodeFile(TOutputFile &output, TVellImageReader &reader, const std::vector<TPagePlan> &plans, size_t first,
                  size_t count) {
    if (FRun.Settings.Output.Format == TOutputFormat::Pdf)
      return EncodePdf(output, reader, plans);
    if (!TouchesMetadata(plans[first].Header))
      return Encode(output, output, reader, plans, first, count);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!Encode(buffer, output, reader, plans, first, count))
      return false;
    QByteArray bytes = buffer.data();
    const TBatchPage &page = plans[first].Page;
    const TCarriedMetadata carried = CarryMetadata(FResult.Source, bytes, {page.PagePx, page.Dpi, page.DpiY},
                                                   FRun.Settings.Output.StripMetadata);
    if (!carried.Error.isEmpty()) {
      Fail(TReason(TReasonKind::MetadataNotCarried, {carried.Error}));
      return false;
    }
    FResult.Metadata = carried.Parts;
    if (output.write(bytes) != bytes.size()) {
      Fail(TReason(TReasonKind::WriteFailed, {output.Target()}).WithSystemError(output.FirstError()));
      return false;
    }
    return true;
  }

  // Every page of the scan as one PDF document, titled with the scan's name.
  bool EncodePdf(TOutputFile &output, TVellImageReader &reader, const std::vector<TPagePlan> &plans) {
    TPdfDocument document({QFileInfo(FScanName).completeBaseName(), QDateTime::currentDateTimeUtc(),
                           FRun.Settings.Output.PdfA});
    if (!AddPdfPages(document, reader, plans))
      return false;
    const TReason error = WritePdf(document, output);
    return error.IsNone() || Stop(error);
  }

  // The scan's pages added to a document: each page's stored data where it
  // passes through, else its pixels; false when the item failed.
  bool AddPdfPages(TPdfDocument &document, TVellImageReader &reader, const std::vector<TPagePlan> &plans) {
    QString error;
    for (size_t index = 0; index < plans.size(); ++index) {
      bool passedThrough = false;
      if (!document.AddScanPage(reader, quint32(index), plans[index].Page, passedThrough, error))
        return Stop(TReason(TReasonKind::CannotWriteTarget, {FResult.Target, error}));
      if (passedThrough)
        FResult.PassedThrough.append(int(index) + 1);
    }
    return true;
  }

  // Pages first to first + count - 1 onto device, the data of output's file.
  bool Encode(QIODevice &device, const TOutputFile &output, TVellImageReader &reader,
              const std::vector<TPagePlan> &plans, size_t first, size_t count) {
    TVellPageWriter writer(&device, FRun.Encoder);
    for (size_t index = first; index < first + count; ++index)
      if (!AddPage(writer, output, reader, quint32(index), plans[index]))
        return false;
    if (writer.Commit() != Ok) {
      Fail(WriterFailure(writer, output));
      return false;
    }
    return true;
  }

  // Why the writer failed: the file's own error first (a full disk), which
  // the encoder may have seen only as a short write.
  TReason WriterFailure(const TVellPageWriter &writer, const TOutputFile &output) const {
    if (output.FirstError() != 0)
      return TReason(TReasonKind::WriteFailed, {FResult.Target}).WithSystemError(output.FirstError());
    return TReason(TReasonKind::CannotWriteTarget, {FResult.Target, FailureText(writer)},
                   writer.GetLastStatus());
  }

  bool AddPage(TVellPageWriter &writer, const TOutputFile &output, TVellImageReader &reader, quint32 index,
               const TPagePlan &plan) {
    TVellBitmap image(reader, index);
    if (image.GetLastStatus() != Ok) {
      Fail(TReason(TReasonKind::CannotReadImage, {FailureText(image)}, image.GetLastStatus()));
      return false;
    }
    const TBatchPage &page = plan.Page;
    const TEncoderParameters params(FRun.Settings.Output, page.Compression);
    GpStatus status;
    if (page.Action == TBatchAction::Unchanged) {
      // The run owns the stored resolution: the file says what the report says.
      if (page.Dpi != plan.Header.DpiX || page.DpiY != plan.Header.DpiY)
        image.SetResolution(page.Dpi, page.DpiY);
      status = writer.AddImage(&image, params.Get());
    } else {
      const TPagePlacement &placement = plan.Placement;
      const Rect draw{placement.DrawX, placement.DrawY, placement.DrawWidth, placement.DrawHeight};
      status = writer.AddFittedPage(&image, placement.PageWidth, placement.PageHeight, draw, page.Dpi, page.DpiY,
                                    params.Get(),
                                    FRun.Settings.Output.Kind == TPageKind::Keep ? FittedPageImageKind : FittedPageRgb);
    }
    if (status != Ok) {
      Fail(WriterFailure(writer, output));
      return false;
    }
    return true;
  }

  static QString ErrorText(GpStatus status) {
    const QString text = GdipLastErrorText();
    return text.isEmpty() ? GdipStatusText(status) : text;
  }

  void Skip(const TReason &reason) {
    FResult.Action = TBatchAction::Skipped;
    FResult.Error = reason;
  }

  const TRunContext &FRun;
  QString FTargetFolder;
  QString FScanName;
  TBatchResult FResult;
  bool FNotStarted = false;
  std::vector<TPagePlan> FPlans; // --pdf-per-folder: the pages planned
  struct stat FOpened = {};      // --pdf-per-folder: the scan when its pages were planned
};

// Hands out the items in list order to the workers and collects the results.
// --pdf-per-folder: the scans of one source folder, in list order, as one
// PDF document. The document is written only when every scan of the folder
// that is still there goes in whole; otherwise nothing is written and each
// scan says why.
class TFolderConversion {
public:
  TFolderConversion(const TBatchItemList &list, const QVector<int> &items, const TRunContext &run)
      : FRun(run) {
    for (int index : items)
      FScans.push_back(std::make_unique<TItemConversion>(list.Items(index), index, run));
    FTarget = FScans.front()->Result().Target;
    FFolder = QFileInfo(FTarget).path() + QLatin1Char('/');
  }

  // The results of its scans; none when the run was cancelled before it started.
  std::optional<QVector<TBatchResult>> Run() {
    try {
      Convert();
    } catch (const std::exception &error) {
      FailAll(TReason(TReasonKind::UnexpectedError, {QString::fromUtf8(error.what())}));
    }
    if (FNotStarted)
      return std::nullopt;
    QVector<TBatchResult> results;
    for (const std::unique_ptr<TItemConversion> &scan : FScans)
      results.append(scan->Result());
    return results;
  }

private:
  void Convert() {
    if (FRun.Options.Update && IsCurrentOutput(FTarget, RecordOfListedScans())) {
      for (const std::unique_ptr<TItemConversion> &scan : FScans)
        scan->MarkCurrent();
      return;
    }
    // Every scan is planned, so that each one that fails says why.
    const TItemConversion *failed = nullptr;
    for (const std::unique_ptr<TItemConversion> &scan : FScans)
      if (!scan->PlanForDocument() && scan->Result().Action == TBatchAction::Failed && !failed)
        failed = scan.get();
    if (failed)
      return FailOthers(*failed);
    if (FRun.Options.DryRun)
      return;
    std::vector<TItemConversion *> going;
    qint64 largest = 0, bytes = 0;
    for (const std::unique_ptr<TItemConversion> &scan : FScans)
      if (scan->Written()) {
        going.push_back(scan.get());
        largest = std::max(largest, scan->LargestPageMemory());
        bytes += scan->Opened().st_size;
      }
    if (going.empty())
      return;
    const qint64 estimate = PdfDocumentMemory(largest, bytes);
    if (estimate > FRun.MemoryCeiling)
      return FailAll(TReason(TReasonKind::NotEnoughMemory, {MiBText(estimate), MiBText(FRun.MemoryCeiling)}));
    const TMemoryShare share(FRun.Budget, estimate, FRun.Cancelled);
    if (!share.Taken()) {
      FNotStarted = true;
      return;
    }
    if (const TReason error = FRun.Folders.Prepare(FFolder); !error.IsNone())
      return FailAll(error);
    // Again once the folder exists: only now is it known where it leads.
    if (const TReason refusal = FRun.Guard.FolderRefusal(FFolder); !refusal.IsNone())
      return FailAll(refusal);
    TPdfDocument document(
        {QFileInfo(FTarget).completeBaseName(), QDateTime::currentDateTimeUtc(), FRun.Settings.Output.PdfA});
    for (TItemConversion *scan : going)
      if (!scan->AddToDocument(document))
        return FailOthers(*scan);
    Write(document, going);
  }

  // The document and its record under temporary names, placed when every
  // scan in it is still the one that was read.
  void Write(TPdfDocument &document, const std::vector<TItemConversion *> &going) {
    TOutputList outputs;
    outputs.push_back(std::make_unique<TOutputFile>(FTarget));
    if (const TReason error = outputs.back()->Create(); !error.IsNone())
      return FailAll(error);
    if (const TReason error = WritePdf(document, *outputs.back()); !error.IsNone())
      return FailAll(error);
    if (const TReason error = PrepareRecordFolder(FRun.Folders, FFolder); !error.IsNone())
      return FailAll(error);
    QList<TRecordedScan> recorded;
    for (const TItemConversion *scan : going)
      recorded.append(TRecordedScan{scan->ScanName(), scan->Opened()});
    TOutputFile made(RecordPathOf(FTarget));
    if (const TReason error = FinishOutputs(outputs, made, Record(recorded)); !error.IsNone())
      return FailAll(error);
    for (TItemConversion *scan : going)
      if (const TReason change = scan->ChangeSinceRead(); !change.IsNone()) {
        scan->Fail(change);
        return FailOthers(*scan);
      }
    if (const TReason error = PlaceOutputs(outputs, made, FTarget); !error.IsNone())
      FailAll(error);
  }

  QByteArray Record(const QList<TRecordedScan> &scans) const {
    return OutputRecord(scans, FRun.Settings.Page, FRun.Settings.Resolution, FRun.Settings.Output);
  }

  // The record a document of the listed scans as they are now would have;
  // empty when one cannot be looked at.
  QByteArray RecordOfListedScans() const {
    QList<TRecordedScan> scans;
    for (const std::unique_ptr<TItemConversion> &scan : FScans) {
      TRecordedScan recorded{scan->ScanName(), {}};
      if (::stat(QFile::encodeName(scan->Result().Source).constData(), &recorded.Identity) != 0)
        return {};
      scans.append(recorded);
    }
    return Record(scans);
  }

  // Every scan that would have gone into the document fails with reason.
  void FailAll(const TReason &reason) {
    for (const std::unique_ptr<TItemConversion> &scan : FScans)
      if (scan->Written())
        scan->Fail(reason);
  }

  // The scans that would have gone into the document fail naming the one that did.
  void FailOthers(const TItemConversion &failed) {
    FailAll(TReason(TReasonKind::FolderDocumentNotWritten, {failed.ScanName()}));
  }

  const TRunContext &FRun;
  std::vector<std::unique_ptr<TItemConversion>> FScans;
  QString FTarget; // the document
  QString FFolder; // its folder
  bool FNotStarted = false;
};

// Hands out the work in list order to the workers and collects the results:
// the items one by one, or with --pdf-per-folder the items of a folder at once.
class TBatchScheduler {
public:
  TBatchScheduler(const TBatchItemList &list, const TRunContext &run, TBatchObserver &observer)
      : FList(list), FRun(run), FObserver(observer), FResults(size_t(list.Count())) {
    if (run.Settings.Output.PdfPerFolder)
      FUnits = FolderGroups(list);
    else
      for (int index = 0; index < list.Count(); ++index)
        FUnits.append(QVector<int>{index});
  }

  void Work() {
    for (;;) {
      if (FObserver.CancelRequested()) {
        FCancelled = true;
        return;
      }
      const int unit = FNext++;
      if (unit >= FUnits.size())
        return;
      const std::optional<QVector<TBatchResult>> results = Convert(FUnits[unit]);
      QMutexLocker lock(&FLock);
      if (!results) {
        FCancelled = true;
        return;
      }
      for (const TBatchResult &result : *results) {
        FResults[size_t(result.Index)] = result;
        FObserver.ItemFinished(result, ++FFinished, FList.Count());
      }
    }
  }

  TBatchOutcome Outcome() const {
    TBatchOutcome outcome;
    outcome.Cancelled = FCancelled;
    for (const std::optional<TBatchResult> &result : FResults)
      if (result)
        outcome.Results.append(*result);
    return outcome;
  }

private:
  std::optional<QVector<TBatchResult>> Convert(const QVector<int> &items) const {
    if (FRun.Settings.Output.PdfPerFolder)
      return TFolderConversion(FList, items, FRun).Run();
    const std::optional<TBatchResult> result =
        TItemConversion(FList.Items(items.front()), items.front(), FRun).Run();
    if (!result)
      return std::nullopt;
    return QVector<TBatchResult>{*result};
  }

  const TBatchItemList &FList;
  const TRunContext &FRun;
  TBatchObserver &FObserver;
  QVector<QVector<int>> FUnits;
  std::vector<std::optional<TBatchResult>> FResults;
  std::atomic<int> FNext = 0;
  std::atomic<bool> FCancelled = false;
  int FFinished = 0;
  QMutex FLock;
};

// Written items whose folder could not be synced may not survive a power cut.
void FailUnsynced(TBatchOutcome &outcome, const QSet<QString> &folders) {
  if (folders.isEmpty())
    return;
  for (TBatchResult &result : outcome.Results)
    if ((result.Action == TBatchAction::Unchanged || result.Action == TBatchAction::Paged) &&
        folders.contains(QFileInfo(result.Target).path() + QLatin1Char('/'))) {
      result.Action = TBatchAction::Failed;
      result.PageName.clear();
      result.Error = TReason(TReasonKind::FolderNotFlushed);
    }
}

} // namespace

QString BatchActionName(TBatchAction action) {
  switch (action) {
  case TBatchAction::Unchanged:
    return QStringLiteral("unchanged");
  case TBatchAction::Paged:
    return QStringLiteral("paged");
  case TBatchAction::Current:
    return QStringLiteral("current");
  case TBatchAction::Skipped:
    return QStringLiteral("skipped");
  case TBatchAction::Failed:
    break;
  }
  return QStringLiteral("failed");
}

TBatchSettings TBatchSettings::From(const TAppInfo &info) {
  return {info.SourcePath, info.TargetPath, TPageSettings::From(info, VellScreenResolution()),
          {info.AssumeDpi, info.InferDpi}, info.PageOutput()};
}

void TBatchObserver::ItemFinished(const TBatchResult &, int, int) {}

bool TBatchObserver::CancelRequested() {
  return false;
}

int TBatchOutcome::CountOf(TBatchAction action) const {
  return static_cast<int>(std::count_if(Results.begin(), Results.end(),
                                        [action](const TBatchResult &r) { return r.Action == action; }));
}

QString TargetFolderOf(const QString &itemFolder, const TBatchSettings &settings) {
  const QString folder = WithSlash(itemFolder);
  const QString source = WithSlash(settings.SourcePath);
  if (!folder.startsWith(source))
    return {};
  return WithSlash(settings.TargetPath) + folder.mid(source.size());
}

TBatchPage PlanPage(const ImageHeader &header, const TPageSettings &settings, TPagePlacement *placement,
                    const TResolutionPolicy &resolution) {
  const TJudgedScan judged = JudgeResolution(
      {qint32(header.Width), qint32(header.Height), header.DpiX, header.DpiY}, resolution, settings.ScreenDpi);
  const TImageMetrics &metrics = judged.Metrics;
  TBatchPage page;
  page.Warnings = judged.Warnings;
  page.ImagePx = QSize(metrics.Width, metrics.Height);
  page.ImageMm = ImageSizeMm(metrics, settings.ScreenDpi);
  page.SizeName = PaperSizeName(page.ImageMm.width(), page.ImageMm.height());
  if (!NeedsPage(metrics, settings)) {
    page.Action = TBatchAction::Unchanged;
    page.PageName = page.SizeName;
    page.PagePx = page.ImagePx;
    page.Draw = QRect(QPoint(0, 0), page.ImagePx);
    page.Dpi = StoredDpi(metrics.HorzDpi, settings);
    page.DpiY = StoredDpi(metrics.VertDpi, settings);
    return page;
  }
  const TPagePlacement placed = ComputePagePlacement(metrics, settings);
  if (placement)
    *placement = placed;
  page.Action = TBatchAction::Paged;
  page.PageName = placed.PageName;
  page.PagePx = QSize(placed.PageWidth, placed.PageHeight);
  page.Draw = QRect(placed.DrawX, placed.DrawY, placed.DrawWidth, placed.DrawHeight);
  // A page of an image without resolution keeps the one its size came from.
  page.Dpi = StoredDpi(placed.HorzDpi, settings);
  page.DpiY = StoredDpi(placed.VertDpi, settings);
  page.Scale = placed.Scale;
  page.RunnerUp = placed.RunnerUp;
  if (const std::optional<TPageWarning> enlarged = EnlargementWarning(placed))
    page.Warnings.append(*enlarged);
  return page;
}

TReason PlanPageOutput(TBatchPage &page, const ImageHeader &header, const TPageOutput &output) {
  // A PDF page shows the scan's own image, placed and not redrawn.
  const bool redrawn = page.Action == TBatchAction::Paged && output.Format != TOutputFormat::Pdf;
  page.Kind = PageKindFor(PixelKindOf(header), output.Kind, redrawn);
  page.Compression = PageCompressionFor(output, page.Kind);
  page.Format = output.Format;
  return PageStorageProblem(output, page.Kind);
}

TReason RunRefusal(const TBatchSettings &settings) {
  if (settings.SourcePath.isEmpty())
    return TReason(TReasonKind::NoSourceFolder);
  if (settings.TargetPath.isEmpty())
    return TReason(TReasonKind::NoTargetFolder);
  if (const QFileInfo target(QDir::cleanPath(settings.TargetPath)); target.exists() && !target.isDir())
    return TReason(TReasonKind::TargetIsAFile, {settings.TargetPath});
  // By identity: a bind mount of the source is the source.
  const std::optional<TFileIdentity> source = IdentityOf(settings.SourcePath);
  if ((source && source == IdentityOf(settings.TargetPath)) ||
      ResolvedPath(settings.SourcePath) == ResolvedPath(settings.TargetPath))
    return TReason(TReasonKind::TargetIsSource);
  if (IsSameOrInside(settings.TargetPath, settings.SourcePath))
    return TReason(TReasonKind::TargetInsideSource);
  if (IsSameOrInside(settings.SourcePath, settings.TargetPath))
    return TReason(TReasonKind::SourceInsideTarget);
  return {};
}

QVector<QVector<int>> FolderGroups(const TBatchItemList &list) {
  QVector<QVector<int>> groups;
  QHash<QString, qsizetype> groupOf;
  for (int index = 0; index < list.Count(); ++index) {
    const QString folder = WithSlash(list.Items(index).FilePath);
    const auto found = groupOf.constFind(folder);
    if (found != groupOf.cend()) {
      groups[*found].append(index);
    } else {
      groupOf.insert(folder, groups.size());
      groups.append(QVector<int>{index});
    }
  }
  return groups;
}

QString FolderDocumentPath(const QString &itemFolder, const TBatchSettings &settings) {
  const QString folder = TargetFolderOf(itemFolder, settings);
  if (folder.isEmpty())
    return {};
  const QString target = WithSlash(settings.TargetPath);
  if (folder != target)
    return folder.chopped(1) + QStringLiteral(".pdf");
  const QString name = QFileInfo(QDir::cleanPath(settings.SourcePath)).fileName();
  return target + (name.isEmpty() ? QStringLiteral("scans") : name) + QStringLiteral(".pdf");
}

namespace {

// --pdf-per-folder: the scans of folders whose documents would meet (the
// source folder's and a folder of the same name in it), each failing with
// the other folder's name.
QHash<QString, TReason> DocumentClashes(const TBatchItemList &list, const TBatchSettings &settings) {
  QHash<QString, QStringList> folders; // of each document
  for (int i = 0; i < list.Count(); ++i) {
    const QString folder = WithSlash(list.Items(i).FilePath);
    QStringList &writers = folders[FolderDocumentPath(folder, settings)];
    if (!writers.contains(folder))
      writers.append(folder);
  }
  QHash<QString, TReason> clashes;
  for (int i = 0; i < list.Count(); ++i) {
    const TBatchItem &item = list.Items(i);
    const QString document = FolderDocumentPath(item.FilePath, settings);
    const QStringList &writers = folders.value(document);
    if (document.isEmpty() || writers.size() < 2)
      continue;
    const QString other = writers.value(writers.indexOf(WithSlash(item.FilePath)) == 0 ? 1 : 0);
    clashes.insert(SourceFileOf(item),
                   TReason(TReasonKind::OutputClash, {QFileInfo(document).fileName(), other}));
  }
  return clashes;
}

} // namespace

QHash<QString, TReason> OutputClashes(const TBatchItemList &list, const TBatchSettings &settings) {
  if (settings.Output.PdfPerFolder)
    return DocumentClashes(list, settings);
  const TOutputFormatRow &format = OutputFormatRow(settings.Output.Format);
  QHash<QString, TReason> clashes;
  if (format.Suffix.isEmpty())
    return clashes;
  QHash<QString, const TBatchItem *> writers; // the first scan of each output path
  const auto clash = [&clashes](const TBatchItem &scan, const TBatchItem &other, const QString &output) {
    clashes.insert(SourceFileOf(scan), TReason(TReasonKind::OutputClash, {output, other.FileName}));
    clashes.insert(SourceFileOf(other), TReason(TReasonKind::OutputClash, {output, scan.FileName}));
  };
  for (int i = 0; i < list.Count(); ++i) {
    const TBatchItem &item = list.Items(i);
    const QString folder = TargetFolderOf(item.FilePath, settings);
    if (folder.isEmpty() || !MatchesMaskList(ExtensionMaskList, ExtractFileExt(item.FileName)))
      continue;
    const QString output = OutputFileName(item.FileName, format.Format);
    if (const auto first = writers.constFind(folder + output); first != writers.cend())
      clash(item, **first, output);
    else
      writers.insert(folder + output, &item);
  }
  if (format.MultiPage)
    return clashes;
  // A page file "NAME-N.suffix" of the scan whose output is "NAME.suffix".
  const QRegularExpression pageFile(
      QStringLiteral("^(.+)-[1-9][0-9]*\\.%1$").arg(QRegularExpression::escape(format.Suffix)));
  for (auto writer = writers.cbegin(); writer != writers.cend(); ++writer) {
    const QString output = QFileInfo(writer.key()).fileName();
    const QRegularExpressionMatch page = pageFile.match(output);
    if (!page.hasMatch())
      continue;
    const QString folder = writer.key().chopped(output.size());
    if (const auto numbered = writers.constFind(folder + page.captured(1) + QLatin1Char('.') + format.Suffix);
        numbered != writers.cend())
      clash(**writer, **numbered, output);
  }
  return clashes;
}

TBatchOutcome ExecuteBatch(const TBatchItemList &list) {
  VELL_ASSERT_MSG(AppInfo, QStringLiteral("The settings object does not exist"));
  return ExecuteBatch(list, TBatchSettings::From(*AppInfo));
}

TBatchOutcome ExecuteBatch(const TBatchItemList &list, const TBatchSettings &givenSettings,
                           const TBatchOptions &options, TBatchObserver *observer) {
  if (const TReason refusal = RunRefusal(givenSettings); !refusal.IsNone())
    throw EReasonError(refusal);
  TBatchSettings settings = givenSettings;
  settings.SourcePath = WithSlash(settings.SourcePath);
  settings.TargetPath = WithSlash(settings.TargetPath);
  TOutputFolders folders;
  TBatchObserver silent;
  TBatchObserver &watcher = observer ? *observer : silent;
  TMemoryBudget budget(options.MemoryLimit > 0 ? options.MemoryLimit : DefaultMemoryBudget());
  const qint64 ceiling = std::max(budget.Limit(), AvailableMemory() * 9 / 10);
  const TWriteGuard guard(list, settings);
  QHash<QString, TReason> clashes = options.ListingClashes;
  clashes.insert(OutputClashes(list, settings));
  TRunContext run{settings,
                  options,
                  {},
                  guard,
                  clashes,
                  folders,
                  budget,
                  ceiling,
                  [&watcher] { return watcher.CancelRequested(); }};
  const TOutputFormatRow &format = OutputFormatRow(settings.Output.Format);
  // PDF documents are written by the run itself, not by an imaging encoder.
  if (format.Format != TOutputFormat::Pdf && GetEncoderClsid(format.MimeType, run.Encoder) < 0)
    throw EReasonError(format.Format == TOutputFormat::Tiff ? TReason(TReasonKind::NoTiffEncoder)
                                                            : TReason(TReasonKind::NoEncoder, {format.MimeType}));

  TBatchScheduler scheduler(list, run, watcher);
  const int workers = std::clamp(options.Jobs, 1, std::max(1, list.Count()));
  if (workers == 1) {
    scheduler.Work();
  } else {
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    for (int i = 0; i < workers; ++i)
      pool.start([&scheduler] { scheduler.Work(); });
    pool.waitForDone();
  }
  TBatchOutcome outcome = scheduler.Outcome();
  FailUnsynced(outcome, folders.SyncAll());
  return outcome;
}
