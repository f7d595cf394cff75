/*
 * Parses two settings that arrive as typed text: the snapshot interval in minutes, and an HTTP
 * listener's ADDRESS:PORT.
 */
#include "settings/Settings.h"

#include <QHostAddress>

using namespace Qt::Literals::StringLiterals;

namespace Settings {

SnapshotInterval SnapshotInterval::Parse(const QString& text) {
  const QString trimmed = text.trimmed();
  SnapshotInterval result;
  // wellFormed comes from an unsigned read, so "0" and "5" pass while "", "-3" and "abc" do not.
  trimmed.toUInt(&result.wellFormed, 10);
  bool ok = false;
  const int minutes = trimmed.toInt(&ok, 10);
  // Only 1..kMaxMinutes (35791) sets a timer: "5" gives 300000 ms, while "0" or "-3" leave 0.
  if (ok && minutes > 0 && minutes <= kMaxMinutes) result.timerMs = minutes * 60000;
  return result;
}

}  // namespace Settings

namespace Settings {

std::optional<Http> Http::FromAddressAndPort(const QString& text, QString* error) {
  const auto fail = [&](const QString& reason) -> std::optional<Http> {
    if (error) *error = u"\"%1\" is no ADDRESS:PORT: %2"_s.arg(text, reason);
    return std::nullopt;
  };
  // The last colon splits off the port, so "[::1]:9479" gives "[::1]", unbracketed to "::1". No
  // colon, or an empty address as in ":9479", fails here.
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon <= 0) return fail(u"the port is missing"_s);
  QString address = text.left(colon);
  if (address.startsWith(u'[') && address.endsWith(u']'))
    address = address.mid(1, address.size() - 2);
  bool ok = false;
  const int port = text.mid(colon + 1).toInt(&ok);
  if (!ok || port < 1 || port > 65535) return fail(u"the port is not a number from 1 to 65535"_s);
  // An address only, no host name: the listener binds to exactly it.
  if (QHostAddress(address).isNull()) return fail(u"not an IP address"_s);
  Http http;
  http.ips = {address};
  http.port = port;
  http.active = true;
  return http;
}

}  // namespace Settings
