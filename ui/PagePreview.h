// The page a scan gets, shown as the run will make it: the page's outline in
// the proportions of its paper size, the scan drawn into its rectangle on it,
// and beside them the page's name, size, resolution, the scale and the
// warnings of the page plan; a selector for the pages of a file of several.
// The picture is decoded and reduced off the user-interface thread.
#pragma once

#include "app/BatchRun.h"
#include "ui/ImageHeader.h"
#include "ui/VellControls.h"

#include <QFutureWatcher>
#include <QImage>
#include <QThreadPool>

class QSpinBox;

// What the loader hands back for one page of a scan.
struct TPreviewPicture {
  QString FileName;
  quint32 Page = 0;
  TScanHeader Read;
  QImage Picture; // the page reduced to at most PreviewPictureSide on its longer side; null when not decoded
  TReason DecodeProblem; // why the picture is missing though the header was read
};
inline constexpr int PreviewPictureSide = 1024;

// Reads the header of the file's page and decodes it, reduced; safe on any thread.
TPreviewPicture LoadPreviewPicture(const QString &fileName, quint32 page);

// The area the page is drawn in.
class TPageCanvas : public QWidget {
public:
  explicit TPageCanvas(QWidget *parent);
  void Show(const TBatchPage *plan, const QImage *picture, const QString &note);
  // Where the page and the scan lie on the canvas; empty without a plan.
  QRectF PageRect() const;
  QRectF ScanRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  const TBatchPage *FPlan = nullptr;
  const QImage *FPicture = nullptr;
  QString FNote; // said in the middle when there is no page to draw
};

class TPagePreview : public TPanel {
  Q_OBJECT
  VELL_CLASS(TPagePreview, TPanel)
public:
  TPagePreview(QWidget *parent, TComponent *owner, const QString &name);
  // Waits for a picture still being loaded.
  ~TPagePreview() override;

  // Shows the first page of the scan; an empty name shows none.
  void ShowScan(const QString &fileName);
  // Plans the page again with these settings.
  void SetSettings(const TBatchSettings &settings);
  // Shows another page of the scan (from 0).
  void ShowPage(int page);

  const QString &FileName() const { return FFileName; }
  // True while the picture of the page chosen is being read.
  bool IsLoading() const { return FLoads.isRunning() || FPending; }
  // The page as planned; null while loading or when the scan is unreadable.
  const TBatchPage *Plan() const { return FHasPlan ? &FPlan : nullptr; }

  TPageCanvas *pbPage;
  TLabel *lblScanName;
  TLabel *lblPageNumber;
  QSpinBox *sePage; // the page of a file of several, from 1; hidden for one page
  TLabel *lblPlan;
  TLabel *lblWarnings;

signals:
  // The page chosen has been read and is shown.
  void Shown();

private:
  // Shows the chosen page as being read, and reads it unless a read is going.
  void Load();
  void Read();
  void Loaded();
  void ShowPlan();
  QString PlanText() const;
  QString WarningsText() const;

  TBatchSettings FSettings;
  QString FFileName;
  int FPage = 0;
  int FPageCount = 1;    // of the scan, once a page of it was read
  bool FPending = false; // a load waits for the one going to end
  TPreviewPicture FShown;
  TBatchPage FPlan;
  TReason FOutputProblem; // why the run cannot write the page as the settings say
  bool FHasPlan = false;
  QThreadPool FLoadThread; // of its own: the list's header reads never hold a picture up
  QFutureWatcher<TPreviewPicture> FLoads;
};
