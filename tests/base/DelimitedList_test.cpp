/*
 * Tests ToDelimitedText and FromDelimitedText, which join byte items with 0xFE between them and
 * wrap items in 0xFF quotes, doubling any 0xFF inside. Round trips must return every list intact,
 * including empty items, blanks, control bytes, the two structural bytes themselves and a NUL. The
 * read cases fix how text written by hand is split, and the string overloads carry UTF-8.
 */
#include "base/DelimitedList.h"

#include <gtest/gtest.h>

#include "support/OptionsTestSupport.h"

namespace {

using Bytes = QList<QByteArray>;

// B stops at the first NUL, so the NulByte case builds its item with an explicit size of 3.
QByteArray B(const char* s) { return QByteArray(s); }

struct RoundTripCase {
  const char* name;
  Bytes items;
};

class DelimitedRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(DelimitedRoundTrip, ReadsBackWhatWasWritten) {
  const Bytes& items = GetParam().items;
  EXPECT_EQ(FromDelimitedText(ToDelimitedText(items)), items);
}

// The reader trims blanks and tabs and splits on spaces outside quotes. Items with blanks, tabs or
// newlines can therefore come back unchanged only if the writer quotes them.
INSTANTIATE_TEST_SUITE_P(
    Items, DelimitedRoundTrip,
    testing::Values(RoundTripCase{"Empty", {}}, RoundTripCase{"OneEmptyItem", {B("")}},
                    RoundTripCase{"TwoEmptyItems", {B(""), B("")}},
                    RoundTripCase{"EmptyFirst", {B(""), B("a")}},
                    RoundTripCase{"EmptyLast", {B("a"), B("")}},
                    RoundTripCase{"EmptyMiddle", {B("a"), B(""), B("b")}},
                    RoundTripCase{"Plain", {B("0.0.0.0"), B("192.168.1.1")}},
                    RoundTripCase{"Spaces", {B("DSL 16000"), B(" lead"), B("trail ")}},
                    RoundTripCase{"OnlyBlank", {B(" ")}},
                    RoundTripCase{"ControlBytes", {B("tab\there"), B("\x01"), B("a\nb")}},
                    RoundTripCase{"DelimiterInside", {B("x\xFEy"), B("\xFE")}},
                    RoundTripCase{"QuoteInside", {B("x\xFFy"), B("\xFF"), B("\xFF\xFF")}},
                    RoundTripCase{"QuoteAtStart",
                                  {B("\xFF"
                                     "abc")}},
                    RoundTripCase{"Utf8",
                                  {B("Gr\xC3\xBC\xC3\x9F"
                                     "e"),
                                   B("\xE2\x82\xAC 5")}},
                    RoundTripCase{"NulByte", {QByteArray("a\0b", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list writes empty text, while a single empty item writes two quotes, so the two cases
// stay distinct. A trailing empty item needs nothing after its delimiter. "x\xFFy" is quoted, with
// its inner quote doubled.
TEST(DelimitedText, WritesTheDocumentedBytes) {
  EXPECT_EQ(ToDelimitedText(Bytes{}), B(""));
  EXPECT_EQ(ToDelimitedText(Bytes{B("")}), B("\xFF\xFF"));
  EXPECT_EQ(ToDelimitedText(Bytes{B("a"), B("b")}), B("a\xFE"
                                                      "b"));
  EXPECT_EQ(ToDelimitedText(Bytes{B("a b")}), B("\xFF"
                                                "a b\xFF"));
  EXPECT_EQ(ToDelimitedText(Bytes{B("x\xFFy")}), B("\xFFx\xFF\xFFy\xFF"));
  EXPECT_EQ(ToDelimitedText(Bytes{B("a"), B("")}), B("a\xFE"));
}

struct ReadCase {
  const char* name;
  QByteArray text;
  Bytes items;
};

class DelimitedRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DelimitedRead, SplitsAsDocumented) {
  EXPECT_EQ(FromDelimitedText(GetParam().text), GetParam().items);
}

// Outside quotes, blanks around items are dropped and a space splits items. A trailing or lone
// delimiter adds an empty item. An unbalanced quote takes the rest of the text but still merges
// doubled quotes. Text right after a closing quote starts the next item, and a quote inside an
// unquoted item is plain text.
INSTANTIATE_TEST_SUITE_P(
    Texts, DelimitedRead,
    testing::Values(ReadCase{"Empty", B(""), {}}, ReadCase{"OnlyBlanks", B("  \t "), {}},
                    ReadCase{"SpaceSplitsOutsideQuotes", B("a b"), {B("a"), B("b")}},
                    ReadCase{"BlanksAroundDelimiters", B("  a \xFE  b  "), {B("a"), B("b")}},
                    ReadCase{"TrailingDelimiterAddsEmptyItem", B("a\xFE"), {B("a"), B("")}},
                    ReadCase{"LoneDelimiter", B("\xFE"), {B(""), B("")}},
                    ReadCase{"TwoQuotesAreOneEmptyItem", B("\xFF\xFF"), {B("")}},
                    ReadCase{"UnbalancedQuoteTakesTheRest",
                             B("\xFF"
                               "ab c"),
                             {B("ab c")}},
                    ReadCase{"UnbalancedQuoteKeepsDoubledQuote",
                             B("\xFF"
                               "a\xFF\xFF"
                               "b"),
                             {B("a\xFF"
                                "b")}},
                    ReadCase{"TextAfterClosingQuoteIsNextItem",
                             B("\xFF"
                               "ab\xFF"
                               "cd"),
                             {B("ab"), B("cd")}},
                    ReadCase{"QuoteInsideUnquotedItemIsText",
                             B("a\xFF"
                               "b"),
                             {B("a\xFF"
                                "b")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DelimitedText, StringItemsTravelAsUtf8) {
  // The trailing null QString comes back as an empty string, which QStringList equality treats as
  // equal.
  const QStringList items{QStringLiteral("Kabel 250"), QStringLiteral("Größe"), QString()};
  // Three items give exactly two delimiters; neither the umlauts nor the empty item add another
  // 0xFE.
  const QByteArray text = ToDelimitedText(items);
  EXPECT_EQ(StringsFromDelimitedText(text), items);
  // Structural bytes never occur inside UTF-8 text.
  EXPECT_EQ(text.count('\xFE'), 2);
}

}  // namespace
