#pragma once

#include <QByteArray>
#include <QLocale>

class ReportBuffer;

// The numbers of a report document, appended as UTF-8. The text is always the
// same as FloatToStrFixed and FloatToStrShortest give for the locale; the
// common cases (finite values of ordinary size) are written without them.
class ReportNumbers {
 public:
  explicit ReportNumbers(const QLocale& locale);

  // FloatToStrFixed(value, decimals, locale).
  void AppendFixed(ReportBuffer& out, double value, int decimals) const;
  // FloatToStrShortest(value, locale).
  void AppendShortest(ReportBuffer& out, double value) const;

 private:
  QLocale locale_;
  QByteArray point_;  // the locale's decimal separator
};

// |value| x 10^decimals rounded to a whole number as printf rounds (exactly, halves to
// the even neighbour). False for values whose result would not fit 63 bits, for
// NaN and infinities, and for decimals outside 0..2.
bool ScaledRound(double value, int decimals, quint64& out);
