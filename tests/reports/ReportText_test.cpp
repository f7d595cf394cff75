// The numbers and dates of the report documents written straight into the
// document's buffer: always the same text as the general conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/FloatFormat.h"
#include "reports/ReportBuffer.h"
#include "reports/ReportNumbers.h"
#include "reports/ReportPeriods.h"
#include "reports/ShortDates.h"
#include "support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace {

const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);
// Decimal separator outside ASCII ("٫").
const QLocale kArabic(QLocale::Arabic, QLocale::Egypt);

// Writes into a fresh buffer and decodes it as UTF-8, so the result compares directly with the
// QString conversions. Shortest below does the same.
QString Fixed(const ReportNumbers& numbers, double value, int decimals) {
  ReportBuffer out;
  numbers.AppendFixed(out, value, decimals);
  return QString::fromUtf8(out.Take());
}

QString Shortest(const ReportNumbers& numbers, double value) {
  ReportBuffer out;
  numbers.AppendShortest(out, value);
  return QString::fromUtf8(out.Take());
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(ReportNumbers, FixedRoundsAsPrintfDoes) {
  // Exact binary halves go to the even neighbour; everything else to the nearest.
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {0.625, 2, "0.62"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {0.005, 2, "0.01"},  // 0.005 is stored a little above the half
      {2.675, 2, "2.67"},  // and 2.675 a little below
      {-0.004, 2, "0.00"},
      {-0.0, 2, "0.00"},
      {-0.006, 2, "-0.01"},
      {1023.999, 2, "1024.00"},
      {99.995, 2, "100.00"},
      {0.25, 1, "0.2"},
      {123456789.125, 2, "123456789.12"},
      {9007199254740993.0, 2, "9007199254740992.00"},
      {1e20, 2, "100000000000000000000.00"},
      {5e-324, 2, "0.00"},
  };
  // The US locale shows a plain point with no grouping, as "123456789.12" expects.
  const ReportNumbers numbers(kUs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Fixed(numbers, c.value, c.decimals), QString::fromLatin1(c.text));
  }
}

// Values around every edge the direct formatting has: zero, halves, the
// 53-bit mantissa, the 63-bit limit of the whole number, denormals, NaN and
// infinities; plus values of every size from a fixed seed.
QList<double> EdgeValues() {
  QList<double> values{0.0,
                       -0.0,
                       0.005,
                       0.015,
                       0.125,
                       0.375,
                       0.994999,
                       0.995,
                       1.005,
                       2.675,
                       1e15 + 0.5,
                       9007199254740992.0,
                       9007199254740993.0,
                       4611686018427387904.0,
                       9223372036854775808.0,
                       1.8e19,
                       1e20,
                       1e300,
                       1e-300,
                       5e-324,
                       kInf,
                       -kInf,
                       kNan,
                       0.5,
                       1.5};
  // For each power of two from 2^40 to 2^66, adds the power, its neighbours just below and above,
  // and the power / 100. That is 27 × 4 = 108 values around the integer limits.
  for (int shift = 40; shift <= 66; ++shift) {
    const double p = std::ldexp(1.0, shift);
    values << p << std::nextafter(p, 0.0) << std::nextafter(p, kInf) << p / 100;
  }
  // A fixed seed makes the values the same on every run. magnitude is a unit value times 2^k with
  // k from -20 to 69. Each of the 4000 draws adds five values: the magnitude, the magnitude
  // rounded to thousandths, minus a third of it, its whole part plus 0.005, and a random integer
  // below 10^14.
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 4000; ++i) {
    const double magnitude = std::ldexp(unit(random), int(random() % 90) - 20);
    values << magnitude << std::round(magnitude * 1000) / 1000 << -magnitude / 3
           << std::round(magnitude) + 0.005 << double(random() % 100000000000000ULL);
  }
  return values;
}

// Each value is written fixed with 0 and 2 decimals and shortest, in three locales, and must match
// the general conversions. Only the first five mismatches are printed, but all are counted, so the
// final check still fails on any.
TEST(ReportNumbers, SameTextAsTheGeneralConversions) {
  const QList<double> values = EdgeValues();
  for (const QLocale& locale : {kUs, kGerman, kArabic}) {
    SCOPED_TRACE(locale.name().toStdString());
    const ReportNumbers numbers(locale);
    int mismatches = 0;
    for (const double v : values) {
      for (const int decimals : {0, 2}) {
        const QString expected = FloatToStrFixed(v, decimals, locale);
        if (Fixed(numbers, v, decimals) != expected && ++mismatches <= 5)
          ADD_FAILURE() << "fixed " << decimals << " of " << v << ": " << expected.toStdString();
      }
      const QString shortest = FloatToStrShortest(v, locale);
      if (Shortest(numbers, v) != shortest && ++mismatches <= 5)
        ADD_FAILURE() << "shortest of " << v << ": " << shortest.toStdString();
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ShortDates, SameTextAsTheLocaleForEveryForm) {
  // Numeric forms with and without leading zeros, ISO order, forms with month
  // names (the C locale), non-ASCII digits, right-to-left marks, quoted text.
  const QLocale locales[] = {QLocale::c(),
                             kUs,
                             kGerman,
                             kArabic,
                             QLocale(QLocale::Swedish, QLocale::Sweden),
                             QLocale(QLocale::Persian, QLocale::Iran),
                             QLocale(QLocale::Chinese, QLocale::China),
                             QLocale(QLocale::Bulgarian, QLocale::Bulgaria),
                             QLocale(QLocale::Hebrew, QLocale::Israel),
                             QLocale(QLocale::Korean, QLocale::SouthKorea),
                             QLocale(QLocale::Hindi, QLocale::India),
                             QLocale(QLocale::English, QLocale::UnitedKingdom)};
  // The fixed days cover extreme years, a leap day and an invalid QDate. The loop adds all 731
  // days of 2023 and 2024, giving 737 in all.
  QList<QDate> days{QDate(1, 1, 1),      QDate(999, 12, 31), QDate(1000, 1, 1),
                    QDate(9999, 12, 31), QDate(2000, 2, 29), QDate()};
  for (QDate d(2023, 1, 1); d <= QDate(2024, 12, 31); d = d.addDays(1)) days << d;
  for (const QLocale& locale : locales) {
    SCOPED_TRACE(locale.name().toStdString());
    const ShortDates dates(locale);
    int mismatches = 0;
    for (const QDate& day : days) {
      ReportBuffer out;
      dates.Append(out, day);
      const QString expected = ShortDateText(day, locale);
      if (QString::fromUtf8(out.Take()) != expected && ++mismatches <= 5)
        ADD_FAILURE() << day.toString(Qt::ISODate).toStdString() << ": " << expected.toStdString();
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Reserve(4) is far below what is written, so the buffer must grow. Escaped replaces &, <, > and "
// but leaves ' and non-ASCII text. Line adds CR LF. Take empties the buffer, so a second Take is
// empty.
TEST(ReportBuffer, EscapesMarkupAndGrowsPastItsReserve) {
  ReportBuffer out;
  out.Reserve(4);
  out << "<p>";
  out.Escaped(uR"(a&b <c> "d" 'e' Büro)"_s);
  out.Line("</p>");
  const QString longText(100000, u'x');
  out.Text(longText);
  const QByteArray bytes = out.Take();
  EXPECT_EQ(QString::fromUtf8(bytes),
            uR"(<p>a&amp;b &lt;c&gt; &quot;d&quot; 'e' Büro</p>)"_s + u"\r\n"_s + longText);
  EXPECT_TRUE(out.Take().isEmpty());
}

}  // namespace
