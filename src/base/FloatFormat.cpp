/*
 * Converts long double and double values to text in general, shortest and fixed styles, and parses
 * locale text back into numbers. For the first two styles, std::to_chars writes scientific text
 * that ParseScientific splits into digits and an exponent. ExponentText or PlainText then lays out
 * those digits with the locale's decimal point. The fixed style uses to_chars in fixed form
 * directly. Parsing first checks the grammar and rewrites the separator to '.' in NormalizeNumber,
 * then calls strtod_l or strtold_l with a C locale object created once.
 */
#include "base/FloatFormat.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Decimal digits (no leading or trailing zeros) and the decimal exponent of the
// first digit: value = 0.d1d2... * 10^(exponent + 1), i.e. d1.d2... * 10^exponent.
struct Decimal {
  bool negative = false;
  // Holds only '0'-'9'. At least one digit is always present, and a lone "0" is never stripped.
  std::string digits;
  int exponent = 0;
};

// Splits the scientific text std::to_chars produced ("-1.2345e+07") into a Decimal.
Decimal ParseScientific(const char* begin, const char* end) {
  Decimal d;
  const char* p = begin;
  if (p != end && *p == '-') {
    d.negative = true;
    ++p;
  }
  // The decimal point fails the digit test and is skipped, so "-1.2345e+07" gives digits "12345".
  for (; p != end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  }
  if (p != end) {
    ++p;  // 'e'
    bool negativeExponent = false;
    if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    int e = 0;
    // The exponent digits accumulate one by one, e.g. "+07" gives 7.
    for (; p != end; ++p) e = e * 10 + (*p - '0');
    d.exponent = negativeExponent ? -e : e;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Only called for non-finite values, so anything that is not NaN is an infinity, and its sign
// picks "INF" or "-INF".
QString SpecialText(long double value) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// "1.5E20", "1E-6", "-2.5E-7".
QString ExponentText(const Decimal& d, const QString& point) {
  QString text;
  if (d.negative) text += QLatin1Char('-');
  // Example: digits "15" with exponent 20 give "1.5E20", and digits "1" with exponent -6 give
  // "1E-6".
  text += QLatin1Char(d.digits[0]);
  if (d.digits.size() > 1) {
    text += point;
    text += QString::fromLatin1(d.digits.data() + 1, qsizetype(d.digits.size() - 1));
  }
  text += QLatin1Char('E');
  text += QString::number(d.exponent);
  return text;
}

// Plain notation of the same digits: "123.45", "0.00001", "1500".
QString PlainText(const Decimal& d, const QString& point) {
  // Example: digits "12345" with exponent 2 give integerDigits 3, so the text splits into "123"
  // and "45", giving "123.45".
  const auto count = int(d.digits.size());
  std::string integral;
  std::string fraction;
  if (d.exponent >= 0) {
    const int integerDigits = d.exponent + 1;
    if (count <= integerDigits) {
      // The digits are padded with zeros up to the integer width, e.g. digits "15" with exponent 3
      // give "1500".
      integral = d.digits + std::string(size_t(integerDigits - count), '0');
    } else {
      integral = d.digits.substr(0, size_t(integerDigits));
      fraction = d.digits.substr(size_t(integerDigits));
    }
  } else {
    integral = "0";
    // Zeros fill the places before the first digit, e.g. digits "1" with exponent -5 give
    // "0.00001".
    fraction = std::string(size_t(-d.exponent - 1), '0') + d.digits;
  }
  QString text;
  if (d.negative) text += QLatin1Char('-');
  text += QString::fromLatin1(integral.data(), qsizetype(integral.size()));
  if (!fraction.empty()) {
    text += point;
    text += QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));
  }
  return text;
}

// Checks the grammar with the locale's decimal separator and rewrites the number
// with '.' for the C conversion functions. Empty result = rejected.
std::string NormalizeNumber(const QString& text, const QLocale& locale) {
  // Trimming is what allows the blanks around the number.
  const QString s = text.trimmed();
  const QString point = locale.decimalPoint();
  std::string out;
  qsizetype i = 0;
  const qsizetype n = s.size();
  // The bounds check makes any position past the end count as a non-digit. Only ASCII digits are
  // accepted.
  auto isDigit = [&](qsizetype k) { return k < n && s[k] >= u'0' && s[k] <= u'9'; };
  if (i < n && (s[i] == u'+' || s[i] == u'-')) out.push_back(char(s[i++].unicode()));
  int mantissaDigits = 0;
  while (isDigit(i)) {
    out.push_back(char(s[i++].unicode()));
    ++mantissaDigits;
  }
  // The locale separator may be longer than one character, so it is matched as a whole string.
  if (!point.isEmpty() && QStringView(s).mid(i).startsWith(point)) {
    i += point.size();
    out.push_back('.');
    while (isDigit(i)) {
      out.push_back(char(s[i++].unicode()));
      ++mantissaDigits;
    }
  }
  // A lone sign or separator is rejected, while ".5" and "5." pass because they count digits on
  // either side.
  if (mantissaDigits == 0) return {};
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    out.push_back('e');
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) out.push_back(char(s[i++].unicode()));
    // An 'e' must be followed by at least one digit, so "1e" and "1e+" are rejected.
    if (!isDigit(i)) return {};
    while (isDigit(i)) out.push_back(char(s[i++].unicode()));
  }
  // Any leftover character rejects the text, e.g. the grouping comma in "1,234" under English.
  if (i != n) return {};
  return out;
}

// The process locale may have a comma as decimal separator (QCoreApplication
// calls setlocale), so the conversions run in the C locale explicitly.
locale_t CLocale() {
  // The function-local static is created once on first use, and C++ makes that initialization
  // thread-safe.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

}  // namespace

QString FloatToStrGeneral(long double value, const QLocale& locale) {
  if (!std::isfinite(value)) return SpecialText(value);
  // -0 compares equal to 0, so negative zero also prints as "0".
  if (value == 0) return QStringLiteral("0");
  char buffer[64];
  // Precision 14 after the point gives 15 significant digits, and the rounding to 15 digits
  // happens here.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  const Decimal d = ParseScientific(buffer, result.ptr);
  const QString point = locale.decimalPoint();
  // Exponent taken after rounding to 15 digits, so 999999999999999.9 counts as 1E15.
  if (d.exponent >= 15 || d.exponent < -5) return ExponentText(d, point);
  // This branch is reached for exponents -5 to 14, e.g. 0.00001 (exponent -5) prints "0.00001".
  return PlainText(d, point);
}

QString FloatToStrShortest(long double value, const QLocale& locale) {
  if (!std::isfinite(value)) return SpecialText(value);
  if (value == 0) return QStringLiteral("0");
  constexpr long double kTwoTo64 = 18446744073709551616.0L;
  const long double magnitude = std::fabs(value);
  // Whole values below 2^64 fit in unsigned long long and are printed exactly rather than through
  // a double.
  if (magnitude < kTwoTo64 && std::trunc(value) == value) {
    const auto whole = static_cast<unsigned long long>(magnitude);
    QString text = QString::number(whole);
    // The magnitude was converted, so the sign is added back by hand.
    return value < 0 ? QLatin1Char('-') + text : text;
  }
  // A long double outside the double range becomes infinite here and prints as INF or -INF with
  // the original sign. A value too small for a double becomes 0.
  const double asDouble = static_cast<double>(value);
  if (!std::isfinite(asDouble)) return SpecialText(value);
  if (asDouble == 0) return QStringLiteral("0");
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, asDouble, std::chars_format::scientific);
  const Decimal d = ParseScientific(buffer, result.ptr);
  const QString point = locale.decimalPoint();
  const double abs = std::fabs(asDouble);
  // Example: 1e21 prints as "1E21" and 0.000001 as "1E-6", while 1e20 prints as 21 plain digits.
  if (abs >= 1e21 || abs < 1e-5) return ExponentText(d, point);
  return PlainText(d, point);
}

bool TryStrToFloat(const QString& text, long double& out, const QLocale& locale) {
  const std::string normalized = NormalizeNumber(text, locale);
  if (normalized.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // Using the C locale object makes '.' the separator whatever setlocale has chosen for the
  // process.
  const long double value = strtold_l(normalized.c_str(), &end, CLocale());
  // The whole normalized string must be consumed.
  if (end != normalized.c_str() + normalized.size()) return false;
  // ERANGE with an infinite result means overflow, which is rejected. ERANGE with a tiny result is
  // underflow, which is kept.
  if (errno == ERANGE && std::isinf(value)) return false;
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

// Same steps as above with strtod_l. A value that fits a long double but not a double overflows
// here and is rejected.
bool TryStrToFloat(const QString& text, double& out, const QLocale& locale) {
  const std::string normalized = NormalizeNumber(text, locale);
  if (normalized.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double value = strtod_l(normalized.c_str(), &end, CLocale());
  if (end != normalized.c_str() + normalized.size()) return false;
  if (errno == ERANGE && std::isinf(value)) return false;
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

QString FloatToStrFixed(long double value, int decimals, const QLocale& locale) {
  if (!std::isfinite(value)) return SpecialText(value);
  // Negative counts print no decimals, and counts above 18 print 18.
  decimals = std::clamp(decimals, 0, 18);
  char small[128];
  // When the text does not fit, to_chars reports errc::value_too_large, and the larger buffer
  // below is used.
  auto result =
      std::to_chars(small, small + sizeof small, value, std::chars_format::fixed, decimals);
  // Example: -0.004 with 2 decimals gives "-0.00", which the next check turns into "0.00".
  std::string text;
  if (result.ec == std::errc()) {
    text.assign(small, result.ptr);
  } else {
    // The largest long double has 4933 integer digits.
    std::string buffer(4933 + 2 + size_t(decimals) + 8, '\0');
    // The buffer is sized for the largest integer part plus sign, point, decimals and spare room.
    result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                           std::chars_format::fixed, decimals);
    text.assign(buffer.data(), result.ptr);
  }
  // "-0.00" after rounding reads as plain zero.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  QString s = QString::fromLatin1(text.data(), qsizetype(text.size()));
  const qsizetype dot = s.indexOf(QLatin1Char('.'));
  // to_chars writes at most one '.', and it is swapped for the locale separator, which may be
  // longer.
  if (dot >= 0) s.replace(dot, 1, locale.decimalPoint());
  return s;
}
