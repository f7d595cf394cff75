#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "base/DateTime.h"
#include "base/ProgramLocation.h"
#include "cases/PowerService.h"
#include "os/linux/ProcessPriority.h"
#include "os/linux/ServiceNotifier.h"
#include "traffic/DefaultRoute.h"
#include "traffic/InterfaceTable.h"
#include "traffic/apps/SockDiagSource.h"

// The interface tables the pollers read, or why they could not be opened.
struct InterfaceTables {
  std::unique_ptr<InterfaceTable> nic;  // every link, for the interface poller
  std::unique_ptr<InterfaceTable> dun;  // the dial-up poller's PPP links
  QString error;                        // set when they cannot be used
};

// What the program takes from the system it runs on. The mains give the
// running system's; a test gives scripted tables, a fixed clock and a
// temporary program directory.
struct ProgramPlatform {
  ProgramLocation location;  // the program directory and where the options live
  // Why the location cannot be used (the service's state directory); start-up
  // then ends with it before touching anything.
  QString locationError;
  QString instanceDirectory;  // folder of the single-instance lock
  std::unique_ptr<Clock> clock;
  // Opened once the database is open.
  std::function<InterfaceTables()> openInterfaceTables;
  std::unique_ptr<ProcessPriority> priority;
  std::unique_ptr<PowerService> power;
  // The bus logind announces shutdown and sleep on; none: the program holds
  // no lock and stores only at the close and on its timers.
  std::optional<QDBusConnection> logindBus;
  // The service manager that started the program; none when nothing did.
  std::unique_ptr<ServiceNotifier> notifier;
  // "-n" on the command line: the guard against doubled traffic is on.
  bool guardDoubledTraffic = false;
  // "--http=ADDR:PORT" on the command line (its value): the HTTP listener
  // listens there for this run. Empty: as the options say.
  QString httpListen;
  // Where the kernel tells the boot's identity and the time since boot.
  QString bootIdPath = QStringLiteral("/proc/sys/kernel/random/boot_id");
  QString uptimePath = QStringLiteral("/proc/uptime");
  // The sockets' counters for the traffic per application; none: no
  // collector. Where the cgroup2 mount is looked up.
  std::function<std::unique_ptr<SockDiagSource>()> openSockDiag;
  QString mountinfoPath = QStringLiteral("/proc/self/mountinfo");
  // Where the default routes leave; none: a first start's graph window goes
  // to the busiest link.
  std::unique_ptr<DefaultRouteSource> routes;
};

// The running system: where its files live (portable, installed, or as the
// system service), the netlink interface tables, the program clock, nice
// values, and logind on the system bus.
ProgramPlatform SystemPlatform(bool guardDoubledTraffic, bool service = false);
