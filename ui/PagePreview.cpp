/*
 * Reads a chosen page of a scan off the user-interface thread and shows where it lands on the
 * output page, with the plan and its warnings beside it. ShowScan, ShowPage and SetSettings lead
 * to ShowPlan. ShowScan and ShowPage also lead to Load, which clears the shown picture and starts
 * LoadPreviewPicture on a one-thread pool watched by FLoads. Loaded keeps a result only if it
 * still matches FFileName and FPage; otherwise it starts the current read. ShowPlan plans the page
 * from the read header and hands plan, picture and note to TPageCanvas for painting.
 */
#include "ui/PagePreview.h"

#include "ui/BaseFrm.h"
#include "ui/FileListModel.h"
#include "ui/OutputTexts.h"

#include "imaging/VellGDIPOBJ.h"
#include "imaging/VellImageCodecs.h"
#include "imaging/VellResample.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The picture at no more than PreviewPictureSide pixels on its longer side,
// area-averaged by the imaging service's scaler where it takes the format.
QImage Reduced(const QImage &picture) {
  const QSize room(PreviewPictureSide, PreviewPictureSide);
  // boundedTo leaves the size unchanged only when both sides already fit the room, so such a
  // picture is returned untouched.
  if (picture.size().boundedTo(room) == picture.size())
    return picture;
  // expandedTo keeps a very thin picture, such as a strip one pixel high, from reducing to zero
  // width or height.
  const QSize size = FitSizeInside(picture.size(), room).expandedTo(QSize(1, 1));
  if (TVellResample::Handles(picture)) {
    QImage reduced(size, QImage::Format_BGR888);
    // If the scaler fails, this falls through to Qt's smooth scaling.
    if (TVellResample::ScaleInto(picture, reduced, reduced.rect()))
      return reduced;
  }
  return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Where a rectangle of the page (in page pixels) lies on the drawn page.
QRectF OnDrawnPage(const QRect &area, QSize pagePx, const QRectF &drawnPage) {
  // Scales each axis on its own. For a page 2000 px wide drawn 500 wide, sx is 0.25, so an area at
  // x 400 lands 100 right of the drawn page's left edge.
  const double sx = drawnPage.width() / pagePx.width();
  const double sy = drawnPage.height() / pagePx.height();
  return QRectF(drawnPage.x() + area.x() * sx, drawnPage.y() + area.y() * sy, area.width() * sx,
                area.height() * sy);
}

} // namespace

TPreviewPicture LoadPreviewPicture(const QString &fileName, quint32 page) {
  TPreviewPicture load;
  load.FileName = fileName;
  load.Page = page;
  TVellImageReader reader(fileName);
  // The header is read only when opening succeeded; otherwise the open status becomes the read
  // status.
  load.Read.Status =
      reader.GetLastStatus() == Ok ? reader.GetHeader(page, load.Read.Header) : reader.GetLastStatus();
  if (!load.Read.IsRead()) {
    load.Read.Problem = UnreadableReason(fileName, load.Read.Status);
    return load;
  }
  // Reduced while decoded where the format allows it: a large scan's whole
  // pixels are never held for its preview.
  TRaster raster;
  // A decode that reports Ok but yields no pixels counts as failed too.
  if (reader.DecodeReduced(page, PreviewPictureSide, raster) != Ok || raster.Pixels.isNull()) {
    load.DecodeProblem =
        TReason(TReasonKind::CannotReadImage, {}, reader.GetLastStatus() == Ok ? GenericError : reader.GetLastStatus());
    return load;
  }
  load.Picture = Reduced(raster.Pixels);
  return load;
}

TPageCanvas::TPageCanvas(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pbPage"));
  setMinimumSize(Scaled(120), Scaled(120));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Only pointers are kept, so the plan and picture must stay alive until the next Show.
void TPageCanvas::Show(const TBatchPage *plan, const QImage *picture, const QString &note) {
  FPlan = plan;
  FPicture = picture;
  FNote = note;
  update();
}

QRectF TPageCanvas::PageRect() const {
  // An empty rectangle tells paintEvent to draw the note instead of a page.
  if (!FPlan || FPlan->PagePx.isEmpty())
    return {};
  // The page as large as the canvas allows, less a border for its shadow.
  const int border = Scaled(8);
  const QSize room = size() - QSize(2 * border, 2 * border);
  if (room.isEmpty())
    return {};
  // For a 300×200 canvas with an 8 px border, room is 284×184; a 2480×3508 page scales to about
  // 130×184 and starts near x 85.
  const QSizeF page = QSizeF(FPlan->PagePx).scaled(QSizeF(room), Qt::KeepAspectRatio);
  return QRectF(
      QPointF(border + (room.width() - page.width()) / 2, border + (room.height() - page.height()) / 2),
      page);
}

QRectF TPageCanvas::ScanRect() const {
  const QRectF page = PageRect();
  return page.isEmpty() ? QRectF() : OnDrawnPage(FPlan->Draw, FPlan->PagePx, page);
}

void TPageCanvas::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF page = PageRect();
  if (page.isEmpty()) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect().adjusted(Scaled(8), 0, -Scaled(8), 0), Qt::AlignCenter | Qt::TextWordWrap, FNote);
    return;
  }
  // The shadow is filled first and offset by 3, so the white page covers all but its lower-right
  // edge.
  painter.fillRect(page.translated(Scaled(3), Scaled(3)), palette().color(QPalette::Mid));
  painter.fillRect(page, Qt::white);
  const QRectF scan = ScanRect();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // With no picture (still reading or undecodable), the scan's place is hatched.
  if (FPicture && !FPicture->isNull())
    painter.drawImage(scan, *FPicture);
  else
    painter.fillRect(scan, QBrush(palette().color(QPalette::Mid), Qt::BDiagPattern));
  painter.setPen(QPen(palette().color(QPalette::WindowText), 0));
  painter.drawRect(page);
}

VELL_IMPLEMENT_CLASS(TPagePreview, TPanel)

TPagePreview::TPagePreview(QWidget *parent, TComponent *owner, const QString &name)
    : TPanel(parent, owner, name), pbPage(new TPageCanvas(this)),
      lblScanName(new TLabel(this, owner, QStringLiteral("lblScanName"))),
      lblPageNumber(new TLabel(this, owner, QStringLiteral("lblPageNumber"))), sePage(new QSpinBox(this)),
      lblPlan(new TLabel(this, owner, QStringLiteral("lblPlan"))),
      lblWarnings(new TLabel(this, owner, QStringLiteral("lblWarnings"))) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(Scaled(4), Scaled(4), Scaled(4), Scaled(4));
  row->addWidget(pbPage, 1);
  auto *column = new QVBoxLayout;
  column->setSpacing(Scaled(6));
  row->addLayout(column);
  for (TLabel *label : {lblScanName, lblPlan, lblWarnings}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(Scaled(240));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  QFont bold = lblScanName->font();
  bold.setBold(true);
  lblScanName->setFont(bold);
  lblWarnings->setStyleSheet(QStringLiteral("color: #a05000;"));
  sePage->setObjectName(QStringLiteral("sePage"));
  sePage->setAccelerated(true);
  lblPageNumber->setText(QStringLiteral("第几页(&Y)："));
  lblPageNumber->setBuddy(sePage);
  auto *pageRow = new QHBoxLayout;
  pageRow->addWidget(lblPageNumber);
  pageRow->addWidget(sePage);
  pageRow->addStretch(1);
  column->addWidget(lblScanName);
  column->addLayout(pageRow);
  column->addWidget(lblPlan);
  column->addWidget(lblWarnings);
  column->addStretch(1);
  // The spin box counts from 1; ShowPage counts from 0.
  connect(sePage, &QSpinBox::valueChanged, this, [this](int page) { ShowPage(page - 1); });
  // One thread, so reads never overlap; FPending holds a single later choice.
  FLoadThread.setMaxThreadCount(1);
  connect(&FLoads, &QFutureWatcher<TPreviewPicture>::finished, this, &TPagePreview::Loaded);
  ShowScan(QString());
}

TPagePreview::~TPagePreview() {
  // Waits for a running read so it ends before its watcher is destroyed.
  FLoads.waitForFinished();
}

void TPagePreview::ShowScan(const QString &fileName) {
  FFileName = fileName;
  FPage = 0;
  // A new scan counts as one page until its header gives the count.
  FPageCount = 1;
  Load();
}

void TPagePreview::ShowPage(int page) {
  // Only negatives are refused here; the spin box's range keeps its values within the page count.
  if (page == FPage || page < 0)
    return;
  FPage = page;
  Load();
}

void TPagePreview::SetSettings(const TBatchSettings &settings) {
  FSettings = settings;
  ShowPlan();
}

void TPagePreview::Load() {
  FHasPlan = false;
  // Clearing FShown makes ShowPlan show the reading note and no stale picture.
  FShown = {};
  if (FFileName.isEmpty()) {
    FPending = false;
    return ShowPlan();
  }
  ShowPlan();
  // One picture at a time: a choice made while one is read waits for it.
  if (FLoads.isRunning()) {
    FPending = true;
    return;
  }
  Read();
}

void TPagePreview::Read() {
  FPending = false;
  // QtConcurrent::run copies its arguments, so later changes to FFileName or FPage do not reach
  // this read.
  FLoads.setFuture(QtConcurrent::run(&FLoadThread, LoadPreviewPicture, FFileName, quint32(FPage)));
}

void TPagePreview::Loaded() {
  const TPreviewPicture load = FLoads.result();
  // For example, page 2 chosen while page 1 reads sets FPending; page 1's result is dropped and
  // page 2 is read.
  if (FPending || load.FileName != FFileName || int(load.Page) != FPage) {
    // A picture of a scan or page no longer chosen: read the one chosen now.
    FPending = false;
    // An empty name means the choice was cleared meanwhile; Load already showed the empty state.
    if (!FFileName.isEmpty())
      Read();
    return;
  }
  FShown = load;
  if (load.Read.IsRead())
    FPageCount = int(DocumentPageCount(load.Read.Header));
  ShowPlan();
  emit Shown();
}

void TPagePreview::ShowPlan() {
  // A plan exists only when the shown read belongs to the current file and its header was read.
  const bool read = !FFileName.isEmpty() && FShown.FileName == FFileName && FShown.Read.IsRead();
  FHasPlan = read;
  if (read) {
    FPlan = PlanPage(FShown.Read.Header, FSettings.Page, nullptr, FSettings.Resolution);
    FOutputProblem = PlanPageOutput(FPlan, FShown.Read.Header, FSettings.Output);
  }
  lblScanName->setText(FFileName.isEmpty() ? QString() : QFileInfo(FFileName).fileName());
  const int pages = FPageCount;
  {
    // Blocked so setRange or setValue cannot emit valueChanged and start another Load.
    const QSignalBlocker quiet(sePage);
    sePage->setRange(1, pages);
    sePage->setSuffix(QStringLiteral(" / %1").arg(pages));
    sePage->setValue(FPage + 1);
  }
  // The page chooser appears only for scans of more than one page.
  lblPageNumber->setVisible(pages > 1);
  sePage->setVisible(pages > 1);
  lblPlan->setText(PlanText());
  lblWarnings->setText(WarningsText());
  QString note;
  // A page whose header was read but whose pixels failed gets no note; it draws hatched and
  // PlanText gives the decode reason.
  if (FFileName.isEmpty())
    note = QStringLiteral("在列表中选择一个图像，这里显示它在输出中的页面。");
  else if (FShown.FileName != FFileName)
    note = QStringLiteral("正在读取……");
  else if (!read)
    note = ReasonText(FShown.Read.Problem);
  pbPage->Show(Plan(), FShown.Picture.isNull() ? nullptr : &FShown.Picture, note);
}

QString TPagePreview::PlanText() const {
  if (!Plan())
    return {};
  // The list's words for the page, a line for each part.
  QString text = PagePlanText(FPlan).replace(QStringLiteral("；"), QStringLiteral("\n"));
  text += u'\n' + PageOutputText(FPlan.Format, FPlan.Kind, FPlan.Compression);
  text += QStringLiteral("\n扫描图像 %1 × %2 像素\n（%3 × %4 毫米）")
              .arg(FPlan.ImagePx.width())
              .arg(FPlan.ImagePx.height())
              .arg(FPlan.ImageMm.width())
              .arg(FPlan.ImageMm.height());
  if (!FShown.DecodeProblem.IsNone())
    text += u'\n' + ReasonText(FShown.DecodeProblem);
  return text;
}

QString TPagePreview::WarningsText() const {
  if (!Plan())
    return {};
  QStringList lines;
  // The output problem comes first, then each warning of the plan.
  if (!FOutputProblem.IsNone())
    lines.append(QStringLiteral("✖ 无法写出：") + ReasonText(FOutputProblem));
  for (const TPageWarning &warning : FPlan.Warnings)
    lines.append(QStringLiteral("⚠ ") + ReasonText(warning.Detail));
  return lines.join(u'\n');
}
