/*
 * Builds the ProgramPlatform for the running Linux system. It first resolves the program's
 * location from this process's facts, then gives each member a real implementation. The interface
 * tables are not opened here: a function that opens two netlink tables is stored so the caller can
 * run it later. A location error is only recorded in locationError; nothing here acts on it.
 */
#include "service/ProgramPlatform.h"

#include "os/linux/LogindPowerService.h"
#include "os/linux/ProcessPriority.h"
#include "os/linux/SingleInstance.h"
#include "service/ProgramClock.h"
#include "traffic/NetlinkInterfaceTable.h"
#include "traffic/TDunEngine.h"

using namespace Qt::Literals::StringLiterals;

namespace {

InterfaceTables OpenNetlinkTables() {
  auto nic = std::make_unique<NetlinkInterfaceTable>();
  // The dial-up poller only looks at PPP links: without one it asks the
  // kernel for no counters.
  auto dun = std::make_unique<NetlinkInterfaceTable>(TDunEngine::kPppType);
  InterfaceTables tables;
  // If either table fails to open, one error holds both tables' error texts. Both tables are still
  // handed over, so the caller decides what to do with them.
  if (!nic->IsOpen() || !dun->IsOpen())
    tables.error = u"netlink: "_s + nic->ErrorText() + dun->ErrorText();
  tables.nic = std::move(nic);
  tables.dun = std::move(dun);
  return tables;
}

}  // namespace

ProgramPlatform SystemPlatform(bool guardDoubledTraffic, bool service) {
  ProgramPlatform platform;
  LocationChoice choice = ChooseProgramLocation(FactsOfThisProcess(service));
  platform.location = std::move(choice.location);
  platform.locationError = std::move(choice.error);
  // An empty lockDir from the chosen location falls back to SingleInstance's default folder.
  platform.instanceDirectory = platform.location.lockDir.isEmpty()
                                   ? SingleInstance::DefaultDirectory()
                                   : platform.location.lockDir;
  platform.clock = std::make_unique<ProgramClock>();
  platform.openInterfaceTables = OpenNetlinkTables;
  platform.priority = std::make_unique<LinuxProcessPriority>();
  platform.routes = std::make_unique<ProcDefaultRoutes>();
  platform.power = std::make_unique<LogindPowerService>();
  platform.logindBus = QDBusConnection::systemBus();
  // The notifier is kept only when the environment makes it active. Otherwise notifier stays null,
  // which means no service manager.
  if (auto notifier = DatagramServiceNotifier::FromEnvironment(); notifier.Active())
    platform.notifier = std::make_unique<DatagramServiceNotifier>(std::move(notifier));
  platform.guardDoubledTraffic = guardDoubledTraffic;
  // This is a factory rather than an object, so each call opens a new LinuxSockDiag.
  platform.openSockDiag = [] { return std::make_unique<LinuxSockDiag>(); };
  return platform;
}
