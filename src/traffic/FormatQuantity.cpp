/*
 * Turns byte counts and rates into display text with a unit name from QuantityUnits, and parses
 * such text back into bytes. Format does the scaling for all three formatting functions, which
 * differ only in whether unit 0 drops its decimals and whether "/s" is appended. ParseQuantity
 * reverses the scaling by multiplying by the base raised to the matched name's index. Percentage
 * stands apart from the rest.
 */
#include "traffic/FormatQuantity.h"

#include <cmath>
#include <utility>

#include "base/FloatFormat.h"

namespace {

QString Format(long double value, int base, const QuantityUnits& units, bool shortForm,
               const QLocale& locale, bool wholeBytes) {
  const QStringList& names = base == 1000 ? units.names1000 : units.names1024;
  int i = 0;
  // A base below 2 would never shrink the value; it then stays in unit 0.
  if (base > 1) {
    // Strictly greater: exactly 1024 with base 1024 stays in unit 0 as "1024.00". Example: 12800
    // with base 1024 takes one division, giving 12.5 in unit 1. There are at most 8 divisions, so
    // a name beyond index 8 is never used.
    while (value > base && i < 8) {
      value /= base;
      ++i;
    }
  }
  const QString number = FloatToStrFixed(value, wholeBytes && i == 0 ? 0 : 2, locale);
  // A unit list shorter than the index reached yields an empty name instead of reading out of
  // range.
  const QString name = i < names.size() ? names.at(i) : QString();
  if (!shortForm) return number + u' ' + name;
  // The short form keeps one letter of the unit 0 name and three of any other, with no space
  // before it.
  return number + name.left(i == 0 ? 1 : 3);
}

}  // namespace

QString FormatQuantity(long double value, int base, const QuantityUnits& units, bool shortForm,
                       const QLocale& locale) {
  return Format(value, base, units, shortForm, locale, false);
}

QString FormatDisplayQuantity(long double value, int base, const QuantityUnits& units,
                              bool shortForm, const QLocale& locale) {
  return Format(value, base, units, shortForm, locale, true);
}

QString FormatDisplayRate(long double bytesPerSecond, int base, const QuantityUnits& units,
                          bool shortForm, const QLocale& locale) {
  return FormatDisplayQuantity(bytesPerSecond, base, units, shortForm, locale) + u"/s";
}

double Percentage(long double maximum, long double value, signed char digits, bool round) {
  long double result = 0;
  if (value > 0 && maximum > 0) result = value / maximum * 100;
  if (round) {
    // Rounding to 10^digits: digits 0 a whole number, -1 one decimal place.
    const long double scale = std::pow(10.0L, -static_cast<long double>(digits));
    // nearbyintl follows the current rounding mode. Example with digits -1 and 37.46: the scale is
    // 10, 374.6 becomes 375, and the result is 37.5.
    result = std::nearbyintl(result * scale) / scale;
  }
  return static_cast<double>(result);
}

std::optional<double> ParseQuantity(const QString& text, const QuantityUnits& units,
                                    const QLocale& locale) {
  QString rest = text.trimmed();
  if (rest.endsWith(QStringLiteral("/s"), Qt::CaseInsensitive)) rest.chop(2);
  rest = rest.trimmed();
  qsizetype split = 0;
  while (split < rest.size() && !rest[split].isLetter()) ++split;
  const QString number = rest.left(split).trimmed();
  const QString unit = rest.mid(split).trimmed();
  if (number.isEmpty()) return std::nullopt;
  // A separator is a decimal one, never a group: "1,5" is one and a half.
  QLocale strict = locale;
  strict.setNumberOptions(strict.numberOptions() | QLocale::RejectGroupSeparator);
  bool ok = false;
  double value = strict.toDouble(number, &ok);
  // As a fallback, the C locale with commas turned into points lets "1,5" parse even where the
  // locale's decimal separator is a point.
  if (!ok) value = QLocale::c().toDouble(QString(number).replace(u',', u'.'), &ok);
  if (!ok || !std::isfinite(value) || value < 0) return std::nullopt;
  if (unit.isEmpty() || unit.compare(QStringLiteral("B"), Qt::CaseInsensitive) == 0) return value;
  // The exact name first, then any case: "kB" and "KB" are one unit to a reader.
  for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
    for (const auto& [names, base] : {std::pair{&units.names1024, 1024.0},
                                      std::pair{&units.names1000, 1000.0}}) {
      for (qsizetype i = 0; i < names->size(); ++i) {
        // Index i in a list is the power of its base, so "MiB" at index 2 of names1024 gives value
        // × 1048576. The 1024 list is searched before the 1000 list.
        if ((*names)[i].trimmed().compare(unit, cs) == 0)
          return value * std::pow(base, static_cast<double>(i));
      }
    }
  }
  return std::nullopt;
}
