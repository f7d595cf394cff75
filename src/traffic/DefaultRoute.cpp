/*
 * Parses the kernel's IPv4 and IPv6 routing tables as procfs prints them, keeps the default routes
 * that are up and not reject routes, and orders their interface names by metric. ProcDefaultRoutes
 * reads both files on every call and appends the IPv6 names after the IPv4 ones, skipping names
 * already listed.
 */
#include "traffic/DefaultRoute.h"

#include <QFile>
#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT

struct Route {
  unsigned metric;
  QString name;
};

// stable_sort keeps table order among equal metrics. A name with several routes is listed once, at
// the place of its lowest metric: eth0/100, wlan0/50, eth0/20 gives eth0, wlan0.
QStringList ByMetric(std::vector<Route> routes) {
  std::stable_sort(routes.begin(), routes.end(),
                   [](const Route& a, const Route& b) { return a.metric < b.metric; });
  QStringList names;
  for (const Route& r : routes)
    if (!names.contains(r.name)) names << r.name;
  return names;
}

QByteArray ReadProcFile(const QString& path) {
  QFile file(path);
  // procfs files report size 0: read until the end.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

QStringList ParseIpv4DefaultRoutes(const QByteArray& procNetRoute) {
  std::vector<Route> routes;
  const QList<QByteArray> lines = procNetRoute.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line names the columns
    // simplified() collapses tabs and runs of spaces, so splitting on one space yields the
    // columns.
    const QList<QByteArray> f = lines[i].simplified().split(' ');
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    if (f.size() < 8) continue;
    bool ok = true;
    const unsigned destination = f[1].toUInt(&ok, 16);
    if (!ok) continue;
    const unsigned flags = f[3].toUInt(&ok, 16);
    if (!ok) continue;
    // In this table, only the metric column is decimal; the other numeric columns are hex.
    const unsigned metric = f[6].toUInt(&ok, 10);
    if (!ok) continue;
    const unsigned mask = f[7].toUInt(&ok, 16);
    if (!ok) continue;
    if (destination != 0 || mask != 0 || !(flags & kRouteUp) || (flags & kRouteReject)) continue;
    routes.push_back({metric, QString::fromUtf8(f[0])});
  }
  return ByMetric(std::move(routes));
}

QStringList ParseIpv6DefaultRoutes(const QByteArray& procNetIpv6Route) {
  std::vector<Route> routes;
  for (const QByteArray& line : procNetIpv6Route.split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    // destination, prefix length, source, prefix length, next hop, metric,
    // references, use, flags, device
    if (f.size() < 10) continue;
    bool ok = true;
    const unsigned prefix = f[1].toUInt(&ok, 16);
    if (!ok) continue;
    // The IPv6 table prints the metric in hex, unlike the IPv4 table.
    const unsigned metric = f[5].toUInt(&ok, 16);
    if (!ok) continue;
    const unsigned flags = f[8].toUInt(&ok, 16);
    if (!ok) continue;
    // The destination must be exactly 32 zero hex digits, that is ::.
    const bool anyDestination =
        f[0].size() == 32 && std::all_of(f[0].begin(), f[0].end(), [](char c) { return c == '0'; });
    if (!anyDestination || prefix != 0 || !(flags & kRouteUp) || (flags & kRouteReject)) continue;
    if (f[9] == "lo") continue;
    routes.push_back({metric, QString::fromUtf8(f[9])});
  }
  return ByMetric(std::move(routes));
}

QStringList ProcDefaultRoutes::DefaultRouteInterfaces() const {
  // An unreadable file yields empty input and so no names. One missing family does not hide the
  // other's routes.
  QStringList names = ParseIpv4DefaultRoutes(ReadProcFile(ipv4Path_));
  for (const QString& name : ParseIpv6DefaultRoutes(ReadProcFile(ipv6Path_)))
    if (!names.contains(name)) names << name;
  return names;
}
