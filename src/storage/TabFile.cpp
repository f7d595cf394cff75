/*
 * Converts days of traffic to and from the export text and derives the export file's name.
 * WriteTabFile writes three lines per day: the date as MM/DD/YYYY, then the received and sent
 * bytes in the locale's form. ParseTabFile splits the text into lines and walks them three at a
 * time. ParseDay and ParseAmount decide whether each record is kept or skipped with a reason.
 */
#include "storage/TabFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

#include "base/FloatFormat.h"

using namespace Qt::StringLiterals;

namespace {

QString Amount(double value, const QLocale& locale) {
  return FloatToStrShortest(static_cast<long double>(value), locale);
}

// Bytes as the file gives them: the locale's form, else C notation.
bool ParseAmount(const QString& text, const QLocale& locale, double& out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  double value = 0;
  // The locale is tried first so that a file written with its decimal separator reads back; C
  // notation with a dot is the fallback.
  if (!TryStrToFloat(t, value, locale) && !TryStrToFloat(t, value, QLocale::c())) return false;
  // NaN, infinity and negative values are refused, and out stays unchanged.
  if (!std::isfinite(value) || value < 0) return false;
  out = value;
  return true;
}

bool ParseDay(const QString& text, TDateTime& out) {
  // Capture 1 is the month and capture 2 the day; TryEncodeDate decides whether the numbers make a
  // real day.
  static const QRegularExpression kDay(uR"(^(\d{1,2})/(\d{1,2})/(\d{4})$)"_s);
  const auto m = kDay.match(text.trimmed());
  return m.hasMatch() &&
         TryEncodeDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt(), out);
}

}  // namespace

QByteArray WriteTabFile(const std::vector<DayAmount>& days, const QLocale& locale) {
  QString text;
  text.reserve(qsizetype(days.size()) * 40);
  for (const DayAmount& d : days) {
    text += FormatDateTime(u"mm"_s, d.day) + u'/' + FormatDateTime(u"dd"_s, d.day) + u'/' +
            FormatDateTime(u"yyyy"_s, d.day) + u"\r\n"_s;
    text += Amount(d.received, locale) + u"\r\n"_s;
    text += Amount(d.sent, locale) + u"\r\n"_s;
  }
  // The local 8-bit encoding matches the fromLocal8Bit in ParseTabFile.
  return text.toLocal8Bit();
}

TabFileContents ParseTabFile(const QByteArray& data, const QLocale& locale) {
  QString text = QString::fromLocal8Bit(data);
  // CR LF is folded first; otherwise the lone-CR step would turn it into two line ends and an
  // empty line.
  text.replace(u"\r\n"_s, u"\n"_s);
  text.replace(u'\r', u'\n');
  QStringList lines = text.split(u'\n');
  // The last line end closes the last line; it opens no empty one.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

  TabFileContents result;
  for (qsizetype i = 0; i < lines.size(); i += 3) {
    const int record = int(i / 3) + 1;
    const int line = int(i) + 1;
    // Fewer than three lines are left; with 7 lines and i = 6, the check 8 >= 7 ends the loop.
    if (i + 2 >= lines.size()) {
      result.skipped.push_back({record, line, u"the record is cut short at the end of the file"_s});
      break;
    }
    DayAmount day;
    if (!ParseDay(lines[i], day.day)) {
      result.skipped.push_back(
          {record, line, u"'%1' is no day of the form MM/DD/YYYY"_s.arg(lines[i].left(40))});
      // A bad record still uses up its three lines, so the records after it stay aligned.
      continue;
    }
    if (!ParseAmount(lines[i + 1], locale, day.received) ||
        !ParseAmount(lines[i + 2], locale, day.sent)) {
      result.skipped.push_back(
          {record, line,
           u"'%1' / '%2' are no byte counts"_s.arg(lines[i + 1].left(40), lines[i + 2].left(40))});
      continue;
    }
    result.days.push_back(day);
  }
  return result;
}

QString ExportTargetName(const QString& file, const QString& table) {
  const QFileInfo info(file);
  const QString suffix = info.suffix();
  const QString extension = suffix.isEmpty() ? u".tab"_s : u'.' + suffix;
  QString base = info.fileName();
  // This removes "." plus the suffix, so with table T, "a/b.dat" becomes "a/b_T.dat".
  if (!suffix.isEmpty()) base.chop(extension.size());
  const QString name = base + u'_' + table + extension;
  const QString dir = info.path();
  // QFileInfo gives "." as the path of a bare name; such a name stays bare, while "./x" keeps its
  // folder.
  return dir == u"."_s && !file.startsWith(u"./"_s) ? name : dir + u'/' + name;
}
