/*
 * Turns the results of a run into the summary text, the dry-run lines and a JSON report. Page
 * details are reported only for results written unchanged or paged. In the JSON every other result
 * keeps the same keys with null values, and in the text such results get a one-line reason
 * instead. A result's own page fields describe its first page, and its PageList is filled only
 * where pages differ, so each output treats an empty PageList as all pages being like the first.
 * Every path shown goes through the caller's display function.
 */
#include "app/BatchReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {

// Only these two actions carry a planned page; current, skipped and failed results report none.
bool HasPage(const TBatchResult &result) {
  return result.Action == TBatchAction::Unchanged || result.Action == TBatchAction::Paged;
}

// Keeps every key in each JSON entry, with null where the value does not apply.
QJsonValue OrNull(bool present, const QJsonValue &value) {
  return present ? value : QJsonValue(QJsonValue::Null);
}

QJsonArray WarningsJson(const TPageWarnings &warnings) {
  QJsonArray list;
  for (const TPageWarning &warning : warnings)
    list.append(QJsonObject{{QStringLiteral("kind"), PageWarningKindName(warning.Kind)},
                            {QStringLiteral("text"), warning.Detail.English()}});
  return list;
}

// "page", "page_px", "draw", "dpi", "dpi_y", "scale", "runner_up" and
// "warnings" of a page, null when there is none.
void AddPageFields(QJsonObject &entry, const TBatchPage &p, bool present) {
  entry[QStringLiteral("page")] = OrNull(present, p.PageName);
  entry[QStringLiteral("page_px")] = OrNull(present, QJsonArray{p.PagePx.width(), p.PagePx.height()});
  entry[QStringLiteral("draw")] =
      OrNull(present, QJsonArray{p.Draw.x(), p.Draw.y(), p.Draw.width(), p.Draw.height()});
  entry[QStringLiteral("dpi")] = OrNull(present, double(p.Dpi));
  entry[QStringLiteral("dpi_y")] = OrNull(present, double(p.DpiY));
  entry[QStringLiteral("scale")] = OrNull(present, p.Scale);
  // An empty runner-up is reported as null, not as an empty string.
  entry[QStringLiteral("runner_up")] = OrNull(present && !p.RunnerUp.isEmpty(), p.RunnerUp);
  entry[QStringLiteral("warnings")] = OrNull(present, WarningsJson(p.Warnings));
  // The enum value indexes the word list directly, so the list must hold a word for each kind in
  // enum order.
  entry[QStringLiteral("kind")] = OrNull(present, PixelKindWords()[int(p.Kind)]);
  entry[QStringLiteral("compression")] = OrNull(present, PageCompressionWords()[int(p.Compression)]);
  entry[QStringLiteral("format")] = OrNull(present, OutputFormatRow(p.Format).Word);
}

QJsonObject ReportEntry(const TBatchResult &r, const TPathDisplay &display) {
  const bool page = HasPage(r);
  QJsonObject entry;
  entry[QStringLiteral("source")] = display(r.Source);
  entry[QStringLiteral("target")] = display(r.Target);
  entry[QStringLiteral("action")] = BatchActionName(r.Action);
  AddPageFields(entry, r, page);
  entry[QStringLiteral("pages")] = OrNull(page, r.Pages);
  entry[QStringLiteral("metadata")] = OrNull(page && !r.Metadata.isEmpty(), QJsonArray::fromStringList(r.Metadata));
  QJsonArray passedThrough;
  for (int number : r.PassedThrough)
    passedThrough.append(number);
  // PDF output always gets an array here, empty when no page passed through; other formats get
  // null.
  entry[QStringLiteral("passed_through")] = OrNull(page && r.Format == TOutputFormat::Pdf, passedThrough);
  // Unlike the fields above, "page_list" is left out rather than set to null when the pages are
  // alike.
  if (page && !r.PageList.isEmpty()) {
    QJsonArray pages;
    for (const TBatchPage &p : r.PageList) {
      QJsonObject one{{QStringLiteral("action"), BatchActionName(p.Action)}};
      AddPageFields(one, p, true);
      pages.append(one);
    }
    entry[QStringLiteral("page_list")] = pages;
  }
  entry[QStringLiteral("error")] = OrNull(!r.Error.IsNone(), r.Error.English());
  return entry;
}

QString DpiText(float dpi) {
  // Six significant digits: 300 gives "300" and 203.5 gives "203.5".
  return QString::number(double(dpi), 'g', 6);
}

// "300", or "204 x 98" where the axes differ.
QString ResolutionText(const TBatchPage &r) {
  // The floats are compared exactly; both axes print as one number only when they are equal.
  return r.Dpi == r.DpiY ? DpiText(r.Dpi) : DpiText(r.Dpi) + QStringLiteral(" x ") + DpiText(r.DpiY);
}

// "; bilevel g4 tiff": the kind, compression and format of the page.
QString StorageText(const TBatchPage &r) {
  return QStringLiteral("; %1 %2 %3")
      .arg(PixelKindWords()[int(r.Kind)], PageCompressionWords()[int(r.Compression)], OutputFormatRow(r.Format).Word);
}

// Size in mm and its name, whether a page is needed, the page and where the
// image would go on it, how much it would be scaled, the size that came
// second, and how the page is stored.
QString PageText(const TBatchPage &r) {
  const QString sizeName = r.SizeName == QLatin1String("?") ? QStringLiteral("no paper size") : r.SizeName;
  const QString measured =
      QStringLiteral("%1 x %2 mm (%3)").arg(r.ImageMm.width()).arg(r.ImageMm.height()).arg(sizeName);
  // Only unchanged and paged results reach here, because DryRunLine answers the other actions
  // first.
  if (r.Action == TBatchAction::Unchanged)
    return measured +
           QStringLiteral(", no page needed, would be written unchanged at %1 dpi").arg(ResolutionText(r)) +
           StorageText(r);
  QString text =
      measured + QStringLiteral(", would be paged: %1 %2 x %3 px at %4 dpi, image at %5,%6 size %7 x %8")
                     .arg(r.PageName)
                     .arg(r.PagePx.width())
                     .arg(r.PagePx.height())
                     .arg(ResolutionText(r))
                     .arg(r.Draw.x())
                     .arg(r.Draw.y())
                     .arg(r.Draw.width())
                     .arg(r.Draw.height());
  // Three decimals, so a scale of 1 prints as "1.000".
  text += QStringLiteral(", scale %1").arg(r.Scale, 0, 'f', 3);
  if (!r.RunnerUp.isEmpty())
    text += QStringLiteral(", runner-up %1").arg(r.RunnerUp);
  return text + StorageText(r);
}

// A line per warning of the page, each after a line break.
QString WarningLines(const QString &prefix, const TBatchPage &page) {
  QString lines;
  for (const TPageWarning &warning : page.Warnings)
    lines += QStringLiteral("\n%1warning: %2").arg(prefix, warning.Detail.English());
  return lines;
}

// The warnings of every page of the results, counted by kind: "2 no
// resolution, 1 enlarged by more than 10 %"; empty when there are none.
QString WarningCounts(const TBatchOutcome &outcome) {
  QMap<TPageWarningKind, int> counts;
  for (const TBatchResult &r : outcome.Results) {
    if (!HasPage(r))
      continue;
    // A result without a PageList stands for all its pages, so its warnings count once, not once
    // per page: a file of 5 alike pages with one warning adds 1.
    for (const TBatchPage &page : r.PageList.isEmpty() ? QVector<TBatchPage>{r} : r.PageList)
      for (const TPageWarning &warning : page.Warnings)
        ++counts[warning.Kind];
  }
  QStringList parts;
  // Kinds are listed in the order of AllPageWarningKinds, and kinds with no warnings are left out.
  for (TPageWarningKind kind : AllPageWarningKinds())
    if (counts.value(kind) > 0)
      parts.append(QStringLiteral("%1 %2").arg(counts.value(kind)).arg(PageWarningLabel(kind)));
  return parts.join(QStringLiteral(", "));
}

} // namespace

QString BatchSummaryText(const TBatchOutcome &outcome, int itemCount, const TPathDisplay &display,
                         bool dryRun) {
  // "current" only appears where an update left targets alone.
  const int current = outcome.CountOf(TBatchAction::Current);
  // Numbering starts at %3 because %1 and %2 belong to the prefix joined on before the args are
  // filled: %3 unchanged, %4 paged, %5 the optional current text, %6 skipped, %7 failed. For
  // example: "10 of 12 items: 3 unchanged, 5 paged, 1 skipped, 1 failed."
  const QString counts =
      dryRun ? QStringLiteral("%3 would be written unchanged, %4 would be paged, %5%6 skipped, "
                              "%7 failed; nothing was written (dry run)")
             : QStringLiteral("%3 unchanged, %4 paged, %5%6 skipped, %7 failed");
  // There can be fewer results than itemCount, as when the run was cancelled.
  QString text = (QStringLiteral("%1 of %2 items: ") + counts + QStringLiteral(".\n"))
                     .arg(outcome.Results.size())
                     .arg(itemCount)
                     .arg(outcome.CountOf(TBatchAction::Unchanged))
                     .arg(outcome.CountOf(TBatchAction::Paged))
                     .arg(current ? QStringLiteral("%1 current, ").arg(current) : QString())
                     .arg(outcome.CountOf(TBatchAction::Skipped))
                     .arg(outcome.CountOf(TBatchAction::Failed));
  // Files of two and three pages give "2 of them with several pages, 5 pages in those."
  int multiPage = 0, pages = 0;
  for (const TBatchResult &r : outcome.Results)
    if (HasPage(r) && r.Pages > 1)
      ++multiPage, pages += r.Pages;
  if (multiPage > 0)
    text += QStringLiteral("%1 of them with several pages, %2 pages in those.\n").arg(multiPage).arg(pages);
  if (const QString warnings = WarningCounts(outcome); !warnings.isEmpty())
    text += QStringLiteral("Warnings: %1.\n").arg(warnings);
  if (outcome.Cancelled)
    text += QStringLiteral("The run was cancelled; the remaining items were not converted.\n");
  // Any result with an error is listed, skipped ones included, with its action name before the
  // path.
  for (const TBatchResult &r : outcome.Results)
    if (!r.Error.IsNone())
      text +=
          QStringLiteral("%1: %2: %3\n").arg(BatchActionName(r.Action), display(r.Source), r.Error.English());
  return text;
}

QString DryRunLine(const TBatchResult &r, const TPathDisplay &display) {
  const QString source = display(r.Source);
  if (r.Action == TBatchAction::Skipped)
    return QStringLiteral("%1: skipped: %2").arg(source, r.Error.English());
  if (r.Action == TBatchAction::Current)
    return QStringLiteral("%1: current, the output was made from the scan as it is, with these options")
        .arg(source);
  if (r.Action == TBatchAction::Failed)
    return QStringLiteral("%1: failed: %2").arg(source, r.Error.English());
  const QString line = source + QStringLiteral(": ") + PageText(r);
  const QString prefix = source + QStringLiteral(": ");
  if (r.Pages < 2)
    return line + WarningLines(prefix, r);
  // Several pages with no PageList means every page is like the first, so they share one line that
  // carries the count.
  if (r.PageList.isEmpty())
    return line + QStringLiteral(" (%1 pages alike)").arg(r.Pages) + WarningLines(prefix, r);
  QString lines = line + QStringLiteral(" (page 1 of %1)").arg(r.Pages) + WarningLines(prefix, r);
  // Starts at index 1 because page 1 came from the result's own fields above; 3 differing pages
  // add lines prefixed "page 2: " and "page 3: ".
  for (int i = 1; i < r.PageList.size(); ++i) {
    const QString pagePrefix = prefix + QStringLiteral("page %1: ").arg(i + 1);
    lines +=
        QStringLiteral("\n") + pagePrefix + PageText(r.PageList[i]) + WarningLines(pagePrefix, r.PageList[i]);
  }
  return lines;
}

QByteArray BatchReportJson(const TBatchOutcome &outcome, const TPathDisplay &display) {
  QJsonArray entries;
  for (const TBatchResult &r : outcome.Results)
    entries.append(ReportEntry(r, display));
  // One entry per result, in the order of outcome.Results, failed and skipped ones included.
  return QJsonDocument(entries).toJson(QJsonDocument::Indented);
}
