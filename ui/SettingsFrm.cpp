/*
 * Builds the further-settings dialog from four group boxes stacked in a column, each laid out by
 * its own Build method, and moves values between the controls and a TAppInfo. Most combo boxes map
 * to enumerations by index. The compression box carries each value as item data and is refilled
 * with Auto plus what the chosen output format stores whenever the format changes. Execute fills
 * the form with ReadFrom, and only when accept finds no Problem does WriteTo copy the values back.
 */
#include "ui/SettingsFrm.h"
#include "ui/OutputTexts.h"

#include "app/PaperRules.h"
#include "app/ResolutionPolicy.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The choices of each enumeration, in its order.
const QStringList FitModeTexts{QStringLiteral("缩放到填满页面"), QStringLiteral("保持原大小，放不下时缩小"),
                               QStringLiteral("缩放填满页面，但不放大")};
const QStringList AutoSizeRuleTexts{QStringLiteral("与图像尺寸最接近的纸张"),
                                    QStringLiteral("能按原大小放下图像的最小纸张")};
const QStringList PageKindTexts{QStringLiteral("24 位 RGB 彩色"),
                                QStringLiteral("保持扫描的类型（黑白、灰度或彩色）")};
// A format's name, and that a scan of several pages gives a file per page
// where the format holds one image.
QStringList OutputFormatTexts() {
  // One text per row of OutputFormats, so the box's indexes follow that table's order, which
  // ShownOutput casts back to TOutputFormat.
  QStringList texts;
  for (const TOutputFormatRow &row : OutputFormats())
    texts.append(row.Word.toUpper() +
                 (row.MultiPage ? QString() : QStringLiteral("（多页扫描每页一个文件）")));
  return texts;
}

const QStringList MarginTexts{QStringLiteral("上(&T)"), QStringLiteral("右(&R)"), QStringLiteral("下(&D)"),
                              QStringLiteral("左(&L)")};

// The box is given a parent but no place; the Build methods put it in a grid.
QComboBox *MakeChoice(QWidget *parent, const QString &name, const QStringList &items) {
  auto *box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(items);
  return box;
}

// The buddy is what the label's & shortcut moves focus to; the margins heading passes a null buddy
// and only shows text.
TLabel *MakeLabel(QWidget *parent, TComponent *owner, const QString &name, const QString &text,
                  QWidget *buddy) {
  auto *label = new TLabel(parent, owner, name);
  label->setText(text);
  label->setBuddy(buddy);
  return label;
}

} // namespace

VELL_IMPLEMENT_CLASS(TSettingsForm, TDialogOkBaseForm)

TSettingsForm::TSettingsForm(QWidget *parent)
    : TDialogOkBaseForm(QStringLiteral("SettingsForm"), parent),
      gbPage(new TGroupBox(pnlBackClient, this, QStringLiteral("gbPage"), QStringLiteral("页面"))),
      lblFitMode(nullptr), cbFitMode(MakeChoice(gbPage, QStringLiteral("cbFitMode"), FitModeTexts)),
      lblAutoSizeRule(nullptr),
      cbAutoSizeRule(MakeChoice(gbPage, QStringLiteral("cbAutoSizeRule"), AutoSizeRuleTexts)),
      lblMargins(nullptr), seMargins{},
      gbResolution(
          new TGroupBox(pnlBackClient, this, QStringLiteral("gbResolution"), QStringLiteral("分辨率"))),
      lblAssumeDpi(nullptr), seAssumeDpi(new QSpinBox(gbResolution)),
      cbInferDpi(new TCheckBox(gbResolution, this, QStringLiteral("cbInferDpi"),
                               QStringLiteral("按像素尺寸推断缺少或占位的分辨率(&I)"))),
      gbOutput(new TGroupBox(pnlBackClient, this, QStringLiteral("gbOutput"), QStringLiteral("输出"))),
      lblOutputFormat(nullptr),
      cbOutputFormat(MakeChoice(gbOutput, QStringLiteral("cbOutputFormat"), OutputFormatTexts())),
      lblPageKind(nullptr), cbPageKind(MakeChoice(gbOutput, QStringLiteral("cbPageKind"), PageKindTexts)),
      lblCompression(nullptr), cbCompression(MakeChoice(gbOutput, QStringLiteral("cbCompression"), {})),
      lblJpegQuality(nullptr), seJpegQuality(new QSpinBox(gbOutput)),
      cbStripMetadata(new TCheckBox(gbOutput, this, QStringLiteral("cbStripMetadata"),
                                    QStringLiteral("不保留扫描图像的元数据（颜色配置、Exif、XMP 等）(&X)"))),
      gbRun(new TGroupBox(pnlBackClient, this, QStringLiteral("gbRun"), QStringLiteral("转换"))),
      cbUpdateOnly(new TCheckBox(gbRun, this, QStringLiteral("cbUpdateOnly"),
                                 QStringLiteral("只转换新的或更改的文件(&N)"))) {
  SetCaption(QStringLiteral("更多设置"));
  auto *column = new QVBoxLayout(pnlBackClient);
  column->setContentsMargins(pnlBackClient->contentsMargins());
  pnlBackClient->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(Scaled(8));
  column->addWidget(gbPage);
  column->addWidget(gbResolution);
  column->addWidget(gbOutput);
  column->addWidget(gbRun);
  column->addStretch(1);
  // The Build calls come after the boxes are in the column, and SetHints after them, because it
  // reaches the margin spin boxes that only BuildPageBox creates.
  BuildPageBox();
  BuildResolutionBox();
  BuildOutputBox();
  BuildRunBox();
  SetHints();
  // The designed size, or more where the texts need it.
  const QSize needed = sizeHint();
  // The size hint was taken before SetClientSize, and the fixed size is the window's designed size
  // grown to that hint in each direction, so a hint wider than the design widens the dialog while
  // a smaller one changes nothing.
  SetClientSize(420, 510);
  setFixedSize(size().expandedTo(needed));
}

void TSettingsForm::BuildPageBox() {
  auto *grid = new QGridLayout(gbPage);
  lblFitMode =
      MakeLabel(gbPage, this, QStringLiteral("lblFitMode"), QStringLiteral("图像放置(&F)："), cbFitMode);
  lblAutoSizeRule = MakeLabel(gbPage, this, QStringLiteral("lblAutoSizeRule"),
                              QStringLiteral("自动选择(&U)："), cbAutoSizeRule);
  lblMargins =
      MakeLabel(gbPage, this, QStringLiteral("lblMargins"), QStringLiteral("页边距（毫米）："), nullptr);
  grid->addWidget(lblFitMode, 0, 0);
  grid->addWidget(cbFitMode, 0, 1);
  grid->addWidget(lblAutoSizeRule, 1, 0);
  grid->addWidget(cbAutoSizeRule, 1, 1);
  grid->addWidget(lblMargins, 2, 0, 1, 2);
  auto *margins = new QGridLayout;
  // Two margins per row: side/2 picks the row and (side%2)*2 the column pair, so top and right
  // share row 0 and bottom and left row 1, each label to the left of its box.
  for (int side = 0; side < 4; ++side) {
    auto *edit = seMargins[side] = new QDoubleSpinBox(gbPage);
    edit->setObjectName(QStringLiteral("seMargin%1").arg(side));
    edit->setDecimals(1);
    // No single margin may go beyond SmallestPageSideMm; that opposite pairs together stay under
    // it is checked in Problem.
    edit->setRange(0, SmallestPageSideMm);
    edit->setSuffix(QStringLiteral(" 毫米"));
    auto *label = MakeLabel(gbPage, this, QStringLiteral("lblMargin%1").arg(side), MarginTexts[side], edit);
    margins->addWidget(label, side / 2, (side % 2) * 2);
    margins->addWidget(edit, side / 2, (side % 2) * 2 + 1);
  }
  margins->setColumnStretch(1, 1);
  margins->setColumnStretch(3, 1);
  grid->addLayout(margins, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);
}

void TSettingsForm::BuildResolutionBox() {
  auto *grid = new QGridLayout(gbResolution);
  seAssumeDpi->setObjectName(QStringLiteral("seAssumeDpi"));
  // 0 is allowed and shown as the special text, standing for the screen's resolution; the cast
  // gives the int range QSpinBox needs.
  seAssumeDpi->setRange(0, int(HighestAssumedDpi));
  seAssumeDpi->setSuffix(QStringLiteral(" dpi"));
  seAssumeDpi->setSpecialValueText(QStringLiteral("屏幕分辨率"));
  lblAssumeDpi = MakeLabel(gbResolution, this, QStringLiteral("lblAssumeDpi"),
                           QStringLiteral("没有分辨率的图像按(&P)："), seAssumeDpi);
  grid->addWidget(lblAssumeDpi, 0, 0);
  grid->addWidget(seAssumeDpi, 0, 1);
  grid->addWidget(cbInferDpi, 1, 0, 1, 2);
  grid->setColumnStretch(1, 1);
}

void TSettingsForm::BuildOutputBox() {
  auto *grid = new QGridLayout(gbOutput);
  seJpegQuality->setObjectName(QStringLiteral("seJpegQuality"));
  seJpegQuality->setRange(1, 100);
  lblOutputFormat = MakeLabel(gbOutput, this, QStringLiteral("lblOutputFormat"),
                              QStringLiteral("文件格式(&G)："), cbOutputFormat);
  lblPageKind =
      MakeLabel(gbOutput, this, QStringLiteral("lblPageKind"), QStringLiteral("页面类型(&K)："), cbPageKind);
  lblCompression = MakeLabel(gbOutput, this, QStringLiteral("lblCompression"), QStringLiteral("压缩(&C)："),
                             cbCompression);
  lblJpegQuality = MakeLabel(gbOutput, this, QStringLiteral("lblJpegQuality"),
                             QStringLiteral("JPEG 质量(&Q)："), seJpegQuality);
  const std::pair<TLabel *, QWidget *> rows[] = {{lblOutputFormat, cbOutputFormat},
                                                 {lblPageKind, cbPageKind},
                                                 {lblCompression, cbCompression},
                                                 {lblJpegQuality, seJpegQuality}};
  for (int row = 0; row < 4; ++row) {
    grid->addWidget(rows[row].first, row, 0);
    grid->addWidget(rows[row].second, row, 1);
  }
  grid->addWidget(cbStripMetadata, 4, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  // Filled once before the connections below, so the box holds Auto and the current format's
  // compressions from the start.
  FillCompressions(TPageCompression::Auto);
  // On a format change the list is rebuilt, keeping the compression shown if the new format offers
  // it and falling back to Auto otherwise; then the quality box's enabled state follows.
  connect(cbOutputFormat, &QComboBox::currentIndexChanged, this, [this] {
    FillCompressions(TPageCompression(cbCompression->currentData().toInt()));
    UpdateQuality();
  });
  connect(cbCompression, &QComboBox::currentIndexChanged, this, &TSettingsForm::UpdateQuality);
}

void TSettingsForm::FillCompressions(TPageCompression chosen) {
  // The blocker keeps clear and addItem from emitting currentIndexChanged, so UpdateQuality does
  // not run on a half-filled list; the callers run it themselves afterwards.
  const QSignalBlocker quiet(cbCompression);
  cbCompression->clear();
  // Auto always comes first, so index 0 is always a valid fallback.
  QList<TPageCompression> offered{TPageCompression::Auto};
  // currentIndex is -1 with no selection; clamping to 0 reads the first format's row instead of
  // casting -1.
  offered += OutputFormatRow(TOutputFormat(std::max(cbOutputFormat->currentIndex(), 0))).Compressions;
  for (TPageCompression compression : offered)
    cbCompression->addItem(CompressionText(compression), int(compression));
  // findData gives -1 when the new format does not offer the chosen compression; max turns that
  // into 0, which is Auto.
  cbCompression->setCurrentIndex(std::max(cbCompression->findData(int(chosen)), 0));
}

// Gathers the output controls into a TPageOutput in its member order: kind, compression, quality,
// format, metadata flag. The quality is passed even while its box is disabled.
TPageOutput TSettingsForm::ShownOutput() const {
  return {TPageKind(std::max(cbPageKind->currentIndex(), 0)),
          TPageCompression(cbCompression->currentData().toInt()), seJpegQuality->value(),
          TOutputFormat(std::max(cbOutputFormat->currentIndex(), 0)), cbStripMetadata->isChecked()};
}

void TSettingsForm::UpdateQuality() {
  // Asked for an RGB page: the quality box is enabled only when PageCompressionFor gives JPEG for
  // that pixel kind under the shown output.
  const bool jpeg = PageCompressionFor(ShownOutput(), TPixelKind::Rgb) == TPageCompression::Jpeg;
  lblJpegQuality->setEnabled(jpeg);
  seJpegQuality->setEnabled(jpeg);
}

void TSettingsForm::BuildRunBox() {
  auto *box = new QVBoxLayout(gbRun);
  box->addWidget(cbUpdateOnly);
}

void TSettingsForm::SetHints() {
  cbFitMode->setToolTip(QStringLiteral("缩放到填满页面：图像按比例放大或缩小到页面能放下的最大尺寸。\n"
                                       "保持原大小：图像的像素原样复制，只有放不下时才缩小。\n"
                                       "不放大：和填满页面一样，但比页面小的图像保持原大小。"));
  cbAutoSizeRule->setToolTip(QStringLiteral("勾选“自动选择最合适的尺寸”时，为每个图像选哪种纸张"));
  for (QDoubleSpinBox *edit : seMargins)
    edit->setToolTip(QStringLiteral("页面这一边留白的宽度；相对两边合计须小于 %1 毫米（A5 的短边）")
                         .arg(SmallestPageSideMm));
  seAssumeDpi->setToolTip(QStringLiteral("图像文件没有记录分辨率时，按这个分辨率计算它的实际尺寸"));
  cbInferDpi->setToolTip(
      QStringLiteral("没有分辨率或只有 72、96 dpi 这类占位值的图像，\n"
                     "如果它的像素尺寸恰好是常见纸张在常见扫描分辨率下的大小，就使用那个分辨率"));
  cbOutputFormat->setToolTip(
      QStringLiteral("输出文件的格式；PNG 和 JPEG 文件只有一页，多页的扫描图像写成 名称-1、名称-2 …"));
  cbPageKind->setToolTip(QStringLiteral("需要加页面的图像变成 24 位 RGB 彩色页面，\n"
                                        "或保持扫描的类型：黑白的仍是黑白，灰度的仍是灰度"));
  cbCompression->setToolTip(
      QStringLiteral("自动：黑白 TIFF 页面用 CCITT G4，其他用 LZW；PNG 和 JPEG 用各自的压缩"));
  cbStripMetadata->setToolTip(QStringLiteral("默认把扫描图像的颜色配置、TIFF 描述标签、Exif、XMP 和 IPTC 数据写入页面"));
  seJpegQuality->setToolTip(QStringLiteral("JPEG 压缩的质量，1 到 100；越高文件越大"));
  cbUpdateOnly->setToolTip(
      QStringLiteral("输出目录中已有由同一个扫描图像、用同样的页面设置生成的文件时，跳过这个图像"));
}

bool TSettingsForm::Execute(TAppInfo &settings, QWidget *parent) {
  // The form lives on the stack for this call; settings is written only on acceptance, so
  // cancelling leaves it untouched.
  TSettingsForm form(parent);
  form.ReadFrom(settings);
  if (form.exec() != QDialog::Accepted)
    return false;
  form.WriteTo(settings);
  return true;
}

void TSettingsForm::ReadFrom(const TAppInfo &settings) {
  // The enumeration values are used directly as combo indexes, which relies on each list's texts
  // being in enumeration order.
  cbFitMode->setCurrentIndex(settings.FitMode);
  cbAutoSizeRule->setCurrentIndex(settings.AutoSizeRule);
  const double margins[] = {settings.MarginTop, settings.MarginRight, settings.MarginBottom,
                            settings.MarginLeft};
  for (int side = 0; side < 4; ++side)
    seMargins[side]->setValue(margins[side]);
  seAssumeDpi->setValue(qRound(settings.AssumeDpi));
  cbInferDpi->setChecked(settings.InferDpi);
  cbUpdateOnly->setChecked(settings.UpdateOnly);
  // The format is set before FillCompressions because the compression list depends on it. When the
  // index changes, this also fires the format handler, and the call below then replaces that
  // refill with the saved compression.
  cbOutputFormat->setCurrentIndex(int(settings.OutputFormat));
  cbPageKind->setCurrentIndex(int(settings.PageKind));
  FillCompressions(settings.PageCompression);
  seJpegQuality->setValue(settings.JpegQuality);
  cbStripMetadata->setChecked(settings.StripMetadata);
  // Run last, once format and compression both hold their final values.
  UpdateQuality();
}

void TSettingsForm::WriteTo(TAppInfo &settings) const {
  // A box with no selection reports -1; the clamp stores the first enumeration value instead.
  settings.FitMode = TFitModeEnum(std::max(cbFitMode->currentIndex(), 0));
  settings.AutoSizeRule = TAutoSizeEnum(std::max(cbAutoSizeRule->currentIndex(), 0));
  settings.MarginTop = seMargins[0]->value();
  settings.MarginRight = seMargins[1]->value();
  settings.MarginBottom = seMargins[2]->value();
  settings.MarginLeft = seMargins[3]->value();
  settings.AssumeDpi = seAssumeDpi->value();
  settings.InferDpi = cbInferDpi->isChecked();
  settings.UpdateOnly = cbUpdateOnly->isChecked();
  // Output values come through ShownOutput, the same reading that UpdateQuality and Problem use.
  const TPageOutput output = ShownOutput();
  settings.PageKind = output.Kind;
  settings.PageCompression = output.Compression;
  settings.JpegQuality = output.Quality;
  settings.OutputFormat = output.Format;
  settings.StripMetadata = output.StripMetadata;
}

QString TSettingsForm::Problem() const {
  // Margins go in the order top, right, bottom, left, matching seMargins.
  const TPageMargins margins{seMargins[0]->value(), seMargins[1]->value(), seMargins[2]->value(),
                             seMargins[3]->value()};
  // Margins are checked first, so when both checks fail the message is about the margins.
  if (!MarginsLeaveRoom(margins))
    return QStringLiteral("页边距太宽：上下两边或左右两边的页边距合计须小于 %1 毫米（A5 "
                          "纸的短边），页面上才有放图像的地方。")
        .arg(SmallestPageSideMm);
  // The format offers only what it stores; what is left is Group 4 on pages that are not bilevel.
  if (!PageOutputProblem(ShownOutput()).isEmpty())
    return QStringLiteral(
        "CCITT G4 压缩只能用于黑白页面：请把页面类型改为“保持扫描的类型”，或选择其他压缩方式。");
  return {};
}

void TSettingsForm::accept() {
  // With a problem the notice is shown and the dialog stays open, because the base accept is never
  // reached.
  if (const QString problem = Problem(); !problem.isEmpty())
    return ShowNotice(this, problem);
  TDialogOkBaseForm::accept();
}
