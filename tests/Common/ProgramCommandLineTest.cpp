#include "Common/ProgramCommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramCommandLine, SuggestsTheNearestOptionOnlyWhenOneIsNear) {
  const QStringList known{"source",       "target",     "series", "size", "dry-run",
                          "memory-limit", "max-pixels", "h",      "help"};
  const struct {
    const char *unknown;
    const char *nearest;
  } cases[] = {
      {"soruce", "source"},    // two letters swapped
      {"sorce", "source"},     // one left out
      {"targett", "target"},   // one too many
      {"dryrun", "dry-run"},   // the dash left out
      {"mem", "memory-limit"}, // the start of one option
      {"m", ""},               // the start of two, and too short to mean either
      {"siez", "size"},        // swapped, near no other
      {"colour", ""},          // near nothing
      {"max", "max-pixels"},   // the start of one
      {"hepl", "help"},        // swapped
      {"serie", "series"},     // one left out, though "size" is near too
  };
  for (const auto &c : cases)
    EXPECT_EQ(NearestOption(c.unknown, known), QString::fromLatin1(c.nearest)) << c.unknown;
}

TEST(ProgramCommandLine, MessagesStartLowerCaseAndEndWithoutFullStop) {
  EXPECT_EQ(InMessageStyle("Missing value after '--target'."), "missing value after '--target'");
  EXPECT_EQ(InMessageStyle("The output folder is the source folder: the output would replace the scans."),
            "the output folder is the source folder: the output would replace the scans");
  EXPECT_EQ(InMessageStyle("did you mean '--source'?"), "did you mean '--source'?");
  EXPECT_EQ(InMessageStyle(""), "");
}

TEST(ProgramCommandLine, UnknownOptionsAreNamedAsTyped) {
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOption(QCommandLineOption("source", "", "DIR"));
  const struct {
    QStringList arguments;
    const char *message;
  } cases[] = {
      {{"p", "--soruce", "x"}, "unknown option '--soruce'; did you mean '--source'?"},
      {{"p", "-soruce=x"}, "unknown option '-soruce'; did you mean '--source'?"},
      {{"p", "--colour=red"}, "unknown option '--colour'"},
      {{"p", "--source"}, "missing value after '--source'"},
  };
  for (const auto &c : cases) {
    ASSERT_FALSE(parser.parse(c.arguments));
    EXPECT_EQ(CommandLineErrorText(parser, {"source"}, c.arguments), c.message);
  }
}

} // namespace
