/*
 * Builds the JSON replies of the API: the list of interfaces, one link's days or months, and the
 * traffic per application over a date range. Each handler first checks its query parameters and
 * returns a JsonError reply on a bad one, then asks the HttpSource and wraps the result in a
 * compact JSON object. Byte counts held as long double go out as rounded whole numbers through
 * Bytes and Pair. An error reply is the same JSON shape with a single "error" member and its own
 * status.
 */
#include "httpserver/JsonApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "httpserver/HttpSource.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kDefaultDays = 30;

// Goes through double to llround, so 1234.6 bytes is written as 1235.
QJsonValue Bytes(long double value) {
  return QJsonValue(static_cast<qint64>(std::llround(static_cast<double>(value))));
}

QJsonObject Pair(long double received, long double sent) {
  return QJsonObject{{u"received"_s, Bytes(received)}, {u"sent"_s, Bytes(sent)}};
}

// Always status 200; JsonError overwrites it afterwards.
HttpReply Json(const QJsonDocument& document) {
  return HttpReply{200, "application/json", document.toJson(QJsonDocument::Compact), {}};
}

// A date of the form YYYY-MM-DD, or the default when the parameter is absent;
// an invalid date for anything else.
QDate DateParameter(const QUrlQuery& query, const QString& key, QDate fallback) {
  // Only a missing parameter takes the default; "from=" with an empty value fails the length check
  // and is refused.
  if (!query.hasQueryItem(key)) return fallback;
  const QString text = query.queryItemValue(key, QUrl::FullyDecoded);
  // The exact length of 10 requires zero-padded months and days, so a shorter form is refused even
  // when QDate could read it.
  if (text.size() != 10) return {};
  return QDate::fromString(text, u"yyyy-MM-dd"_s);
}

// The "interface" parameter, or an error reply.
std::optional<HttpReply> CheckInterface(const QUrlQuery& query, QString& name) {
  // A missing parameter and an empty one both come back empty, and both are answered 400.
  name = query.queryItemValue(u"interface"_s, QUrl::FullyDecoded);
  if (name.isEmpty()) return JsonError(400, u"the parameter interface is missing"_s);
  return std::nullopt;
}

HttpReply UnknownInterface(const QString& name) {
  return JsonError(404, u"unknown interface: "_s + name);
}

}  // namespace

HttpReply JsonError(int status, const QString& message) {
  HttpReply reply = Json(QJsonDocument(QJsonObject{{u"error"_s, message}}));
  reply.status = status;
  return reply;
}

// The rates stay floating-point bytes per second, while the today and month figures are rounded.
HttpReply JsonInterfaces(HttpSource& source) {
  QJsonArray list;
  for (const LinkFigures& link : source.Links()) {
    list.append(QJsonObject{
        {u"name"_s, link.name},
        {u"mac"_s, link.mac},
        {u"kind"_s, link.kind},
        {u"table"_s, link.table},
        {u"counted"_s, link.counted},
        {u"today"_s, Pair(link.todayReceived, link.todaySent)},
        {u"month"_s, Pair(link.monthReceived, link.monthSent)},
        {u"rates"_s, QJsonObject{{u"received"_s, link.rateReceived}, {u"sent"_s, link.rateSent}}},
    });
  }
  return Json(QJsonDocument(
      QJsonObject{{u"date"_s, source.Today().toString(Qt::ISODate)}, {u"interfaces"_s, list}}));
}

HttpReply JsonDays(HttpSource& source, const QUrlQuery& query) {
  QString name;
  if (auto error = CheckInterface(query, name)) return *error;
  const QDate today = source.Today();
  const QDate to = DateParameter(query, u"to"_s, today);
  if (!to.isValid()) return JsonError(400, u"to is not a date of the form YYYY-MM-DD"_s);
  // The default start is 29 days before `to`, so with no parameters the range covers 30 days
  // including today.
  const QDate from = DateParameter(query, u"from"_s, to.addDays(1 - kDefaultDays));
  if (!from.isValid()) return JsonError(400, u"from is not a date of the form YYYY-MM-DD"_s);
  if (from > to) return JsonError(400, u"from is after to"_s);
  const auto days = source.Days(name, from, to);
  // An unknown link gets 404; a known link that is not counted gets 200 with an empty "days"
  // array.
  if (!days) return UnknownInterface(name);
  QJsonArray list;
  for (const DayFigures& day : *days) {
    QJsonObject item = Pair(day.received, day.sent);
    item.insert(u"date"_s, day.day.toString(Qt::ISODate));
    list.append(item);
  }
  return Json(QJsonDocument(QJsonObject{{u"interface"_s, name},
                                        {u"from"_s, from.toString(Qt::ISODate)},
                                        {u"to"_s, to.toString(Qt::ISODate)},
                                        {u"days"_s, list}}));
}

HttpReply JsonApplications(HttpSource& source, const QUrlQuery& query) {
  const QDate today = source.Today();
  const QDate to = DateParameter(query, u"to"_s, today);
  if (!to.isValid()) return JsonError(400, u"to is not a date of the form YYYY-MM-DD"_s);
  // With no parameters the range is today alone; with only "to" it is that single day; with only
  // "from" it runs from that day to today.
  const QDate from = DateParameter(query, u"from"_s, query.hasQueryItem(u"to"_s) ? to : today);
  if (!from.isValid()) return JsonError(400, u"from is not a date of the form YYYY-MM-DD"_s);
  if (from > to) return JsonError(400, u"from is after to"_s);
  const std::optional<AppPeriodTotals> totals = source.Applications(from, to);
  // 404 here means application counting is off, not that the period has no traffic.
  if (!totals) return JsonError(404, u"the traffic per application is not counted"_s);
  // AppAmount values are cast straight to qint64, without the rounding that Bytes applies.
  const auto pair = [](const AppAmount& a) {
    return QJsonObject{{u"received"_s, static_cast<qint64>(a.received)},
                       {u"sent"_s, static_cast<qint64>(a.sent)}};
  };
  QJsonArray list;
  for (const AppTotal& app : totals->apps) {
    QJsonObject item = pair(app.amount);
    item.insert(u"id"_s, app.app.id);
    item.insert(u"name"_s, app.app.name);
    list.append(item);
  }
  return Json(QJsonDocument(QJsonObject{{u"from"_s, from.toString(Qt::ISODate)},
                                        {u"to"_s, to.toString(Qt::ISODate)},
                                        {u"applications"_s, list},
                                        {u"other"_s, pair(totals->other)},
                                        {u"interfaces"_s, pair(totals->interfaces)},
                                        {u"scaled"_s, totals->scaled}}));
}

HttpReply JsonMonths(HttpSource& source, const QUrlQuery& query) {
  QString name;
  if (auto error = CheckInterface(query, name)) return *error;
  const auto months = source.Months(name);
  if (!months) return UnknownInterface(name);
  QJsonArray list;
  for (const MonthFigures& month : *months) {
    QJsonObject item = Pair(month.received, month.sent);
    // The month goes out as "yyyy-MM", formatted from its first day.
    item.insert(u"month"_s, QDate(month.year, month.month, 1).toString(u"yyyy-MM"_s));
    list.append(item);
  }
  return Json(QJsonDocument(QJsonObject{{u"interface"_s, name}, {u"months"_s, list}}));
}
