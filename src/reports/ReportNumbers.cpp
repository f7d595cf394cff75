#include "reports/ReportNumbers.h"

#include <cmath>
#include <cstdint>

#include "base/FloatFormat.h"
#include "reports/ReportBuffer.h"

namespace {

// Writes the decimal digits of `value` (at least `minDigits` of them) right-aligned
// ending at `end`; returns the first digit's position.
char* Digits(char* end, quint64 value, int minDigits) {
  char* p = end;
  do {
    *--p = char('0' + value % 10);
    value /= 10;
    --minDigits;
  } while (value != 0 || minDigits > 0);
  return p;
}

}  // namespace

bool ScaledRound(double value, int decimals, quint64& out) {
  static constexpr quint64 kScale[] = {1, 10, 100};
  if (!std::isfinite(value) || decimals < 0 || decimals > 2) return false;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  if (fraction == 0) {
    out = 0;
    return true;
  }
  // |value| = mantissa x 2^shift exactly, with mantissa < 2^53; times 100 it stays below 2^60.
  const auto mantissa = static_cast<quint64>(std::ldexp(fraction, 53));
  const quint64 scaled = mantissa * kScale[decimals];
  const int shift = exponent - 53;
  if (shift >= 0) {
    if (shift > 63 || (scaled >> (63 - shift)) != 0) return false;
    out = scaled << shift;
    return true;
  }
  const int right = -shift;
  if (right >= 62) {  // below 2^60 / 2^62 = 1/4: rounds to 0
    out = 0;
    return true;
  }
  quint64 whole = scaled >> right;
  const quint64 rest = scaled & ((quint64(1) << right) - 1);
  const quint64 half = quint64(1) << (right - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  out = whole;
  return true;
}

ReportNumbers::ReportNumbers(const QLocale& locale, bool groupDigits)
    : locale_(locale),
      point_(locale.decimalPoint().toUtf8()),
      group_(groupDigits && !(locale.numberOptions() & QLocale::OmitGroupSeparator) &&
             !locale.groupSeparator().isEmpty()),
      grouped_(locale) {
  grouped_.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
}

void ReportNumbers::AppendFixed(ReportBuffer& out, double value, int decimals) const {
  quint64 scaled = 0;
  if (!ScaledRound(value, decimals, scaled)) {
    if (group_ && std::isfinite(value)) {
      out << grouped_.toString(value, 'f', decimals).toUtf8();
    } else {
      out << FloatToStrFixed(value, decimals, locale_).toUtf8();
    }
    return;
  }
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  // A result that rounds to zero has no minus sign.
  if (value < 0 && scaled != 0) out << '-';
  if (decimals == 0) {
    char* const first = Digits(end, scaled, 1);
    out.Append(first, end - first);
    return;
  }
  const quint64 unit = decimals == 1 ? 10 : 100;
  const quint64 whole = scaled / unit;
  if (group_ && whole >= 1000) {
    // The locale knows its group sizes (three digits, or India's 2-2-3).
    out << grouped_.toString(whole).toUtf8();
  } else {
    char* const first = Digits(end, whole, 1);
    out.Append(first, end - first);
  }
  out << point_;
  char* const fractionFirst = Digits(end, scaled % unit, decimals);
  out.Append(fractionFirst, end - fractionFirst);
}

void ReportNumbers::AppendShortest(ReportBuffer& out, double value) const {
  // Whole numbers print as plain integers; 2^63 and above go the general way.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kTwoTo63) {
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    if (value < 0) out << '-';
    char* const first = Digits(end, static_cast<quint64>(std::fabs(value)), 1);
    out.Append(first, end - first);
    return;
  }
  out << FloatToStrShortest(value, locale_).toUtf8();
}
