// Texts and files that describe a finished run: the summary, the dry-run
// lines and the JSON report.
#pragma once

#include "app/BatchRun.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Turns a result's full path into the form shown to the user.
using TPathDisplay = std::function<QString(const QString &)>;

// Counts per action (what would be done, for a dry run), the files of several
// pages, the pages' warnings counted by kind, a note when the run was
// cancelled, then every failed and skipped item with its reason, one per line.
QString BatchSummaryText(const TBatchOutcome &outcome, int itemCount, const TPathDisplay &display,
                         bool dryRun);

// The lines for an item of a dry run: size in mm and its name, whether a
// page is needed, the page, where the image goes on it, its scale, the
// runner-up size and the page's kind, compression and format; a line per page where the pages of a file differ; a line
// per warning after its page.
QString DryRunLine(const TBatchResult &result, const TPathDisplay &display);

// A JSON array with one object per result: "source", "target", "action",
// "page", "page_px", "draw", "dpi", "dpi_y", "scale", "runner_up", "warnings"
// (each warning with its "kind" and "text"), "kind" (bilevel, palette, grey,
// grey16, rgb, rgb16), "compression", "format" (of the first page), "pages" (the
// count), "page_list" (every page, where they differ in action, page size or
// warnings), "error".
QByteArray BatchReportJson(const TBatchOutcome &outcome, const TPathDisplay &display);
