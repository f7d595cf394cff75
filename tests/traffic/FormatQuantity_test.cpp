/*
 * Checks how byte quantities become text and how typed text becomes bytes. FormatQuantity divides
 * by the base while the value stays above it and takes the unit's name from a QuantityUnits list.
 * FormatDisplayQuantity and FormatDisplayRate give the forms shown on screen. Percentage turns a
 * value and its maximum into a rounded share, and ParseQuantity reads text back into bytes. The
 * QLocale passed in sets the decimal separator.
 */
#include "traffic/FormatQuantity.h"

#include <gtest/gtest.h>

namespace {

// There are nine names per base, from index 0 for bytes to index 8, and a value never moves past
// the last one.
QuantityUnits Units() {
  QuantityUnits u;
  u.names1000 = {
      QStringLiteral("Byte"),     QStringLiteral("Kilobyte"),  QStringLiteral("Megabyte"),
      QStringLiteral("Gigabyte"), QStringLiteral("Terabyte"),  QStringLiteral("Petabyte"),
      QStringLiteral("Exabyte"),  QStringLiteral("Zettabyte"), QStringLiteral("Yottabyte")};
  u.names1024 = {QStringLiteral("Bytes"), QStringLiteral("KiB"), QStringLiteral("MiB"),
                 QStringLiteral("GiB"),   QStringLiteral("TiB"), QStringLiteral("PiB"),
                 QStringLiteral("EiB"),   QStringLiteral("ZiB"), QStringLiteral("YiB")};
  return u;
}

struct QuantityCase {
  long double value;
  int base;
  bool shortForm;
  const char* us;
  const char* de;
};

TEST(FormatQuantity, ScalesIntoLargestFittingUnit) {
  // 1536 / 1024 = 1.5 KiB. 1024 is not above base 1024, so it stays in bytes, while 1001 is above
  // 1000 and moves up. 5e30 / 1000^8 = 5000000, with no further unit to move to. The short form
  // drops the space.
  const QuantityCase cases[] = {
      {1536, 1024, false, "1.50 KiB", "1,50 KiB"},
      {1024, 1024, false, "1024.00 Bytes", "1024,00 Bytes"},  // equal to the base: smaller unit
      {1000, 1000, false, "1000.00 Byte", "1000,00 Byte"},
      {1001, 1000, false, "1.00 Kilobyte", "1,00 Kilobyte"},
      {0, 1024, false, "0.00 Bytes", "0,00 Bytes"},
      {0, 1024, true, "0.00B", "0,00B"},
      {1536, 1024, true, "1.50KiB", "1,50KiB"},
      {12.5L * 1000 * 1000, 1000, true, "12.50Meg", "12,50Meg"},
      {1234567, 1000, false, "1.23 Megabyte", "1,23 Megabyte"},
      {5e30L, 1000, false, "5000000.00 Yottabyte", "5000000,00 Yottabyte"},  // stays in unit 8
      {2048, 1000, false, "2.05 Kilobyte", "2,05 Kilobyte"},
      {2048, 0, false, "2048.00 Bytes", "2048,00 Bytes"},  // a bad base never loops
  };
  const QuantityUnits units = Units();
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  for (const auto& c : cases) {
    EXPECT_EQ(FormatQuantity(c.value, c.base, units, c.shortForm, us).toStdString(), c.us);
    EXPECT_EQ(FormatQuantity(c.value, c.base, units, c.shortForm, de).toStdString(), c.de);
  }
}

// The display drops the decimals of a plain byte count only, and marks rates.
TEST(FormatQuantity, DisplayFormsOfBytesAndRates) {
  struct {
    long double value;
    bool shortForm;
    const char* bytesUs;
    const char* rateDe;
  } const cases[] = {
      {512, false, "512 Bytes", "512 Bytes/s"},
      {0, true, "0B", "0B/s"},
      {12.5L, false, "12 Bytes", "12 Bytes/s"},  // to the even neighbour
      {1536, false, "1.50 KiB", "1,50 KiB/s"},
      {1536, true, "1.50KiB", "1,50KiB/s"},
      {3.25L * 1024 * 1024, false, "3.25 MiB", "3,25 MiB/s"},
  };
  const QuantityUnits units = Units();
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDisplayQuantity(c.value, 1024, units, c.shortForm, us).toStdString(),
              c.bytesUs);
    EXPECT_EQ(FormatDisplayRate(c.value, 1024, units, c.shortForm, de).toStdString(), c.rateDe);
  }
}

TEST(FormatQuantity, MissingUnitNamesGiveEmptyName) {
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  // With no names, the long form still puts its space before the empty name, so the text ends in a
  // space. With the short form, nothing follows the number.
  EXPECT_EQ(FormatQuantity(1536, 1024, QuantityUnits{}, false, us), QStringLiteral("1.50 "));
  EXPECT_EQ(FormatQuantity(1536, 1024, QuantityUnits{}, true, us), QStringLiteral("1.50"));
}

TEST(Percentage, RoundingAndZeroMaximum) {
  struct {
    long double maximum, value;
    signed char digits;
    bool round;
    double expected;
  } cases[] = {
      {1000, 333, -1, true, 33.3}, {1000, 333, 0, true, 33},   {1000, 333, 0, false, 33.3},
      {0, 500, 0, true, 0},        {1000, 0, 0, true, 0},      {1000, -10, 0, true, 0},
      {200, 1, 0, true, 0},                                     // 0.5 -> even neighbour 0
      {200, 3, 0, true, 2},                                     // 1.5 -> 2
      {1000, 2500, 0, true, 250},  {1000, 1234, 1, true, 120},  // a positive digits rounds to tens
  };
  // 333 of 1000 gives 33.3 with digits -1, 33 with digits 0, and 33.3 when round is false. 2500 of
  // 1000 gives 250, with no cap at 100. A zero maximum or a negative value gives 0.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Percentage(c.maximum, c.value, c.digits, c.round), c.expected)
        << static_cast<double>(c.value) << "/" << static_cast<double>(c.maximum);
  }
}

}  // namespace

namespace {

// What a person types where a quantity is asked for, and what the program
// makes of it.
TEST(ParseQuantity, TakesANumberWithAUnitOfEitherBase) {
  struct Case {
    const char* text;
    std::optional<double> bytes;
  };
  const Case cases[] = {
      {"1536", 1536},
      {" 1.5 KiB ", 1536},
      {"1,5 KiB", 1536},
      {"1 GiB", 1073741824.0},
      {"2 gib", 2147483648.0},
      {"10 KiB/s", 10240},
      {"10KiB/s", 10240},
      {"3 Kilobyte", 3000},
      {"512 B", 512},
      {"512 Bytes", 512},
      {"0", 0},
      {"", std::nullopt},
      {"GiB", std::nullopt},
      {"5 parsecs", std::nullopt},
      {"-1 KiB", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  // Text is trimmed, and a comma works as the decimal point even in the C locale. Unit names match
  // in any case, a trailing /s is allowed with or without a space, and Kilobyte counts in 1000s. A
  // unit alone, an unknown unit, a minus sign or two points give nullopt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseQuantity(QString::fromUtf8(c.text), Units(), QLocale::c()), c.bytes);
  }
  // What the program shows reads back as the same quantity.
  const QString shown = FormatDisplayQuantity(3.0L * 1024 * 1024 * 1024, 1024, Units(), false,
                                              QLocale(QLocale::German));
  // The German display of 3 GiB uses a comma as its decimal separator. Reading it back with the
  // same locale gives exactly 3 * 1024^3 bytes.
  EXPECT_EQ(ParseQuantity(shown, Units(), QLocale(QLocale::German)), 3.0 * 1024 * 1024 * 1024);
}

}  // namespace
