/*
 * Loads the report texts and merges today's not yet stored bytes into a table's day rows. Every
 * text comes from the TReportThread section, except the date heading, which comes from the Strings
 * section.
 */
#include "reports/ReportInput.h"

using namespace Qt::StringLiterals;

ReportTexts ReportTexts::Load(const TextSource* language) {
  const auto t = [language](const QString& key) {
    return TextOrKey(language, u"TReportThread"_s, key);
  };
  ReportTexts r;
  r.title = t(u"StrTitle"_s);
  r.dailyReport = t(u"StrDailyReport"_s);
  r.monthReport = t(u"StrMonthReport"_s);
  r.ownRange = t(u"StrOwnRange"_s);
  r.yearlyReport = t(u"StrYearlyReport"_s);
  r.summary = t(u"StrSummary"_s);
  r.date = TextOrKey(language, u"Strings"_s, u"StrDate"_s);
  r.month = t(u"StrMonth"_s);
  r.range = t(u"StrRange"_s);
  r.year = t(u"StrYear"_s);
  r.download = t(u"StrDownload"_s);
  r.upload = t(u"StrUpload"_s);
  r.upDown = t(u"StrUpDown"_s);
  r.dailyAverage = t(u"StrDailyAverage"_s);
  r.monthAverage = t(u"StrMonthAverage"_s);
  r.totalTraffic = t(u"StrTotalTraffic"_s);
  r.averagePerDay = t(u"StrAverageTraffic_perDay"_s);
  r.averagePerMonth = t(u"StrAverageTraffic_perMonth"_s);
  r.averagePerYear = t(u"StrAverageTraffic_perYear"_s);
  r.total = t(u"StrTotal"_s);
  r.report = t(u"StrReport"_s);
  r.at = t(u"StrAt"_s);
  r.startingReport = t(u"StrStartingReport"_s);
  r.noData = t(u"StrNoData"_s);
  r.fileWrote = t(u"StrFileWrote"_s);
  r.table = t(u"StrTable"_s);
  r.daysWithTraffic = t(u"StrDaysWithTraffic"_s);
  r.monthsWithTraffic = t(u"StrMonthsWithTraffic"_s);
  r.averagePerCalendarDay = t(u"StrAverageTraffic_perCalendarDay"_s);
  r.oneDay = t(u"StrOneDay"_s);
  r.days = t(u"StrDays"_s);
  r.oneMonth = t(u"StrOneMonth"_s);
  r.months = t(u"StrMonths"_s);
  r.oneYear = t(u"StrOneYear"_s);
  r.years = t(u"StrYears"_s);
  return r;
}

QString ReportTexts::Count(int n, const QString& one, const QString& many) const {
  // With n == 1 the singular text is returned as it stands; otherwise every "%count%" in a copy of
  // `many` becomes the number, so "%count% days" with 12 gives "12 days" and with 0 gives "0
  // days".
  return n == 1 ? one : QString(many).replace(u"%count%"_s, QString::number(n));
}

void AddUnsavedToday(QList<DayRow>& rows, QDate today, double received, double sent) {
  // A day without bytes changes nothing, so no empty row is added for today.
  if (received <= 0 && sent <= 0) return;
  for (DayRow& row : rows) {
    if (row.day == today) {
      row.received += received;
      row.sent += sent;
      return;
    }
  }
  // Rows are in date order; today goes after every earlier day.
  qsizetype at = rows.size();
  while (at > 0 && rows[at - 1].day > today) --at;
  // The walk back skips rows dated after today: with rows for the 1st, 2nd and 5th and today the
  // 3rd, `at` stops at 2 and the new row goes between the 2nd and the 5th.
  rows.insert(at, DayRow{today, received, sent});
}
