#pragma once

#include <QByteArray>
#include <QLocale>

class ReportBuffer;

// The numbers of a report document, appended as UTF-8. The text is always the
// same as FloatToStrFixed and FloatToStrShortest give for the locale; the
// common cases (finite values of ordinary size) are written without them.
// With `groupDigits` (documents people read), fixed numbers of 1000 and more
// carry the locale's digit grouping ("49,100.26", "49.100,26"), unless the
// locale omits it; files other programs read are written without.
class ReportNumbers {
 public:
  explicit ReportNumbers(const QLocale& locale, bool groupDigits = false);

  // FloatToStrFixed(value, decimals, locale), grouped as above.
  void AppendFixed(ReportBuffer& out, double value, int decimals) const;
  // FloatToStrShortest(value, locale).
  void AppendShortest(ReportBuffer& out, double value) const;

 private:
  QLocale locale_;
  QByteArray point_;  // the locale's decimal separator
  bool group_ = false;
  QLocale grouped_;  // the locale with its group separator switched on
};

// |value| x 10^decimals rounded to a whole number as printf rounds (exactly, halves to
// the even neighbour). False for values whose result would not fit 63 bits, for
// NaN and infinities, and for decimals outside 0..2.
bool ScaledRound(double value, int decimals, quint64& out);
