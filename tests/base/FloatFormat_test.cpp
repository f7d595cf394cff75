/*
 * Tests the locale-aware formatters FloatToStrGeneral, FloatToStrShortest and FloatToStrFixed, and
 * the parser TryStrToFloat for both double and long double. Most tests run once under German and
 * once under US English. Expected text is written with '.', and L swaps in the locale's decimal
 * separator, so one table serves both locales. Output never contains group separators, the parser
 * accepts only the locale's own decimal separator, and a failed parse leaves the output variable
 * unchanged.
 */
#include "base/FloatFormat.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// Expectations are written with '.'; this puts in the locale's separator.
QString L(const char* text, const QLocale& locale) {
  QString s = QString::fromLatin1(text);
  // Only '.' is replaced; signs, digits and the E stay, so "1.5E20" becomes "1,5E20" under German.
  s.replace(QLatin1Char('.'), locale.decimalPoint());
  return s;
}

class FloatFormatTest : public ::testing::TestWithParam<QLocale> {};

INSTANTIATE_TEST_SUITE_P(Locales, FloatFormatTest, ::testing::Values(kGerman, kUs),
                         [](const auto& info) {
                           // Names the two parameter runs German and US in the test report.
                           return info.param.language() == QLocale::German ? std::string("German")
                                                                           : std::string("US");
                         });

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();

struct FormatCase {
  long double value;
  const char* expected;
};

TEST_P(FloatFormatTest, GeneralForm) {
  // The general form keeps 15 significant digits, so 1/3 ends after 15 threes and 0.1+0.2 rounds
  // to 0.3. Rounding 999999999999999.9 to 15 digits reaches 1E15. From 1E15 upwards, and below
  // 1E-5, the exponent form is used, with no plus sign and no leading zeros. Negative zero prints
  // as "0".
  const std::vector<FormatCase> cases = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {1.0L, "1"},
      {-1.5L, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {12345.678, "12345.678"},
      {100.0L, "100"},
      {1e14L, "100000000000000"},
      {999999999999999.0L, "999999999999999"},
      {999999999999999.9L, "1E15"},
      {1e15L, "1E15"},
      {-1e15L, "-1E15"},
      {1.5e20L, "1.5E20"},
      {123456789012345678.0L, "1.23456789012346E17"},
      {1e100L, "1E100"},
      {1e-5L, "0.00001"},
      {-1e-5L, "-0.00001"},
      {1.25e-5L, "0.0000125"},
      {1e-6L, "1E-6"},
      {-2.5e-7L, "-2.5E-7"},
      {1e-300L, "1E-300"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStrGeneral(c.value, GetParam()), L(c.expected, GetParam()));
  }
}

TEST_P(FloatFormatTest, ShortestForm) {
  // Whole values up to 2^64-1 print every digit, even 2^53+1, which no double holds. 2^64 falls
  // back to the shortest digits of its double, so it ends in 2000. Plain notation reaches up to
  // 1e20 and down to 1e-5; 1e21 and 1.5e-7 switch to the exponent. 0.1+0.2 keeps the 17 digits
  // that tell it apart from 0.3.
  const std::vector<FormatCase> cases = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {1.0L, "1"},
      {-7.0L, "-7"},
      {3000000000.0L, "3000000000"},
      {9007199254740993.0L, "9007199254740993"},          // 2^53 + 1: not a double, exact anyway
      {18446744073709551615.0L, "18446744073709551615"},  // 2^64 - 1
      {-18446744073709551615.0L, "-18446744073709551615"},
      {18446744073709551616.0L, "18446744073709552000"},  // 2^64: shortest double digits
      {1e20L, "100000000000000000000"},
      {1e21L, "1E21"},
      {1.5e300L, "1.5E300"},
      {0.1, "0.1"},
      {0.1L, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {-0.000123, "-0.000123"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5E-7"},
      {5e-324, "5E-324"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStrShortest(c.value, GetParam()), L(c.expected, GetParam()));
  }
}

TEST_P(FloatFormatTest, ShortestRoundTripsThroughParse) {
  const std::vector<double> doubles = {
      0.0,          1.0,
      -1.0,         0.1,
      1.0 / 3.0,    2.0 / 3.0,
      0.1 + 0.2,    1e-5,
      1e-6,         1.5e-7,
      5e-324,       1e20,
      1e21,         1.7976931348623157e308,
      123456.789,   -98765.4321,
      3000000000.0, 9007199254740992.0,
      4.35,         2.5e-310,
  };
  for (const double v : doubles) {
    const QString text = FloatToStrShortest(v, GetParam());
    SCOPED_TRACE(text.toStdString());
    double back = -42;
    ASSERT_TRUE(TryStrToFloat(text, back, GetParam()));
    // memcmp compares bit patterns, so the subnormal 2.5e-310 and the largest double must come
    // back exactly. Only zero is allowed to differ in sign.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v) == 0 || (v == 0 && back == 0), true);
  }
  // These integers are beyond double precision; they are read back through the long double
  // overload and must match exactly.
  const std::vector<long double> integers = {9007199254740993.0L, 18446744073709551615.0L,
                                             -18446744073709551615.0L, 1234567890123.0L};
  for (const long double v : integers) {
    const QString text = FloatToStrShortest(v, GetParam());
    SCOPED_TRACE(text.toStdString());
    long double back = -42;
    ASSERT_TRUE(TryStrToFloat(text, back, GetParam()));
    EXPECT_EQ(back, v);
  }
}

struct ParseCase {
  const char* text;  // '.' stands for the locale's decimal separator
  double expected;
};

TEST_P(FloatFormatTest, ParsesLocaleNumbers) {
  // Accepted are blanks or tabs around the number, a leading sign, either exponent letter with an
  // optional sign, a bare leading or trailing separator and leading zeros. "1e-400" underflows to
  // 0 rather than failing.
  const std::vector<ParseCase> cases = {
      {"0", 0.0},
      {"1.5", 1.5},
      {" 1.5 ", 1.5},
      {"\t-2.25\t", -2.25},
      {"+2", 2.0},
      {"-3e2", -300.0},
      {"1.5E-3", 1.5e-3},
      {"1e+10", 1e10},
      {".5", 0.5},
      {"5.", 5.0},
      {"007", 7.0},
      {"1e-400", 0.0},
      {"123456789012345678", 123456789012345678.0},
  };
  for (const auto& c : cases) {
    const QString text = L(c.text, GetParam());
    SCOPED_TRACE(text.toStdString());
    double d = -42;
    ASSERT_TRUE(TryStrToFloat(text, d, GetParam()));
    EXPECT_EQ(d, c.expected);
    long double ld = -42;
    ASSERT_TRUE(TryStrToFloat(text, ld, GetParam()));
    EXPECT_EQ(static_cast<double>(ld), c.expected);
  }
}

TEST_P(FloatFormatTest, RejectsGarbage) {
  // Rejected are every spelling of NaN and infinity (although the formatters print NAN and INF),
  // hex, underscores, inner blanks, doubled signs or separators, a bare exponent and trailing
  // characters.
  const std::vector<const char*> rejected = {
      "",     " ",    "NaN", "NAN",  "nan",  "INF", "-INF", "inf",  "Infinity", "1x",
      "x1",   "1e",   "1e+", "e5",   "--1",  "+-1", "1 2",  "+",    ".",        "1..5",
      "1.5.", "0x10", "1_0", "1e5e", "1 e5", "- 1", "1-",   "1.5%",
  };
  for (const char* r : rejected) {
    const QString text = L(r, GetParam());
    SCOPED_TRACE(text.toStdString());
    double d = -42;
    EXPECT_FALSE(TryStrToFloat(text, d, GetParam()));
    EXPECT_EQ(d, -42);
    long double ld = -42;
    EXPECT_FALSE(TryStrToFloat(text, ld, GetParam()));
    EXPECT_EQ(ld, -42);
  }
}

TEST_P(FloatFormatTest, RejectsOverflow) {
  double d = -42;
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1e309"), d, GetParam()));
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("-1e309"), d, GetParam()));
  EXPECT_EQ(d, -42);
  long double ld = -42;
  EXPECT_TRUE(TryStrToFloat(QStringLiteral("1e309"), ld, GetParam()));  // fits a long double
  ld = -42;
  // Beyond the long double range the parse must fail as well, including an exponent with 20
  // digits.
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1e5000"), ld, GetParam()));
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("-1e99999999999999999999"), ld, GetParam()));
  EXPECT_EQ(ld, -42);
}

TEST(FloatFormat, OnlyTheLocaleSeparatorCounts) {
  double d = -42;
  // Under German "." is not the decimal separator, so "1.5" is refused.
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1.5"), d, kGerman));
  EXPECT_TRUE(TryStrToFloat(QStringLiteral("1,5"), d, kGerman));
  EXPECT_EQ(d, 1.5);
  d = -42;
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1,5"), d, kUs));
  EXPECT_TRUE(TryStrToFloat(QStringLiteral("1.5"), d, kUs));
  EXPECT_EQ(d, 1.5);
  // Group separators are never accepted.
  d = -42;
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1.000,5"), d, kGerman));
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1.000"), d, kGerman));
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1,000.5"), d, kUs));
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1,000"), d, kUs));
  EXPECT_EQ(d, -42);
}

TEST(FloatFormat, NoGroupSeparatorsInOutput) {
  EXPECT_EQ(FloatToStrGeneral(1234567.5L, kGerman), QStringLiteral("1234567,5"));
  EXPECT_EQ(FloatToStrGeneral(1234567.5L, kUs), QStringLiteral("1234567.5"));
  EXPECT_EQ(FloatToStrShortest(1234567.25L, kGerman), QStringLiteral("1234567,25"));
  EXPECT_EQ(FloatToStrFixed(1234567.25L, 1, kGerman), QStringLiteral("1234567,2"));
  EXPECT_EQ(FloatToStrGeneral(1.5e20L, kGerman), QStringLiteral("1,5E20"));
}

TEST(FloatFormat, FixedFormOfHugeValues) {
  // The largest long double is written out in full, 4933 integer digits plus ".00", with no switch
  // to the exponent form.
  const QString max = FloatToStrFixed(std::numeric_limits<long double>::max(), 2, kUs);
  EXPECT_EQ(max.size(), 4933 + 3);
  EXPECT_TRUE(max.startsWith(QStringLiteral("11897314953572317650")));
  EXPECT_TRUE(max.endsWith(QStringLiteral(".00")));
  // A minus sign plus the 301 digits of 1e300 makes 302 characters.
  EXPECT_EQ(FloatToStrFixed(-1e300L, 0, kGerman).size(), 302);
}

struct FixedCase {
  long double value;
  int decimals;
  const char* expected;
};

TEST_P(FloatFormatTest, FixedForm) {
  // 0.375 rounds to 0.38 and 0.125 to 0.12, both toward the even last digit. A negative value that
  // rounds to zero, such as -0.001, prints without its sign. A negative decimal count acts as
  // zero. NaN and infinities ignore the decimal count.
  const std::vector<FixedCase> cases = {
      {1.0L, 0, "1"},
      {1.0L, 2, "1.00"},
      {-1.5L, 1, "-1.5"},
      {2.5L, 0, "2"},  // exact halves as printf: to even
      {3.5L, 0, "4"},
      {0.125L, 2, "0.12"},
      {0.375L, 2, "0.38"},
      {1.005, 2, "1.00"},  // the double is just below 1.005
      {1234567.891, 2, "1234567.89"},
      {-0.001L, 2, "0.00"},
      {-0.0L, 1, "0.0"},
      {1e20L, 1, "100000000000000000000.0"},
      {0.1L, 20, "0.100000000000000000"},  // clamped to 18 decimals
      {7.0L, -3, "7"},
      {kNaN, 2, "NAN"},
      {kInf, 2, "INF"},
      {-kInf, 2, "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStrFixed(c.value, c.decimals, GetParam()), L(c.expected, GetParam()));
  }
}

}  // namespace
