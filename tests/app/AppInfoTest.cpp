/*
 * Tests TAppInfo's defaults and the settings it publishes through its type information, the global
 * AppInfo object that AppStartup creates and AppShutdown destroys, and TBatchItemList's ownership
 * and indexing of items. Property names come from PropList, and the lists the tests expect are
 * alphabetical, so they also fix that order. The startup test needs the global to be unset on
 * entry, so no other test in the same process may leave it set.
 */
#include "app/AppInfo.h"
#include "app/PTClasses.h"

#include "Common/VellUtils.h"
#include "geometry/VellCustomPens.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// Gathers the names of an object's published properties in the order PropList returns them.
QStringList PropNames(const TObject &object) {
  QStringList names;
  for (const TPropInfo *prop : object.PropList())
    names << prop->Name;
  return names;
}

TEST(AppInfo, DefaultsAreTheASeriesWithAutomaticSizeAndNoFolders) {
  const TAppInfo info;
  EXPECT_EQ(info.SizeMode, smeAStyle);
  EXPECT_TRUE(info.AutoCheckFit);
  EXPECT_EQ(info.APaperSize, pseA4);
  EXPECT_EQ(info.BPaperSize, pseB4);
  EXPECT_TRUE(info.SourcePath.isEmpty());
  EXPECT_TRUE(info.TargetPath.isEmpty());
  EXPECT_TRUE(info.FileName().isEmpty());
}

TEST(AppInfo, DeclaresItsSettingsWithTheirEnumerations) {
  const TAppInfo info;
  // The six settings of the page rules and, beside them, the window's and how pages are shaped.
  EXPECT_EQ(PropNames(info),
            QStringList({"APaperSize", "AssumeDpi", "AutoCheckFit", "AutoSizeRule", "BPaperSize", "FitMode",
                         "InferDpi", "JpegQuality", "MarginBottom", "MarginLeft", "MarginRight", "MarginTop",
                         "OutputFormat", "PageCompression", "PageKind", "PdfA", "PdfPerFolder", "SizeMode",
                         "SourcePath", "StripMetadata", "TargetPath", "UpdateOnly", "WindowGeometry"}));
  // FitMode's enumeration lists its value names in ordinal order, so fmeScale is 0, fmePad 1 and
  // fmeReduce 2.
  EXPECT_EQ(info.ClassType().FindProperty(QStringLiteral("FitMode"))->EnumType->ValueNames,
            QStringList({"fmeScale", "fmePad", "fmeReduce"}));
  const TPropInfo *mode = info.ClassType().FindProperty(QStringLiteral("SizeMode"));
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->Kind, tkEnumeration);
  EXPECT_EQ(mode->EnumType->ValueNames, QStringList({"smeAStyle", "smeBStyle", "smeCustom"}));
  // NameOf maps an ordinal to its value name, here ordinal 5 of the B sizes.
  EXPECT_EQ(info.ClassType().FindProperty(QStringLiteral("BPaperSize"))->EnumType->NameOf(5), "pseB5");
  // GetOrdValue reads the setting through the type information, not the field: the default A4
  // comes back as ordinal 4.
  EXPECT_EQ(info.ClassType().FindProperty(QStringLiteral("APaperSize"))->GetOrdValue(info), 4);
}

TEST(AppInfo, StartupCreatesTheOneSettingsObjectAndShutdownDestroysIt) {
  const TTestDir dir;
  // AppStartup creates the object only when the global is unset; a second call throws
  // EAssertionFailed (as checked below) instead of replacing it.
  ASSERT_EQ(AppInfo, nullptr);
  AppStartup(dir.Path() + QStringLiteral("AppInfo.dat"));
  ASSERT_NE(AppInfo, nullptr);
  EXPECT_TRUE(VellComInitialized());
  // Startup also fills the line cap and dash style class lists with these counts, and shutdown
  // removes both managers again.
  EXPECT_EQ(LineCapClasses().Count(), 54);
  EXPECT_EQ(LineDashStyleClasses().Count(), 23);
  EXPECT_THROW(AppStartup(), EAssertionFailed);
  AppShutdown();
  EXPECT_EQ(AppInfo, nullptr);
  EXPECT_FALSE(VellComInitialized());
  EXPECT_FALSE(TLineCapClassMgr::Exists());
  EXPECT_FALSE(TLineDashStyleClassMgr::Exists());
}

TEST(BatchItemList, OwnsItsItemsInAppendOrder) {
  TBatchItemList list;
  for (const char *name : {"b.tif", "a.tif", "c.tif"}) {
    auto item = std::make_unique<TBatchItem>();
    item->FileName = QString::fromLatin1(name);
    list.Add(std::move(item));
  }
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).FileName, "b.tif");
  EXPECT_EQ(list.Items(2).FileName, "c.tif");
  // Indices past either end throw EListError rather than returning an item.
  EXPECT_THROW(list.Items(3), EListError);
  EXPECT_THROW(list.Items(-1), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(BatchItemList, ItemPropertiesAreVisitedByName) {
  const TBatchItem item;
  EXPECT_EQ(PropNames(item),
            QStringList({"FileName", "FilePath", "FileSize", "Height", "ModifyTime", "Width"}));
  // ModifyTime is a floating-point property and FileSize an integer one, which decides how each is
  // written as text.
  EXPECT_EQ(item.ClassType().FindProperty(QStringLiteral("ModifyTime"))->Kind, tkFloat);
  EXPECT_EQ(item.ClassType().FindProperty(QStringLiteral("FileSize"))->Kind, tkInteger);
}

} // namespace
