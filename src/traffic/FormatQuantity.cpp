#include "traffic/FormatQuantity.h"

#include <cmath>

#include "base/FloatFormat.h"

namespace {

QString Format(long double value, int base, const QuantityUnits& units, bool shortForm,
               const QLocale& locale, bool wholeBytes) {
  const QStringList& names = base == 1000 ? units.names1000 : units.names1024;
  int i = 0;
  // A base below 2 would never shrink the value; it then stays in unit 0.
  if (base > 1) {
    while (value > base && i < 8) {
      value /= base;
      ++i;
    }
  }
  const QString number = FloatToStrFixed(value, wholeBytes && i == 0 ? 0 : 2, locale);
  const QString name = i < names.size() ? names.at(i) : QString();
  if (!shortForm) return number + u' ' + name;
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
    result = std::nearbyintl(result * scale) / scale;
  }
  return static_cast<double>(result);
}
