#include "reports/ShortDates.h"

#include "base/DateTime.h"
#include "reports/ReportBuffer.h"
#include "reports/ReportPeriods.h"

namespace {

void AppendNumber(ReportBuffer& out, int value, int minDigits) {
  char buffer[12];
  char* const end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = char('0' + value % 10);
    value /= 10;
    --minDigits;
  } while (value != 0 || minDigits > 0);
  out.Append(p, end - p);
}

// A name as the locale writes it, with digits of other scripts as ASCII digits
// (the short date form always uses ASCII digits).
QByteArray NameText(const QLocale& locale, QDate date, const QString& token) {
  QString text = locale.toString(date, token);
  for (QChar& c : text) {
    if (c.unicode() > 127 && c.isDigit()) c = QChar(u'0' + c.digitValue());
  }
  return text.toUtf8();
}

}  // namespace

ShortDates::ShortDates(const QLocale& locale) : locale_(locale) {
  fromParts_ = Parse(ShortDateFormat(locale));
  // Filling in the parts must give exactly what the locale writes: every month,
  // every weekday, one- and two-digit days, the ends of the year range.
  QList<QDate> probes{QDate(1000, 1, 1), QDate(9999, 12, 31), QDate(2024, 2, 29)};
  for (int m = 1; m <= 12; ++m) probes.append(QDate(2000 + m, m, m + 9));
  for (int d = 1; d <= 7; ++d) probes.append(QDate(2023, 5, d));
  for (const QDate& probe : probes) {
    if (!fromParts_) break;
    ReportBuffer filled;
    Fill(filled, probe);
    fromParts_ = filled.Take() == ShortDateText(probe, locale_).toUtf8();
  }
}

// Splits a Qt date format into its parts; false when it has anything but the
// fields below and unquoted literals.
bool ShortDates::Parse(const QString& format) {
  QString literal;
  const auto flush = [&] {
    if (!literal.isEmpty()) parts_.append(Part{Field::Literal, {}, literal.toUtf8()});
    literal.clear();
  };
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == u'\'') return false;
    if (!c.isLetter()) {
      literal += c;
      ++i;
      continue;
    }
    qsizetype count = 1;
    while (i + count < format.size() && format[i + count] == c) ++count;
    Part part;
    if (c == u'd' && count <= 4) {
      const Field fields[] = {Field::Day, Field::Day2, Field::DayName, Field::DayName};
      part.field = fields[count - 1];
    } else if (c == u'M' && count <= 4) {
      const Field fields[] = {Field::Month, Field::Month2, Field::MonthName, Field::MonthName};
      part.field = fields[count - 1];
    } else if (c == u'y' && count == 4) {
      part.field = Field::Year;
    } else {
      return false;
    }
    // Names as the locale writes this one token.
    const QString token = QString(count, c);
    if (part.field == Field::MonthName) {
      for (int m = 1; m <= 12; ++m) part.names.append(NameText(locale_, QDate(2001, m, 1), token));
    } else if (part.field == Field::DayName) {
      // 1 January 2001 was a Monday.
      for (int d = 1; d <= 7; ++d) part.names.append(NameText(locale_, QDate(2001, 1, d), token));
    }
    flush();
    parts_.append(part);
    i += count;
  }
  flush();
  return true;
}

void ShortDates::Fill(ReportBuffer& out, QDate day) const {
  int year = 0, month = 0, dayOfMonth = 0;
  day.getDate(&year, &month, &dayOfMonth);
  for (const Part& part : parts_) {
    switch (part.field) {
      case Field::Day:
        AppendNumber(out, dayOfMonth, 1);
        break;
      case Field::Day2:
        AppendNumber(out, dayOfMonth, 2);
        break;
      case Field::Month:
        AppendNumber(out, month, 1);
        break;
      case Field::Month2:
        AppendNumber(out, month, 2);
        break;
      case Field::MonthName:
        out << part.names[month - 1];
        break;
      case Field::DayName:
        out << part.names[day.dayOfWeek() - 1];
        break;
      case Field::Year:
        AppendNumber(out, year, 4);
        break;
      case Field::Literal:
        out << part.literal;
        break;
    }
  }
}

void ShortDates::Append(ReportBuffer& out, QDate day) const {
  const int year = day.year();
  if (fromParts_ && day.isValid() && year >= 1000 && year <= 9999) {
    Fill(out, day);
    return;
  }
  out << ShortDateText(day, locale_).toUtf8();
}
