// The conversion run: every batch item is written as a TIFF under the output
// folder at its relative path, either re-encoded as loaded (it already is a
// page of the series) or fitted and centred on a white page.
#pragma once

#include "app/PTClasses.h"
#include "app/PageOutput.h"
#include "app/PaperRules.h"
#include "app/Reasons.h"
#include "app/ResolutionPolicy.h"

#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

enum class TBatchAction { Unchanged, Paged, Current, Skipped, Failed };

// "unchanged", "paged", "current" (an update found the target made from the
// source as it is, with the same page settings, and left it), "skipped",
// "failed".
QString BatchActionName(TBatchAction action);

// What a run reads from the settings, copied when it starts so that workers
// never touch the settings object. Take it on the thread that owns the GUI.
struct TBatchSettings {
  QString SourcePath;
  QString TargetPath;
  TPageSettings Page;
  TResolutionPolicy Resolution = {};
  TPageOutput Output = {}; // the kind, compression and format of the pages written

  // The values of the settings object, with the screen resolution of now.
  static TBatchSettings From(const TAppInfo &info);
};

struct TBatchOptions {
  int Jobs = 1;           // workers converting items at the same time
  bool DryRun = false;    // read headers and decide, create and write nothing
  bool Update = false;    // leave targets whose record says they were made from their source as it
                          // is now, with these page settings ("current")
  qint64 MemoryLimit = 0; // working memory the workers share; 0: DefaultMemoryBudget()
  bool NamedSources = false; // the items were named one by one: a missing one failed, not skipped
  // Why scans of the whole listing fail, by source path, where the list run
  // is a shard of it: OutputClashes of the listing.
  QHash<QString, TReason> ListingClashes = {};
};

// What happens to one image page of a source.
struct TBatchPage {
  TBatchAction Action = TBatchAction::Failed; // Unchanged or Paged
  QSize ImagePx;                              // as its header gives it
  QSize ImageMm;                              // the size the page rules measured
  QString SizeName;                           // PaperSizeName of ImageMm
  QString PageName;                           // the page written ("A4", ...)
  QSize PagePx;
  QRect Draw;     // where the image lies on the page
  float Dpi = 0;  // the horizontal resolution stored with the written page
  float DpiY = 0; // its vertical resolution
  double Scale = 1; // drawn size in mm over the scan's size in mm
  QString RunnerUp; // the other candidate size, when the scan's sides pointed to different sizes
  TPageWarnings Warnings;
  TPixelKind Kind = TPixelKind::Rgb; // of the page written
  // As stored: never Auto once planned by a run, but for PDF pages (the
  // scan's data where it passes through, else deflated).
  TPageCompression Compression = TPageCompression::Auto;
  TOutputFormat Format = TOutputFormat::Tiff;

  bool operator==(const TBatchPage &) const = default;
};

// The outcome of one item. A source of several pages is written as one file
// of as many pages, in source order; the page fields are those of its first
// page.
struct TBatchResult : TBatchPage {
  int Index = -1; // position in the batch list
  QString Source;
  QString Target; // the first file where a format of one image gets a file per page
  int Pages = 0;                // pages of the source; 0 when it could not be read
  QVector<TBatchPage> PageList; // every page, when the pages differ in action, page size or warnings
  QStringList Metadata;         // what of the scan's metadata its pages carry: icc, tiff-tags, exif, xmp, iptc
  QVector<int> PassedThrough;   // PDF: the pages (from 1) whose data went in as the scan stores it
  TReason Error;                // why the item failed or was skipped; none otherwise
};

// Progress and cancellation of a run, for callers on another thread.
class TBatchObserver {
public:
  virtual ~TBatchObserver() = default;
  // Called once per finished item, one call at a time, from the thread that
  // converted it; finished counts the items done so far.
  virtual void ItemFinished(const TBatchResult &result, int finished, int count);
  // Asked before each item starts; true ends the run once the items already
  // started are done.
  virtual bool CancelRequested();
};

struct TBatchOutcome {
  QVector<TBatchResult> Results; // the finished items, in list order
  bool Cancelled = false;

  int CountOf(TBatchAction action) const;
};

// The item's folder moved from the source folder to the output folder by its
// path relative to the source folder; empty for a folder outside the source.
QString TargetFolderOf(const QString &itemFolder, const TBatchSettings &settings);

// What the run makes of an image page with this header: its resolution
// judged (and replaced where the policy says so), then kept as it is when it
// already is a page of the series, else placed on a page (its placement to
// placement when given), with the warnings of both.
TBatchPage PlanPage(const ImageHeader &header, const TPageSettings &settings,
                    TPagePlacement *placement = nullptr, const TResolutionPolicy &resolution = {});

// The kind, compression and format a planned page of a scan with this header
// is written in; the reason when a page of its kind cannot be stored so.
TReason PlanPageOutput(TBatchPage &page, const ImageHeader &header, const TPageOutput &output);

// Why a run with these settings must not start (no output folder, one that
// is a file, equals or lies inside the source folder, or holds the source
// folder, compared by identity: links and bind mounts count); none when it
// may.
TReason RunRefusal(const TBatchSettings &settings);

// The indexes of the list's items by folder: a group a folder, in the order
// of the folders' first items, each in list order.
QVector<QVector<int>> FolderGroups(const TBatchItemList &list);

// Where --pdf-per-folder writes the document of the scans of a source
// folder: beside the folder's output folder, named after the folder
// ("out/a/b.pdf" for "in/a/b/"; the source folder's own "out/in.pdf"); empty
// for a folder outside the source folder.
QString FolderDocumentPath(const QString &itemFolder, const TBatchSettings &settings);

// The scans of the list whose output files would meet another's, each
// failing with the other's name, by source path. Where the format writes a
// file a page, a scan claims NAME-N for every N as well: its page count is
// not known before its header is read. Formats that keep the scan's name
// never clash. With --pdf-per-folder, the scans of two folders whose
// documents would meet.
QHash<QString, TReason> OutputClashes(const TBatchItemList &list, const TBatchSettings &settings);

// Converts the list's items on options.Jobs workers, each item's target at
// its path relative to the source folder; the output equals that
// of a sequential run. Raises EReasonError with the refusal, or when there is
// no TIFF encoder, before anything is written. Failed items are reported in
// their result and the run goes on.
TBatchOutcome ExecuteBatch(const TBatchItemList &list, const TBatchSettings &settings,
                           const TBatchOptions &options = {}, TBatchObserver *observer = nullptr);

// The run as the window starts it: one worker, the settings object's values.
TBatchOutcome ExecuteBatch(const TBatchItemList &list);
