#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QLocale>

class ReportBuffer;

// Writes days in the user's short date form (as ShortDateText), as UTF-8. Forms
// made of day, month and four-digit year numbers, month and weekday names and
// literal separators are filled in from the date's parts; anything else (quoted
// text, other fields) goes through the locale for every day.
class ShortDates {
 public:
  explicit ShortDates(const QLocale& locale);

  void Append(ReportBuffer& out, QDate day) const;

 private:
  enum class Field { Literal, Day, Day2, Month, Month2, MonthName, DayName, Year };
  struct Part {
    Field field = Field::Literal;
    QList<QByteArray> names;  // MonthName: 12 names, DayName: 7 names (Monday first)
    QByteArray literal;
  };
  bool Parse(const QString& format);
  void Fill(ReportBuffer& out, QDate day) const;

  QLocale locale_;
  QList<Part> parts_;
  bool fromParts_ = false;
};
