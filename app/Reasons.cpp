/*
 * Turns a reason kind and its values into text. Each kind has one table row with its code name and
 * an English and a Chinese format, and the row is found by indexing with the enumeration value.
 * TReason::Text picks the format for the language, and TextFrom fills in its placeholders. For %s
 * it calls StatusText and for %e it calls SystemErrorText; both translate into Chinese through
 * their own tables and otherwise use the imaging library's or the C library's English wording. The
 * table's row order must match the enumeration's order, which RowOf checks.
 */
#include "app/Reasons.h"

#include <QVector>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// One row of ReasonTable. Name is what ReasonKindName returns, and English and Chinese are the
// UTF-8 formats that ReasonFormat hands on to TextFrom.
struct TReasonRow {
  TReasonKind Kind;
  const char *Name;
  const char *English;
  const char *Chinese;
};

// The Chinese texts name the failed item's own file nowhere: the summary names
// it once in front of the reason.
constexpr TReasonRow ReasonTable[] = {
    {TReasonKind::None, "None", "", ""},
    {TReasonKind::NoSourceFolder, "NoSourceFolder", "No source folder is set.", "尚未设置源目录。"},
    {TReasonKind::NoTargetFolder, "NoTargetFolder", "No output folder is set.", "尚未设置输出目录。"},
    {TReasonKind::TargetIsAFile, "TargetIsAFile", "The output folder %1 is a file.",
     "输出目录 %1 是一个文件，不是文件夹。"},
    {TReasonKind::TargetIsSource, "TargetIsSource",
     "The output folder is the source folder: the output would replace the scans.",
     "输出目录就是源目录：输出的图像会替换原来的扫描图像。"},
    {TReasonKind::TargetInsideSource, "TargetInsideSource",
     "The output folder lies inside the source folder: the output would mix with the scans.",
     "输出目录位于源目录之内：输出的图像会和扫描图像混在一起。"},
    {TReasonKind::SourceInsideTarget, "SourceInsideTarget",
     "The source folder lies inside the output folder: each run would convert the output of the run before.",
     "源目录位于输出目录之内：每次转换都会把上一次的输出再转换一遍。"},
    {TReasonKind::NoTiffEncoder, "NoTiffEncoder", "No TIFF encoder is available.",
     "没有可用的 TIFF 编码器。"},
    {TReasonKind::NoEncoder, "NoEncoder", "No encoder for %1 is available.", "没有可用的 %1 编码器。"},
    {TReasonKind::FileGone, "FileGone", "The file is gone", "文件已不存在"},
    {TReasonKind::NamedFileMissing, "NamedFileMissing", "The list names a file that does not exist",
     "列表中的文件不存在"},
    {TReasonKind::OutsideSourceFolder, "OutsideSourceFolder", "The file lies outside the source folder",
     "文件不在源目录之内"},
    {TReasonKind::NotATiffName, "NotATiffName", "The name does not end in .tif or .tiff",
     "文件的扩展名不是 TIFF 图像的扩展名"},
    {TReasonKind::UnspellableName, "UnspellableName",
     "The file name is no valid UTF-8, so the file cannot be opened; rename it",
     "文件名不是有效的 UTF-8 文本，无法打开该文件；请将它改名"},
    {TReasonKind::UnspellableFolderName, "UnspellableFolderName",
     "The name of a folder on the file's path is no valid UTF-8, so the file cannot be opened; rename the folder",
     "文件路径中有文件夹的名称不是有效的 UTF-8 文本，无法打开该文件；请将该文件夹改名"},
    {TReasonKind::SourceInsideOutput, "SourceInsideOutput",
     "The file lies inside the output folder (a link leads there): it is an output, not a scan",
     "该文件位于输出目录之内（经由链接）：它是输出文件，不是扫描图像"},
    {TReasonKind::PathTooLong, "PathTooLong", "The path is too long to open", "路径太长，无法打开"},
    {TReasonKind::CannotOpenFile, "CannotOpenFile", "Cannot open the file: %e", "无法打开文件：%e"},
    // %1 names the kind of file in English, %2 in Chinese.
    {TReasonKind::NotARegularFile, "NotARegularFile", "Not a regular file (%1)", "不是普通文件（%2）"},
    {TReasonKind::TargetReplacesSource, "TargetReplacesSource", "The target would replace a source file",
     "输出文件会替换一个源文件"},
    // %1 names the output file, %2 the other scan that would write it.
    {TReasonKind::OutputClash, "OutputClash", "Output %1 would also be written for %2; rename one of the scans",
     "扫描文件 %2 也会写入输出文件 %1；请将其中一个扫描文件改名"},
    {TReasonKind::TargetFolderInSource, "TargetFolderInSource",
     "The output folder %1 leads into the source tree (through a link or a mount); nothing is written there",
     "输出文件夹 %1 经由链接或挂载通向源目录；不会向其中写入任何文件"},
    {TReasonKind::TargetFolderOutsideTarget, "TargetFolderOutsideTarget",
     "The output folder %1 leads out of the output folder (through a link or a mount); nothing is written "
     "there",
     "输出文件夹 %1 经由链接或挂载通向输出目录之外；不会向其中写入任何文件"},
    {TReasonKind::CannotCreateFolder, "CannotCreateFolder", "Unable to create directory %1: %e",
     "无法创建输出文件夹 %1：%e"},
    {TReasonKind::TooManyPages, "TooManyPages", "The file has %1 pages, more than the limit of %2 a file",
     "该文件有 %1 页，超过每个文件 %2 页的上限"},
    {TReasonKind::CannotReadImage, "CannotReadImage", "Cannot read the image: %1", "无法读取图像：%s"},
    {TReasonKind::EmptyFile, "EmptyFile", "Cannot read the image: the file is empty",
     "无法读取图像：文件是空的"},
    {TReasonKind::CannotWriteTarget, "CannotWriteTarget", "Cannot write %1: %2", "无法写入输出文件：%s"},
    {TReasonKind::WriteFailed, "WriteFailed", "Cannot write %1: %e", "无法写入 %1：%e"},
    {TReasonKind::SourceReplaced, "SourceReplaced",
     "The scan was replaced by another file while it was converted; nothing was written",
     "转换期间扫描文件被另一个文件替换；未写入任何文件"},
    {TReasonKind::SourceModified, "SourceModified",
     "The scan changed while it was converted; nothing was written", "转换期间扫描文件被修改；未写入任何文件"},
    {TReasonKind::CannotMoveIntoPlace, "CannotMoveIntoPlace", "Cannot move the written file into place: %e",
     "无法把写好的文件移到输出位置：%e"},
    {TReasonKind::CannotFlush, "CannotFlush", "The written file cannot be flushed to disk: %e",
     "写好的文件无法存入磁盘：%e"},
    {TReasonKind::FolderNotFlushed, "FolderNotFlushed", "The output folder cannot be flushed to disk",
     "输出文件夹无法存入磁盘，断电后输出文件可能丢失"},
    {TReasonKind::NotEnoughMemory, "NotEnoughMemory",
     "Converting the image needs about %1 MiB of working memory, more than the %2 MiB available",
     "转换该图像约需 %1 兆字节工作内存，超过可用的 %2 兆字节"},
    // %1 names the compression, %2 the page's kind.
    {TReasonKind::PageNotStorable, "PageNotStorable",
     "A %2 page cannot be stored with %1 compression (only %3); nothing was written",
     "%2 页面无法用 %1 压缩存储（仅限 %3）；未写入任何文件"},
    // %1 names the scan of the same folder that failed.
    {TReasonKind::FolderDocumentNotWritten, "FolderDocumentNotWritten",
     "The folder's document was not written because %1 of the folder failed",
     "该文件夹的文档未写入，因为文件夹中的 %1 转换失败"},
    {TReasonKind::MetadataNotCarried, "MetadataNotCarried",
     "The scan's metadata could not be carried to its page (%1); nothing was written (--strip-metadata leaves "
     "it out)",
     "无法把扫描图像的元数据带到页面上；未写入任何文件（可选择不带元数据写入）"},
    {TReasonKind::UnexpectedError, "UnexpectedError", "%1", "意外错误：%1"},
    {TReasonKind::SettingsUnreadable, "SettingsUnreadable",
     "The settings file \"%1\" could not be read: %2\nThe default settings are used; the file was kept as "
     "\"%3\".",
     "无法读取设置文件“%1”：%2\n现使用默认设置；原文件已保留为“%3”。"},
    {TReasonKind::SettingsUnreadableNotKept, "SettingsUnreadableNotKept",
     "The settings file \"%1\" could not be read: %2\nThe default settings are used; the file could not be "
     "kept as \"%3\".",
     "无法读取设置文件“%1”：%2\n现使用默认设置；原文件未能保留为“%3”。"},
    {TReasonKind::SettingsNotSaved, "SettingsNotSaved", "The settings could not be saved: %1",
     "无法把设置保存到“%2”：无法在该处创建或写入文件。"},
    {TReasonKind::ResolutionMissing, "ResolutionMissing", "No resolution: taken as %1 dpi",
     "没有分辨率：按每英寸 %1 点处理"},
    {TReasonKind::ResolutionMissingInferred, "ResolutionMissingInferred",
     "No resolution: taken as %1 dpi, at which its pixel size is %2", "没有分辨率：按每英寸 %1 点处理，此时像素尺寸正是 %2"},
    // %2 names the sizes, %3 the resolutions at which the pixel size is one of them.
    {TReasonKind::ResolutionPlaceholder, "ResolutionPlaceholder",
     "The resolution %1 dpi looks like a placeholder: the pixel size is %2 at %3 dpi",
     "分辨率每英寸 %1 点像是占位值：像素尺寸相当于每英寸 %3 点的 %2"},
    {TReasonKind::ResolutionPlaceholderReplaced, "ResolutionPlaceholderReplaced",
     "The resolution %1 dpi looks like a placeholder: replaced by %3 dpi, at which the pixel size is %2",
     "分辨率每英寸 %1 点像是占位值：已改为每英寸 %3 点，此时像素尺寸正是 %2"},
    {TReasonKind::ResolutionNotSquare, "ResolutionNotSquare",
     "The horizontal and vertical resolutions differ: %1 x %2 dpi", "水平和垂直分辨率不同：每英寸 %1 × %2 点"},
    {TReasonKind::ResolutionImplausible, "ResolutionImplausible",
     "The resolution %1 x %2 dpi lies outside 50 to 4800 dpi", "分辨率每英寸 %1 × %2 点，超出每英寸 50 到 4800 点的范围"},
    {TReasonKind::PageEnlarged, "PageEnlarged", "Enlarged by %1 % onto %2", "放大了 %1 %，放到 %2 纸上"},
};

// Indexed by GpStatus.
constexpr const char *ChineseStatusTexts[] = {"成功",
                                              "一般错误",
                                              "参数无效",
                                              "内存不足",
                                              "对象正忙",
                                              "缓冲区不足",
                                              "功能未实现",
                                              "系统错误",
                                              "状态不对",
                                              "操作已中止",
                                              "找不到文件",
                                              "图像过大或数值超出范围",
                                              "拒绝访问",
                                              "无法识别的图像格式",
                                              "找不到字体族",
                                              "找不到字体样式",
                                              "不是 TrueType 字体",
                                              "版本不受支持",
                                              "图像服务尚未启动",
                                              "找不到属性",
                                              "不支持该属性",
                                              "找不到颜色配置文件"};

// Pairs an errno value with its Chinese wording. SystemErrorText searches the rows in order and
// returns the first row whose Error matches.
struct TSystemErrorRow {
  int Error;
  const char *Chinese;
};

// An errno value missing from this table falls back to the generic numbered text. EMFILE and
// ENFILE share one wording, so a reader cannot tell the per-process limit from the system-wide
// one.
constexpr TSystemErrorRow ChineseSystemErrors[] = {
    {ENOENT, "文件或文件夹不存在"},
    {EACCES, "没有权限"},
    {EPERM, "不允许该操作"},
    {EEXIST, "已有同名的文件或文件夹"},
    {ENOTDIR, "路径中有一段不是文件夹"},
    {EISDIR, "这是一个文件夹"},
    {EROFS, "该位置是只读的"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {ENAMETOOLONG, "名称太长"},
    {EIO, "输入输出错误"},
    {ENOMEM, "内存不足"},
    {EMFILE, "打开的文件太多"},
    {ENFILE, "打开的文件太多"},
    {EBUSY, "文件或设备正忙"},
    {ELOOP, "符号链接的层数太多"},
    {EFBIG, "文件太大"},
    {EXDEV, "不能跨文件系统移动"},
};

// Indexes the table by the kind's numeric value instead of searching, so row i must hold kind i.
// The static_assert fails the build when the row count differs from the number of kinds, and the
// Q_ASSERT catches a row placed out of order, but only in debug builds.
const TReasonRow &RowOf(TReasonKind kind) {
  static_assert(std::size(ReasonTable) == size_t(TReasonKind::PageEnlarged) + 1,
                "one row per reason kind");
  const TReasonRow &row = ReasonTable[size_t(kind)];
  Q_ASSERT(row.Kind == kind);
  return row;
}

} // namespace

QString ReasonKindName(TReasonKind kind) {
  return QString::fromLatin1(RowOf(kind).Name);
}

// Any language other than Chinese gets the English format. The None row is empty in both
// languages, so None yields an empty string.
QString ReasonFormat(TReasonKind kind, TLanguage language) {
  const TReasonRow &row = RowOf(kind);
  return QString::fromUtf8(language == TLanguage::Chinese ? row.Chinese : row.English);
}

// Chinese text is given only for a status that indexes ChineseStatusTexts. A negative status, a
// status past the last entry and every English request all go to GdipStatusText.
QString StatusText(GpStatus status, TLanguage language) {
  if (language == TLanguage::English || status < 0 || size_t(status) >= std::size(ChineseStatusTexts))
    return GdipStatusText(status);
  return QString::fromUtf8(ChineseStatusTexts[status]);
}

QString SystemErrorText(int error, TLanguage language) {
  // English uses the C library's message, decoded from the local 8-bit encoding, so its wording
  // follows the platform and its locale.
  if (language == TLanguage::English)
    return QString::fromLocal8Bit(std::strerror(error));
  for (const TSystemErrorRow &row : ChineseSystemErrors)
    if (row.Error == error)
      return QString::fromUtf8(row.Chinese);
  // An errno value not in the table, say 999, reads as 系统错误 999.
  return QStringLiteral("系统错误 %1").arg(error);
}

// Follows the table's order and leaves out the None row, so the result has one entry fewer than
// the table.
QVector<TReasonKind> AllReasonKinds() {
  QVector<TReasonKind> kinds;
  for (const TReasonRow &row : ReasonTable)
    if (row.Kind != TReasonKind::None)
      kinds.append(row.Kind);
  return kinds;
}

// For None the format is empty, so the text is empty as well.
QString TReason::Text(TLanguage language) const {
  return TextFrom(ReasonFormat(Kind, language), language);
}

// Copies the format one character at a time and replaces each recognised two-character
// placeholder. The format may come from outside the table, and any string is accepted.
QString TReason::TextFrom(const QString &format, TLanguage language) const {
  QString text;
  for (qsizetype i = 0; i < format.size(); ++i) {
    // Past the end a null QChar stands in for the next character, so a % at the very end of the
    // format is copied unchanged.
    const QChar next = i + 1 < format.size() ? format[i + 1] : QChar();
    // A % followed by anything other than s, e or 1 to 9 stays literal. For example, in "Enlarged
    // by %1 % onto %2" the lone % before the space is kept.
    if (format[i] != u'%' || !(next == u's' || next == u'e' || (next >= u'1' && next <= u'9'))) {
      text += format[i];
      continue;
    }
    // Only a single digit is read, so %10 means %1 followed by 0. A digit beyond the size of Args
    // gives an empty string, because QList::value returns a default value when the index is out of
    // range. For example, "Cannot write %1: %e" with Args {"a.tif"} and SystemError ENOSPC becomes
    // "Cannot write a.tif: " followed by the system's text for ENOSPC.
    if (next == u's')
      text += StatusText(Status, language);
    else if (next == u'e')
      text += SystemErrorText(SystemError, language);
    else
      text += Args.value(next.digitValue() - 1);
    // Skips the placeholder's second character, which would otherwise be copied on the next pass
    // of the loop.
    ++i;
  }
  return text;
}
