#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which interfaces the default routes leave by: what the system's routing
// table says, behind a small interface so tests can say it instead.
class DefaultRouteSource {
 public:
  virtual ~DefaultRouteSource() = default;
  // Interface names of the usable default routes, the preferred (lowest
  // metric) first, IPv4 before IPv6; each name once. Empty when none is
  // known or the table cannot be read.
  virtual QStringList DefaultRouteInterfaces() const = 0;
};

// The default routes of the kernel's IPv4 table as /proc/net/route lists it
// (destination and mask 0, route up), by metric.
QStringList ParseIpv4DefaultRoutes(const QByteArray& procNetRoute);
// The same of /proc/net/ipv6_route (::/0, up, not a reject route such as the
// kernel's unreachable default on "lo").
QStringList ParseIpv6DefaultRoutes(const QByteArray& procNetIpv6Route);

// The running system's routing tables, read from procfs on every call.
class ProcDefaultRoutes final : public DefaultRouteSource {
 public:
  explicit ProcDefaultRoutes(QString ipv4Path = QStringLiteral("/proc/net/route"),
                             QString ipv6Path = QStringLiteral("/proc/net/ipv6_route"))
      : ipv4Path_(std::move(ipv4Path)), ipv6Path_(std::move(ipv6Path)) {}
  QStringList DefaultRouteInterfaces() const override;

 private:
  QString ipv4Path_;
  QString ipv6Path_;
};
