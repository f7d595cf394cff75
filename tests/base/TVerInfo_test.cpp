/*
 * Tests the version helpers and the version record. ParseVersion turns server or build text into
 * an optional four-number version, and CompareVersions orders two such versions. TVerInfo starts
 * empty, is filled from build-time macros by ReadVersionInfo, and builds the window title and tray
 * hint from its fields. One test chains parsing and comparing the way an update check would use
 * them.
 */
#include "base/TVerInfo.h"

#include <gtest/gtest.h>

#include "base/VersionData.h"

using namespace Qt::StringLiterals;

namespace {

// One parse case. The name becomes the suffix of the generated test name, and an empty expected
// value means the text must be rejected.
struct ParseCase {
  const char* name;
  const char* text;
  std::optional<VersionNumbers> expected;
};

class ParseVersionTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersionTest, SplitsIntoFourNumbers) {
  const ParseCase& c = GetParam();
  // Both sides are std::optional, so a rejected text passes only when the parser also returns
  // nullopt. The input text is streamed so that a failure shows which string broke.
  EXPECT_EQ(ParseVersion(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Largest value of an unsigned 32-bit number. The parse cases use one above it, 4294967296, to
// show that an overflowing item reads as 0 instead of wrapping.
constexpr quint32 kMax = 4294967295u;

// Together the cases pin down the parser. Dots, blanks and line breaks all separate items. An
// empty, signed, non-numeric or out-of-range item counts as 0. A trailing dot still opens a fourth
// item. Anything after the fourth item is ignored. Fewer than four items, or text with no number
// at all, gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseVersionTest,
    ::testing::Values(ParseCase{"Plain", "3.0.1.608", VersionNumbers{3, 0, 1, 608}},
                      ParseCase{"TrailingLineBreak", "3.0.1.608\n", VersionNumbers{3, 0, 1, 608}},
                      ParseCase{"TrailingCrLf", "3.0.1.608\r\n", VersionNumbers{3, 0, 1, 608}},
                      ParseCase{"LineBreakInside", "3.0\n1.608", VersionNumbers{3, 0, 1, 608}},
                      ParseCase{"LeadingBlanks", "  2.37.0.0", VersionNumbers{2, 37, 0, 0}},
                      ParseCase{"BlanksAsSeparators", "3 0 1 608", VersionNumbers{3, 0, 1, 608}},
                      ParseCase{"NonNumberItemIsZero", "3.0.x.5", VersionNumbers{3, 0, 0, 5}},
                      ParseCase{"SignIsNotANumber", "-1.+2.3.4", VersionNumbers{0, 0, 3, 4}},
                      ParseCase{"EmptyItemBetweenDots", "3..1.2", VersionNumbers{3, 0, 1, 2}},
                      ParseCase{"TrailingDotMakesFourthItem", "3.0.1.", VersionNumbers{3, 0, 1, 0}},
                      ParseCase{"ExtraItemsIgnored", "1.2.3.4.5", VersionNumbers{1, 2, 3, 4}},
                      ParseCase{"TextAfterVersion", "1.2.3.4 beta", VersionNumbers{1, 2, 3, 4}},
                      ParseCase{"LargestNumber", "4294967295.0.0.1", VersionNumbers{kMax, 0, 0, 1}},
                      ParseCase{"OutOfRangeIsZero", "4294967296.1.99999999999999999999.2",
                                VersionNumbers{0, 1, 0, 2}},
                      ParseCase{"TwoItems", "3.1", std::nullopt},
                      ParseCase{"ThreeItems", "3.0.1", std::nullopt},
                      ParseCase{"ThreeItemsAndLineBreak", "3.0.1\n", std::nullopt},
                      ParseCase{"Empty", "", std::nullopt},
                      ParseCase{"OnlyBlanks", " \r\n ", std::nullopt},
                      ParseCase{"HtmlErrorPage", "<html>Not found</html>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Expected result: 0 when a equals b, 1 when a is newer, 2 when b is newer. The first differing
// component decides, left to right.
struct CompareCase {
  VersionNumbers a;
  VersionNumbers b;
  int expected;
};

TEST(CompareVersionsTest, FirstDifferenceDecides) {
  const CompareCase cases[] = {
      {{3, 0, 1, 608}, {3, 0, 1, 608}, 0},
      {{3, 0, 2, 100}, {3, 0, 1, 608}, 1},
      {{3, 0, 1, 608}, {3, 0, 2, 100}, 2},
      {{4, 0, 0, 0}, {3, 9, 9, 9}, 1},
      {{2, 37, 0, 0}, {3, 0, 0, 0}, 2},
      {{2, 38, 0, 0}, {2, 37, 99, 99}, 1},
      {{2, 37, 0, 1}, {2, 37, 0, 0}, 1},
      {{2, 37, 0, 0}, {2, 37, 0, 1}, 2},
      // Components are unsigned: the largest value is newer than anything below it.
      {{kMax, 0, 0, 0}, {1, 0, 0, 0}, 1},
      {{0, 0, 0, 0}, {0, 0, 0, kMax}, 2},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected)
        << c.a[0] << '.' << c.a[1] << '.' << c.a[2] << '.' << c.a[3] << " vs " << c.b[0] << '.'
        << c.b[1] << '.' << c.b[2] << '.' << c.b[3];
  }
}

TEST(CompareVersionsTest, ServerTextsAgainstOwnVersion) {
  // How a check decides with what a server sends back.
  const VersionNumbers own{3, 0, 1, 608};
  EXPECT_EQ(CompareVersions(VersionNumbers{3, 0, 2, 100}, *ParseVersion(u"3.0.1.608"_s)), 1);
  EXPECT_EQ(CompareVersions(own, *ParseVersion(u"3.0.1.608\n"_s)), 0);
  EXPECT_EQ(CompareVersions(own, *ParseVersion(u"3.0.x.5"_s)), 1);
  EXPECT_EQ(CompareVersions(own, *ParseVersion(u"3.1.0.0"_s)), 2);
}

// A default record has an empty file version, an all-zero version and an update list of exactly
// three empty strings.
TEST(TVerInfoTest, StartsEmpty) {
  const TVerInfo info;
  EXPECT_TRUE(info.FileVersion.isEmpty());
  EXPECT_EQ(info.Version, (VersionNumbers{0, 0, 0, 0}));
  EXPECT_EQ(info.UpdateList, QStringList({QString(), QString(), QString()}));
}

// Each text field must equal its build-time macro, and Version must be the parsed FileVersion.
TEST(TVerInfoTest, ReadsTheBuildTimeFields) {
  TVerInfo info;
  ASSERT_TRUE(info.ReadVersionInfo());
  EXPECT_EQ(info.CompanyName, QString::fromUtf8(QUORVEL_COMPANY_NAME));
  EXPECT_EQ(info.FileDescription, QString::fromUtf8(QUORVEL_FILE_DESCRIPTION));
  EXPECT_EQ(info.FileVersion, QString::fromUtf8(QUORVEL_FILE_VERSION));
  EXPECT_EQ(info.InternalName, QString::fromUtf8(QUORVEL_INTERNAL_NAME));
  EXPECT_EQ(info.LegalCopyright, QString::fromUtf8(QUORVEL_LEGAL_COPYRIGHT));
  EXPECT_EQ(info.LegalTrademarks, QString::fromUtf8(QUORVEL_LEGAL_TRADEMARKS));
  EXPECT_EQ(info.OriginalFilename, QString::fromUtf8(QUORVEL_ORIGINAL_FILENAME));
  EXPECT_EQ(info.ProductName, QString::fromUtf8(QUORVEL_PRODUCT_NAME));
  EXPECT_EQ(info.ProductVersion, QString::fromUtf8(QUORVEL_PRODUCT_VERSION));
  EXPECT_EQ(info.Comments, QString::fromUtf8(QUORVEL_COMMENTS));
  EXPECT_EQ(info.SpecialBuild, QString::fromUtf8(QUORVEL_SPECIAL_BUILD));
  // The build's file version must be a complete version, or every comparison
  // (updates, language files) would work with zeros.
  const auto parsed = ParseVersion(info.FileVersion);
  ASSERT_TRUE(parsed.has_value()) << info.FileVersion.toStdString();
  EXPECT_EQ(info.Version, *parsed);
  EXPECT_NE(info.Version, (VersionNumbers{0, 0, 0, 0}));
}

// The title is the product name followed by the file version in parentheses. Comments and then
// SpecialBuild are each appended after a space only when non-empty. The tray hint is the bare
// product name whatever those two fields hold.
TEST(TVerInfoTest, TitleAndHint) {
  struct Case {
    const char* comments;
    const char* specialBuild;
    const char* title;
  };
  const Case cases[] = {
      {"", "", "Quorvel (2.37.0.0)"},
      {"beta", "", "Quorvel (2.37.0.0) beta"},
      {"", "nightly", "Quorvel (2.37.0.0) nightly"},
      {"beta", "nightly", "Quorvel (2.37.0.0) beta nightly"},
  };
  for (const Case& c : cases) {
    TVerInfo info;
    info.ProductName = u"Quorvel"_s;
    info.FileVersion = u"2.37.0.0"_s;
    info.Comments = QString::fromUtf8(c.comments);
    info.SpecialBuild = QString::fromUtf8(c.specialBuild);
    EXPECT_EQ(info.MainWindowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(info.TrayHint(), u"Quorvel"_s);
  }
}

}  // namespace
